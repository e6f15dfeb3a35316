#pragma once

#include <QObject>

namespace tirn {

class SoftwareUpdater;

// Mirrors the updater's ability to start a user-initiated check: the current value at once,
// then every change the updater reports.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit CheckForUpdatesViewModel(SoftwareUpdater& updater, QObject* parent = nullptr);
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void assign(bool canCheck);
    bool m_canCheckForUpdates = false;
};

} // namespace tirn
