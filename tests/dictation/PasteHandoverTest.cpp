// The paste keystroke and the programs that look at each new owner of the clipboard before they
// paste, as GTK's do, on an in-memory clipboard and a keyboard that records its keystrokes.
#include "dictation/TextInsertion.h"
#include "platform/ProgramToolkits.h"
#include "platform/SyntheticKeyEvents.h"
#include "platform/null/NullClipboard.h"
#include "support/Await.h"
#include "support/FakeKeyboardInjector.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The clipboard as the program in front sees it: `looksAfter` after each change of owner it
// asks for the new content's formats (never, when unset).
struct WatchedBoard : NullClipboard {
    std::optional<std::chrono::milliseconds> looksAfter;
    quint64 window = 7;
    // The process of this machine behind each window.
    qint64 localProcessOf(quint64 shown) const override { return qint64(shown) + 4000; }
    bool lookedSinceChange = false;
    // The formats it saw before the change offered text.
    bool earlierHadText = false;
    QObject timers;
    void setContent(const ClipboardContent& content) override
    {
        earlierHadText = NullClipboard::content().plainText().has_value();
        NullClipboard::setContent(content);
        lookedSinceChange = false;
        if (!looksAfter)
            return;
        QTimer::singleShot(*looksAfter, &timers, [this] {
            askedBy(window);
            lookedSinceChange = true;
        });
    }
};

// Its keystroke: a program that looks at each new owner pastes only when it has looked since the
// clipboard last changed hands, or when the earlier owner's formats held text (judged by a
// picture, it pastes nothing); one that never looks pastes whatever the clipboard holds. Each
// paste's text is noted.
struct JudgingKeyboard : FakeKeyboardInjector {
    WatchedBoard* board = nullptr;
    QStringList pasted;
    bool pressPaste(PasteKeystroke keystroke) override
    {
        const bool posted = FakeKeyboardInjector::pressPaste(keystroke);
        if (posted && (!board->looksAfter || board->lookedSinceChange || board->earlierHadText)) {
            board->readBy(board->window);
            pasted.append(board->text().value_or(QString()));
        }
        return posted;
    }
};

// What a look at each process's libraries says of its toolkit, found once the look was asked for.
struct KnownToolkits : ProgramToolkits {
    QHash<qint64, bool> follows;
    QSet<QPair<quint64, qint64>> lookedAt;
    void lookAt(quint64 window, qint64 process) override { lookedAt.insert({window, process}); }
    std::optional<bool> followsClipboardOwner(quint64 window, qint64 process) const override
    {
        if (!lookedAt.contains({window, process}) || !follows.contains(process))
            return std::nullopt;
        return follows.value(process);
    }
};

ClipboardContent picture()
{
    ClipboardContent content;
    content.set(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    return content;
}

} // namespace

class PasteHandoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyntheticKeyEvents::resetForTesting();
        keyboard.board = &board;
        // A picture: the earlier owner's formats hold no text, so the keystroke must wait.
        board.setByOtherProgram(picture());
    }

    // One paste by either road: the dictation's, or the phone link's.
    QCoro::Task<PasteOutcome> paste(int i)
    {
        const QString text = QStringLiteral("texte %1").arg(i);
        return i % 2 == 0 ? insertion.pasteWhenKeysReleased(text) : insertion.pasteIntoFrontmostAppAndTell(text);
    }

    WatchedBoard board;
    JudgingKeyboard keyboard;
    TextInsertion insertion{board, keyboard};
};

TEST_F(PasteHandoverTest, EachProgramGetsTheKeystrokeOnceItHasSeenTheTextChangeHands)
{
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> looksAfter;
    } cases[] = {
        {"a program that looks 30 ms after the change", 30ms},
        {"a program that looks at once", 0ms},
        {"a program that never looks before it pastes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.looksAfter = c.looksAfter;
        keyboard.pasted.clear();
        TextInsertion pasting{board, keyboard};
        QStringList expected;
        for (int i = 0; i < 4; ++i) {
            const QString text = QStringLiteral("texte %1").arg(i);
            keyboard.presses.clear();
            QCoro::Task<PasteOutcome> task =
                i % 2 == 0 ? pasting.pasteWhenKeysReleased(text) : pasting.pasteIntoFrontmostAppAndTell(text);
            if (!c.looksAfter && i > 0) {
                EXPECT_EQ(keyboard.presses.size(), 1)
                    << "paste " << i << ": seen pasting without a look, not kept waiting";
            }
            EXPECT_EQ(test::await(std::move(task)), PasteOutcome::pasted) << "paste " << i;
            expected.append(text);
        }
        EXPECT_EQ(keyboard.pasted, expected);
    }
}

