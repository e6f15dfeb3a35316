/*
 * Keeps the key grabs in step with the default, the stored choice and the handlers of each name.
 * Declaring, choosing, resetting and adding a handler all end in `apply`, which works out the
 * combination afresh and grabs or lets go of the key. Presses and releases come back from the
 * grabber by name and run the handlers through `dispatch`. A refused grab goes to `failed`, whose
 * message stays until the name is next applied or forgotten.
 */
#include "platform/GlobalShortcuts.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "platform/PlatformLoader.h"

#include <QGuiApplication>

namespace tirn {

GlobalShortcuts::GlobalShortcuts(KeyGrabber& grabber, QObject* parent) : QObject(parent), m_grabber(grabber)
{
    // The grabber's ids are the shortcut names unchanged, so one connection serves every name.
    connect(&m_grabber, &KeyGrabber::pressed, this, [this](const QString& name) { dispatch(name, true); });
    connect(&m_grabber, &KeyGrabber::released, this, [this](const QString& name) { dispatch(name, false); });
    connect(&m_grabber, &KeyGrabber::grabFailed, this, &GlobalShortcuts::failed);
}

GlobalShortcuts& GlobalShortcuts::shared()
{
    // Made once and kept for the whole run; the display thread is never torn down at exit.
    static GlobalShortcuts* instance = new GlobalShortcuts(PlatformLoader::shared().keyGrabber());
    return *instance;
}

void GlobalShortcuts::declare(const QString& name, const std::optional<KeyCombination>& defaultCombination)
{
    m_shortcuts[name].defaultCombination = defaultCombination;
    apply(name);
    // Sent even when a stored choice hides the new default, so a listener has to read
    // `combination` to learn what holds.
    Q_EMIT combinationChanged(name);
}

std::optional<KeyCombination> GlobalShortcuts::defaultCombination(const QString& name) const
{
    const auto it = m_shortcuts.constFind(name);
    return it == m_shortcuts.constEnd() ? std::nullopt : it->defaultCombination;
}

std::optional<KeyCombination> GlobalShortcuts::combination(const QString& name) const
{
    const auto stored = SettingsSuite::standard().string(settingsKey(name));
    // A stored text that does not parse hides the default as well: with "Foo+D" stored, the name
    // has no combination until one is chosen or the name is reset.
    if (stored)
        return KeyCombination::fromString(*stored); // empty or unreadable: none
    return defaultCombination(name);
}

void GlobalShortcuts::setCombination(const QString& name, const std::optional<KeyCombination>& combination)
{
    // Stored before `apply`, which reads the settings again. Turning the shortcut off writes an
    // empty text, because removing the key would bring the default back.
    SettingsSuite::standard().setString(settingsKey(name), combination ? combination->toString() : QString());
    apply(name);
    Q_EMIT combinationChanged(name);
}

std::optional<QString> GlobalShortcuts::holderOf(const KeyCombination& combination, const QString& except) const
{
    // Compares the combination each name has now, so a name without handlers counts although its
    // key is not grabbed. A name with no combination never matches.
    for (auto it = m_shortcuts.constBegin(); it != m_shortcuts.constEnd(); ++it)
        if (it.key() != except && this->combination(it.key()) == combination)
            return it.key();
    return std::nullopt;
}

void GlobalShortcuts::resetToDefault(const QString& name)
{
    // The stored text is removed, not emptied: only a missing one lets `combination` fall back to
    // the default.
    SettingsSuite::standard().remove(settingsKey(name));
    apply(name);
    Q_EMIT combinationChanged(name);
}

void GlobalShortcuts::forget(const QString& name)
{
    // The default goes with the entry, so the name has to be declared again to get it back.
    if (!m_shortcuts.remove(name))
        return;
    m_failures.remove(name);
    m_grabber.ungrab(name);
}

void GlobalShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    // `[]` makes the entry when it is missing, so a handler may come before `declare`. Handlers
    // add up and run in the order they were added.
    m_shortcuts[name].keyDown.append(std::move(handler));
    apply(name);
}

void GlobalShortcuts::onKeyUp(const QString& name, std::function<void()> handler)
{
    m_shortcuts[name].keyUp.append(std::move(handler));
    apply(name);
}

void GlobalShortcuts::apply(const QString& name)
{
    const Shortcut& shortcut = m_shortcuts[name];
    // Cleared before the grab: done afterwards, this would erase a failure that `grab` reports at
    // once.
    m_failures.remove(name);
    const auto current = combination(name);
    // One handler of either kind is enough, since a release is told only for a grabbed key.
    // Without handlers the key is left to other programs.
    if (current && (!shortcut.keyDown.isEmpty() || !shortcut.keyUp.isEmpty()))
        m_grabber.grab(name, *current);
    else
        m_grabber.ungrab(name);
}

void GlobalShortcuts::dispatch(const QString& name, bool down)
{
    // A lookup with `[]` would add an entry for an unknown name.
    const auto it = m_shortcuts.constFind(name);
    if (it == m_shortcuts.constEnd())
        return;
    // A copy: a handler may add handlers.
    const QList<std::function<void()>> handlers = down ? it->keyDown : it->keyUp;
    // A handler that forgets its own name does not stop the rest of this round.
    for (const auto& handler : handlers)
        handler();
}

QString GlobalShortcuts::failureMessage(const QString& combination, KeyGrabFailure failure)
{
    switch (failure) {
    case KeyGrabFailure::taken:
        return Localization::format(
            QStringLiteral(
                "Le raccourci « %@ » est déjà pris par un autre programme. Choisis-en un autre dans les réglages."),
            {combination});
    case KeyGrabFailure::noSuchKey:
        return Localization::format(QStringLiteral("Le raccourci « %@ » n'existe pas sur ce clavier."), {combination});
    // Shares the text after the switch, which names no combination.
    case KeyGrabFailure::noDisplay:
        break;
    }
    return L("Les raccourcis globaux demandent une session X11.");
}

void GlobalShortcuts::failed(const QString& name, KeyGrabFailure failure)
{
    const auto current = combination(name);
    const QString message = failureMessage(current ? current->toString() : QString(), failure);
    // Kept before the signal goes out, so a listener that asks `unavailableMessage` finds this
    // text.
    m_failures.insert(name, message);
    Q_EMIT shortcutUnavailable(name, message);
}

} // namespace tirn
