#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tirn {

class Clipboard;
class ProgramToolkits;

// When the paste keystroke may go to the program in front. Some programs (GTK's with a paste
// action, the terminals built on them) ask each new owner of the clipboard for its formats as
// soon as it takes the clipboard, and judge a paste keystroke by the last formats they saw: a
// keystroke that reaches them before they asked us is judged by the previous owner's, and pastes
// nothing when those held no text (a picture); over text it pastes, reading the text from us.
// Others never ask before they paste. So, when what the clipboard held before offered no text,
// the keystroke waits for the program's first request since the text was put there, for at most
// `wait`, except for a program already seen pasting without one: such a program is not kept
// waiting again, until a paste it was not waited for goes unread. Such a program is known by its
// windows' class too, and that is kept from one run to the next (the standard settings), so the
// first paste of a run into it is as quick as the others. Nor is a program whose toolkit leaves
// the clipboard alone until it pastes (`ProgramToolkits`, looked at off the main thread when the
// target is first known): its first paste ever is as quick too, until a paste it was not waited
// for goes unread. Main thread; what it asks of the clipboard is a round trip to the display
// server at most.
class PasteHandover {
public:
    // Programs that ask answer in a few milliseconds; the wait stays short for those that never do.
    static constexpr std::chrono::milliseconds wait{150};
    static constexpr std::chrono::milliseconds poll{2};

    // Where the programs known to paste without asking are kept, as "class/instance" of their
    // windows.
    static inline const QString settingsKey = QStringLiteral("tirn.paste.programsThatNeverAsk");
    static constexpr qsizetype keptPrograms = 64;

    // Without `toolkits`, no program's toolkit is known.
    explicit PasteHandover(Clipboard& clipboard, ProgramToolkits* toolkits = nullptr);

    // What a paste goes to: the window in front, and the class and instance of its program's
    // windows ("" when not known).
    struct Target {
        quint64 window = 0;
        QString windowClass;
    };
    static QString windowClassOf(const QString& instance, const QString& windowClass);

    // A paste is on its way to the window (at the latest as its text takes the clipboard): the
    // toolkit of its program is looked at, when not known yet.
    void prepare(const Target& target);
    // The program of the window has asked about our content since `mark`, or is not waited for
    // (nor is a window of 0, none known).
    bool ready(const Target& target, quint64 mark) const;
    // The wait for the paste of `mark` into the window is over, asked in time or not (or none was
    // made: `waited` false, and nothing is learnt of the program from it); what the program was
    // answered reaches it before the keystroke.
    void waitOver(const Target& target, quint64 mark, bool waited);
    // What became of that paste: the program read the text, or never did.
    void verdict(const Target& target, quint64 mark, bool read);

private:
    bool knownNotToAsk(const Target& target) const;
    // Its toolkit leaves the clipboard alone until it pastes, and no paste said otherwise.
    bool toolkitAsksNot(const Target& target) const;
    void rememberClass(const QString& windowClass, bool asksNot);
    const QStringList& rememberedClasses() const;

    Clipboard& m_clipboard;
    ProgramToolkits* m_toolkits;
    // Programs seen pasting without asking first.
    QSet<quint64> m_askNot;
    // Programs that missed a paste they were not waited for: their toolkit is not taken at its word.
    QSet<quint64> m_missed;
    // Their windows' classes, from earlier runs too, the latest last (read at the first paste).
    mutable std::optional<QStringList> m_askNotClasses;
    // The paste (its mark) whose wait ran out without a question from its program.
    std::optional<quint64> m_unanswered;
};

} // namespace tirn
