#pragma once

#include "dictation/PasteHandover.h"
#include "platform/Clipboard.h"
#include "platform/KeyGrabber.h"
#include "platform/KeyboardInjector.h"
#include "platform/PasteOutcome.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Puts text into the window that has the keyboard focus: through the clipboard and a paste
// keystroke, or typed character by character. Main thread only.
class TextInsertion {
public:
    static constexpr std::chrono::milliseconds restoreDelay{900};
    static constexpr std::chrono::milliseconds returnDelay{350};
    static constexpr qsizetype chunkUnits = 16;
    // Saving what the clipboard held must not hold up the paste: a hung owner costs at most
    // this, and a format larger than this is not kept.
    static constexpr std::chrono::milliseconds saveDeadline{300};
    static constexpr qint64 saveFormatLimit = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds keyWait{1500};
    static constexpr std::chrono::milliseconds keyPoll{20};
    // How long the check that the paste keystroke left our own key grab may take: the reading
    // thread's round trip to the display server, with room for a loaded machine. What the
    // clipboard held waits for the check's verdict, so a slow check never loses the text.
    static constexpr std::chrono::milliseconds grabCheckLimit{3000};
    // How long after the paste keystroke the program in front may take to ask for the text and
    // still count as having pasted it: a program reads it as it handles the key, but late on a
    // loaded machine.
    static constexpr std::chrono::milliseconds readWait{2000};

    // `grabs`, when given, are our own global shortcuts: a paste never goes while one of
    // them holds the keyboard. `toolkits`, when given, tell the programs that never look at the
    // clipboard before they paste, so that even the first paste into one is not kept waiting.
    TextInsertion(Clipboard& clipboard, KeyboardInjector& keyboard, KeyGrabber* grabs = nullptr,
                  ProgramToolkits* toolkits = nullptr);
    static TextInsertion& shared();

    // Puts the text on the clipboard and posts the paste keystroke at once: Ctrl+V, or the one
    // the terminal in front pastes with (`PasteKeystroke`; for Shift+Insert the text goes into
    // the PRIMARY selection too). True only when the keystroke was posted; otherwise the text
    // stays on the clipboard for the user to paste. What the clipboard held before comes back
    // 0.9 s later, every format that could be saved, once the program in front has read the
    // text and unless something else was copied meanwhile; a text nobody read stays. What the
    // clipboard held is read off the window's thread first (a hung owner costs at most
    // `saveDeadline`, and the window goes on meanwhile), as for every paste below.
    QCoro::Task<bool> pasteIntoFrontmostApp(QString text);
    // The same, except that the keystroke goes once the program in front has seen the text
    // change hands (`PasteHandover`), and what became of it: pasted once that program has read
    // the text, within `readWait`; unconfirmed when it never did (the text then stays on the
    // clipboard). Pastes that overlap take turns until their keystroke has gone.
    QCoro::Task<PasteOutcome> pasteIntoFrontmostAppAndTell(QString text);
    // The same, once the user has let go of every key of the shortcut that ended the
    // dictation: a paste posted while a modifier is down would reach the focused window as
    // another shortcut, and one posted while the shortcut's own key is down would be taken by
    // our own grab of it. After `keyWait` of holding, the text is only put on the clipboard
    // and the answer is false. False too, with the text kept on the clipboard, when the paste
    // keystroke is found taken by one of our grabs, or cannot be known not to have been. The
    // keystroke waits for the program in front to see the text change hands, as above.
    // Pasted once the program in front has read the text, within `readWait`; unconfirmed when
    // it never did (the text then stays on the clipboard). What the clipboard held comes back
    // 0.9 s after the paste, or at the verdict when that comes later, and only when pasted.
    QCoro::Task<PasteOutcome> pasteWhenKeysReleased(QString text);
    // Begins saving what the clipboard holds now, on a thread of the reads' own, for the paste
    // that comes later (a dictation pastes its text once it is transcribed): the paste awaits it
    // when nothing was copied since it began, and begins a read of its own otherwise. A read begun
    // earlier (at the recording's start) that nothing has outdated and that read all it could
    // stands: the stop then leaves the processor to its own road.
    void readClipboardAhead();
    // Finds the window in front now, the one a dictation begun now is pasted into, and begins
    // the look at its program's toolkit (`PasteHandover::prepare`): a round trip or two to the
    // display server here, the rest on a worker.
    void prepareHandover();
    // Posts Return 0.35 s from now. The caller checks `isTrusted` first.
    QCoro::Task<> sendReturnKeyAfterDelay();
    // The run ends: a restore that a paste scheduled happens now rather than never, by the same
    // rules it would have followed when due.
    void restoreNowIfDue();
    // Erases `backspaces` characters, then types the text. True when every keystroke was posted.
    bool typeIntoFrontmostApp(int backspaces, const QString& text);
    bool isTrusted() { return m_keyboard.isTrusted(); }
    // Opens the keystrokes' own connection to the display now (a few round trips to the server,
    // once a run) for a paste that comes later, so that the first paste of a run does not.
    void prepareKeystrokes() { (void)m_keyboard.isTrusted(); }
    // Key-downs posted so far into any window, by whatever road: what tells a live-typing
    // session that something else reached the window after its own typing.
    qint64 keystrokesSent() const { return m_keyboard.keyDownCount(); }

