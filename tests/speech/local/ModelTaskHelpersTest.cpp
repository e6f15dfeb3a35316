/*
 * Tests the small helpers that model downloads and loads are built on: shared tasks with a time
 * limit, telling cancellation from failure, clearing partial files, and choosing a chunk size,
 * language and variant. The last test covers the lock that makes managers take turns. The timed
 * tests use short Qt timers inside coroutines, so they depend on test::await() to keep the event
 * loop running.
 */
#include "base/DebugLog.h"
#include "base/SharedManagerLock.h"
#include "core/SharedDefaults.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "support/Await.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// Yields `value` after `d`. It ignores its token, so cancelling would not shorten it; the timer is
// a local of the coroutine and lives until the wait is over.
SharedTask<int> sleeper(std::chrono::milliseconds d, int value)
{
    return SharedTask<int>::start([d, value](CancellationToken) -> QCoro::Task<int> {
        QTimer t;
        t.setSingleShot(true);
        t.start(d);
        co_await t;
        co_return value;
    });
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

TEST(ModelTaskHelpersTest, AwaitCompletionAnswersAtOnceForAFinishedTaskAndFalseAfterTheLimit)
{
    auto done = SharedTask<int>::start([](CancellationToken) -> QCoro::Task<int> { co_return 1; });
    QElapsedTimer clock;
    clock.start();
    // The limit is in seconds, unlike the sleeper's milliseconds. A finished task must answer well
    // before those 30 s, hence the bound of 5000 ms.
    EXPECT_TRUE(test::await(awaitCompletion(done, 30.0)));
    EXPECT_LT(clock.elapsed(), 5000);

    auto slow = sleeper(800ms, 2);
    // The limit of 0.1 s passes long before the 800 ms are up. Giving up ends the wait and not the
    // task, which still delivers its 2 afterwards.
    EXPECT_FALSE(test::await(awaitCompletion(slow, 0.1)));
    EXPECT_FALSE(slow.isFinished()); // not cancelled: it runs on
    EXPECT_EQ(test::await(slow.result()), 2);

    auto quick = sleeper(50ms, 3);
    EXPECT_TRUE(test::await(awaitCompletion(quick, 5.0)));
}

TEST(ModelTaskHelpersTest, SharedTaskGivesEveryWaiterTheOneResult)
{
    int runs = 0;
    auto task = SharedTask<int>::start([&runs](CancellationToken) -> QCoro::Task<int> {
        ++runs;
        QTimer t;
        t.setSingleShot(true);
        t.start(20ms);
        co_await t;
        co_return 42;
    });
    // Both results are asked for before either is awaited, so two waiters share a task that is
    // still running. `runs` shows that the second one did not start the work again.
    auto a = task.result();
    auto b = task.result();
    EXPECT_EQ(test::await(std::move(a)), 42);
    EXPECT_EQ(test::await(std::move(b)), 42);
    EXPECT_EQ(runs, 1);
}

TEST(ModelTaskHelpersTest, CancellationIsToldFromRealFailures)
{
    EXPECT_TRUE(LocalModelAutoDownloader::isCancellation(Failure::cancelled()));
    // A failure built by hand counts as well when it has the cancellation domain. A timeout does
    // not, though it too ends a transfer early: it is a real failure.
    EXPECT_TRUE(LocalModelAutoDownloader::isCancellation(Failure::other("TaskCancellation", "cancelled")));
    EXPECT_FALSE(LocalModelAutoDownloader::isCancellation(Failure(NetworkError{NetworkError::Code::timedOut, {}})));
    EXPECT_FALSE(LocalModelAutoDownloader::isCancellation(Failure(APIError::invalidResponse())));
    EXPECT_FALSE(LocalModelAutoDownloader::isCancellation(Failure::other("ModelDownload", "HTTP 404")));
}

TEST(ModelTaskHelpersTest, RemovePartialDownloadsClearsOnlyLeftoversAndCountsThem)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("1120ms");
    // Three leftovers, one of them in a subfolder, and one real model file that must survive. The
    // log line therefore says 3, and it names the folder by its last part, "1120ms", not by its
    // full path.
    touch(folder + "/weights.bin.partial");
    touch(folder + "/config.json.etag");
    touch(folder + "/model.onnx");
    touch(folder + "/sub/encoder.int8.onnx.partial");
    LocalModelAutoDownloader::removePartialDownloads(folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "/weights.bin.partial"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/config.json.etag"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/sub/encoder.int8.onnx.partial"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/model.onnx"));
    EXPECT_TRUE(readDebugLog().contains("APP Modèles: 3 fichier(s) partiel(s) supprimé(s) (1120ms)"));

    LocalModelAutoDownloader::removePartialDownloads(folder); // nothing left: no line
    // A folder that does not exist is accepted in silence, so the count below remains 1.
    LocalModelAutoDownloader::removePartialDownloads(dir.filePath("missing"));
    EXPECT_EQ(readDebugLog().count("partiel(s) supprimé(s)"), 1);
}

TEST(ModelTaskHelpersTest, ChunkSizeResolution)
{
    using S = NemotronTranscriptionService;
    EXPECT_EQ(S::supportedChunkMs(), (QList<int>{560, 1120}));
    // The order is the mode's own size, then the stored one, then 1120. With neither of the first
    // two, as here, the default is left. This line needs the defaults to hold no supported size
    // yet.
    EXPECT_EQ(S::effectiveChunkMs(std::nullopt), 1120);
    SharedDefaults::setInteger(560, SharedDefaultsKey::nemotronChunkMs);
    EXPECT_EQ(S::storedChunkMs(), 560);
    EXPECT_EQ(S::effectiveChunkMs(1120), 1120);
    // 1000 is not a supported size, so it is passed over and the stored 560 is used. It is not
    // rounded to the nearest size, which would be 1120.
    EXPECT_EQ(S::effectiveChunkMs(1000), 560);
    EXPECT_EQ(S::effectiveChunkMs(2240), 560); // no 2240 ms export exists
    SharedDefaults::setInteger(700, SharedDefaultsKey::nemotronChunkMs);
    // A stored value of 700 is treated as if nothing were stored, so the next line is back at
    // 1120.
    EXPECT_EQ(S::storedChunkMs(), std::nullopt);
    EXPECT_EQ(S::effectiveChunkMs(std::nullopt), 1120);
    EXPECT_EQ(S::chunkLabel(560), QStringLiteral("560 ms — latence minimale"));
    // An unsupported size gets the label of the size that would be used instead.
    EXPECT_EQ(S::chunkLabel(700), QStringLiteral("1120 ms — recommandé"));
    // Zero and negative sizes are covered too; they must become 1120 like any other size without
    // an export.
    for (int size : {0, -5, 600, 2240, 1120})
        EXPECT_EQ(S::normalizedChunkMs(size), 1120) << size;
    EXPECT_EQ(S::normalizedChunkMs(560), 560);
}

TEST(ModelTaskHelpersTest, RecognizerLanguage)
{
    // The part before the hyphen decides, whatever its case: "FR-CA" gives fr-FR and "en-GB" gives
    // en-US, so the region asked for is lost. A code without an entry, such as "ja", comes back as
    // it was. "Auto" does too, and keeps its capital.
    const std::vector<std::pair<QString, QString>> cases = {
        {"auto", "auto"}, {"", "auto"},    {"fr", "fr-FR"}, {"FR-CA", "fr-FR"}, {"pt", "pt-BR"}, {"en-GB", "en-US"},
        {"es", "es-US"},  {"de", "de-DE"}, {"it", "it-IT"}, {"ja", "ja"},       {"Auto", "Auto"}};
    for (const auto& [mode, tag] : cases)
        EXPECT_EQ(NemotronTranscriptionService::recognizerLanguage(mode), tag) << mode.toStdString();
}

TEST(ModelTaskHelpersTest, VariantsAndModelIds)
{
    using S = NemotronTranscriptionService;
    EXPECT_EQ(S::variantForModelID("nemotron-latin-0.6b"), S::Variant::latin);
    EXPECT_EQ(S::variantForModelID("nemotron-multilingual-0.6b"), S::Variant::multilingual);
    // The match is exact, capitals included. The English model has no variant here, as another
    // service handles it.
    EXPECT_EQ(S::variantForModelID("Nemotron-latin-0.6b"), std::nullopt);
    EXPECT_EQ(S::variantForModelID("nemotron-en-0.6b"), std::nullopt);
}

TEST(ModelTaskHelpersTest, ManagerLockHandsOverInArrivalOrder)
{
    SharedManagerLock lock;
    QStringList order;
    // The name is taken by value because the coroutine still needs it after its first suspension.
    // The lambda holds its captures by reference and must itself outlive the three tasks.
    auto worker = [&](QString name) -> QCoro::Task<> {
        co_await lock.acquire();
        order.append(name + " in");
        QTimer t;
        t.setSingleShot(true);
        t.start(10ms);
        co_await t;
        order.append(name + " out");
        lock.release();
    };
    auto a = worker("a");
    auto b = worker("b");
    auto c = worker("c");
    // The workers run up to their first wait as soon as they are called: "a" has the lock and "b"
    // and "c" are queued, before anything is awaited.
    EXPECT_EQ(lock.waiterCount(), 2);
    test::await(std::move(a));
    test::await(std::move(b));
    test::await(std::move(c));
    // Each "in" is followed by its own "out", so no two workers held the lock at once, and the
    // queue was served first come, first served.
    EXPECT_EQ(order, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_FALSE(lock.isHeld());
}
