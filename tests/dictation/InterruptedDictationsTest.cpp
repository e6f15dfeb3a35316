// What a run that ended in the middle of a dictation left in its folder of recordings: the next
// launch hands each whole recording of a dictation under way to the offline queue, where it
// waits for the user's "Relancer", and clears only what cannot be heard again. A run's folder is
// told to be over by its lock alone, however recently it was written.
#include "dictation/InterruptedDictations.h"

#include "OfflineQueueFixture.h"
#include "dictation/PendingWait.h"
#include "dictation/RecordingsFolder.h"
#include "media/AacFileWriter.h"
#include "media/AudioFileConverter.h"
#include "media/RecordingTail.h"

#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tirn::test {

namespace {

// A recording's name as this version gives it, or as `prefix` (an earlier version's) does.
QString newRecordingName(const QString& extension, const QString& prefix = QStringLiteral("tirn-recording-"))
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return prefix + id + QLatin1Char('.') + extension;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The folder of another run, as a run leaves it: its lock file, held by `holder` while that run
// goes on (an open file of its own: the kernel tells it apart from this run's), or by nobody once
// it has ended, as after a crash.
QString otherRunFolder(int* holder = nullptr, bool withLock = true)
{
    const QString folder =
        QDir(RecordingsFolder::root()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QDir().mkpath(folder));
    if (withLock)
        writeBytes(QDir(folder).filePath(QStringLiteral(".lock")), QByteArray());
    if (holder) {
        *holder = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral(".lock"))).constData(), O_RDWR);
        EXPECT_GE(*holder, 0);
        EXPECT_EQ(::flock(*holder, LOCK_EX | LOCK_NB), 0);
    }
    return folder;
}

} // namespace

class InterruptedDictationsTest : public OfflineQueueFixture {
protected:
    // A whole recording in `folder`, as the recorder leaves it.
    QString wholeRecording(const QString& folder, const QString& prefix = QStringLiteral("tirn-recording-"))
    {
        const QString path = QDir(folder).filePath(newRecordingName(QStringLiteral("m4a"), prefix));
        const auto encoded = AudioFileConverter::transcodeToAac(recording(), path, 40000);
        EXPECT_TRUE(encoded.has_value());
        return path;
    }

    // Recovers as a launch does.
    int recover() { return await(InterruptedDictations::recover(*queue)); }

    // Writes the description of a dictation in progress beside `recording`.
    static void describe(const QString& recording, const QString& modeName)
    {
        TranscriptionMode dictated = mode();
        dictated.name = modeName;
        const PendingMeta meta =
            OfflineTranscriptionQueue::describe(dictated, QStringLiteral("Fais un courriel."), 2.5);
        writeBytes(InterruptedDictations::descriptionPath(recording), meta.toJson());
    }

    std::vector<std::shared_ptr<Transcription>> waiting()
    {
        auto all = context().fetch<Transcription>();
        EXPECT_TRUE(all.has_value());
        return all ? *all : std::vector<std::shared_ptr<Transcription>>{};
    }
};

TEST_F(InterruptedDictationsTest, DescribedRecordingsWaitInTheQueueAndTheRestIsCleared)
{
    startQueue();
    // A run that ended a moment ago, within this very second.
    const QString ended = otherRunFolder();
    const QString described = wholeRecording(ended);
    describe(described, QStringLiteral("Courriel"));
    const QString undescribed = wholeRecording(ended); // its dictation was kept already
    const QString empty = QDir(ended).filePath(newRecordingName(QStringLiteral("m4a")));
    writeBytes(empty, QByteArray());
    describe(empty, QStringLiteral("Vide"));
    const QString cut = QDir(ended).filePath(newRecordingName(QStringLiteral("m4a")));
    writeBytes(cut, QByteArray(2048, '\x42')); // a recording cut before its file was whole
    describe(cut, QStringLiteral("Coupé"));
    const QString lone = QDir(ended).filePath(newRecordingName(QStringLiteral("json")));
    writeBytes(lone, QByteArrayLiteral("{}"));
    ASSERT_TRUE(RecordingsFolder::ensureThisRun());
    const QString ours = wholeRecording(RecordingsFolder::thisRun()); // this run's own dictation in progress
    describe(ours, QStringLiteral("En cours"));

    EXPECT_EQ(recover(), 1);

    EXPECT_FALSE(QFileInfo::exists(ended)) << "the ended run's folder goes with what was left in it";
    EXPECT_TRUE(QFileInfo::exists(ours)) << "a dictation of this run is left alone";
    EXPECT_TRUE(QFileInfo::exists(InterruptedDictations::descriptionPath(ours)));
    EXPECT_EQ(queue->pendingItemIDs().size(), 1);
    EXPECT_EQ(folderFiles().size(), 2u) << folderFiles().join(QLatin1Char(' ')).toStdString();
    const auto all = waiting();
    ASSERT_EQ(all.size(), 1u) << "only the described, whole recording is a dictation";

    const auto courriel = all.front();
    EXPECT_EQ(courriel->modeName, QStringLiteral("Courriel")) << "as its description tells";
    EXPECT_TRUE(courriel->isOfflinePending());
    const std::optional<PendingWait> wait = PendingWait::ofJson(courriel->pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->kind(), PendingWait::Kind::interrupted);
    EXPECT_TRUE(wait->explanation().contains(QStringLiteral("Interrompue"))) << qPrintable(wait->explanation());
    EXPECT_DOUBLE_EQ(courriel->duration, 2.5);

    // The passes leave it to the user; "Relancer" sends it.
    runPass();
    EXPECT_EQ(server.requestCount(), 0u);
    queue->relaunch(courriel->id);
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1 && !queue->isProcessing(); }));
    const auto done = record(PendingMeta::uuidText(courriel->id));
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->isOfflinePending());
    EXPECT_EQ(done->text, QStringLiteral("bonjour"));
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
}