    // The text cut into pieces of at most 16 UTF-16 units, never inside a character.
    static QStringList chunks(const QString& text);

private:
    // A paste whose text is on the clipboard, its keystroke still to go.
    struct PendingPaste {
        PasteHandover::Target target;
        quint64 mark = 0;
        PasteKeystroke keystroke = PasteKeystroke::ctrlV;
        // What the clipboard held before offered text: a program that judges the keystroke by
        // the formats it last saw pastes then, and reads the text from us.
        bool afterText = false;
    };
    // Saves what the clipboard holds and puts the text there.
    QCoro::Task<PendingPaste> preparePaste(QString text);
    // Posts the keystroke; the caller schedules the restore. True only when it was posted.
    bool pressPasteKey(const PendingPaste& paste);
    // Until it is this paste's turn, then until the program in front has seen the text change
    // hands (or the handover's wait is over), unless what it saw before offered text too.
    QCoro::Task<> awaitTurn(quint64 turn);
    QCoro::Task<> awaitHandover(PendingPaste paste);
    void scheduleRestore(std::chrono::milliseconds after);
    bool keysHeld();
    // The program the last paste went to has read the text since.
    bool pasteTaken() const;
    // Whether the program of window `target` reads the clipboard after its read `mark` within
    // `readWait` of `since`: the verdict on one paste, whatever later pastes do meanwhile.
    QCoro::Task<bool> readInTime(PasteHandover::Target target, quint64 mark, QElapsedTimer since);
    void cancelRestore();
    // Puts back what the clipboard held before the paste, when the paste was taken and the
    // clipboard still holds its text; the one decision every restore goes through.
    void restoreSaved();
    // What the clipboard holds: the read begun ahead when nothing was copied since it began,
    // else a read begun now, either awaited on its own threads (it ends within its deadline),
    // never read on the window's thread from another program.
    QCoro::Task<ClipboardSnapshot> savedClipboard();

    Clipboard& m_clipboard;
    KeyboardInjector& m_keyboard;
    KeyGrabber* m_grabs;
    PasteHandover m_handover;
    // The turns of pastes waiting to post their keystroke: handed out, and the one served.
    quint64 m_turnsGiven = 0;
    quint64 m_turnServed = 0;
    // The content to put back, saved by the first of a run of overlapping pastes.
    std::optional<ClipboardContent> m_saved;
    QString m_pastedText;
    // The window the last paste went to, the clipboard's reads before it, and since when.
    quint64 m_pasteTarget = 0;
    quint64 m_readMark = 0;
    QElapsedTimer m_sincePaste;
    quint64 m_restoreGeneration = 0;
    quint64 m_scheduledRestore = 0; // the generation whose restore a timer waits for
    QObject m_timerContext;
    struct Ahead {
        QFuture<ClipboardSnapshot> read;
        std::function<bool()> stillHolds;
    };
    std::optional<Ahead> m_ahead;
};

} // namespace tirn
