// Each key typed into a note of the real program at a slow pace is in the journal of the user's
// writes within a moment, without waiting for the next key, even when the processor is too busy
// to run the journal's thread at once (the program's lever holds that thread 150 ms before each
// of its turns) while the store's file is free to take the key: the journal's file is watched
// from the outside, through copies of it. A short note and a note of a megabyte, on an X server
// of the test's own, typed into with xdotool; the store's file holds every key once the run ends.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "support/Await.h"
#include "support/JournalCopies.h"
#include "support/PrivateDisplay.h"

#include <QElapsedTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

struct SlowKeys {
    const char* name;
    qsizetype size;
};

const SlowKeys slowKeys[] = {{"ShortNote", 2'000}, {"MegabyteNote", 1'000'000}};

QString noteText(qsizetype size)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("ligne %1 du texte de la note\n").arg(line);
    return text;
}

} // namespace

class SlowKeysKeptAppTest : public ::testing::TestWithParam<SlowKeys> {
protected:
    PrivateDisplay display;
};

TEST_P(SlowKeysKeptAppTest, EachKeyIsInTheJournalsFileBeforeTheNextOne)
{
    const QString text = noteText(GetParam().size);
    storeANote(QStringLiteral("Note"), text);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("TIRN_USER_WRITES_FILE_DELAY_MS"), QStringLiteral("150"));
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    ASSERT_TRUE(openTheFirstNote(display, *window));
    // The whole text is in the editor, the caret in it.
    spinFor(1500ms);
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral("x")));
    ASSERT_TRUE(
        spinUntil([&] { return noteTextACrashLeaves(ModelStore::legacyStorePath()).size() == text.size() + 1; }, 10s));
    spinFor(1s);

    // A key every 0.7 s: each is in the journal's file before the next one is typed. Six keys,
    // within the moment after which the store's file takes the keys of a long text while the
    // typing goes on (and the journal's file lets them go).
    constexpr int keys = 6;
    constexpr qint64 pace = 700;
    QStringList late;
    for (int k = 0; k < keys; ++k) {
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QString(QChar(u'a' + k))}));
        const qsizetype typed = text.size() + 2 + k;
        const bool journaled = spinUntil(
            [&] {
                const std::optional<QString> held = journaledNoteText(ModelStore::legacyStorePath());
                return held && held->size() >= typed;
            },
            550ms);
        if (!journaled)
            late << QString(QChar(u'a' + k));
        spinFor(std::chrono::milliseconds(std::max<qint64>(0, pace - clock.elapsed())));
    }
    EXPECT_TRUE(late.isEmpty()) << qPrintable(late.join(u' ')) << ": not in the journal's file before the next key";

    EXPECT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
    const std::vector<std::shared_ptr<Note>> notes = recordsAtTheNextOpen<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content.size(), text.size() + 1 + keys) << "every key is in the store";
}

INSTANTIATE_TEST_SUITE_P(Notes, SlowKeysKeptAppTest, ::testing::ValuesIn(slowKeys),
                         [](const ::testing::TestParamInfo<SlowKeys>& info) { return info.param.name; });