// A paste waiting for the program in front to look must not have its keystroke paste the text of
// a paste that came after it: they take turns.
TEST_F(PasteHandoverTest, OverlappingPastesTakeTurnsUntilTheirKeystrokeHasGone)
{
    board.looksAfter = 30ms;
    QList<std::optional<PasteOutcome>> outcomes(3);
    auto note = [](QCoro::Task<PasteOutcome> task, std::optional<PasteOutcome>& out) -> QCoro::Task<> {
        out = co_await std::move(task);
    };
    QCoro::Task<> first = note(paste(0), outcomes[0]);
    QCoro::Task<> second = note(paste(1), outcomes[1]);
    QCoro::Task<> third = note(paste(2), outcomes[2]);
    ASSERT_TRUE(test::spinUntil(
        [&] { return std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto& o) { return o.has_value(); }); },
        10s));
    for (const auto& outcome : outcomes)
        EXPECT_EQ(outcome, PasteOutcome::pasted);
    EXPECT_EQ(keyboard.pasted,
              (QStringList{QStringLiteral("texte 0"), QStringLiteral("texte 1"), QStringLiteral("texte 2")}));
}

// A program once seen pasting without a look, that looks after all (another program behind the
// same window, a loaded machine): the paste it then misses makes it waited for again.
TEST_F(PasteHandoverTest, AProgramThatTurnsOutToLookIsWaitedForAgain)
{
    board.looksAfter.reset();
    ASSERT_EQ(test::await(paste(0)), PasteOutcome::pasted);
    board.looksAfter = 30ms;
    // Over a picture again (over text it would paste all the same).
    board.setByOtherProgram(picture());
    EXPECT_EQ(test::await(paste(1)), PasteOutcome::unconfirmed) << "not waited for: it had not looked";
    EXPECT_EQ(test::await(paste(2)), PasteOutcome::pasted);
    EXPECT_EQ(test::await(paste(3)), PasteOutcome::pasted);
    EXPECT_EQ(keyboard.pasted,
              (QStringList{QStringLiteral("texte 0"), QStringLiteral("texte 2"), QStringLiteral("texte 3")}));
}

// What is learnt of a program that pastes without a look is kept for the next run, by its
// windows' class: the first paste of that run into it goes at once, as the later ones do. A
// program of another class is still waited for, and a class whose program turns out to look is
// waited for again from then on, in later runs too.
TEST_F(PasteHandoverTest, AProgramSeenPastingWithoutALookIsNotKeptWaitingInTheNextRun)
{
    board.looksAfter.reset();
    // Each run of the program has its own insertion; what it learnt is in the settings.
    const auto pasteInANewRun = [&](const QString& text, bool keystrokeAtOnce) {
        TextInsertion run{board, keyboard};
        board.setByOtherProgram(picture());
        keyboard.presses.clear();
        QCoro::Task<PasteOutcome> task = run.pasteIntoFrontmostAppAndTell(text);
        EXPECT_EQ(keyboard.presses.size(), keystrokeAtOnce ? 1 : 0) << text.toStdString();
        return test::await(std::move(task));
    };
    EXPECT_EQ(pasteInANewRun(QStringLiteral("premier lancement"), false), PasteOutcome::pasted);
    EXPECT_EQ(pasteInANewRun(QStringLiteral("lancement suivant"), true), PasteOutcome::pasted);

    // A terminal that looks, in front: waited for, and pasted into.
    keyboard.focused = {8, QStringLiteral("mate-terminal"), QStringLiteral("Mate-terminal")};
    board.window = 8;
    board.looksAfter = 30ms;
    EXPECT_EQ(pasteInANewRun(QStringLiteral("terminal"), false), PasteOutcome::pasted);

    // The first program, now looking (another program behind the same class): the paste it was
    // not waited for is missed, and from the next run on it is waited for again.
    keyboard.focused = {7, QStringLiteral("gedit"), QStringLiteral("Gedit")};
    board.window = 7;
    EXPECT_EQ(pasteInANewRun(QStringLiteral("manqué"), true), PasteOutcome::unconfirmed);
    EXPECT_EQ(pasteInANewRun(QStringLiteral("attendu"), false), PasteOutcome::pasted);
    EXPECT_EQ(keyboard.pasted,
              (QStringList{QStringLiteral("premier lancement"), QStringLiteral("lancement suivant"),
                           QStringLiteral("terminal"), QStringLiteral("attendu")}));
}

