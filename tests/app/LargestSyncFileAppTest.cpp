// Two computers on the older store, each running the real program, with the readers' limit on
// the sync folder's whole-data file scaled down (TIRN_SYNC_FILE_LIMIT_BYTES): the folder holds
// the largest file of tombstones the readers take (and a note, without which it holds no item),
// written as densely as JSON allows. The first computer's start merges it and writes it back
// within the limit; a note made there afterwards reaches the folder and the second computer.
#include "ComputersApart.h"
#include "NoteTyping.h"
#include "backup/SyncEnvelope.h"
#include "model/DeletionTombstone.h"
#include "support/DenseSyncFile.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kLimit = 1024 * 1024;
// The room a computer's own first records (its modes, its prompts) and a note take beside it.
constexpr qint64 kRoomLeft = 64 * 1024;

QString folderFile()
{
    return QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder/Documents/"))
        + SyncFolderDocuments::dataFileName;
}

bool holdsANoteSaying(const QString& storeFile, const QString& words)
{
    for (const auto& note : TwoComputers::recordsOf<Note>(storeFile))
        if (note->content.contains(words))
            return true;
    return false;
}

// Whether the folder's file is within the limit and holds every tombstone and a note saying
// `words`: the failure says what it lacks.
::testing::AssertionResult folderFileHolds(qint64 tombstones, const QString& words)
{
    QFile file(folderFile());
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "no file in the folder";
    const QByteArray bytes = file.readAll();
    if (bytes.size() > kLimit)
        return ::testing::AssertionFailure() << bytes.size() << " bytes, over " << kLimit;
    const auto envelope = SyncEnvelope::decode(bytes);
    if (!envelope)
        return ::testing::AssertionFailure() << "unreadable: " << qPrintable(envelope.error());
    const qint64 held = envelope->data.tombstones ? qint64(envelope->data.tombstones->size()) : 0;
    if (held != tombstones)
        return ::testing::AssertionFailure() << held << " tombstones of " << tombstones;
    const auto& notes = envelope->data.notes;
    if (std::none_of(notes.begin(), notes.end(), [&](const NoteDTO& n) { return n.content.contains(words); }))
        return ::testing::AssertionFailure() << "no note saying " << qPrintable(words);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(LargestSyncFileAppTest, AfterTheLargestFileTheReadersTakeANoteMadeOnOneComputerReachesTheOther)
{
    const ClocksApart sameClocks{"SameClocks", TwoComputers::Form::olderStore, "", 0, "", 0};
    ComputersApart apart(sameClocks);
    TwoComputers& computers = apart.computers();
    qint64 tombstones = 0;
    const QByteArray dense = denseTombstoneFile(kLimit - kRoomLeft, &tombstones, QStringLiteral("Note de l'autre"));
    // Indented as this program once wrote every file, it would not fit.
    ASSERT_GT(tombstones * 152, kLimit);
    {
        QFile file(folderFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(dense), dense.size());
    }
    storeANote(QStringLiteral("Avant"), QStringLiteral("Texte"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(apart.start({{QStringLiteral("TIRN_SYNC_FILE_LIMIT_BYTES"), QString::number(kLimit)}}));

    // The start's pass merged it on both computers, and the first one wrote it back.
    for (const QString& store : {computers.firstFile(), computers.secondFile()})
        EXPECT_TRUE(spinUntil(
            [&] {
                return qint64(TwoComputers::recordsOf<DeletionTombstone>(store).size()) == tombstones
                    && holdsANoteSaying(store, QStringLiteral("Note de l'autre"));
            },
            30s))
            << qPrintable(store) << "; folder file: " << QFileInfo(folderFile()).size() << " bytes";
    EXPECT_TRUE(spinUntil([&] { return bool(folderFileHolds(tombstones, QStringLiteral("Texte"))); }, 20s))
        << folderFileHolds(tombstones, QStringLiteral("Texte")).message();

    const PrivateDisplay& first = computers.firstDisplay();
    // The terminal the passes are carried by took the focus when it came up.
    ASSERT_TRUE(first.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), computers.firstWindow()}));
    spinFor(scaled(300ms));
    ASSERT_TRUE(first.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    spinFor(scaled(500ms));
    ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), QStringLiteral("note du soir")));
    ASSERT_TRUE(
        spinUntil([&] { return holdsANoteSaying(computers.firstFile(), QStringLiteral("note du soir")); }, 20s));

    EXPECT_TRUE(apart.carry(true, [&] {
        return holdsANoteSaying(computers.secondFile(), QStringLiteral("note du soir"));
    })) << "the note reaches the second computer";
    EXPECT_TRUE(folderFileHolds(tombstones, QStringLiteral("note du soir")));
    EXPECT_EQ(qint64(TwoComputers::recordsOf<DeletionTombstone>(computers.secondFile()).size()), tombstones);
    EXPECT_FALSE(debugLogLinesContaining(QStringLiteral("SYNC fichier écrit sans mise en page")).isEmpty());
    computers.quit();
}
