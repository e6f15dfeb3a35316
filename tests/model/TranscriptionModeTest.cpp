/*
 * Checks the values a new mode starts with, how a stored provider name is read back, and the stamp
 * that markEdited puts on a mode. The stamp must name the same device in each run of the program,
 * so that test starts this same test program again as a child. Environment variables tell the
 * child which settings folder to use and where to write its identifier, and StampChild skips
 * itself without them. Tests that need a fixed time set the process-wide Clock override around the
 * calls concerned and clear it afterwards.
 */
#include "model/TranscriptionMode.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DeviceModel.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "sync/SyncFolderDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

TEST(TranscriptionMode, DefaultModeHoldsTheDeclaredDefaults)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC);
    // Held only while the mode is made, so that createdAt and updatedAt can be compared with an
    // exact time.
    Clock::setOverride([now] { return now; });
    TranscriptionMode m(QStringLiteral("Normal"));
    Clock::clearOverride();
    EXPECT_EQ(m.name, QStringLiteral("Normal"));
    EXPECT_EQ(m.icon, QStringLiteral("waveform"));
    EXPECT_EQ(m.iconForegroundColorRaw, QStringLiteral("default"));
    EXPECT_EQ(m.iconBackgroundColorRaw, QStringLiteral("default"));
    EXPECT_FALSE(m.emoji);
    EXPECT_EQ(m.transcriptionProviderRaw, QStringLiteral("groq"));
    EXPECT_EQ(m.transcriptionModel, QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_FALSE(m.enableAIEnhancement);
    EXPECT_EQ(m.aiProviderRaw, QStringLiteral("claude"));
    EXPECT_EQ(m.aiModel, QStringLiteral("claude-haiku-4-5"));
    EXPECT_FALSE(m.aiOverrideProviderRaw || m.aiOverrideModel || m.promptPresetID || m.nemotronChunkMs);
    EXPECT_EQ(m.promptTemplate, QString());
    EXPECT_EQ(m.language, QStringLiteral("auto"));
    EXPECT_FALSE(m.trimSilence || m.sendsReturnAfterInsert || m.liveTranscription || m.liveInsertsDirectly);
    EXPECT_TRUE(m.sendsDictionaryBias && m.appliesDictionaryReplacements);
    EXPECT_EQ(m.sortOrder, 0);
    EXPECT_EQ(m.createdAt, now);
    EXPECT_EQ(m.updatedAt, now);
    EXPECT_TRUE(m.lastEditedDeviceID.isEmpty() && m.lastEditedDeviceName.isEmpty());
    // The two identifiers of one mode are drawn separately, and a second mode of the same name
    // gets an id of its own: the name does not decide it.
    EXPECT_NE(m.id, m.dedupSalt);
    EXPECT_NE(TranscriptionMode(QStringLiteral("Normal")).id, m.id);

    TranscriptionMode custom(QStringLiteral("Courriel"), QStringLiteral("envelope"),
                             TranscriptionProvider::whisperLocal, QStringLiteral("openai_whisper-base"), true,
                             AIProvider::gemini, QStringLiteral("gemini-2.5-pro"), QStringLiteral("Rédige"),
                             QStringLiteral("fr"), 3);
    // The stored name is not always that of the enumerator: whisperLocal is written as
    // "whisperKit". Records hold this string, so renaming the enumerator must not change it.
    EXPECT_EQ(custom.transcriptionProviderRaw, QStringLiteral("whisperKit"));
    EXPECT_EQ(custom.aiProviderRaw, QStringLiteral("gemini"));
    EXPECT_EQ(custom.sortOrder, 3);
    EXPECT_EQ(custom.language, QStringLiteral("fr"));
}

// Names are matched exactly, capitals included: "Parakeet" is not "parakeet" and falls back to
// groq, as do an empty and an unknown name.
TEST(TranscriptionMode, TranscriptionProviderParsing)
{
    const struct {
        QString raw;
        TranscriptionProvider expected;
    } cases[] = {
        {QStringLiteral("parakeet"), TranscriptionProvider::parakeet},
        {QStringLiteral("Parakeet"), TranscriptionProvider::groq},
        {QString(), TranscriptionProvider::groq},
        {QStringLiteral("nothing"), TranscriptionProvider::groq},
        {QStringLiteral("whisperKit"), TranscriptionProvider::whisperLocal},
        {QStringLiteral("deepgram"), TranscriptionProvider::deepgram},
    };
    for (const auto& c : cases) {
        TranscriptionMode m;
        m.transcriptionProviderRaw = c.raw;
        EXPECT_EQ(m.transcriptionProvider(), c.expected) << c.raw.toStdString();
        // Reading the provider must leave the stored string alone, so a name this program doesn't
        // know is not replaced by the fallback.
        EXPECT_EQ(m.transcriptionProviderRaw, c.raw);
    }
}

