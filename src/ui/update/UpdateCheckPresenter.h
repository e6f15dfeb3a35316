#pragma once

#include "platform/SoftwareUpdater.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace tirn {

// Tells the user what a check found: a small window with the outcome and, for a newer version
// that has a release page, a button that opens that page in the browser. Nothing is
// downloaded. One window at a time: a new outcome replaces the previous one.
class UpdateCheckPresenter : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheckPresenter(SoftwareUpdater& updater, QObject* parent = nullptr);

    void present(const UpdateCheckResult& result);
    QMessageBox* currentMessage() const { return m_box; }

private:
    QPointer<QMessageBox> m_box;
};

} // namespace tirn
