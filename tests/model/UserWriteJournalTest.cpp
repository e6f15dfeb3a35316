// The journal of the user's writes: durable beside the store while another writer holds its
// file, written into the file once it is free, and, when the run ends before that, written
// there at the next open of the store, once only, and never over a record deleted since; a
// journal whose run still goes on is that run's alone.
#include "model/journal/UserWriteJournal.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/SyncEditable.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/RecordWrites.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// The test store's file, as a container that does not open it itself is given it.
std::vector<StoreConfiguration> storeFile(const QString& path)
{
    return {StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}};
}

// The texts of the dictations the file holds, read by another connection, sorted.
QStringList storedTexts(const QString& path)
{
    return test::storedDictationTexts(path);
}

// Whether the process is stopped (by SIGSTOP) for good, not on its way to it.
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "T";
}

bool settled(ModelContainer& container)
{
    const bool inTheFile = test::spinUntil([&] { return container.userWrites()->settled(); }, 10s);
    test::spinFor(50ms);
    return inTheFile;
}

// A journal left as a run that was killed leaves it: the store's file held by another writer
// meanwhile, so that nothing of it reached the file.
void leaveAJournal(const QString& path, const std::function<void(ModelContext&)>& writes,
                   const std::function<std::shared_ptr<ModelContainer>(const QString&)>& open = test::openStore)
{
    auto container = open(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    writes(container->mainContext());
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
    container->userWrites()->stop();
    EXPECT_GT(container->userWrites()->state().waiting, 0);
}

// A journal left with every note of the store typed into (its content made by `typed` from
// the note's title); the time of the typing.
QDateTime leaveNotesTypedInto(const QString& path, const std::function<QString(const Note&)>& typed)
{
    QDateTime typedAt;
    leaveAJournal(
        path,
        [&](ModelContext& context) {
            for (const auto& note : context.fetchOrNone<Note>()) {
                note->content = typed(*note);
                markEdited(*note);
                typedAt = note->updatedAt;
            }
            ASSERT_TRUE(context.save().has_value());
        },
        test::openNotesStore);
    return typedAt;
}

// Notes deleted by a writer that does not open the store itself (a sync's merge bringing
// tombstones), each at its date.
void deleteNotesElsewhere(const QString& path, const std::vector<std::pair<QUuid, QDateTime>>& deletions)
{
    auto other = ModelContainer::openWriter(test::notesStoreFile(path)).value();
    for (const auto& [id, deletedAt] : deletions) {
        auto row = other->mainContext().fetchByID<Note>(id);
        ASSERT_TRUE(row);
        other->mainContext().insert(std::make_shared<DeletionTombstone>(id, QStringLiteral("note"), deletedAt));
        other->mainContext().remove(row);
    }
    ASSERT_TRUE(other->mainContext().save().has_value());
}

} // namespace

TEST(UserWriteJournalTest, SavesMadeWhileAnotherWriterHoldsTheFileAreKeptThenWritten)
{
    const QString path = test::storePath();
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    ModelContext& context = container->mainContext();
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());

    auto dictation = test::dictation(QStringLiteral("dite"));
    context.insert(dictation);
    ASSERT_EQ(context.save().value(), SaveOutcome::held);
    dictation->text = QStringLiteral("dite puis corrigée");
    ASSERT_EQ(context.save().value(), SaveOutcome::held);
    // In the journal's file within a moment, not in the store's.
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
    EXPECT_EQ(UserWriteFile::journals(path).size(), 1);
    EXPECT_TRUE(storedTexts(path).isEmpty());
    EXPECT_FALSE(RecordWrites::written(*dictation));
    EXPECT_EQ(context.fetchByID<Transcription>(dictation->id), dictation) << "the window shows it all the same";

    lock.release();
    ASSERT_TRUE(settled(*container));
    EXPECT_EQ(storedTexts(path), QStringList{QStringLiteral("dite puis corrigée")});
    EXPECT_TRUE(RecordWrites::written(*dictation));
    EXPECT_FALSE(context.hasChanges());
    // The journal holds nothing the store's file does not, and goes when the store closes.
    container.reset();
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

