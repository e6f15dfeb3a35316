// Keys typed into a note of a megabyte that the store's file holds, the run's first key
// included: the journal's file takes each as the change it makes from the text the store holds,
// never the note again (what the journal's own thread writes, counted apart from the store's),
// for a note of this version and one an earlier version kept whole in its row, whether the store
// takes the keys as they come or after the typing; and a run that ends at any moment of the
// typing, the first key included, leaves the note whole and with every key the journal had, at
// the next open.
#include "StoreFixtures.h"
#include "model/SyncEditable.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/EarlierVersionStore.h"
#include "support/StoreWriteLock.h"
#include "support/ThreadWrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace tirn {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype caret = 500'000;

QString noteText()
{
    QString text;
    for (int line = 0; text.size() < 1'000'000; ++line)
        text += QStringLiteral("ligne %1 d'une longue note\n").arg(line);
    return text;
}

QChar keyAt(int k)
{
    return QChar(u'a' + k % 26);
}

// The note's text once the first `keys` keys are typed at the caret.
QString typedText(const QString& text, int keys)
{
    QString typed = text;
    for (int k = 0; k < keys; ++k)
        typed.insert(caret + k, keyAt(k));
    return typed;
}

// A store file at `path` holding one long note, as a run that has ended left it.
QUuid storeTheNote(const QString& path, bool earlierFormat)
{
    QUuid id;
    {
        auto container = test::openNotesStore(path);
        EXPECT_TRUE(container);
        if (!container)
            return id;
        auto note = std::make_shared<Note>(QStringLiteral("Longue"), noteText(), false);
        id = note->id;
        container->mainContext().insert(note);
        EXPECT_TRUE(container->mainContext().save().has_value());
    }
    if (earlierFormat) {
        EXPECT_TRUE(test::keepNotesInTheirRows(path, noteText()));
    }
    return id;
}

// The store at `path` opened for a run that types into the note `id`, its saves through the
// journal, whose file is made before the first key.
std::shared_ptr<ModelContainer> openForTyping(const QString& path, const QUuid& id, std::shared_ptr<Note>& note)
{
    auto container = test::openNotesStore(path);
    if (!container)
        return nullptr;
    note = container->mainContext().fetchByID<Note>(id);
    EXPECT_TRUE(note);
    container->keepUserWrites();
    test::spinFor(300ms);
    return note ? container : nullptr;
}

// The key `k` typed into the note as the editor saves it, in the journal's file when it returns.
void typeKey(ModelContainer& container, const std::shared_ptr<Note>& note, int k)
{
    note->content.insert(caret + k, keyAt(k));
    markEdited(*note);
    ASSERT_TRUE(container.mainContext().saveTyped(note).has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container.userWrites()->state().unsafe == 0; }, 10s));
}

// The notes of the store file at `path` as its next open finds them.
std::vector<std::shared_ptr<Note>> notesAtTheNextOpen(const QString& path)
{
    auto container = test::openNotesStore(path);
    return container ? container->mainContext().fetchOrNone<Note>() : std::vector<std::shared_ptr<Note>>{};
}

struct KeysCase {
    const char* name;
    bool earlierFormat;
    // The store's file takes each key before the next one (as a pause in the typing lets it),
    // rather than once the forty are typed.
    bool eachTaken;
};

const KeysCase keysCases[] = {
    {"ThisVersionsNoteTakenAfterTheTyping", false, false},
    {"ThisVersionsNoteEachKeyTaken", false, true},
    {"EarlierFormatNoteTakenAfterTheTyping", true, false},
    {"EarlierFormatNoteEachKeyTaken", true, true},
};

class LongNoteJournalTest : public ::testing::TestWithParam<KeysCase> {};

} // namespace

TEST_P(LongNoteJournalTest, FortyKeysTheFirstIncludedWriteUnderAMebibyteIntoTheJournal)
{
    const QString path = test::storePath(QString::fromLatin1(GetParam().name) + QStringLiteral(".store"));
    const QUuid id = storeTheNote(path, GetParam().earlierFormat);
    if (HasFatalFailure())
        return;
    std::shared_ptr<Note> note;
    auto container = openForTyping(path, id, note);
    ASSERT_TRUE(container);

    const auto journalBefore = test::threadWrites(QStringLiteral("user-writes"));
    const auto storeBefore = test::threadWrites(QStringLiteral("user-writes-db"));
    constexpr int keys = 40;
    for (int k = 0; k < keys; ++k) {
        typeKey(*container, note, k);
        if (HasFatalFailure())
            return;
        if (GetParam().eachTaken) {
            container->userWrites()->hasten();
            ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));
        }
    }
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));
    // The journal's file lets go of what the store took.
    test::spinFor(500ms);
    const qint64 journal = test::writtenBetween(journalBefore, test::threadWrites(QStringLiteral("user-writes")));
    const qint64 store = test::writtenBetween(storeBefore, test::threadWrites(QStringLiteral("user-writes-db")));
    std::printf("%s: the journal's file %.3f MiB, the store's %.3f MiB for %d keys\n", GetParam().name,
                double(journal) / (1024.0 * 1024.0), double(store) / (1024.0 * 1024.0), keys);
    EXPECT_LT(journal, 1024 * 1024) << journal << " bytes into the journal's file";
    EXPECT_GT(journal, 0) << "the journal's thread is seen writing";

    container.reset();
    const auto notes = notesAtTheNextOpen(path);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes.front()->content == typedText(noteText(), keys));
}

