// What a run that ended in the middle of a dictation left in the temporary folder: the next
// launch hands each whole recording of a dictation under way to the offline queue, where it
// waits for the user's "Relancer", and clears only what cannot be heard again.
#include "dictation/InterruptedDictations.h"

#include "OfflineQueueFixture.h"
#include "dictation/PendingWait.h"
#include "media/AudioFileConverter.h"

#include <QUuid>

#include <utime.h>

namespace tirn::test {

namespace {

QString leftoverPath(const QString& extension)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(AppPaths::tempDir()).filePath(QStringLiteral("tirn-mac-") + id + QLatin1Char('.') + extension);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Last changed `seconds` ago (negative: after now).
void age(const QString& path, int seconds)
{
    const time_t when = time(nullptr) - seconds;
    const struct utimbuf times {
        when, when
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

class InterruptedDictationsTest : public OfflineQueueFixture {
protected:
    // A whole recording in the temporary folder, as the recorder leaves it.
    QString wholeRecording()
    {
        const QString path = leftoverPath(QStringLiteral("m4a"));
        const auto encoded = AudioFileConverter::transcodeToAac(recording(), path, 40000);
        EXPECT_TRUE(encoded.has_value());
        return path;
    }

    // Recovers as a launch at this moment does.
    int recover() { return await(InterruptedDictations::recover(*queue, QDateTime::currentDateTimeUtc())); }

    // Writes the description of a dictation in progress beside `recording`.
    static void describe(const QString& recording, const QString& modeName)
    {
        TranscriptionMode dictated = mode();
        dictated.name = modeName;
        const PendingMeta meta =
            OfflineTranscriptionQueue::describe(dictated, QStringLiteral("Fais un courriel."), 2.5);
        writeBytes(InterruptedDictations::descriptionPath(recording), meta.toJson());
    }
};

TEST_F(InterruptedDictationsTest, DescribedRecordingsWaitInTheQueueAndTheRestIsCleared)
{
    startQueue();
    const QString described = wholeRecording();
    describe(described, QStringLiteral("Courriel"));
    const QString undescribed = wholeRecording(); // no dictation was under way
    const QString empty = leftoverPath(QStringLiteral("m4a"));
    writeBytes(empty, QByteArray());
    describe(empty, QStringLiteral("Vide"));
    const QString cut = leftoverPath(QStringLiteral("m4a"));
    writeBytes(cut, QByteArray(2048, '\x42')); // a recording cut before its file was whole
    describe(cut, QStringLiteral("Coupé"));
    const QString lone = leftoverPath(QStringLiteral("json"));
    writeBytes(lone, QByteArrayLiteral("{}"));
    const QStringList old = {described,
                             InterruptedDictations::descriptionPath(described),
                             undescribed,
                             empty,
                             InterruptedDictations::descriptionPath(empty),
                             cut,
                             InterruptedDictations::descriptionPath(cut),
                             lone};
    for (const QString& path : old)
        age(path, 3600);
    const QString ours = wholeRecording(); // this run's own dictation in progress
    describe(ours, QStringLiteral("En cours"));
    age(ours, -3600);
    age(InterruptedDictations::descriptionPath(ours), -3600);

    EXPECT_EQ(recover(), 1);

    for (const QString& gone : old) {
        if (gone != undescribed) {
            EXPECT_FALSE(QFileInfo::exists(gone)) << qPrintable(gone);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(ours)) << "a dictation of this run is left alone";
    EXPECT_EQ(queue->pendingItemIDs().size(), 1);
    EXPECT_EQ(folderFiles().size(), 2u) << folderFiles().join(QLatin1Char(' ')).toStdString();
    auto all = context().fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u) << "only the described, whole recording is a dictation";

    const auto courriel = all->front();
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

// The run ended after the dictation was saved but before its files went (a kill while the
// paste waits): the store tells, and the next launch only clears the files, whatever they say.
TEST_F(InterruptedDictationsTest, ADictationAlreadySavedIsNotQueuedAgain)
{
    startQueue();
    const QString recording = wholeRecording();
    describe(recording, QStringLiteral("Courriel"));
    const std::optional<QUuid> id = InterruptedDictations::dictationID(recording);
    ASSERT_TRUE(id.has_value()) << "a recording's name holds its dictation's identity";
    auto saved =
        std::make_shared<Transcription>(QStringLiteral("bonjour"), 2.5, QStringLiteral("Courriel"),
                                        QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false, false);
    saved->id = *id;
    context().insert(saved);
    ASSERT_TRUE(context().save());
    age(recording, 3600);
    age(InterruptedDictations::descriptionPath(recording), 3600);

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
