#include "dictation/PasteHandover.h"

#include "platform/Clipboard.h"

namespace tirn {

PasteHandover::PasteHandover(Clipboard& clipboard) : m_clipboard(clipboard)
{
}

bool PasteHandover::ready(quint64 window, quint64 mark) const
{
    // No window known in front: no program to wait for.
    return !window || m_askNot.contains(m_clipboard.programOf(window)) || m_clipboard.askedByProgramOf(window, mark);
}

void PasteHandover::waitOver(quint64 window, quint64 mark)
{
    const bool asked = m_clipboard.askedByProgramOf(window, mark);
    const quint64 program = m_clipboard.programOf(window);
    if (asked)
        m_askNot.remove(program);
    m_unanswered = asked || m_askNot.contains(program) ? std::nullopt : std::optional<quint64>(mark);
    m_clipboard.flushAnswers();
}

void PasteHandover::verdict(quint64 window, quint64 mark, bool read)
{
    const quint64 program = m_clipboard.programOf(window);
    if (read && m_unanswered == mark)
        m_askNot.insert(program);
    else if (!read)
        // Perhaps one that asks, late: it is waited for again.
        m_askNot.remove(program);
    if (m_unanswered == mark)
        m_unanswered.reset();
}

} // namespace tirn
