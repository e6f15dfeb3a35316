#pragma once

#include <QAction>

namespace tirn {

class CheckForUpdatesViewModel;
class SoftwareUpdater;

// The application menu's "Rechercher les mises à jour…" command: enabled only while the
// updater can start a check (and, as any action, only where its menu is enabled).
class CheckForUpdatesView : public QAction {
    Q_OBJECT
public:
    CheckForUpdatesView(SoftwareUpdater& updater, QObject* parent = nullptr);
    CheckForUpdatesViewModel& model() const { return *m_model; }

    static QString title();

private:
    CheckForUpdatesViewModel* m_model;
};

} // namespace tirn