// Child half of the two-runs test: stamps a mode and writes the device identifier out.
TEST(TranscriptionMode, StampChild)
{
    const QString out = qEnvironmentVariable("TIRN_STAMP_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the child of MarkEditedKeepsOneDeviceAcrossRuns";
    // The same installation: the parent's settings folder.
    qputenv("XDG_CONFIG_HOME", qgetenv("TIRN_STAMP_CONFIG"));
    TranscriptionMode m;
    markEdited(m);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written bare, without a line end, because the parent compares the whole file with its own
    // identifier. The file is closed, and so flushed, when f goes out of scope.
    f.write(m.lastEditedDeviceID.toUtf8());
}

TEST(TranscriptionMode, MarkEditedKeepsOneDeviceAcrossRuns)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1766000000000, Qt::UTC);
    // Made a minute before it is edited.
    Clock::setOverride([now] { return now.addSecs(-60); });
    auto m = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
    // A copy by value of the mode before the edit, compared field by field further down through
    // the record's encoding.
    auto before = *m;
    // Moves the clock on by the minute, so an edit that left updatedAt alone would be seen.
    Clock::setOverride([now] { return now; });
    markEdited(*m);
    Clock::clearOverride();
    EXPECT_EQ(m->updatedAt, now);
    EXPECT_EQ(m->lastEditedDeviceName, DeviceModel::marketingName());
    EXPECT_FALSE(QUuid::fromString(m->lastEditedDeviceID).isNull());
    EXPECT_EQ(m->lastEditedDeviceID, m->lastEditedDeviceID.toUpper());
    // Nothing else moved.
    before.updatedAt = m->updatedAt;
    before.lastEditedDeviceID = m->lastEditedDeviceID;
    before.lastEditedDeviceName = m->lastEditedDeviceName;
    // With the three stamped fields carried over to the copy, equal encodings mean that markEdited
    // changed no other stored field.
    EXPECT_EQ(TranscriptionMode::recordType().encode(before), TranscriptionMode::recordType().encode(*m));

    // Two more runs of the program over the same settings stamp the same identifier.
    for (int run = 0; run < 2; ++run) {
        // One file for each run, so the second can't pass on what the first wrote.
        const QString out = QDir(AppPaths::tempDir()).filePath(QStringLiteral("stamp-%1").arg(run));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIRN_STAMP_OUT"), out);
        env.insert(QStringLiteral("TIRN_STAMP_CONFIG"), AppPaths::configHome());
        child.setProcessEnvironment(env);
        // The filter limits the child to the one test that writes the identifier; without it the
        // child would run this test too and start children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TranscriptionMode.StampChild")});
        ASSERT_TRUE(child.waitForFinished(60000));
        QFile f(out);
        // Fails if the child skipped its test or stopped before writing, since there is then no
        // file to open.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), m->lastEditedDeviceID);
    }

    // The stamp is stored with the record.
    auto container =
        ModelContainer::open({StoreConfiguration{QStringLiteral("t"),
                                                 QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("m.store")),
                                                 {&TranscriptionMode::recordType()},
                                                 {}}});
    ASSERT_TRUE(container.has_value());
    (*container)->mainContext().insert(m);
    ASSERT_TRUE((*container)->mainContext().save().has_value());
    // A second container over the same configuration reads the mode from the file, not the object
    // inserted above.
    auto other = ModelContainer::open((*container)->configurations());
    auto rows = (*other)->mainContext().fetch<TranscriptionMode>().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->lastEditedDeviceID, m->lastEditedDeviceID);
    EXPECT_EQ(rows[0]->updatedAt, now);
    EXPECT_EQ(TranscriptionMode::recordType().encode(*rows[0]), TranscriptionMode::recordType().encode(*m));
}

} // namespace
