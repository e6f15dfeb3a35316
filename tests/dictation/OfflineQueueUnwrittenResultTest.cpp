// A queued dictation run again is done only once its record is in the store's file: while a long
// pass holds the saves, or when the save fails, its audio and description stay in the queue's
// folder, so that a run ending meanwhile leaves it to the next launch, and no pass runs it twice.
#include "OfflineQueueFixture.h"
#include "base/SqliteDatabase.h"

#include <QFileInfo>

namespace tirn::test {

namespace {

class OfflineQueueUnwrittenResultTest : public OfflineQueueFixture {
protected:
    void SetUp() override
    {
        OfflineQueueFixture::SetUp();
        startQueue();
    }
    bool hasBothFiles(const QString& id) const
    {
        const QDir dir(folder());
        return QFileInfo::exists(dir.filePath(id + QStringLiteral(".json")))
            && QFileInfo::exists(dir.filePath(id + QStringLiteral(".wav")));
    }
    // The dictations as the store's file holds them, not as the window's context shows them.
    std::vector<std::shared_ptr<Transcription>> onDisk() const
    {
        auto reader = ModelContainer::openReader(container->configurations());
        EXPECT_TRUE(reader.has_value());
        return reader ? (*reader)->mainContext().fetchOrNone<Transcription>()
                      : std::vector<std::shared_ptr<Transcription>>();
    }
    size_t transcriptions() const
    {
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path == groqPath ? 1 : 0;
        return n;
    }
    // A long pass on another connection writes the file (an import): the window's saves wait.
    void holdTheStore()
    {
        writer = SqliteDatabase::open(container->configuration(0).filePath).value();
        ASSERT_TRUE(writer->begin().has_value());
        container->holdSaves();
    }
    // What a refused write looks like to the context: the store file turns `statement` down.
    void refuse(const QString& statement)
    {
        ASSERT_TRUE(container->database(0).exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE ") + statement
                                                + QStringLiteral(" ON Transcription BEGIN SELECT "
                                                                 "RAISE(ABORT, 'disque plein'); END")));
    }
    void acceptAgain() { ASSERT_TRUE(container->database(0).exec(QStringLiteral("DROP TRIGGER temp.refuse"))); }

    std::unique_ptr<SqliteDatabase> writer;
};

TEST_F(OfflineQueueUnwrittenResultTest, AResultHeldByALongPassKeepsItsFilesUntilItIsWritten)
{
    const QString id = enqueueFailed();
    holdTheStore();
    runPass();
    EXPECT_EQ(record(id)->text, QStringLiteral("bonjour")) << "the window shows the result at once";
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_TRUE(onDisk().front()->isOfflinePending()) << "the file still holds the placeholder";
    EXPECT_TRUE(hasBothFiles(id)) << "the audio stays while its result is only in the window's context";

    runPass();
    EXPECT_EQ(transcriptions(), 1u) << "a pass meanwhile does not send it again";
    EXPECT_TRUE(hasBothFiles(id));

    ASSERT_TRUE(writer->commit().has_value());
    container->releaseSaves();
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk().front()->text, QStringLiteral("bonjour"));
    EXPECT_FALSE(onDisk().front()->isOfflinePending());
    EXPECT_FALSE(hasBothFiles(id)) << "written: the item is done";
    EXPECT_TRUE(folderFiles().isEmpty());
    runPass();
    EXPECT_EQ(transcriptions(), 1u);
}

TEST_F(OfflineQueueUnwrittenResultTest, ARunEndingBeforeTheHeldSaveLeavesTheDictationToTheNextLaunch)
{
    const QString id = enqueueFailed();
    holdTheStore();
    runPass();
    ASSERT_EQ(record(id)->text, QStringLiteral("bonjour"));

    // Killed while the pass still holds the store: the held save is never made.
    closeStoreAndQueue();
    writer.reset();
    ASSERT_TRUE(hasBothFiles(id)) << "the dictation's audio outlived the run";

    openStoreAndQueue();
    startQueue();
    EXPECT_EQ(transcriptions(), 2u) << "sent again by the next launch";
    ASSERT_EQ(onDisk().size(), 1u) << "the same placeholder, completed";
    EXPECT_EQ(onDisk().front()->id, QUuid::fromString(id));
    EXPECT_EQ(onDisk().front()->text, QStringLiteral("bonjour"));
    EXPECT_FALSE(hasBothFiles(id));
}

// Whether the pass completes its placeholder or makes a record anew (the user deleted the
// placeholder meanwhile), a refused save leaves the item, and nothing is made twice.
TEST_F(OfflineQueueUnwrittenResultTest, ARefusedSaveKeepsTheItemAndALaterPassWritesItOnce)
{
    struct Case {
        const char* label;
        bool placeholderDeleted;
        const char* refused;
    };
    const Case cases[] = {{"placeholder completed in place", false, "UPDATE"}, {"record made anew", true, "INSERT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clear();
        const QString id = enqueueFailed();
        if (c.placeholderDeleted) {
            context().remove(record(id));
            ASSERT_TRUE(context().save().has_value());
        }
        refuse(QString::fromLatin1(c.refused));
        runPass();
        EXPECT_EQ(transcriptions(), 1u);
        EXPECT_TRUE(hasBothFiles(id)) << "the save failed: the item stays";
        const auto stored = onDisk();
        EXPECT_EQ(stored.size(), c.placeholderDeleted ? 0u : 1u);
        for (const auto& row : stored)
            EXPECT_TRUE(row->isOfflinePending());

        advance(120);
        runPass();
        EXPECT_EQ(transcriptions(), 1u) << "its result waits in the context: not sent again";
        EXPECT_TRUE(hasBothFiles(id));

        acceptAgain();
        advance(120);
        runPass();
        EXPECT_EQ(transcriptions(), 1u);
        EXPECT_FALSE(hasBothFiles(id)) << "the next pass wrote it";
        const auto written = onDisk();
        ASSERT_EQ(written.size(), 1u) << "one dictation";
        EXPECT_EQ(written.front()->text, QStringLiteral("bonjour"));
        EXPECT_FALSE(written.front()->isOfflinePending());
        EXPECT_TRUE(folderFiles().isEmpty());

        for (const auto& done : context().fetchOrNone<Transcription>())
            context().remove(done);
        ASSERT_TRUE(context().save().has_value());
    }
}

} // namespace

} // namespace tirn::test
