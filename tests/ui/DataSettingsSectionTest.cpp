// The data section's export over a real store file: the document written in one piece, a
// failed write that leaves the file already there as it was, and an export asked while the
// store cannot take the user's latest saves yet (another program holds its write lock, or an
// import of this program does), which waits for them, says so (to screen readers too), and
// holds them.
#include "ui/settings/DataSettingsSection.h"

#include "backup/DataBackup.h"
#include "backup/InterruptedImportMark.h"
#include "backup/LaunchFindings.h"
#include "backup/UnwrittenExportMark.h"
#include "base/AppPaths.h"
#include "base/RunEnd.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullDesktopNotifications.h"
#include "support/Await.h"
#include "support/OtherProgramStoreLock.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/FileDialogState.h"
#include "ui/common/FileWindow.h"
#include "ui/shell/LeftMarksNotice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files this process writes stop at `bytes`, as on a full disk, for the object's lifetime.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// The notes of an exported document, by title.
QStringList exportedNoteTitles(const QString& path)
{
    QStringList titles;
    const auto decoded = DataBackup::decode(readAll(path));
    for (const NoteDTO& entry : decoded ? decoded->notes : std::vector<NoteDTO>())
        titles << entry.title;
    return titles;
}

const QString kExportWaits = QStringLiteral("Export en attente");

} // namespace

class DataSettingsSectionTest : public ::testing::Test {
protected:
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<DataSettingsSection> section;
    QString folder;

    void SetUp() override
    {
        auto made = ModelStore::makeCloudContainer();
        ASSERT_TRUE(made.has_value());
        container = *made;
        section = std::make_unique<DataSettingsSection>(&container->mainContext());
        folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("exports"));
        QDir().mkpath(folder);
    }

    QString importFrom(const QString& path)
    {
        test::SignalRecorder changed(section.get(), &DataSettingsSection::feedbackChanged);
        section->importFromFile(path);
        // The line shows the progress, then the outcome once the button is back.
        EXPECT_TRUE(test::spinUntil([&] { return changed.count() >= 2 && section->importButton()->isEnabled(); }, 20s));
        EXPECT_TRUE(section->feedback().value_or(QString()) != QStringLiteral("Import en cours…"));
        return section->feedback().value_or(QString());
    }

    QString exportTo(const QString& path)
    {
        test::SignalRecorder changed(section.get(), &DataSettingsSection::feedbackChanged);
        section->exportTo(path);
        EXPECT_TRUE(test::spinUntil([&] { return changed.count() == 1; }, 20s));
        return section->feedback().value_or(QString());
    }

    // A note saved through the journal of the user's writes, as the window saves what is typed.
    void saveANoteThroughTheJournal(const QString& title)
    {
        container->mainContext().insert(std::make_shared<Note>(title, QStringLiteral("à garder"), false));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }

    // The export asked now waits, says so and writes nothing while `stillHeld`; once the store
    // is free it goes, and its document holds `title`.
    void expectTheExportToWaitFor(const QString& title, const std::function<bool()>& stillHeld,
                                  const std::function<void()>& letGo)
    {
        const QString path = QDir(folder).filePath(QStringLiteral("pendant.json"));
        test::SignalRecorder changed(section.get(), &DataSettingsSection::feedbackChanged);
        QStringList said;
        QObject::connect(AccessibleAnnouncer::of(section.get()), &AccessibleAnnouncer::announced, section.get(),
                         [&](const QString& text) { said << text; });
        section->exportTo(path);
        ASSERT_TRUE(test::spinUntil([&] { return changed.count() >= 1; }, 10s));
        test::spinFor(300ms);
        EXPECT_TRUE(section->feedback().value_or(QString()).startsWith(kExportWaits))
            << qPrintable(section->feedback().value_or(QString()));
        EXPECT_FALSE(section->exportButton()->isEnabled()) << "one export at a time";
        EXPECT_FALSE(QFile::exists(path)) << "nothing written while the store is held";
        EXPECT_TRUE(stillHeld()) << "the export was asked while the store was held";
        letGo();
        EXPECT_TRUE(test::spinUntil([&] { return section->feedback() == QStringLiteral("Données exportées."); }, 30s))
            << qPrintable(section->feedback().value_or(QString()));
        EXPECT_TRUE(section->exportButton()->isEnabled());
        EXPECT_TRUE(exportedNoteTitles(path).contains(title)) << qPrintable(exportedNoteTitles(path).join(u','));
        // Each outcome said to screen readers once, as it comes.
        ASSERT_EQ(said.size(), 2) << qPrintable(said.join(QStringLiteral(" | ")));
        EXPECT_TRUE(said.at(0).startsWith(kExportWaits)) << qPrintable(said.at(0));
        EXPECT_EQ(said.at(1), QStringLiteral("Données exportées."));
    }

    QString noteStoreFile() const
    {
        return container->configuration(container->storeIndex(Note::recordType())).filePath;
    }
};