INSTANTIATE_TEST_SUITE_P(Notes, LongNoteJournalTest, ::testing::ValuesIn(keysCases),
                         [](const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

// The run ends right after the first key, which the journal's file holds as a change of the text
// the store holds: while another program holds the store (which then takes nothing), or with the
// store free but the key not taken yet (the typing has not paused).
TEST(LongNoteJournalTest, ARunEndedAfterTheFirstKeyLeavesTheNoteWholeAtTheNextOpen)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "the store held" : "the store free");
        const QString path = test::storePath(QStringLiteral("first-key-%1.store").arg(int(held)));
        const QUuid id = storeTheNote(path, false);
        if (HasFatalFailure())
            return;
        {
            std::shared_ptr<Note> note;
            auto container = openForTyping(path, id, note);
            ASSERT_TRUE(container);
            test::StoreWriteLock lock(path);
            if (held) {
                ASSERT_TRUE(lock.take());
            }
            typeKey(*container, note, 0);
            if (HasFatalFailure())
                return;
            container->userWrites()->stop();
            EXPECT_GT(container->userWrites()->state().waiting, 0) << "the key is left in the journal";
        }
        ASSERT_EQ(UserWriteFile::journals(path).size(), 1u);
        const auto notes = notesAtTheNextOpen(path);
        ASSERT_EQ(notes.size(), 1u) << "no text kept apart";
        EXPECT_TRUE(notes.front()->content == typedText(noteText(), 1)) << "the note whole, with its key";
        EXPECT_TRUE(UserWriteFile::journals(path).isEmpty());
    }
}

// The child half of the test below: its run types thirty keys into the note, the store taking
// some of them at once, others once a few more came, and some while another connection holds the
// store's file for a moment (the store's thread took them and cannot write them yet), and says
// how many its journal holds.
TEST(LongNoteJournalChild, TypesThirtyKeys)
{
    const QString path = QString::fromUtf8(qgetenv("TIRN_LONG_NOTE_STORE"));
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of ARunKilledAtAnyMomentOfTheTypingLeavesTheNoteWhole";
    auto container = test::openNotesStore(path);
    ASSERT_TRUE(container);
    const auto notes = container->mainContext().fetchOrNone<Note>();
    ASSERT_EQ(notes.size(), 1u);
    container->keepUserWrites();
    test::spinFor(300ms);
    std::printf("typing\n");
    std::fflush(stdout);
    test::StoreWriteLock lock(path);
    for (int k = 0; k < 30; ++k) {
        if (k == 5 || k == 18) {
            ASSERT_TRUE(lock.take());
        }
        if (k == 11 || k == 24)
            lock.release();
        typeKey(*container, notes.front(), k);
        if (HasFatalFailure())
            return;
        std::printf("journaled %d\n", k + 1);
        std::fflush(stdout);
        if (k % 3 == 0)
            container->userWrites()->hasten();
        test::spinFor(std::chrono::milliseconds(20 + (k * 37) % 90));
    }
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));
    std::printf("done\n");
    std::fflush(stdout);
    test::spinFor(120s);
}

// Another process types into the note while this one stops it, again and again, at moments of
// its own, and copies its files as a kill at that moment leaves them (the store's file, its log,
// the journal's): each copy opened gives the note whole, with at least the keys its journal held
// by then, in the order typed, and nothing kept apart.
TEST(LongNoteJournalTest, ARunKilledAtAnyMomentOfTheTypingLeavesTheNoteWhole)
{
    const QString path = test::storePath(QStringLiteral("typed.store"));
    storeTheNote(path, false);
    if (HasFatalFailure())
        return;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIRN_LONG_NOTE_STORE"), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LongNoteJournalChild.TypesThirtyKeys")});
    QByteArray said;
    auto read = [&] {
        said += child.readAllStandardOutput();
        return said;
    };
    ASSERT_TRUE(
        test::spinUntil([&] { return read().contains("typing") || child.state() == QProcess::NotRunning; }, 60s));
    ASSERT_TRUE(said.contains("typing")) << said.toStdString();

    struct Copy {
        QString path;
        int journaled = 0;
    };
    std::vector<Copy> copies;
    const pid_t pid = pid_t(child.processId());
    for (int moment = 0; moment < 40 && !read().contains("done") && child.state() == QProcess::Running; ++moment) {
        test::spinFor(std::chrono::milliseconds(15 + (moment * 53) % 120));
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(test::spinUntil(
            [&] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
                const qsizetype end = line.lastIndexOf(')');
                return end > 0 && line.mid(end + 2, 1) == "T";
            },
            10s));
        const QList<QByteArray> lines = read().split('\n');
        int journaled = 0;
        for (const QByteArray& line : lines)
            if (line.startsWith("journaled "))
                journaled = line.mid(10).toInt();
        const QString folder = test::storePath(QStringLiteral("moment-%1").arg(moment));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/typed.store-writes")));
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            if (QFileInfo::exists(path + suffix)) {
                ASSERT_TRUE(QFile::copy(path + suffix, folder + QStringLiteral("/typed.store") + suffix));
            }
        }
        const QDir journals(UserWriteFile::folder(path));
        for (const QString& name : journals.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(journals.filePath(name), folder + QStringLiteral("/typed.store-writes/") + name));
        copies.push_back({folder + QStringLiteral("/typed.store"), journaled});
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    }
    ::kill(pid, SIGKILL);
    child.waitForFinished(10000);
    ASSERT_GE(copies.size(), 10u) << said.toStdString();

    const QString text = noteText();
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.path.toStdString());
        const auto notes = notesAtTheNextOpen(copy.path);
        ASSERT_EQ(notes.size(), 1u) << "no text kept apart";
        const qsizetype keys = notes.front()->content.size() - text.size();
        EXPECT_GE(keys, copy.journaled) << "every key the journal held";
        EXPECT_LE(keys, 30);
        EXPECT_TRUE(notes.front()->content == typedText(text, int(keys))) << "the note whole, the keys in order";
    }
}

} // namespace tirn