// Over text, a program that looks at each new owner pastes whatever it saw last, reading the text
// from us: its keystroke is not held back, even at the first paste into it, and nothing is learnt
// of it from that paste (over a picture it is still waited for).
TEST_F(PasteHandoverTest, OverTextTheKeystrokeGoesAtOnceAndOverAPictureItWaits)
{
    board.looksAfter = 30ms;
    board.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    keyboard.presses.clear();
    QCoro::Task<PasteOutcome> overText = insertion.pasteIntoFrontmostAppAndTell(QStringLiteral("sur du texte"));
    EXPECT_EQ(keyboard.presses.size(), 1) << "not kept waiting";
    EXPECT_EQ(test::await(std::move(overText)), PasteOutcome::pasted);

    test::spinFor(1200ms); // what the clipboard held is back
    board.setByOtherProgram(picture());
    keyboard.presses.clear();
    QCoro::Task<PasteOutcome> overAPicture = insertion.pasteIntoFrontmostAppAndTell(QStringLiteral("sur une image"));
    EXPECT_EQ(keyboard.presses.size(), 0) << "waits for the program to look";
    EXPECT_EQ(test::await(std::move(overAPicture)), PasteOutcome::pasted);
    EXPECT_EQ(keyboard.pasted, (QStringList{QStringLiteral("sur du texte"), QStringLiteral("sur une image")}));
}

} // namespace tirn

namespace tirn {

// A program whose toolkit leaves the clipboard alone until it pastes is not kept waiting, even at
// the first paste ever into it; one whose toolkit follows the clipboard's owner, or that could not
// be looked at, is waited for. A paste not waited for that goes unread makes its program waited
// for again, whatever its toolkit said.
TEST_F(PasteHandoverTest, TheToolkitOfTheProgramInFrontSaysWhetherItsFirstPasteWaits)
{
    struct Case {
        const char* what;
        std::optional<bool> follows;
        std::optional<std::chrono::milliseconds> looksAfter;
        bool keystrokeAtOnce;
    } cases[] = {
        {"Tk: never looks", false, std::nullopt, true},
        {"GTK: looks as the clipboard changes hands", true, 30ms, false},
        {"a program that could not be looked at", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KnownToolkits toolkits;
        if (c.follows)
            toolkits.follows.insert(4007, *c.follows);
        board.looksAfter = c.looksAfter;
        board.setByOtherProgram(picture());
        keyboard.presses.clear();
        TextInsertion firstRun{board, keyboard, nullptr, &toolkits};
        QCoro::Task<PasteOutcome> task = firstRun.pasteIntoFrontmostAppAndTell(QStringLiteral("premier"));
        EXPECT_EQ(keyboard.presses.size(), c.keystrokeAtOnce ? 1 : 0);
        EXPECT_EQ(test::await(std::move(task)), PasteOutcome::pasted);
        EXPECT_TRUE(toolkits.lookedAt.contains({7, 4007}));
    }
}

TEST_F(PasteHandoverTest, AProgramWhoseToolkitSaysItNeverLooksIsWaitedForOnceItMissesAPaste)
{
    KnownToolkits toolkits;
    toolkits.follows.insert(4007, false);
    TextInsertion pasting{board, keyboard, nullptr, &toolkits};
    // It looks after all (a toolkit unknown to us, built into the program).
    board.looksAfter = 30ms;
    EXPECT_EQ(test::await(pasting.pasteIntoFrontmostAppAndTell(QStringLiteral("manqué"))), PasteOutcome::unconfirmed);
    board.setByOtherProgram(picture());
    keyboard.presses.clear();
    QCoro::Task<PasteOutcome> task = pasting.pasteIntoFrontmostAppAndTell(QStringLiteral("attendu"));
    EXPECT_EQ(keyboard.presses.size(), 0) << "waited for";
    EXPECT_EQ(test::await(std::move(task)), PasteOutcome::pasted);
    EXPECT_EQ(keyboard.pasted, QStringList{QStringLiteral("attendu")});
}

} // namespace tirn
