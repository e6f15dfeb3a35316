#pragma once

#include <QSet>

#include <chrono>
#include <optional>

namespace tirn {

class Clipboard;

// When the paste keystroke may go to the program in front. Some programs (GTK's with a paste
// action, the terminals built on them) ask each new owner of the clipboard for its formats as
// soon as it takes the clipboard, and judge a paste keystroke by the last formats they saw: a
// keystroke that reaches them before they asked us is judged by the previous owner's, and pastes
// nothing when those held no text (a picture). Others never ask before they paste. So the
// keystroke waits for the program's first request since the text was put there, for at most
// `wait`, except for a program already seen pasting without one: such a program is not kept
// waiting again, until a paste it was not waited for goes unread. Main thread; what it asks of
// the clipboard is a round trip to the display server at most.
class PasteHandover {
public:
    // Programs that ask answer in a few milliseconds; the wait stays short for those that never do.
    static constexpr std::chrono::milliseconds wait{150};
    static constexpr std::chrono::milliseconds poll{2};

    explicit PasteHandover(Clipboard& clipboard);

    // The program of `window` has asked about our content since `mark`, or is not waited for
    // (nor is a window of 0, none known).
    bool ready(quint64 window, quint64 mark) const;
    // The wait for the paste of `mark` into `window` is over, asked in time or not; what the
    // program was answered reaches it before the keystroke.
    void waitOver(quint64 window, quint64 mark);
    // What became of that paste: the program read the text, or never did.
    void verdict(quint64 window, quint64 mark, bool read);

private:
    Clipboard& m_clipboard;
    // Programs seen pasting without asking first.
    QSet<quint64> m_askNot;
    // The paste (its mark) whose wait ran out without a question from its program.
    std::optional<quint64> m_unanswered;
};

} // namespace tirn
