// The journals that runs ended during another writer's hold left, found by a run that opens the
// store during the same hold: the run takes them over, and every context shows what they hold,
// as the context's own saves on their way are shown (a record changed, one added, one removed),
// in fetches and counts; what is typed then goes on from there; once the hold ends the store
// holds it all, and the journals go. Left journals go into the store in the order they were
// made, whatever their names.
#include "StoreFixtures.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <QDir>
#include <QFile>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// The store as the run opens it during a hold, keeping the user's writes.
std::shared_ptr<ModelContainer> openDuringTheHold(const std::vector<StoreConfiguration>& files)
{
    auto container = ModelContainer::open(files, ModelContainer::WhileHeld::readMeanwhile);
    EXPECT_TRUE(container.has_value());
    if (!container)
        return nullptr;
    (*container)->keepUserWrites();
    return *container;
}

// The run ends with its writes in its journal, the store still held.
void endTheRun(std::shared_ptr<ModelContainer>& container)
{
    EXPECT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
    container->userWrites()->stop();
    container.reset();
}

// "title|content" of each note `context` shows, sorted, a line each.
std::string notesShown(ModelContext& context)
{
    QStringList shown;
    for (const auto& note : context.fetchOrNone<Note>())
        shown << note->title + u'|' + note->content;
    shown.sort();
    return shown.join(u'\n').toStdString();
}

std::string notesStored(const QString& path)
{
    auto reader = ModelContainer::openReader(test::notesStoreFile(path));
    return reader ? notesShown((*reader)->mainContext()) : std::string("<unreadable>");
}

std::shared_ptr<Note> noteTitled(ModelContext& context, const QString& title)
{
    for (const auto& note : context.fetchOrNone<Note>())
        if (note->title == title)
            return note;
    return nullptr;
}

} // namespace

TEST(TakenOverJournalsTest, EveryContextShowsWhatTheyHoldAndTheStoreTakesItOnceFree)
{
    const QString path = test::storePath(QStringLiteral("taken-over.store"));
    {
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        for (const QString& title : {QStringLiteral("Changée"), QStringLiteral("Supprimée")})
            container->mainContext().insert(std::make_shared<Note>(title, QStringLiteral("avant"), false));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    {
        auto ended = openDuringTheHold(test::notesStoreFile(path));
        ASSERT_TRUE(ended);
        ModelContext& context = ended->mainContext();
        const auto changed = noteTitled(context, QStringLiteral("Changée"));
        const auto removed = noteTitled(context, QStringLiteral("Supprimée"));
        ASSERT_TRUE(changed && removed);
        changed->content = QStringLiteral("tapée");
        context.remove(removed);
        context.insert(std::make_shared<Note>(QStringLiteral("Ajoutée"), QStringLiteral("neuve"), false));
        ASSERT_TRUE(context.save().has_value());
        endTheRun(ended);
    }
    ASSERT_EQ(UserWriteFile::journals(path).size(), 1);

    auto container = openDuringTheHold(test::notesStoreFile(path));
    ASSERT_TRUE(container);
    ASSERT_TRUE(container->heldByAnotherWriter());
    const std::string left = "Ajoutée|neuve\nChangée|tapée";
    EXPECT_EQ(notesShown(container->mainContext()), left) << "the window's context shows them";
    const std::unique_ptr<ModelContext> another = container->makeContext();
    EXPECT_EQ(notesShown(*another), left) << "and so does any other";
    EXPECT_EQ(container->mainContext().fetchCount<Note>().value_or(-1), 2);
    EXPECT_EQ(notesStored(path), "Changée|avant\nSupprimée|avant") << "the store's file is held all along";

    // Typed into meanwhile: from what they hold.
    const auto typed = noteTitled(container->mainContext(), QStringLiteral("Changée"));
    ASSERT_TRUE(typed);
    typed->content += QStringLiteral(" puis encore");
    ASSERT_TRUE(container->mainContext().saveTyped(typed).has_value());
    const auto added = noteTitled(container->mainContext(), QStringLiteral("Ajoutée"));
    ASSERT_TRUE(added);
    added->title += QStringLiteral(" ici");
    ASSERT_TRUE(container->mainContext().saveTyped(added).has_value());

    lock.release();
    const std::string all = "Ajoutée ici|neuve\nChangée|tapée puis encore";
    EXPECT_TRUE(test::spinUntil([&] { return notesStored(path) == all; }, 15s)) << notesStored(path);
    EXPECT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 10s));
    test::spinFor(100ms);
    EXPECT_EQ(notesShown(container->mainContext()), all) << "each record once, as the store holds it";
    EXPECT_EQ(notesShown(*another), all);
    EXPECT_EQ(UserWriteFile::journals(path).size(), 1) << "the journal taken over went, the run's own is left";
    container.reset();
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

// Two runs ended during a hold, the second having taken over the first's journal and typed on
// from it; their journals are named so that the later one comes first by name, as random names
// are half the time. The next open, the store free, writes them in the order they were made.
TEST(TakenOverJournalsTest, LeftJournalsGoInTheOrderTheyWereMadeWhateverTheirNames)
{
    const QString path = test::storePath(QStringLiteral("ordered.store"));
    const std::vector<StoreConfiguration> files{
        StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}};
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        container->mainContext().insert(test::dictation(QStringLiteral("dite")));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    QString first;
    for (const QString& text : {QStringLiteral("dite puis un"), QStringLiteral("dite puis un puis deux")}) {
        auto container = openDuringTheHold(files);
        ASSERT_TRUE(container);
        const auto dictations = container->mainContext().fetchOrNone<Transcription>();
        ASSERT_EQ(dictations.size(), 1u);
        EXPECT_TRUE(text.startsWith(dictations.front()->text)) << "it goes on from what the ended run left";
        dictations.front()->text = text;
        ASSERT_TRUE(container->mainContext().saveTyped(dictations.front()).has_value());
        endTheRun(container);
        if (first.isEmpty())
            first = UserWriteFile::journals(path).value(0);
    }
    const QStringList journals = UserWriteFile::journals(path);
    ASSERT_EQ(journals.size(), 2);
    const QString second = journals.front() == first ? journals.back() : journals.front();
    const QDir folder(UserWriteFile::folder(path));
    for (const auto& [from, to] : {std::pair{first, QStringLiteral("FFFFFFFF-0000-4000-8000-000000000001")},
                                   std::pair{second, QStringLiteral("00000000-0000-4000-8000-000000000002")}})
        for (const char* suffix : {"", "-wal"}) {
            if (QFile::exists(from + QLatin1String(suffix))) {
                ASSERT_TRUE(QFile::rename(from + QLatin1String(suffix),
                                          folder.filePath(to + QStringLiteral(".journal") + QLatin1String(suffix))));
            }
        }
    lock.release();

    (void)test::openStore(path);
    EXPECT_EQ(test::storedDictationTexts(path).join(u'\n').toStdString(), "dite puis un puis deux");
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

} // namespace tirn
