/*
 * Checks how dictation recordings are kept on disk: saving a record's audio into a private folder,
 * removing it again, and moving recordings out of the folder used before. The tests work on real
 * files and permission bits under AppPaths::dataHome(), and compare both what the archive returns
 * and what the folders hold afterwards. Several of them compare full file listings or expect a
 * folder not to exist yet, so they count on a data home without leftovers from another test.
 */
#include "speech/DictationAudioArchive.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/Transcription.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tirn;

namespace {

// Spelled out here instead of taken from folderURL(), so that an archive using another folder
// shows up as a mismatch.
QString archiveDir()
{
    return AppPaths::appSupportDir() + QStringLiteral("/DictationAudio");
}

// Where an earlier version kept the recordings, open to every local user.
QString legacyDir()
{
    return AppPaths::dataHome() + QStringLiteral("/DictationAudio");
}

// Gives only the permission bits, without the file type. A path that cannot be examined gives -1,
// which equals no mode, so a check on a missing file fails instead of passing by chance.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file gets whatever mode the process umask allows, which is why tests that look at modes set
// the umask first. A failed ASSERT_TRUE leaves only this helper; the calling test is marked as
// failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file under the data home, so a test can see that nothing appeared elsewhere.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden files count too, so a stray dotfile is noticed. A root that does not exist gives an
    // empty list.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

// The id is fixed, so the file name that save derives from it is known in advance.
Transcription recordWith(std::optional<QString> name, std::optional<QByteArray> audio)
{
    Transcription record;
    record.id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    record.audioFileName = std::move(name);
    record.audioData = std::move(audio);
    return record;
}

TEST(DictationAudioArchive, TheFolderSitsInTheApplicationsOwnDataFolder)
{
    const std::optional<QString> folder = DictationAudioArchive::folderURL();
    ASSERT_TRUE(folder);
    // Both sides are normalised, so a doubled slash or a "." in either path does not matter.
    EXPECT_EQ(QDir::cleanPath(*folder), QDir::cleanPath(AppPaths::dataHome() + QStringLiteral("/tirn/DictationAudio")));
    EXPECT_FALSE(QFileInfo::exists(*folder)) << "locating the folder does not create it";
    // The parent is there and private after the lookup, although the archive folder itself is not
    // yet made.
    EXPECT_EQ(modeOf(AppPaths::appSupportDir()), 0700);
}

// With umask 022 a plainly created folder would be 0755 and a plain file 0644, so 0700 and 0600
// can only come from modes the archive sets itself.
TEST(DictationAudioArchive, OnlyTheUserCanReadTheRecordings)
{
    ::umask(022);
    Transcription record = recordWith(std::nullopt, QByteArray("voice"));
    const std::optional<QString> saved = DictationAudioArchive::save(record);
    ASSERT_TRUE(saved);
    EXPECT_EQ(modeOf(archiveDir()), 0700);
    EXPECT_EQ(modeOf(*saved), 0600);
}

TEST(DictationAudioArchive, SaveNamesWritesOrReusesAsTheRecordSays)
{
    // The length is passed because the bytes start with a zero, where the constructor would
    // otherwise stop. 13 covers the twelve written bytes and the literal's closing zero.
    const QByteArray audio("\x00\x01m4a-bytes\xff", 13);
    // The id from recordWith in upper case and without its braces.
    const QString idName = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.m4a");
    // The first two optional fields are what the record holds before save. An unset file means
    // that save must return nothing; nameAfter is checked in either case, so a failed save must
    // leave the name as it was.
    struct Case {
        const char* what;
        std::optional<QString> name;
        std::optional<QByteArray> audio;
        bool fileExists;             // a file of the name is already in the folder
        std::optional<QString> file; // the file save returns, by name
        std::optional<QString> nameAfter;
    };
    const std::vector<Case> cases = {
        {"no name: archived under the id and named", std::nullopt, audio, false, idName, idName},
        {"empty name counts as none", QString(), audio, false, idName, idName},
        {"name without its file: written under that name", QStringLiteral("a.m4a"), audio, false,
         QStringLiteral("a.m4a"), QStringLiteral("a.m4a")},
        {"existing file: returned without reading audio", QStringLiteral("b.m4a"), std::nullopt, true,
         QStringLiteral("b.m4a"), QStringLiteral("b.m4a")},
        {"no audio", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
        {"empty audio", std::nullopt, QByteArray(), false, std::nullopt, std::nullopt},
        {"name, no file, no audio", QStringLiteral("c.m4a"), std::nullopt, false, std::nullopt,
         QStringLiteral("c.m4a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases both end in the id's file name. Without this the second would find
        // the first one's file and never write its own, and the cases without audio would not see
        // an empty folder.
        QDir(archiveDir()).removeRecursively();
        const QByteArray previous("older file, kept");
        if (c.fileExists)
            writeFile(archiveDir() + QLatin1Char('/') + *c.name, previous);
        Transcription record = recordWith(c.name, c.audio);
        // Two seconds of slack, for file systems that keep times coarsely.
        const QDateTime before = Clock::now().addSecs(-2);

        const std::optional<QString> saved = DictationAudioArchive::save(record);

        EXPECT_EQ(record.audioFileName, c.nameAfter);
        EXPECT_EQ(record.audioData, c.audio) << "the stored audio is never changed";
        if (!c.file) {
            EXPECT_FALSE(saved);
            // Not even CACHEDIR.TAG may appear when there is nothing to save.
            EXPECT_TRUE(filesUnder(archiveDir()).isEmpty());
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(QDir::cleanPath(*saved), QDir::cleanPath(archiveDir() + QLatin1Char('/') + *c.file));
        // An existing file keeps its bytes; otherwise the file must hold the audio exactly, zeros
        // included.
        EXPECT_EQ(readAll(*saved), c.fileExists ? previous : audio);
        // When the file was there already, writeFile made the folder, so neither a fresh date nor
        // the tag is expected.
        if (!c.fileExists) {
            EXPECT_GE(QFileInfo(*saved).lastModified(), before);
            EXPECT_TRUE(QFileInfo::exists(archiveDir() + QStringLiteral("/CACHEDIR.TAG")));
        }
    }
}

TEST(DictationAudioArchive, ANameThatIsAPathTouchesNothingOutsideTheFolder)
{
    const QString home = AppPaths::dataHome();
    // Files that a hostile name would reach from inside the archive folder.
    writeFile(home + QStringLiteral("/x"), "victim");
    // From dataHome/tirn/DictationAudio, "../../x" leads to dataHome/x. From the older folder
    // dataHome/DictationAudio the same name leads one level higher, to this file.
    writeFile(QFileInfo(home).absolutePath() + QStringLiteral("/x"), "victim");
    writeFile(archiveDir() + QStringLiteral("/keep.m4a"), "other dictation");
    // Listed from the parent of the data home, so files added or removed one level above it are
    // noticed as well.
    const QStringList before = filesUnder(QFileInfo(home).absolutePath());

    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("../../x"), QStringLiteral("/tmp/x"),
                                QStringLiteral(".."), QStringLiteral("sub/x.m4a"), QStringLiteral("x\n.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        Transcription record = recordWith(name, QByteArray("new audio"));
        // The name is refused even though there is audio to write, and the record keeps it; save
        // does not fall back to the id.
        EXPECT_FALSE(DictationAudioArchive::save(record));
        EXPECT_EQ(record.audioFileName, std::optional<QString>(name));

        // The fields are cleared although no file is deleted. For ".." the unchanged listing also
        // shows that keep.m4a and the folders around it survived.
        DictationAudioArchive::remove(record);
        EXPECT_FALSE(record.audioFileName);
        EXPECT_FALSE(record.audioData);
        EXPECT_EQ(filesUnder(QFileInfo(home).absolutePath()), before);
    }
    EXPECT_EQ(readAll(home + QStringLiteral("/x")), QByteArray("victim"));
}

TEST(DictationAudioArchive, DeleteRemovesTheFileAndClearsBothFields)
{
    QDir(archiveDir()).removeRecursively();
    writeFile(archiveDir() + QStringLiteral("/other.m4a"), "another dictation");

    Transcription archived = recordWith(std::nullopt, QByteArray("audio"));
    const std::optional<QString> path = DictationAudioArchive::save(archived);
    ASSERT_TRUE(path);
    DictationAudioArchive::remove(archived);
    EXPECT_FALSE(QFileInfo::exists(*path));
    EXPECT_FALSE(archived.audioFileName);
    EXPECT_FALSE(archived.audioData);

    // Already removed by hand: no error, both cleared.
    Transcription gone = recordWith(QStringLiteral("gone.m4a"), QByteArray("audio"));
    DictationAudioArchive::remove(gone);
    EXPECT_FALSE(gone.audioFileName);
    EXPECT_FALSE(gone.audioData);

    // No name: no file touched, the stored audio still cleared.
    Transcription storeOnly = recordWith(std::nullopt, QByteArray("audio"));
    DictationAudioArchive::remove(storeOnly);
    EXPECT_FALSE(storeOnly.audioData);
    // Upper case sorts before lower case, so the tag comes first. It stays after the last saved
    // recording is gone, and the neighbour's file is untouched.
    const QStringList left = filesUnder(archiveDir());
    EXPECT_EQ(
        left,
        (QStringList{archiveDir() + QStringLiteral("/CACHEDIR.TAG"), archiveDir() + QStringLiteral("/other.m4a")}))
        << left.join(QLatin1Char(' ')).toStdString();
}

// Every recording's bytes under the data home, wherever it sits, so that a test can see none was lost.
QList<QByteArray> recordingsUnder(const QString& root)
{
    // Compares contents instead of paths, because migration may move or rename a file. Equal
    // recordings stay as separate entries, and the tag is left out as it is no recording.
    QList<QByteArray> all;
    for (const QString& file : filesUnder(root))
        if (QFileInfo(file).fileName() != QStringLiteral("CACHEDIR.TAG"))
            all << readAll(file);
    std::sort(all.begin(), all.end());
    return all;
}

TEST(DictationAudioArchive, MigrationMovesEveryRecordingOnceIntoThePrivateFolder)
{
    ::umask(022);
    writeFile(legacyDir() + QStringLiteral("/A.m4a"), "first");
    writeFile(legacyDir() + QStringLiteral("/B.m4a"), "second");
    writeFile(legacyDir() + QStringLiteral("/CACHEDIR.TAG"), "Signature: 8a477f597d28d172789f06886806bc55\n");
    // Makes sure the old file really starts out readable by others, or the 0600 below would prove
    // nothing.
    ASSERT_EQ(modeOf(legacyDir() + QStringLiteral("/A.m4a")), 0644);

    const DictationAudioArchive::Migration first = DictationAudioArchive::migrateLegacyFolder();
    // Three files lie in the old folder, but the tag does not count as a recording.
    EXPECT_EQ(first.moved, 2);
    EXPECT_EQ(first.left, 0);
    EXPECT_FALSE(QFileInfo::exists(legacyDir())) << "the emptied old folder goes";
    EXPECT_EQ(modeOf(archiveDir()), 0700);
    for (const auto& [name, bytes] :
         {std::pair{"A.m4a", QByteArray("first")}, std::pair{"B.m4a", QByteArray("second")}}) {
        const QString path = archiveDir() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_EQ(readAll(path), bytes);
        EXPECT_EQ(modeOf(path), 0600);
    }
    const QStringList after = filesUnder(AppPaths::dataHome());

    // A second run finds no old folder and must change nothing.
    const DictationAudioArchive::Migration second = DictationAudioArchive::migrateLegacyFolder();
    EXPECT_EQ(second.moved, 0);
    EXPECT_EQ(second.left, 0);
    EXPECT_EQ(filesUnder(AppPaths::dataHome()), after);

    // The record finds its recording where it now is, without its stored audio.
    Transcription record = recordWith(QStringLiteral("A.m4a"), std::nullopt);
    const std::optional<QString> saved = DictationAudioArchive::save(record);
    ASSERT_TRUE(saved);
    EXPECT_EQ(readAll(*saved), QByteArray("first"));
}

// Nothing here calls migrateLegacyFolder(), so save has to do it, and before it looks for the
// name. In the other order it would find no A.m4a, write "stored copy" under that name, and leave
// the real recording to clash with it.
TEST(DictationAudioArchive, SaveMovesTheOldRecordingsFirst)
{
    writeFile(legacyDir() + QStringLiteral("/A.m4a"), "first");
    Transcription record = recordWith(QStringLiteral("A.m4a"), QByteArray("stored copy"));
    const std::optional<QString> saved = DictationAudioArchive::save(record);
    ASSERT_TRUE(saved);
    EXPECT_EQ(readAll(*saved), QByteArray("first")) << "the moved file is the record's";
    EXPECT_FALSE(QFileInfo::exists(legacyDir()));
}

TEST(DictationAudioArchive, ANameTakenInTheArchiveKeepsBothRecordings)
{
    writeFile(legacyDir() + QStringLiteral("/same.m4a"), "identical");
    writeFile(legacyDir() + QStringLiteral("/clash.m4a"), "older recording");
    writeFile(archiveDir() + QStringLiteral("/same.m4a"), "identical");
    writeFile(archiveDir() + QStringLiteral("/clash.m4a"), "newer recording");

    const DictationAudioArchive::Migration result = DictationAudioArchive::migrateLegacyFolder();
    // The identical file counts as moved although no second copy is kept: four files become three.
    EXPECT_EQ(result.moved, 2);
    EXPECT_EQ(result.left, 0);
    EXPECT_EQ(readAll(archiveDir() + QStringLiteral("/clash.m4a")), QByteArray("newer recording"));
    // The recording already in the archive keeps its name; the incoming one gets "-1" before the
    // extension.
    EXPECT_EQ(readAll(archiveDir() + QStringLiteral("/clash-1.m4a")), QByteArray("older recording"));
    EXPECT_EQ(modeOf(archiveDir() + QStringLiteral("/clash-1.m4a")), 0600);
    EXPECT_EQ(readAll(archiveDir() + QStringLiteral("/same.m4a")), QByteArray("identical"));
    EXPECT_EQ(recordingsUnder(AppPaths::dataHome()),
              (QList<QByteArray>{"identical", "newer recording", "older recording"}));
    EXPECT_FALSE(QFileInfo::exists(legacyDir()));
}

TEST(DictationAudioArchive, ARecordingThatCannotMoveStaysWhereItWas)
{
    ::umask(022);
    // A name that leaves no room for a second one beside it: the clash cannot be settled.
    const QString longName = QString(250, QLatin1Char('L')) + QStringLiteral(".m4a");
    // The name is 250 + 4 = 254 bytes long, just under the 255 that common file systems allow.
    // With "-1" it would be 256.
    writeFile(legacyDir() + QLatin1Char('/') + longName, "older recording");
    writeFile(archiveDir() + QLatin1Char('/') + longName, "newer recording");
    writeFile(legacyDir() + QStringLiteral("/ok.m4a"), "movable");
    writeFile(legacyDir() + QStringLiteral("/sub/inner.m4a"), "in a folder");
    const QList<QByteArray> before = recordingsUnder(AppPaths::dataHome());

    // The first run moves ok.m4a; the second has only the clash left and must report it again
    // without touching either file. The file in the subfolder stays put and is not counted in
    // left.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const DictationAudioArchive::Migration result = DictationAudioArchive::migrateLegacyFolder();
        EXPECT_EQ(result.moved, run == 0 ? 1 : 0);
        EXPECT_EQ(result.left, 1);
        EXPECT_EQ(recordingsUnder(AppPaths::dataHome()), before) << "nothing is lost";
        EXPECT_EQ(readAll(legacyDir() + QLatin1Char('/') + longName), QByteArray("older recording"));
        EXPECT_EQ(readAll(archiveDir() + QLatin1Char('/') + longName), QByteArray("newer recording"));
        EXPECT_EQ(readAll(archiveDir() + QStringLiteral("/ok.m4a")), QByteArray("movable"));
        EXPECT_EQ(readAll(legacyDir() + QStringLiteral("/sub/inner.m4a")), QByteArray("in a folder"));
        EXPECT_EQ(modeOf(legacyDir()), 0700) << "what stays is closed to other users";
    }
}

} // namespace
