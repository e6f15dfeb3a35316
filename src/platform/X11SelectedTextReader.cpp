/*
 * Answers with the clipboard object's selection text; the coroutine never waits, so its task is
 * done at once, and a missing text is a success holding nullopt, not a Failure.
 */
#include "platform/X11SelectedTextReader.h"

#include "platform/Clipboard.h"

namespace tirn {

X11SelectedTextReader::X11SelectedTextReader(Clipboard* clipboard) : m_clipboard(clipboard) {}

QCoro::Task<Expected<std::optional<QString>, Failure>> X11SelectedTextReader::selectedText()
{
    Clipboard& clipboard = m_clipboard ? *m_clipboard : Clipboard::system();
    const std::optional<QString> text = clipboard.selectionText();
    co_return Expected<std::optional<QString>, Failure>(text);
}

} // namespace tirn
