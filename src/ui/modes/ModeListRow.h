#pragma once

#include <QStringList>
#include <QWidget>

namespace tirn {

class AppModeTriggers;
class TranscriptionMode;

// One row of the modes list: the badge, the name with the mark of the mode in use and the
// icons of up to four applications that switch to it, and the speech model's name below.
class ModeListRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxApps = 4;

    ModeListRow(const TranscriptionMode& mode, bool active, const AppModeTriggers& triggers, QWidget* parent = nullptr);

    bool isMarkedActive() const { return m_active; }
    // The application ids given an icon slot, in order (an app without icon keeps its slot).
    const QStringList& apps() const { return m_apps; }

private:
    bool m_active;
    QStringList m_apps;
};

} // namespace tirn