TEST_F(DataSettingsSectionTest, AnEmptyStoreExportsAValidDocument)
{
    EXPECT_EQ(section->heading(), QStringLiteral("Données"));
    EXPECT_EQ(section->exportButton()->text(), QStringLiteral("Exporter mes données (JSON)…"));
    EXPECT_FALSE(section->feedback());
    const QString path = QDir(folder).filePath(QString::fromLatin1(DataSettingsSection::defaultFileName));
    EXPECT_EQ(exportTo(path), QStringLiteral("Données exportées."));
    EXPECT_EQ(section->feedbackLabel()->text(), QStringLiteral("Données exportées."));
    const auto decoded = DataBackup::decode(readAll(path));
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription().toStdString();
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(DataSettingsSectionTest, AFailedWriteKeepsTheOlderExportAndShowsTheError)
{
    const QString path = QDir(folder).filePath(QStringLiteral("older.json"));
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("{\"older\": true}");
    }
    QString shown;
    {
        FileSizeLimit full(8);
        shown = exportTo(path);
    }
    EXPECT_NE(shown, QStringLiteral("Données exportées."));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("{\"older\": true}"));
    // Nothing of the failed attempt is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("older.json")});
}

TEST_F(DataSettingsSectionTest, AnExportIntoAFileThatIsAFolderFails)
{
    const QString path = QDir(folder).filePath(QStringLiteral("a-folder.json"));
    QDir().mkpath(path);
    const QString shown = exportTo(path);
    EXPECT_NE(shown, QStringLiteral("Données exportées."));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(DataSettingsSectionTest, ImportingTwiceAddsNothingTheSecondTimeAndABadDocumentChangesNothing)
{
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("pain"), false);
    container->mainContext().insert(note);
    ASSERT_TRUE(container->mainContext().save().has_value());
    const QString path = QDir(folder).filePath(QStringLiteral("mine.json"));
    ASSERT_EQ(exportTo(path), QStringLiteral("Données exportées."));
    EXPECT_EQ(importFrom(path), QStringLiteral("Rien à importer — tout était déjà présent (aucun doublon créé)."));
    EXPECT_EQ(importFrom(path), QStringLiteral("Rien à importer — tout était déjà présent (aucun doublon créé)."));
    EXPECT_EQ(container->mainContext().fetchCount(FetchDescriptor<Note>{}).value_or(-1), 1);

    // A document with a date of the wrong form is refused whole.
    QByteArray bytes = readAll(path);
    bytes.replace(note->updatedAt.toUTC().toString(Qt::ISODateWithMs).toUtf8(), "2024-05-01");
    const QString bad = QDir(folder).filePath(QStringLiteral("bad.json"));
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.replace("\"Courses\"", "\"Autre\"")
                  .replace(note->id.toString(QUuid::WithoutBraces).toUpper().toUtf8(),
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    out.close();
    const QString shown = importFrom(bad);
    EXPECT_TRUE(shown.contains(QStringLiteral("Date ISO 8601 invalide"))) << shown.toStdString();
    EXPECT_EQ(container->mainContext().fetchCount(FetchDescriptor<Note>{}).value_or(-1), 1);
}

// The file chosen in the dialogs of the block, as a person does (the path typed into the name
// field, then Return), with the program's rule for the dialogs' own state in place: the export
// and the import go, a FIFO is refused unread, and the dialogs' ends write nothing into the
// configuration folder (a dialog that saved its state when it went made a flushed write on the
// window's thread).
TEST_F(DataSettingsSectionTest, TheFilesChosenInTheDialogsGoAndTheDialogsEndWritesNothing)
{
    FileDialogState::install();
    const QString dialogState =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QtProject.conf");
    QFile::remove(dialogState);
    const auto chooseInTheDialog = [](const QString& path) {
        FileWindow* dialog = nullptr;
        test::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<FileWindow*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        });
        if (!dialog)
            return;
        // The path typed into the name field, then Return.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // what Return on the dialog does
    };
    const QString document = QDir(folder).filePath(QStringLiteral("choisi.json"));
    const QString fifo = QDir(folder).filePath(QStringLiteral("tube.json"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        bool exporting;
        QString path;
        QString outcome;
    };
    for (const Case& c : {Case{true, document, QStringLiteral("Données exportées.")},
                          Case{false, document, QStringLiteral("Rien à importer")},
                          Case{false, fifo,
                               QStringLiteral("Ce fichier ne peut pas être importé : ce n'est pas un "
                                              "fichier ordinaire.")}}) {
        if (c.exporting)
            section->exportData();
        else
            section->importBackup();
        chooseInTheDialog(c.path);
        EXPECT_TRUE(test::spinUntil(
            [&] {
                return section->feedback().value_or(QString()).startsWith(c.outcome)
                    && section->importButton()->isEnabled() && section->exportButton()->isEnabled();
            },
            20s))
            << c.path.toStdString() << ": " << section->feedback().value_or(QString()).toStdString();
        test::spinFor(200ms);
        EXPECT_FALSE(QFile::exists(dialogState)) << c.path.toStdString();
    }
}

