/*
 * Fills a HelperDesktop with functions that pass each request on to the text insertion, the
 * clipboard or the frontmost application tracker. Nothing is read while it is built: each function
 * asks its object when called, so the answers are current.
 */
#include "ui/phonelink/HelperDesktopBinding.h"

#include "dictation/MarkdownClipboard.h"
#include "dictation/TextInsertion.h"
#include "platform/Clipboard.h"
#include "platform/FrontmostApplication.h"

namespace tirn {

HelperDesktop HelperDesktopBinding::make(TextInsertion& insertion, Clipboard& clipboard,
                                         FrontmostApplication& frontmost)
{
    HelperDesktop desktop;
    // The functions hold references, so the three objects passed to make must outlive the returned
    // desktop and its copies.
    desktop.paste = [&insertion](const QString& text) { return insertion.pasteIntoFrontmostAppAndTell(text); };
    desktop.type = [&insertion](int backspaces, const QString& text) {
        return insertion.typeIntoFrontmostApp(backspaces, text);
    };
    desktop.copy = [&clipboard](const QString& text) { MarkdownClipboard::copy(text, clipboard); };
    desktop.isTrusted = [&insertion] { return insertion.isTrusted(); };
    desktop.keystrokesSent = [&insertion] { return insertion.keystrokesSent(); };
    desktop.frontmostProcess = [&frontmost]() -> std::optional<qint64> {
        const std::optional<RunningApplication> app = frontmost.frontmostApplication();
        // A process ID of 0 counts as no application, so callers have a single empty case to
        // handle.
        if (!app || app->processID == 0)
            return std::nullopt;
        return app->processID;
    };
    return desktop;
}

HelperDesktop HelperDesktopBinding::shared()
{
    return make(TextInsertion::shared(), Clipboard::system(), FrontmostApplication::shared());
}

} // namespace tirn
