#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace tirn {

class DictationControls;
class GlobalShortcuts;
class PrimaryShortcutHandler;
class ModelContext;

// The dictation pipeline's global shortcuts: the fixed names and their defaults, one
// shortcut per dictation mode, and Escape, which cancels a recording. Main thread.
class DictationShortcuts : public QObject {
    Q_OBJECT
public:
    static inline const QString toggleDictation = QStringLiteral("toggleDictation");
    static inline const QString transformSelection = QStringLiteral("transformSelection");
    static inline const QString pushToTalk = QStringLiteral("pushToTalk");
    static QString modeShortcutName(const QUuid& modeID);
    // What a fixed name is for, as the settings show it ("Raccourci principal"); empty for a
    // mode's shortcut.
    static QString title(const QString& name);

    // Declares the three fixed names with their defaults (Super+Alt+D, Super+Alt+T, none).
    DictationShortcuts(GlobalShortcuts& shortcuts, PrimaryShortcutHandler& handler, QObject* parent = nullptr);

    static DictationShortcuts& shared();

    // At the very start of the launch, before the store and the windows: the primary shortcut
    // and push-to-talk get their handlers, so their keys are grabbed now and a press made during
    // the rest of the start-up is seen (the handler takes it up once it has the controller).
    // Once per process; `installHandlers` calls it too.
    void installPrimaryHandlers();
    // Once per run, as soon as the start-up has the controller: gives the handler the
    // controller, adds the handlers of the fixed names and registers every stored mode's
    // shortcut. A later call only updates the controller and registers modes not yet registered.
    void installHandlers(DictationControls& controller, ModelContext& context,
                         std::function<void()> transformSelection);

    // Called by the controller when a recording has started, and when it stops or is cancelled.
    void installEscapeMonitors();
    void removeEscapeMonitors();
    bool escapeMonitorsInstalled() const { return m_escapeInstalled; }

    // Registers the key-down handler of a mode's shortcut once per run.
    void registerModeShortcut(const QUuid& modeID);
    // A deleted mode's shortcut stops acting and its key is no longer held; the recorded
    // combination stays stored.
    void releaseModeShortcut(const QUuid& modeID);
    bool isModeShortcutRegistered(const QUuid& modeID) const { return m_registeredModes.contains(modeID); }
    // Registers every stored mode; a failed fetch registers nothing.
    void registerAllModeShortcuts(ModelContext& context);

private:
    void escapePressed();
    void modeShortcutPressed(const QUuid& modeID);

    GlobalShortcuts& m_shortcuts;
    PrimaryShortcutHandler& m_handler;
    bool m_primaryInstalled = false;
    bool m_handlersInstalled = false;
    bool m_escapeInstalled = false;
    QSet<QUuid> m_registeredModes;
};

} // namespace tirn
