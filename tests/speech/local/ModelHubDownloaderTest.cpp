/*
 * Downloads small repositories over HTTP from a fake hub and checks what is left on disk. A
 * download lists the repository, fetches each missing file under a ".partial" name, compares it
 * with the listed hash and then puts it in place, so a model counts as complete after success and
 * not before. The failure tests break one step each and look for files that should not be there.
 * Counting the hub's requests shows what was reused or refused without asking the server.
 */
#include "speech/local/ModelHubDownloader.h"

#include "FakeModelHub.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

const QString kRepo = QStringLiteral("owner/tiny-model");

// The four files wanted from the repository. metadata.json is not among them, yet the failure
// tests check that it is absent: it must not appear for a download that did not finish.
HubRepository repository()
{
    return {kRepo, {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"}};
}

QByteArray read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Looks at the top level of the folder, which is enough as the files of repository() have no
// subfolders.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({"*.partial"}, QDir::Files);
}

} // namespace

TEST(ModelHubDownloaderTest, DownloadsCheckedFilesThenReusesTheCompleteCopyOffline)
{
    test::FakeModelHub hub;
    const auto files = test::FakeModelHub::transducerFiles();
    hub.addRepository(kRepo, files);
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    const QString folder = dir.filePath("model");

    std::mutex m;
    std::vector<ModelProgress> reports;
    // The lock allows the handler to be called from a thread other than the test's.
    const ProgressHandler progress = [&](const ModelProgress& p) {
        std::lock_guard lock(m);
        reports.push_back(p);
    };
    auto result = test::await(downloader.download(repository(), folder, progress, {}));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    for (const auto& [path, content] : files)
        EXPECT_EQ(read(QDir(folder).filePath(QString::fromStdString(path))), QByteArray::fromStdString(content));
    EXPECT_TRUE(ModelHubDownloader::isComplete(folder));
    EXPECT_TRUE(leftovers(folder).isEmpty());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().phase, ModelProgress::Phase::listing);
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    // Four, the number of files in repository(); metadata.json is not counted.
    EXPECT_EQ(reports.back().filesDone, 4);
    // Progress must never step back, not even when one file ends and the next begins. Equal values
    // are allowed.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);

    // The second call leaves the counter where it was: a complete folder is accepted without so
    // much as a listing, so an installed model works offline.
    const size_t before = hub.server().requestCount();
    auto again = test::await(downloader.download(repository(), folder, progress, {}));
    EXPECT_TRUE(again.has_value());
    EXPECT_EQ(hub.server().requestCount(), before);
}

