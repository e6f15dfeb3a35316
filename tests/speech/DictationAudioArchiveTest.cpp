#include "core/Clock.h"
#include "model/Transcription.h"
#include "platform/AppPaths.h"
#include "speech/DictationAudioArchive.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

QString archiveDir()
{
    return AppPaths::dataHome() + QStringLiteral("/DictationAudio");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

Transcription recordWith(std::optional<QString> name, std::optional<QByteArray> audio)
{
    Transcription record;
    record.id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    record.audioFileName = std::move(name);
    record.audioData = std::move(audio);
    return record;
}

TEST(DictationAudioArchive, TheFolderSitsDirectlyInTheDataHome)
{
    const std::optional<QString> folder = DictationAudioArchive::folderURL();
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir::cleanPath(*folder), QDir::cleanPath(archiveDir()));
    EXPECT_FALSE(QFileInfo::exists(*folder)) << "locating the folder does not create it";
}

TEST(DictationAudioArchive, SaveNamesWritesOrReusesAsTheRecordSays)
{
    const QByteArray audio("\x00\x01m4a-bytes\xff", 13);
    const QString idName = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.m4a");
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
        {"name, no file, no audio", QStringLiteral("c.m4a"), std::nullopt, false, std::nullopt, QStringLiteral("c.m4a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(archiveDir()).removeRecursively();
        const QByteArray previous("older file, kept");
        if (c.fileExists)
            writeFile(archiveDir() + QLatin1Char('/') + *c.name, previous);
        Transcription record = recordWith(c.name, c.audio);
        const QDateTime before = Clock::now().addSecs(-2);

        const std::optional<QString> saved = DictationAudioArchive::save(record);

        EXPECT_EQ(record.audioFileName, c.nameAfter);
        EXPECT_EQ(record.audioData, c.audio) << "the stored audio is never changed";
        if (!c.file) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(filesUnder(archiveDir()).isEmpty());
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(QDir::cleanPath(*saved), QDir::cleanPath(archiveDir() + QLatin1Char('/') + *c.file));
        EXPECT_EQ(readAll(*saved), c.fileExists ? previous : audio);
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
    writeFile(QFileInfo(home).absolutePath() + QStringLiteral("/x"), "victim");
    writeFile(archiveDir() + QStringLiteral("/keep.m4a"), "other dictation");
    const QStringList before = filesUnder(QFileInfo(home).absolutePath());

    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("../../x"), QStringLiteral("/tmp/x"),
                                QStringLiteral(".."), QStringLiteral("sub/x.m4a"), QStringLiteral("x\n.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        Transcription record = recordWith(name, QByteArray("new audio"));
        EXPECT_FALSE(DictationAudioArchive::save(record));
        EXPECT_EQ(record.audioFileName, std::optional<QString>(name));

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
    const QStringList left = filesUnder(archiveDir());
    EXPECT_EQ(left, (QStringList{archiveDir() + QStringLiteral("/CACHEDIR.TAG"), archiveDir() + QStringLiteral("/other.m4a")}))
        << left.join(QLatin1Char(' ')).toStdString();
}

} // namespace
