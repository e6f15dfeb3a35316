// Keys typed into a long text while another writer holds the store, or after each pause in which
// the store took it: the journal's file takes each key as the change it makes, not the whole text
// again; and a journal left so, with the store taking part of it before the run ended, gives the
// text whole at the next open.
#include "StoreFixtures.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/DiskWrites.h"
#include "support/StoreWriteLock.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

QString longDictation(qsizetype size)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("ligne %1 d'un long texte dicté\n").arg(line);
    return text;
}

// A key typed where the user types it: inserted at `at`, or, for a backspace, the character
// before `at` removed; saved as the editor saves it, and in the journal's file before the next.
void typeAt(ModelContainer& container, const std::shared_ptr<Transcription>& dictation, qsizetype at, QChar key)
{
    if (key == QChar(u'\b'))
        dictation->text.remove(at - 1, 1);
    else
        dictation->text.insert(at, key);
    ASSERT_TRUE(container.mainContext().saveTyped(dictation).has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container.userWrites()->state().unsafe == 0; }, 10s));
}

// A long text saved as a new record through the journal, once the store's file holds it.
void saveThroughTheJournal(ModelContainer& container, qsizetype length, std::shared_ptr<Transcription>& dictation)
{
    container.keepUserWrites();
    dictation = test::dictation(longDictation(length));
    container.mainContext().insert(dictation);
    ASSERT_TRUE(container.mainContext().save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container.userWrites()->settled(); }, 20s));
}

// The store at `path` opened again gives the record `id` the text `typed`, whole, and takes in
// the journal left beside it.
void expectWholeAtTheNextOpen(const QString& path, const QUuid& id, const QString& typed)
{
    auto reopened = test::openStore(path);
    ASSERT_TRUE(reopened);
    auto stored = reopened->mainContext().fetchByID<Transcription>(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text.size(), typed.size());
    EXPECT_TRUE(stored->text == typed) << "the text as typed, whole";
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

} // namespace

TEST(UserWriteSplicesTest, EachKeyIntoALongTextWritesTheKeyIntoTheJournal)
{
    const QString path = test::storePath();
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    auto dictation = test::dictation(longDictation(500'000));
    container->mainContext().insert(dictation);
    ASSERT_TRUE(container->mainContext().save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));

    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    // The first key writes the text whole: the next ones are changes of it.
    typeAt(*container, dictation, 1000, QLatin1Char('x'));
    if (HasFatalFailure())
        return;
    const qint64 before = test::bytesSentToTheDisk();
    constexpr int keys = 40;
    for (int k = 0; k < keys; ++k) {
        typeAt(*container, dictation, 1001 + k, QChar(u'a' + k % 26));
        if (HasFatalFailure())
            return;
    }
    const qint64 written = test::bytesSentToTheDisk() - before;
    // A few pages of the file a key, whatever the length of the text (which is a megabyte).
    EXPECT_LT(written / keys, 64 * 1024) << written / keys << " bytes a key";

    lock.release();
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 30s));
    auto reader = ModelContainer::openReader(container->configurations());
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->mainContext().fetchByID<Transcription>(dictation->id)->text, dictation->text);
}

