// The real program launched after a run that ended with a long stream of saves still on its way
// into the store (its journal holds 50,000 dictations the store never took, as another program
// held the store meanwhile): the main window comes within two seconds all the same, says that the
// last session's writes are being made, and the store then holds every dictation, once, and the
// window's line goes.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/OtherProgramStoreLock.h"
#include "support/PrivateDisplay.h"

#include <QElapsedTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

constexpr int leftDictations = 50000;

// A run saves `count` dictations while another program holds the store, and ends: they wait in
// its journal.
void endARunWithDictationsOnTheirWay(int count)
{
    auto opened = ModelStore::openShared();
    ASSERT_TRUE(opened.has_value());
    ModelContainer& container = **opened;
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(120s)) << "the sqlite3 shell holds the store's write lock";
    ModelContext& context = container.mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60LL * count);
    for (int i = 0; i < count; ++i) {
        auto dictation = std::make_shared<Transcription>(
            QStringLiteral("Dictée numéro %1 de la session précédente, avec quelques mots de plus.").arg(i), 4.0,
            QStringLiteral("Normal"), QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false, false);
        dictation->createdAt = start.addSecs(i * 60LL);
        context.insert(dictation);
        if (i % 5000 == 4999) {
            ASSERT_TRUE(context.save());
        }
    }
    ASSERT_TRUE(context.save());
    const ModelContainer::WritesAtTheEnd end = container.endWrites(std::chrono::steady_clock::now() + 60s);
    ASSERT_EQ(end.lost, 0);
    ASSERT_GT(end.kept, 0) << "kept in the journal for the next open";
    ModelStore::closeShared();
}

} // namespace

TEST(LeftWritesLaunchAppTest, TheWindowComesAtOnceAndTheLastRunsWritesAreMadeAfter)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    endARunWithDictationsOnTheirWay(leftDictations);
    if (HasFatalFailure())
        return;

    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QElapsedTimer clock;
    clock.start();
    app.start();
    const std::optional<QString> window = focusedMainWindow(display);
    const qint64 took = clock.elapsed();
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    EXPECT_LT(took, scaled(2s).count()) << "the window came after " << took << " ms";

    EXPECT_TRUE(app.waitForLogLine(QStringLiteral("STORE écritures des sessions précédentes faites"), 120s));
    EXPECT_EQ(storedRecords<Transcription>().size(), size_t(leftDictations)) << "each dictation, once";
    EXPECT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
}