TEST(UserWriteJournalTest, WhatARunLeftInItsJournalIsWrittenAtTheNextOpenOnceOnly)
{
    const QString path = test::storePath();
    std::shared_ptr<Transcription> kept;
    leaveAJournal(path, [&](ModelContext& context) {
        kept = test::dictation(QStringLiteral("gardée"));
        context.insert(kept);
        ASSERT_TRUE(context.save().has_value());
        kept->text = QStringLiteral("gardée et corrigée");
        ASSERT_TRUE(context.save().has_value());
    });
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(UserWriteFile::journals(path).size(), 1);
    const QString journal = UserWriteFile::journals(path).front();
    // A run killed between the store's commit and the journal's trim: the file holds the writes
    // and the journal too.
    {
        auto writer = ModelContainer::openWriter(storeFile(path)).value();
        auto left = UserWriteFile::openLeft(journal, {&Transcription::recordType()}, writer->database(0));
        ASSERT_TRUE(left.has_value() && left->has_value());
        ASSERT_TRUE(UserWriteReplay::apply(writer->mainContext(), 0, UserWriteFile::nameOf(journal), (*left)->entries)
                        .has_value());
    }
    ASSERT_TRUE(QFileInfo::exists(journal));
    EXPECT_EQ(storedTexts(path), QStringList{QStringLiteral("gardée et corrigée")});

    // The next open writes nothing twice, and lets the journal go.
    auto reopened = test::openStore(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(storedTexts(path), QStringList{QStringLiteral("gardée et corrigée")});
    EXPECT_FALSE(QFileInfo::exists(journal));
    auto found = reopened->mainContext().fetchByID<Transcription>(kept->id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, QStringLiteral("gardée et corrigée"));
}

// A dictation has no deletion date to weigh: gone, it stays gone.
TEST(UserWriteJournalTest, ARecordDeletedSinceTheJournalWasLeftStaysDeleted)
{
    const QString path = test::storePath();
    QUuid deletedID, keptID;
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        auto deleted = test::dictation(QStringLiteral("effacée ensuite"));
        auto kept = test::dictation(QStringLiteral("restée"));
        container->mainContext().insert(deleted);
        container->mainContext().insert(kept);
        ASSERT_TRUE(container->mainContext().save().has_value());
        deletedID = deleted->id;
        keptID = kept->id;
    }
    leaveAJournal(path, [&](ModelContext& context) {
        for (const auto& row : context.fetchOrNone<Transcription>())
            row->text += QStringLiteral(", tapée");
        ASSERT_TRUE(context.save().has_value());
    });
    if (::testing::Test::HasFatalFailure())
        return;
    // Deleted before the next open, by a writer that does not open the store itself (a sync's
    // merge, another computer's change brought in).
    {
        auto other = ModelContainer::openWriter(storeFile(path)).value();
        auto row = other->mainContext().fetchByID<Transcription>(deletedID);
        ASSERT_TRUE(row);
        other->mainContext().remove(row);
        ASSERT_TRUE(other->mainContext().save().has_value());
    }
    auto reopened = test::openStore(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(storedTexts(path), QStringList{QStringLiteral("restée, tapée")});
    EXPECT_FALSE(reopened->mainContext().fetchByID<Transcription>(deletedID));
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

TEST(UserWriteJournalTest, ANoteDeletedBeforeTheKeysTheJournalKeptComesBackWithThemAtTheNextOpen)
{
    const QString path = test::storePath(QStringLiteral("notes.store"));
    QUuid keptID, deletedID;
    QDateTime typedAt;
    {
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        auto kept = std::make_shared<Note>(QStringLiteral("Gardée"), QStringLiteral("avant"), true);
        auto deleted = std::make_shared<Note>(QStringLiteral("Effacée"), QStringLiteral("avant"), false);
        container->mainContext().insert(kept);
        container->mainContext().insert(deleted);
        ASSERT_TRUE(container->mainContext().save().has_value());
        keptID = kept->id;
        deletedID = deleted->id;
    }
    typedAt = leaveNotesTypedInto(path, [](const Note&) { return QStringLiteral("tapée"); });
    if (::testing::Test::HasFatalFailure())
        return;
    // Deleted before the next open by a sync's merge that brings tombstones dated before and
    // after the typing.
    deleteNotesElsewhere(path, {{keptID, typedAt.addSecs(-30)}, {deletedID, typedAt.addSecs(30)}});
    if (::testing::Test::HasFatalFailure())
        return;
    auto reopened = test::openNotesStore(path);
    ASSERT_TRUE(reopened);
    auto back = reopened->mainContext().fetchByID<Note>(keptID);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title + u'|' + back->content + u'|' + (back->isFavorite ? u'1' : u'0'),
              QStringLiteral("Gardée|tapée|1"));
    EXPECT_FALSE(reopened->mainContext().fetchByID<Note>(deletedID));
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

// A journal an earlier version left holds only the columns each save changed: written into a
// note the store still holds as an edit of those columns; into one gone meanwhile, not by a
// deletion made after the typing, its text is kept in a new note that says so, never a record
// made of a few columns.
TEST(UserWriteJournalTest, AnEarlierVersionsJournalEditsTheColumnsItNamesAndKeepsTheTextOfANoteGoneApart)
{
    const QString path = test::storePath(QStringLiteral("notes.store"));
    QUuid keptID, deletedBeforeID, deletedAfterID;
    QDateTime typedAt;
    {
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        std::vector<std::shared_ptr<Note>> notes;
        for (const QString& title :
             {QStringLiteral("Gardée"), QStringLiteral("Effacée avant"), QStringLiteral("Effacée après")}) {
            notes.push_back(std::make_shared<Note>(title, QStringLiteral("avant"), title == QStringLiteral("Gardée")));
            container->mainContext().insert(notes.back());
        }
        ASSERT_TRUE(container->mainContext().save().has_value());
        keptID = notes[0]->id;
        deletedBeforeID = notes[1]->id;
        deletedAfterID = notes[2]->id;
    }
    typedAt = leaveNotesTypedInto(path, [](const Note& note) { return QStringLiteral("tapée dans ") + note.title; });
    if (::testing::Test::HasFatalFailure())
        return;
    // As the earlier version wrote it: the columns changed, no more.
    ASSERT_EQ(UserWriteFile::journals(path).size(), 1);
    {
        auto journal = SqliteDatabase::open(UserWriteFile::journals(path).front());
        ASSERT_TRUE(journal.has_value());
        ASSERT_TRUE((*journal)
                        ->exec(QStringLiteral("DELETE FROM writeValues WHERE name NOT IN ('content', 'updatedAt')"))
                        .has_value());
    }
    deleteNotesElsewhere(path, {{deletedBeforeID, typedAt.addSecs(-30)}, {deletedAfterID, typedAt.addSecs(30)}});
    if (::testing::Test::HasFatalFailure())
        return;
    auto reopened = test::openNotesStore(path);
    ASSERT_TRUE(reopened);
    QStringList notes;
    for (const auto& note : reopened->mainContext().fetchOrNone<Note>())
        notes << note->title + u'|' + note->content + u'|' + (note->isFavorite ? u'1' : u'0');
    notes.sort();
    EXPECT_EQ(notes.join(u'\n').toStdString(), "Gardée|tapée dans Gardée|1\nTexte récupéré|tapée dans Effacée avant|0");
    EXPECT_FALSE(reopened->mainContext().fetchByID<Note>(deletedBeforeID)) << "no record made of a few columns";
    EXPECT_FALSE(reopened->mainContext().fetchByID<Note>(deletedAfterID));
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

// The child half of the two-process test: its run journals a dictation while the parent holds
// the store, says so, and waits to be stopped, then killed.
TEST(UserWriteJournalChild, JournalsThenWaits)
{
    const QByteArray path = qgetenv("TIRN_JOURNAL_STORE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of ALiveRunsJournalIsItsOwnAndADeadOnesIsWrittenOnce";
    auto container = test::openStore(QString::fromUtf8(path));
    ASSERT_TRUE(container);
    container->keepUserWrites();
    std::printf("open\n");
    std::fflush(stdout);
    const QString held = QString::fromUtf8(qgetenv("TIRN_JOURNAL_HELD"));
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(held); }, 60s)) << "the parent holds the store";
    container->mainContext().insert(test::dictation(QStringLiteral("de l'autre processus")));
    ASSERT_TRUE(container->mainContext().save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
    // The journal's file is on the disk itself by now too, which leaves its lock as it was.
    test::spinFor(300ms);
    std::printf("journaled\n");
    std::fflush(stdout);
    test::spinFor(120s);
}

TEST(UserWriteJournalTest, ALiveRunsJournalIsItsOwnAndADeadOnesIsWrittenOnce)
{
    const QString path = test::storePath();
    ASSERT_TRUE(test::openStore(path));
    const QString held = path + QStringLiteral(".held");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIRN_JOURNAL_STORE"), path);
    environment.insert(QStringLiteral("TIRN_JOURNAL_HELD"), held);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=UserWriteJournalChild.JournalsThenWaits")});
    QByteArray said;
    auto childSays = [&](const char* what) {
        return test::spinUntil(
            [&] {
                said += child.readAllStandardOutput();
                return said.contains(what) || child.state() == QProcess::NotRunning;
            },
            60s);
    };
    // Its store open, the child's run saves while this process holds the store's file.
    ASSERT_TRUE(childSays("open"));
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    QFile flag(held);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    ASSERT_TRUE(childSays("journaled"));
    ASSERT_TRUE(said.contains("journaled")) << said.toStdString();
    // The child's run is held still (its journal's lock with it), and the store is let go.
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGSTOP), 0);
    ASSERT_TRUE(test::spinUntil([&] { return isStopped(child.processId()); }, 10s));
    lock.release();

    // Another run's open leaves a journal whose run goes on alone.
    {
        auto other = test::openStore(path);
        ASSERT_TRUE(other);
        EXPECT_TRUE(storedTexts(path).isEmpty());
        EXPECT_EQ(UserWriteFile::journals(path).size(), 1);
    }
    // Once that run has died, the next open writes what it left, once.
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    for (int open = 0; open < 2; ++open) {
        auto next = test::openStore(path);
        ASSERT_TRUE(next);
        EXPECT_EQ(storedTexts(path), QStringList{QStringLiteral("de l'autre processus")});
    }
    EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
}