TEST(UserWriteSplicesTest, KeysTypedAfterEachPauseCostTheDiskTheirChangeNotTheText)
{
    // A text the store held before the journal began, whose first key writes it whole into the
    // journal's file; and one made while the journal runs, whose first save wrote it whole there.
    struct Case {
        const char* name;
        bool madeWhileTheJournalRuns;
    };
    for (const Case& c : {Case{"a text the store held", false}, Case{"a text made while typing", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = test::storePath(QStringLiteral("pauses-%1.store").arg(int(c.madeWhileTheJournalRuns)));
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        if (c.madeWhileTheJournalRuns)
            container->keepUserWrites();
        auto dictation = test::dictation(longDictation(1'000'000));
        container->mainContext().insert(dictation);
        ASSERT_TRUE(container->mainContext().save().has_value());
        if (!c.madeWhileTheJournalRuns) {
            container->keepUserWrites();
            typeAt(*container, dictation, 500'000, QLatin1Char('x'));
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));

        // Bursts of keys, each after a pause in which the store's file took the text.
        // What the opening wrote is in the store's file, not left for a checkpoint in the middle.
        ASSERT_TRUE(container->database(0).checkpoint().has_value());
        constexpr int bursts = 3;
        constexpr int keysABurst = 8;
        for (int burst = 0; burst < bursts; ++burst) {
            const qint64 before = test::bytesSentToTheDisk();
            for (int k = 0; k < keysABurst; ++k) {
                typeAt(*container, dictation, 500'001 + burst * keysABurst + k, QChar(u'a' + k));
                if (HasFatalFailure())
                    return;
            }
            ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));
            const qint64 written = test::bytesSentToTheDisk() - before;
            // The journal's file and the store's together: a few pages a key, not the megabyte
            // text, in every burst (the first after the pause too).
            EXPECT_LT(written / keysABurst, 64 * 1024)
                << "burst " << burst << ": " << written / keysABurst << " bytes a key";
        }

        container->userWrites()->stop();
        auto reader = ModelContainer::openReader(container->configurations());
        ASSERT_TRUE(reader);
        EXPECT_TRUE((*reader)->mainContext().fetchByID<Transcription>(dictation->id)->text == dictation->text);
    }
}

TEST(UserWriteSplicesTest, AJournalLeftWithChangesOfALongTextGivesItWholeAtTheNextOpen)
{
    const QString path = test::storePath();
    QUuid id;
    QString typed;
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        std::shared_ptr<Transcription> dictation;
        saveThroughTheJournal(*container, 300'000, dictation);
        if (HasFatalFailure())
            return;
        id = dictation->id;
        auto lock = std::make_unique<test::StoreWriteLock>(path);
        ASSERT_TRUE(lock->take());
        // Keys in the middle, at the end and a backspace; then the store takes them (the file
        // keeps the text they change), and more keys come while it is held again.
        for (const auto& [at, key] : std::vector<std::pair<qsizetype, QChar>>{
                 {150'000, QLatin1Char('M')}, {150'001, QLatin1Char('N')}, {150'002, QChar(u'\b')}}) {
            typeAt(*container, dictation, at, key);
            if (HasFatalFailure())
                return;
        }
        typeAt(*container, dictation, dictation->text.size(), QLatin1Char('Z'));
        lock->release();
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 30s));
        ASSERT_TRUE(lock->take());
        typeAt(*container, dictation, 10, QLatin1Char('A'));
        typeAt(*container, dictation, dictation->text.size(), QStringLiteral("é").front());
        typeAt(*container, dictation, 200'000, QLatin1Char('B'));
        if (HasFatalFailure())
            return;
        typed = dictation->text;
        // The run ends while the store is held: what waits stays in the journal's file.
        container->userWrites()->stop();
        EXPECT_GT(container->userWrites()->state().waiting, 0);
    }
    ASSERT_EQ(UserWriteFile::journals(path).size(), 1);
    expectWholeAtTheNextOpen(path, id, typed);
}

TEST(UserWriteSplicesTest, KeysIntoANewTextWhileTheStoreIsHeldWriteTheirChangeAndGiveItWholeAtTheNextOpen)
{
    const QString path = test::storePath(QStringLiteral("new.store"));
    QUuid id;
    QString typed;
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        // Made while the journal runs: its first save is the text the keys change.
        std::shared_ptr<Transcription> dictation;
        saveThroughTheJournal(*container, 300'000, dictation);
        if (HasFatalFailure())
            return;
        id = dictation->id;
        test::StoreWriteLock lock(path);
        ASSERT_TRUE(lock.take());
        const qint64 before = test::bytesSentToTheDisk();
        constexpr int keys = 4;
        for (int k = 0; k < keys; ++k) {
            typeAt(*container, dictation, 1000 + k, QChar(u'a' + k));
            if (HasFatalFailure())
                return;
        }
        const qint64 written = test::bytesSentToTheDisk() - before;
        EXPECT_LT(written / keys, 64 * 1024) << written / keys << " bytes a key";
        typed = dictation->text;
        // The run ends while the store is held: the changes and their base stay in the file.
        container->userWrites()->stop();
        EXPECT_GT(container->userWrites()->state().waiting, 0);
    }
    expectWholeAtTheNextOpen(path, id, typed);
}

} // namespace tirn