// A recording an earlier version named "tirn-mac-…" and left with its description is a dictation
// all the same.
TEST_F(InterruptedDictationsTest, ARecordingNamedAsAnEarlierVersionNamedItIsTakenUpToo)
{
    startQueue();
    const QString ended = otherRunFolder();
    const QString earlier = wholeRecording(ended, QStringLiteral("tirn-mac-"));
    describe(earlier, QStringLiteral("Ancien"));
    EXPECT_TRUE(InterruptedDictations::dictationID(earlier)) << "its name is one of ours";

    EXPECT_EQ(recover(), 1);
    const auto all = waiting();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->modeName, QStringLiteral("Ancien"));
    EXPECT_TRUE(all.front()->isOfflinePending());
}

// A run killed a moment into the speech, before its file held a fragment: the tail beside the
// file brings the audio back, and the dictation waits with it.
TEST_F(InterruptedDictationsTest, ARecordingKilledBeforeItsFirstFragmentIsMadeOfItsTail)
{
    startQueue();
    const QString ended = otherRunFolder();
    const QString path = QDir(ended).filePath(newRecordingName(QStringLiteral("m4a")));
    describe(path, QStringLiteral("Coupée net"));
    {
        // A tenth of a second of sound, then the process is gone: the writer never finishes.
        AacFileWriter writer;
        writer.setTailFile(RecordingTail::pathFor(path));
        ASSERT_TRUE(writer.open(path, 16000, 1, AacFileWriter::SampleFormat::float32));
        const std::vector<float> sound(1600, 0.25f);
        writer.write(QByteArray(reinterpret_cast<const char*>(sound.data()), qsizetype(sound.size() * sizeof(float))));
        ASSERT_EQ(writer.keptSeconds(), 0.0) << "no fragment yet";
    }

    EXPECT_EQ(recover(), 1);
    const auto all = waiting();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->modeName, QStringLiteral("Coupée net"));
    const std::optional<PendingMeta> meta =
        PendingMeta::fromJson(all.front()->pendingRetryMetaJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(meta.has_value());
    EXPECT_NEAR(AudioFileConverter::durationSeconds(
                    QDir(OfflineTranscriptionQueue::pendingFolderURL()).filePath(meta->audioFile)),
                0.1, 0.07)
        << "the tenth of a second said";
    EXPECT_FALSE(QFileInfo::exists(ended));
}

// Which folders a launch takes the dictations of: those whose run is over, whenever it ended; never
// one whose run still holds its lock. An earlier version wrote its recordings in the temporary
// folder: what it left there is taken up too.
TEST_F(InterruptedDictationsTest, OnlyTheFoldersOfEndedRunsAndTheEarlierFolderAreTakenUp)
{
    startQueue();
    int holder = -1;
    const struct {
        const char* label;
        QString folder;
        bool takenUp;
    } cases[] = {
        {"a run that ended (its lock free)", otherRunFolder(), true},
        {"a run that ended while its folder was being cleared (no lock)", otherRunFolder(nullptr, false), true},
        {"a run still going (its lock held)", otherRunFolder(&holder), false},
        {"the temporary folder an earlier version wrote in", AppPaths::tempDir(), true},
    };
    std::vector<QString> recordings;
    for (const auto& c : cases) {
        recordings.push_back(wholeRecording(c.folder));
        describe(recordings.back(), QString::fromLatin1(c.label));
    }

    EXPECT_EQ(recover(), 3);

    QStringList modes;
    for (const auto& dictation : waiting())
        modes << dictation->modeName;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(modes.contains(QString::fromLatin1(cases[i].label)), cases[i].takenUp) << cases[i].label;
        EXPECT_EQ(QFileInfo::exists(recordings[i]), !cases[i].takenUp) << cases[i].label;
    }
    EXPECT_TRUE(QFileInfo::exists(cases[2].folder)) << "a run still going keeps its folder";

    // Once that run ends, the next launch takes its dictation up.
    ::close(holder);
    EXPECT_EQ(recover(), 1);
    EXPECT_FALSE(QFileInfo::exists(recordings[2]));
    EXPECT_FALSE(QFileInfo::exists(cases[2].folder));
    EXPECT_EQ(waiting().size(), 4u);
}

// The run ended after the dictation was saved but before its files went (a kill while the
// paste waits): the store tells, and the next launch only clears the files, whatever they say.
TEST_F(InterruptedDictationsTest, ADictationAlreadySavedIsNotQueuedAgain)
{
    startQueue();
    const QString recording = wholeRecording(otherRunFolder());
    describe(recording, QStringLiteral("Courriel"));
    const std::optional<QUuid> id = InterruptedDictations::dictationID(recording);
    ASSERT_TRUE(id.has_value()) << "a recording's name holds its dictation's identity";
    auto saved =
        std::make_shared<Transcription>(QStringLiteral("bonjour"), 2.5, QStringLiteral("Courriel"),
                                        QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false, false);
    saved->id = *id;
    context().insert(saved);
    ASSERT_TRUE(context().save());

    EXPECT_EQ(recover(), 0);
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(InterruptedDictations::descriptionPath(recording)));
    const auto all = context().fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u) << "once";
    EXPECT_FALSE(all->front()->isOfflinePending());
    EXPECT_TRUE(folderFiles().empty());
}

} // namespace tirn::test
