/*
 * Decides whether a paste must wait until the program in front has asked for the clipboard, and
 * learns which programs never ask. A caller can prepare the target, poll ready, then report the
 * end of the wait to waitOver and the result to verdict, with the same mark throughout. What is
 * learned is held per program in memory and per window class in the settings, with the toolkit's
 * behaviour as a third source.
 */
#include "dictation/PasteHandover.h"

#include "base/SettingsSuite.h"
#include "platform/Clipboard.h"
#include "platform/ProgramToolkits.h"

namespace tirn {

PasteHandover::PasteHandover(Clipboard& clipboard, ProgramToolkits* toolkits)
    : m_clipboard(clipboard), m_toolkits(toolkits)
{
}

// Class "Editor" with instance "ed" gives "Editor/ed". With both empty the result is empty too,
// not "/", and rememberClass ignores it.
QString PasteHandover::windowClassOf(const QString& instance, const QString& windowClass)
{
    if (instance.isEmpty() && windowClass.isEmpty())
        return {};
    return windowClass + QLatin1Char('/') + instance;
}

// Read from the settings on first use, then served from memory.
const QStringList& PasteHandover::rememberedClasses() const
{
    if (!m_askNotClasses)
        m_askNotClasses = SettingsSuite::standard().stringArray(settingsKey).value_or(QStringList());
    return *m_askNotClasses;
}

void PasteHandover::prepare(const Target& target)
{
    if (!m_toolkits || !target.window)
        return;
    if (const qint64 process = m_clipboard.localProcessOf(target.window))
        m_toolkits->lookAt(target.window, process);
}

bool PasteHandover::toolkitAsksNot(const Target& target) const
{
    if (!m_toolkits || !target.window)
        return false;
    const qint64 process = m_clipboard.localProcessOf(target.window);
    // One missed paste outweighs what the toolkit suggests, as m_missed is never emptied here.
    return process && m_toolkits->followsClipboardOwner(target.window, process) == false
        && !m_missed.contains(m_clipboard.programOf(target.window));
}

bool PasteHandover::knownNotToAsk(const Target& target) const
{
    return m_askNot.contains(m_clipboard.programOf(target.window))
        || (!target.windowClass.isEmpty() && rememberedClasses().contains(target.windowClass))
        || toolkitAsksNot(target);
}

void PasteHandover::rememberClass(const QString& windowClass, bool asksNot)
{
    if (windowClass.isEmpty())
        return;
    QStringList classes = rememberedClasses();
    const bool known = classes.contains(windowClass);
    if (known == asksNot)
        return;
    classes.removeAll(windowClass);
    if (asksNot)
        classes.append(windowClass);
    // New classes are appended, so the trimming drops the oldest first.
    while (classes.size() > keptPrograms)
        classes.removeFirst();
    m_askNotClasses = classes;
    SettingsSuite::standard().setStringArray(settingsKey, classes);
}

bool PasteHandover::ready(const Target& target, quint64 mark) const
{
    // No window known in front: no program to wait for.
    return !target.window || knownNotToAsk(target) || m_clipboard.askedByProgramOf(target.window, mark);
}

void PasteHandover::waitOver(const Target& target, quint64 mark, bool waited)
{
    const bool asked = m_clipboard.askedByProgramOf(target.window, mark);
    if (asked) {
        m_askNot.remove(m_clipboard.programOf(target.window));
        rememberClass(target.windowClass, false);
    }
    // Holds the mark only if a real wait ended with no request from a program not yet known;
    // verdict needs it to draw a conclusion.
    m_unanswered = asked || !waited || knownNotToAsk(target) ? std::nullopt : std::optional<quint64>(mark);
    m_clipboard.flushAnswers();
}

void PasteHandover::verdict(const Target& target, quint64 mark, bool read)
{
    const quint64 program = m_clipboard.programOf(target.window);
    // The paste was read although nothing was asked during the wait, so waiting for this program
    // gains nothing.
    if (read && m_unanswered == mark) {
        m_askNot.insert(program);
        rememberClass(target.windowClass, true);
    } else if (!read) {
        // Perhaps one that asks, late: it is waited for again, whatever its toolkit.
        m_askNot.remove(program);
        m_missed.insert(program);
        rememberClass(target.windowClass, false);
    }
    if (m_unanswered == mark)
        m_unanswered.reset();
}

} // namespace tirn
