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
    void setSelection(const QString& text) override { m_selection = text; }

    // What a program does when it pastes: it reads the content, from its window.
    void readBy(quint64 window) { m_readers.append(window); }
    quint64 readMark() const override { return quint64(m_readers.size()); }
    bool readByProgramOf(quint64 window, quint64 mark) const override
    {
        return m_readers.mid(qsizetype(mark)).contains(window);
    }

private:
    ClipboardContent m_content;
    bool m_owned = false;
    int m_writes = 0;
    std::optional<QString> m_selection;
    QList<quint64> m_readers;
};

} // namespace tirn