// Writes of one record one after the other keep their newest values, and so do their parts.
TEST(UserWriteEntryTest, AnUpdateGoesIntoTheNextOneOfItsRecordUnlessSomethingElseCameBetween)
{
    const RecordType& type = Transcription::recordType();
    auto update = [&](const char* id, std::vector<size_t> columns, const char* value) {
        return UserWrite{UserWrite::Kind::update,
                         &type,
                         QString::fromLatin1(id),
                         7,
                         columns,
                         std::vector<SqlValue>(columns.size(), QString::fromLatin1(value)),
                         {},
                         false};
    };
    auto removal = [&](const char* id) {
        return UserWrite{UserWrite::Kind::remove, &type, QString::fromLatin1(id), 7, {}, {}, {}, false};
    };
    std::vector<UserWriteEntry> entries{
        {1, 0, {update("A", {1, 2}, "a1"), update("B", {1}, "b1")}},
        {2, 0, {update("A", {1}, "a2")}},
        {3, 0, {removal("B"), update("A", {3}, "a3")}},
        {4, 0, {update("B", {1}, "b4")}},
    };
    const auto folds = UserWriteEntry::fold(entries, false);
    EXPECT_TRUE(entries[0].writes[0].folded);
    EXPECT_FALSE(entries[0].writes[1].folded) << "a removal came between";
    EXPECT_TRUE(entries[1].writes[0].folded);
    const UserWrite& last = entries[2].writes[1];
    ASSERT_EQ(last.columns.size(), 3u);
    EXPECT_EQ(*last.valueOf(1), SqlValue(QStringLiteral("a2")));
    EXPECT_EQ(*last.valueOf(2), SqlValue(QStringLiteral("a1")));
    EXPECT_EQ(*last.valueOf(3), SqlValue(QStringLiteral("a3")));
    EXPECT_FALSE(entries[3].writes[0].folded);
    EXPECT_EQ(folds.size(), 2u);
    // Folded once, never again.
    EXPECT_TRUE(UserWriteEntry::fold(entries, false).empty());
}

} // namespace tirn
