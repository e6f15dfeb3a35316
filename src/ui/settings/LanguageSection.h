#pragma once

#include "ui/settings/SettingsSection.h"

#include <QPointer>

class QComboBox;
class QMessageBox;

namespace tirn {

// The interface language: "system", "en" or "fr-CA", kept in the standard settings with the
// per-application language list beside it. The running interface keeps its language: the
// choice shows from the next launch, which the relaunch alert says. Main thread.
class LanguageSection : public SettingsSection {
    Q_OBJECT
public:
    explicit LanguageSection(QWidget* parent = nullptr);

    // Stores a new choice (both language keys, the language list, the widgets' copy) and asks
    // the widgets to re-read; false, writing nothing, when it is the stored choice already.
    static bool applyLanguageChoice(const QString& choice);

    QComboBox* languagePicker() const { return m_picker; }
    // The relaunch alert while it is open.
    QMessageBox* restartAlert() const { return m_alert; }

private:
    void showRestartAlert();

    QComboBox* m_picker = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace tirn