TEST(ModelHubDownloaderTest, AFileThatDoesNotMatchItsListedHashIsNeverMovedIntoPlace)
{
    test::FakeModelHub hub;
    // The last argument makes the hub send other bytes for the joiner than those it lists, so the
    // transfer itself succeeds and the check has to catch it.
    hub.addRepository(kRepo, test::FakeModelHub::transducerFiles(), {{"joiner.int8.onnx", "something else"}});
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    auto result = test::await(downloader.download(repository(), dir.path(), {}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().localizedDescription().contains("joiner.int8.onnx"));
    EXPECT_TRUE(result.error().localizedDescription().contains("corrompu"));
    // Three things must be missing: the bad file under its final name, the metadata that would go
    // with a finished model, and the partial copy. A rejected file is thus cleared away, unlike a
    // cancelled one.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("joiner.int8.onnx")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("metadata.json")));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    EXPECT_FALSE(ModelHubDownloader::isComplete(dir.path()));
}

TEST(ModelHubDownloaderTest, AFileWhoseTextHashDiffersIsRejectedToo)
{
    test::FakeModelHub hub;
    // The same with a text file in place of a model file, so the check cannot be limited to the
    // .onnx files.
    hub.addRepository(kRepo, test::FakeModelHub::transducerFiles(), {{"tokens.txt", "tampered"}});
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    auto result = test::await(downloader.download(repository(), dir.path(), {}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tokens.txt")));
}

TEST(ModelHubDownloaderTest, ATransferCutPartWayLeavesTheModelNotInstalled)
{
    test::FakeModelHub hub;
    auto files = test::FakeModelHub::transducerFiles();
    hub.addRepository(kRepo, files);
    // The encoder's answer promises its full length and stops half-way.
    const std::string encoder = files["encoder.int8.onnx"];
    // Replaces the hub's own answer for this one path; the listing and the other files are served
    // as before.
    hub.server().on("/" + kRepo.toStdString() + "/resolve/main/encoder.int8.onnx",
                    [encoder](const httplib::Request&, httplib::Response& res) {
                        // The full size is announced first, so the client can tell that the body
                        // is short.
                        res.set_content_provider(encoder.size(), "application/octet-stream",
                                                 [encoder](size_t offset, size_t, httplib::DataSink& sink) {
                                                     // httplib calls this again with the offset reached
                                                     // so far. For 1000 bytes, the first call at offset 0
                                                     // sends 500; the second, at offset 500, returns
                                                     // false, which makes the server give up the
                                                     // response.
                                                     if (offset >= encoder.size() / 2)
                                                         return false;
                                                     return sink.write(encoder.data(), encoder.size() / 2);
                                                 });
                    });
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    auto result = test::await(downloader.download(repository(), dir.path(), {}, {}));
    ASSERT_FALSE(result.has_value());
    // Half a file must not get the final name, or a later run would take it for a file already in
    // place.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("encoder.int8.onnx")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("metadata.json")));
    EXPECT_FALSE(ModelHubDownloader::isComplete(dir.path()));
}

TEST(ModelHubDownloaderTest, ACancelledDownloadKeepsItsPartialFileForTheCallerToClear)
{
    test::FakeModelHub hub({1000, 20ms, true});
    hub.addRepository(kRepo, test::FakeModelHub::transducerFiles());
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    CancellationToken cancel;
    // Atomic because the handler may set it from another thread. The handler holds it by
    // reference, so the task is awaited before the test ends.
    std::atomic<bool> started{false};
    auto task = downloader.download(
        repository(), dir.path(),
        [&](const ModelProgress& p) {
            // The listing phase does not count. With a fraction above zero some bytes have
            // arrived, so there is a partial file when the cancellation comes.
            if (p.phase == ModelProgress::Phase::downloading && p.fraction > 0)
                started = true;
        },
        cancel);
    ASSERT_TRUE(test::spinUntil([&] { return started.load(); }));
    cancel.cancel();
    auto result = test::await(std::move(task));
    ASSERT_FALSE(result.has_value());
    // Reported as a cancellation and not as a network failure, which lets a caller offer the
    // download again.
    EXPECT_TRUE(result.error().isCancellation());
    // Just the first file of the list has a partial copy, so the second had not been started. The
    // copy stays on disk; clearing it is left to the caller.
    EXPECT_EQ(leftovers(dir.path()), QStringList{"encoder.int8.onnx.partial"});
    EXPECT_FALSE(ModelHubDownloader::isComplete(dir.path()));
}

TEST(ModelHubDownloaderTest, FilesAlreadyInPlaceAreKeptAndMissingOnesFetched)
{
    test::FakeModelHub hub;
    const auto files = test::FakeModelHub::transducerFiles();
    hub.addRepository(kRepo, files);
    QTemporaryDir dir;
    QFile f(dir.filePath("encoder.int8.onnx"));
    f.open(QIODevice::WriteOnly);
    // The content must be the listed one, since a file is kept for being right and not merely for
    // being there.
    f.write(QByteArray::fromStdString(files.at("encoder.int8.onnx")));
    // Closed before the download starts, so that the bytes are on disk when they are checked.
    f.close();
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    auto result = test::await(downloader.download(repository(), dir.path(), {}, {}));
    ASSERT_TRUE(result.has_value());
    // Four files wanted, one already there, three fetched.
    EXPECT_EQ(hub.fileRequests(), 3u);
    EXPECT_TRUE(ModelHubDownloader::isComplete(dir.path()));
}

TEST(ModelHubDownloaderTest, RepositoryPathsThatLeaveTheFolderAreRefused)
{
    test::FakeModelHub hub;
    ModelHubDownloader downloader(QUrl(hub.baseUrl()));
    QTemporaryDir dir;
    // One bad repository name and two bad file paths: a step up out of the folder and an absolute
    // path. Any of them could make the downloader write outside the model folder.
    for (const HubRepository& bad : {HubRepository{"owner/../x", {"a"}}, HubRepository{kRepo, {"../escape"}},
                                     HubRepository{kRepo, {"/etc/passwd"}}}) {
        auto result = test::await(downloader.download(bad, dir.path(), {}, {}));
        EXPECT_FALSE(result.has_value());
    }
    // The names are checked before the first request, so not even a listing is asked for.
    EXPECT_EQ(hub.server().requestCount(), 0u);
}