// An import the last run's end undid: the next launch takes its mark, and the import block,
// already open or opened later, says that nothing of it was imported.
TEST_F(DataSettingsSectionTest, TheImportBlockSaysWhatTheLastRunsEndCutShort)
{
    container->mainContext().insert(std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("pain"), false));
    ASSERT_TRUE(container->mainContext().save().has_value());
    const QString path = QDir(folder).filePath(QStringLiteral("du-soir.json"));
    ASSERT_EQ(exportTo(path), QStringLiteral("Données exportées."));
    RunEnd::begin();
    EXPECT_TRUE(importFrom(path).contains(QStringLiteral("import interrompu par la fermeture de Tirn")));
    EXPECT_TRUE(LaunchFindings::all().isEmpty());

    // The next launch.
    LeftMarksNotice launch(std::make_unique<NullDesktopNotifications>());
    const QString told =
        QStringLiteral("L'importation précédente (« du-soir.json ») a été interrompue par la fermeture "
                       "de Tirn ; rien n'en a été importé.");
    ASSERT_TRUE(test::spinUntil([&] { return LaunchFindings::all() == QStringList{told}; }, 10s));
    EXPECT_EQ(section->feedback(), told) << "the block already open";
    EXPECT_TRUE(section->feedbackLabel()->isVisibleTo(section.get()));
    DataSettingsSection later(&container->mainContext());
    EXPECT_EQ(later.feedback(), told) << "a block opened afterwards";
    EXPECT_FALSE(QFile::exists(InterruptedImportMark::path())) << "taken: the launch after says nothing";
}

// Exports the last run left unwritten, asked side by side (one to a name that holds a line
// break): the next launch takes their mark, and the data block, already open or opened later,
// names every file; one written since is not named.
TEST_F(DataSettingsSectionTest, TheDataBlockNamesTheExportsTheLastRunLeftUnwritten)
{
    const QString first = QDir(folder).filePath(QStringLiteral("du-soir.json"));
    const QString second = QDir(folder).filePath(QStringLiteral("deux\nlignes.json"));
    const QString written = QDir(folder).filePath(QStringLiteral("écrit.json"));
    for (const QString& target : {first, written, second})
        ASSERT_TRUE(UnwrittenExportMark::leave(target));
    UnwrittenExportMark::remove(written);
    EXPECT_TRUE(LaunchFindings::all().isEmpty());

    // The next launch.
    LeftMarksNotice launch(std::make_unique<NullDesktopNotifications>());
    const QString told = QStringLiteral("Les exports vers « %1 », « %2 » n'ont pas été écrits : Tirn a été fermé "
                                        "avant. Tes données sont intactes ; refais l'export pour avoir les fichiers.")
                             .arg(first, second);
    ASSERT_TRUE(test::spinUntil([&] { return LaunchFindings::all() == QStringList{told}; }, 10s))
        << qPrintable(LaunchFindings::all().join(u'|'));
    EXPECT_EQ(section->feedback(), told) << "the block already open";
    DataSettingsSection later(&container->mainContext());
    EXPECT_EQ(later.feedback(), told) << "a block opened afterwards";
    EXPECT_FALSE(QFile::exists(UnwrittenExportMark::path())) << "taken: the launch after says nothing";

    // An export written leaves no mark behind it.
    ASSERT_EQ(exportTo(written), QStringLiteral("Données exportées."));
    EXPECT_FALSE(QFile::exists(UnwrittenExportMark::path()));
}

// A note saved while another program (the sqlite3 shell) holds the store's write lock is in the
// export asked just after: the export waits for the lock to go.
TEST_F(DataSettingsSectionTest, AnExportAskedWhileAnotherProgramHoldsTheStoreHoldsTheNoteSavedBefore)
{
    container->keepUserWrites();
    test::OtherProgramStoreLock lock(noteStoreFile());
    ASSERT_TRUE(lock.hold(4s)) << qPrintable(lock.errors());
    saveANoteThroughTheJournal(QStringLiteral("Notée pendant la prise"));
    expectTheExportToWaitFor(
        QStringLiteral("Notée pendant la prise"), [&] { return lock.holding(); },
        [&] { EXPECT_TRUE(lock.waitForRelease()); });
}

