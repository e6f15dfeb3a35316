/*
 * Fills each empty operation with a default, so that callers can invoke all of them without
 * testing for an empty function.
 */
#include "phonelink/HelperDesktop.h"

#include "platform/Clipboard.h"

namespace tirn {

HelperDesktop HelperDesktop::completed(HelperDesktop desktop)
{
    // The outcome untrusted makes HelperDelivery copy the text itself, so a missing paste still
    // leaves it on the clipboard.
    if (!desktop.paste)
        desktop.paste = [](const QString&) -> QCoro::Task<PasteOutcome> { co_return PasteOutcome::untrusted; };
    if (!desktop.type)
        desktop.type = [](int, const QString&) { return false; };
    if (!desktop.copy)
        desktop.copy = [](const QString& text) { Clipboard::system().setContent(ClipboardContent::fromText(text)); };
    if (!desktop.isTrusted)
        desktop.isTrusted = [] { return false; };
    if (!desktop.frontmostProcess)
        desktop.frontmostProcess = [] { return std::optional<qint64>(); };
    if (!desktop.keystrokesSent)
        desktop.keystrokesSent = [] { return qint64(0); };
    return desktop;
}

} // namespace tirn
