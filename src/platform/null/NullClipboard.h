#pragma once

#include "platform/Clipboard.h"

namespace tirn {

// An in-memory clipboard: for tests, and for sessions without a graphical clipboard.
class NullClipboard : public Clipboard {
public:
    ClipboardContent content() const override { return m_content; }
    void setContent(const ClipboardContent& content) override
    {
        m_content = content;
        m_owned = true;
        ++m_writes;
    }
    std::optional<QString> text() const override { return m_content.plainText(); }
    bool ownsContent() const override { return m_owned; }

    // What another program copying would do: the content changes and is no longer ours.
    void setByOtherProgram(const ClipboardContent& content)
    {
        m_content = content;
        m_owned = false;
    }
    int writes() const { return m_writes; }
    std::optional<QString> selectionText() const override { return m_selection; }
    void setSelectionText(const std::optional<QString>& text) { m_selection = text; }

private:
    ClipboardContent m_content;
    bool m_owned = false;
    int m_writes = 0;
    std::optional<QString> m_selection;
};

} // namespace tirn
