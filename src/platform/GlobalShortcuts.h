#pragma once

#include "platform/KeyCombination.h"
#include "platform/KeyGrabber.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace tirn {

// Named global shortcuts: each name has an optional default combination, the user's own
// choice kept in the standard settings ("tirn.shortcut." + name; an empty text means none),
// and key-down and key-up handlers. A name is grabbed once it has a handler and a
// combination. A combination another program holds is reported. Main thread.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    explicit GlobalShortcuts(KeyGrabber& grabber, QObject* parent = nullptr);

    // The session's shortcuts: X11 key grabs on an X11 display, else a grabber that never fires.
    static GlobalShortcuts& shared();
    KeyGrabber& grabber() const { return m_grabber; }

    // Declaring a name again keeps its handlers and changes only its default.
    void declare(const QString& name, const std::optional<KeyCombination>& defaultCombination = std::nullopt);
    bool isDeclared(const QString& name) const { return m_shortcuts.contains(name); }
    std::optional<KeyCombination> defaultCombination(const QString& name) const;
    // The user's choice when there is one (possibly none), else the default.
    std::optional<KeyCombination> combination(const QString& name) const;
    // Records the user's choice; none turns the shortcut off.
    void setCombination(const QString& name, const std::optional<KeyCombination>& combination);
    void resetToDefault(const QString& name);
    // The declared name other than `except` whose combination is `combination`, if any: one
    // chord can be only one of our shortcuts, since the grab of the second would fail.
    std::optional<QString> holderOf(const KeyCombination& combination, const QString& except) const;

    // Drops the name's handlers and lets go of its key; the user's choice stays stored.
    void forget(const QString& name);

    void onKeyDown(const QString& name, std::function<void()> handler);
    void onKeyUp(const QString& name, std::function<void()> handler);

    // The user text of the last failure of a name; empty while it works.
    QString unavailableMessage(const QString& name) const { return m_failures.value(name); }

    static QString settingsKey(const QString& name) { return QStringLiteral("tirn.shortcut.") + name; }
    static QString failureMessage(const QString& combination, KeyGrabFailure failure);

Q_SIGNALS:
    // A shortcut could not be set up; the message is for the user.
    void shortcutUnavailable(const QString& name, const QString& message);
    // The combination of a name may have changed (declared, chosen by the user or reset).
    void combinationChanged(const QString& name);

private:
    struct Shortcut {
        std::optional<KeyCombination> defaultCombination;
        QList<std::function<void()>> keyDown;
        QList<std::function<void()>> keyUp;
    };
    void apply(const QString& name);
    void dispatch(const QString& name, bool down);
    void failed(const QString& name, KeyGrabFailure failure);

    KeyGrabber& m_grabber;
    QHash<QString, Shortcut> m_shortcuts;
    QHash<QString, QString> m_failures;
};

} // namespace tirn
