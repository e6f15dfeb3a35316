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
    void readBy(quint64 window) { m_requests.append({window, true}); }
    // What some programs do as soon as the content changes hands: they ask for its formats.
    void askedBy(quint64 window) { m_requests.append({window, false}); }
    quint64 readMark() const override { return quint64(m_requests.size()); }
    bool readByProgramOf(quint64 window, quint64 mark) const override
    {
        for (qsizetype i = qsizetype(mark); i < m_requests.size(); ++i)
            if (m_requests[i].window == window && m_requests[i].read)
                return true;
        return false;
    }
    bool askedByProgramOf(quint64 window, quint64 mark) const override
    {
        for (qsizetype i = qsizetype(mark); i < m_requests.size(); ++i)
            if (m_requests[i].window == window)
                return true;
        return false;
    }

private:
    ClipboardContent m_content;
    bool m_owned = false;
    int m_writes = 0;
    std::optional<QString> m_selection;
    struct Request {
        quint64 window;
        bool read; // the content itself, not only its formats
    };
    QList<Request> m_requests;
};

} // namespace tirn