// An export that waits for the store when the end of the run gives up on it writes nothing, even
// once the store takes what it waited for, says so, and leaves its mark for the next launch.
TEST_F(DataSettingsSectionTest, AnExportTheEndGaveUpOnWritesNothingAndLeavesItsMark)
{
    container->keepUserWrites();
    test::OtherProgramStoreLock lock(noteStoreFile());
    ASSERT_TRUE(lock.hold(2s)) << qPrintable(lock.errors());
    saveANoteThroughTheJournal(QStringLiteral("Notée pendant la prise"));
    const QString path = QDir(folder).filePath(QStringLiteral("abandonné.json"));
    test::SignalRecorder changed(section.get(), &DataSettingsSection::feedbackChanged);
    section->exportTo(path);
    ASSERT_TRUE(test::spinUntil([&] { return changed.count() >= 1; }, 10s));
    EXPECT_TRUE(section->feedback().value_or(QString()).startsWith(kExportWaits));

    RunEnd::begin();
    DataBackup::giveUpUserExports();
    ASSERT_TRUE(lock.waitForRelease());
    ASSERT_TRUE(test::spinUntil([&] { return section->exportButton()->isEnabled(); }, 20s));
    EXPECT_TRUE(section->feedback().value_or(QString()).startsWith(QStringLiteral("Export annulé")))
        << qPrintable(section->feedback().value_or(QString()));
    test::spinFor(500ms);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(DataBackup::userExportsUnderWay().isEmpty());
    EXPECT_EQ(UnwrittenExportMark::take(), QStringList{path}) << "for the next launch";
}

// The same during this program's own import, which holds the store's write lock until it ends:
// the export holds the note saved meanwhile.
TEST_F(DataSettingsSectionTest, AnExportAskedDuringAnImportHoldsTheNoteSavedBefore)
{
    container->keepUserWrites();
    BackupPayload document;
    document.app = QStringLiteral("Tirn");
    for (int i = 0; i < 3 * DataBackup::importChunkSize; ++i) {
        TranscriptionDTO entry;
        entry.id = QUuid::createUuid();
        entry.text = QStringLiteral("dictée importée %1").arg(i);
        entry.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i);
        entry.duration = 1;
        entry.modeName = QStringLiteral("Normal");
        entry.transcriptionProvider = QStringLiteral("groq");
        entry.transcriptionModel = QStringLiteral("w");
        document.transcriptions.push_back(entry);
    }
    DataBackup::ImportChunks cut = DataBackup::chunkForImport(std::move(document));
    // The import stops after its first chunk, holding the lock, until the test lets it go on.
    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto goOn = std::make_shared<std::atomic<bool>>(false);
    cut.next = [next = std::move(cut.next), paused, goOn, taken = 0]() mutable {
        if (taken++ == 1) {
            paused->store(true);
            while (!goOn->load())
                std::this_thread::sleep_for(5ms);
        }
        return next();
    };
    std::optional<Expected<ImportSummary, Failure>> imported;
    auto run = [](DataBackup::ImportChunks chunks, ModelContext& context,
                  std::optional<Expected<ImportSummary, Failure>>& out) -> QCoro::Task<> {
        DataBackup::ImportProgress none;
        auto task = DataBackup::applyInChunks(std::move(chunks), context, std::move(none));
        out.emplace(co_await std::move(task));
    };
    QCoro::Task<> importing = run(std::move(cut), container->mainContext(), imported);
    struct LetGo {
        std::shared_ptr<std::atomic<bool>> flag;
        ~LetGo() { flag->store(true); }
    } letGoAtTheEnd{goOn};
    ASSERT_TRUE(test::spinUntil([&] { return paused->load(); }, 20s)) << "the import holds the store";

    saveANoteThroughTheJournal(QStringLiteral("Notée pendant l'import"));
    expectTheExportToWaitFor(
        QStringLiteral("Notée pendant l'import"), [&] { return !imported.has_value(); }, [&] { goOn->store(true); });
    ASSERT_TRUE(test::spinUntil([&] { return imported.has_value(); }, 20s));
    ASSERT_TRUE(imported->has_value()) << qPrintable((*imported).error().localizedDescription());
    EXPECT_EQ((*imported)->transcriptions, 3 * DataBackup::importChunkSize);
}

} // namespace tirn
