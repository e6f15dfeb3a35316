// A file question as the desktop's chooser answers it (a chooser the test plays): its answer used
// with the suffix a save's filter names, asking before that name replaces a file; the same
// question left to the program's own window when no chooser answers; the next question opening
// where the last choice was; a name not in UTF-8 reached all the same; the window asking held
// while the chooser is up.
#include "ui/common/FileQuestion.h"

#include "base/LocalFileNames.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/FakeFileChooser.h"
#include "support/TestEnvironment.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FileFilters.h"
#include "ui/common/PathField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using Outcome = FileChooser::Answer::Outcome;

// Puts file questions to a fake chooser and checks the path handed back to the caller. Asking
// holds the host window, the chooser and the answer: ask() starts a question, answer() plays the
// desktop's reply and waits for the callback. A reply can lead to more steps before the callback
// runs, such as a replace confirmation or the program's own window, and those tests call the
// chooser directly and drive the steps themselves. The last folder chosen is kept in the shared
// settings, so it carries over from one question to the next.
QString questionFolder(const QString& name)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(name);
    // mkpath also creates missing parents, which "Documents/exports" needs, and succeeds when the
    // folder is already there.
    QDir().mkpath(folder);
    return folder;
}

// A save question with no folder given. Tests that need an open question change only the purpose,
// so the filter and the suggested name stay equal between the two.
FileQuestion::Asked exportAsked()
{
    return {FileChooser::Purpose::saveFile,
            QStringLiteral("Exporter mes données"),
            QStringLiteral("JSON (*.json)"),
            {},
            QStringLiteral("tirn-donnees.json")};
}

// One question over a window of the test's, its answer once it comes.
struct Asking {
    QWidget host;
    test::FakeFileChooser chooser;
    std::optional<QString> answered;

    FileQuestion* ask(FileQuestion::Asked asked)
    {
        // Without this reset, the answer to an earlier question on the same Asking would end the
        // wait for the next one at once.
        answered.reset();
        return new FileQuestion(&host, chooser, std::move(asked), [this](const QString& path) { answered = path; });
    }
    // An empty path plays a cancel. The result tells whether the callback ran in time, so this
    // suits only replies that settle the question without a further window.
    bool answer(const QString& path)
    {
        chooser.answer({path.isEmpty() ? Outcome::cancelled : Outcome::chosen, path});
        return test::spinUntil([&] { return answered.has_value(); });
    }
};

// Returns null while no message box is visible, so it can be polled until the box comes up.
QMessageBox* shownBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(FileQuestion, TheChoosersAnswerIsTheFileWithTheSuffixASaveTakesFromItsFilter)
{
    const QString folder = questionFolder(QStringLiteral("reponses"));
    FileQuestion::Asked open = exportAsked();
    open.purpose = FileChooser::Purpose::openFile;
    struct Case {
        const char* label;
        FileQuestion::Asked asked;
        QString chosen;
        QString used;
    };
    // A save named "sauvegarde-decembre" gains ".json" from its filter, "a.json" stays as it is,
    // and an opened file keeps its name because it must match what is on disk. A cancel still
    // calls back, with an empty string, so answered holds a value in that case too.
    const Case cases[] = {
        {"an export named without its suffix", exportAsked(), folder + QStringLiteral("/sauvegarde-decembre"),
         folder + QStringLiteral("/sauvegarde-decembre.json")},
        {"an export named with it", exportAsked(), folder + QStringLiteral("/a.json"),
         folder + QStringLiteral("/a.json")},
        {"a file opened", open, folder + QStringLiteral("/sans-suffixe"), folder + QStringLiteral("/sans-suffixe")},
        {"cancelled", exportAsked(), QString(), QString()},
    };
    for (const Case& c : cases) {
        Asking asking;
        // Asking for the window id makes the native window exist without showing it.
        asking.host.winId();
        asking.ask(c.asked);
        ASSERT_EQ(asking.chooser.questions.size(), 1) << c.label;
        const FileChooser::Question& asked = asking.chooser.questions.constFirst();
        EXPECT_EQ(asked.title, c.asked.caption) << c.label;
        EXPECT_EQ(asked.name, c.asked.name) << c.label;
        ASSERT_EQ(asked.filters.size(), 1) << c.label;
        EXPECT_EQ(asked.filters.constFirst().label, QStringLiteral("JSON")) << c.label;
        EXPECT_EQ(asked.filters.constFirst().patterns, QStringList{QStringLiteral("*.json")}) << c.label;
        EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the window asking is held: " << c.label;
        ASSERT_TRUE(asking.answer(c.chosen)) << c.label;
        EXPECT_EQ(*asking.answered, c.used) << c.label;
        // The modal hold may outlast the callback, so the loop turns before the window is expected
        // to be free.
        test::spinFor(50ms);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and free again: " << c.label;
    }
}

TEST(FileQuestion, ASuffixedNameThatReplacesAFileAsksFirstAndReturnKeepsTheFile)
{
    const QString folder = questionFolder(QStringLiteral("remplacer"));
    const QString existing = folder + QStringLiteral("/sauvegarde.json");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ancien");
    file.close();
    Asking asking;
    asking.host.show();
    asking.ask(exportAsked());
    // Sent to the chooser directly: asking.answer would wait for the callback, which does not run
    // until the confirmation box is settled.
    asking.chooser.answer({Outcome::chosen, folder + QStringLiteral("/sauvegarde")});
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (box = shownBox()) != nullptr; }));
    EXPECT_EQ(box->informativeText(), QStringLiteral("« sauvegarde.json » existe déjà. Le remplacer ?"));
    // The box does not have to take keys as soon as it is visible. Waiting for it means the test
    // checks what Return chooses, not what happens to an early key.
    ASSERT_TRUE(test::spinUntil([&] { return DestructiveConfirmation::takesKeys(box); }));
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the focused widget, as a real one would, or to the box itself when nothing
    // has the focus.
    QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &returnKey);
    ASSERT_TRUE(test::spinUntil([&] { return asking.answered.has_value(); }));
    EXPECT_EQ(*asking.answered, QString()) << "a cancel";
    // Reading the old content back shows that the file was neither replaced nor emptied while the
    // question was up.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "ancien");
}

TEST(FileQuestion, AQuestionNoChooserAnswersIsAskedAgainInTheProgramsOwnWindow)
{
    const QString folder = questionFolder(QStringLiteral("sans-selecteur"));
    Asking asking;
    FileQuestion::Asked asked = exportAsked();
    asked.folder = folder;
    FileQuestion* question = asking.ask(asked);
    // Unanswered is not a cancel: the caller hears nothing yet, and the question moves to the
    // program's own window.
    asking.chooser.answer({Outcome::unanswered, {}});
    ASSERT_TRUE(test::spinUntil([&] { return question->ownWindow() && question->ownWindow()->isVisible(); }));
    FileWindow* window = question->ownWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Exporter mes données"));
    EXPECT_TRUE(test::spinUntil([&] { return window->folder() == folder; }));
    // The suggested name is awaited before another is typed, so that it cannot land on top of the
    // typed one.
    ASSERT_TRUE(test::spinUntil([&] { return window->pathField()->text() == QStringLiteral("tirn-donnees.json"); }));
    window->pathField()->setText(QStringLiteral("sauvegarde-decembre"));
    window->accept();
    ASSERT_TRUE(test::spinUntil([&] { return asking.answered.has_value(); }));
    EXPECT_EQ(*asking.answered, folder + QStringLiteral("/sauvegarde-decembre.json"));
}

TEST(FileQuestion, TheNextQuestionOpensWhereTheLastChoiceWas)
{
    const QString folder = questionFolder(QStringLiteral("Documents/exports"));
    // Another test may have stored a folder under this key, and the home folder is expected only
    // when nothing is stored.
    SettingsSuite::standard().remove(FileQuestion::lastFolderKey);
    Asking asking;
    asking.ask(exportAsked());
    EXPECT_EQ(asking.chooser.questions.constLast().folder, QDir::homePath()) << "at first, the home folder";
    ASSERT_TRUE(asking.answer(folder + QStringLiteral("/tirn-donnees.json")));
    FileQuestion::Asked import = exportAsked();
    import.purpose = FileChooser::Purpose::openFile;
    asking.ask(import);
    // The folder comes from the path chosen in the save question, though no file was written
    // there, and the open question shares it.
    EXPECT_EQ(asking.chooser.questions.constLast().folder, folder);
}

TEST(FileQuestion, ANameNotInUtf8IsReachedByTheProgramsOwnFileCalls)
{
    const QByteArray folder = QFile::encodeName(questionFolder(QStringLiteral("octets")));
    // The byte E9 announces a longer UTF-8 sequence, but a hyphen follows it, so the name is not
    // valid UTF-8.
    const QByteArray file = folder + "/caf\xe9-invalide.json";
    // The file is made with the system call, which takes the bytes exactly as given, with no
    // conversion from a QString.
    const int made = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "{\"v\":1}", 7), 7);
    ::close(made);
    const QByteArray rawFolder = folder + "/dossier-\xe9t\xe9";
    ASSERT_EQ(::mkdir(rawFolder.constData(), 0700), 0);

    Asking opening;
    FileQuestion::Asked open = exportAsked();
    open.purpose = FileChooser::Purpose::openFile;
    opening.ask(open);
    // decode turns the raw bytes into a QString that QFile can still lead back to the same file,
    // which the exactness check and the read below confirm.
    ASSERT_TRUE(opening.answer(LocalFileNames::decode(file)));
    ASSERT_TRUE(LocalFileNames::isExact(*opening.answered));
    QFile reached(*opening.answered);
    ASSERT_TRUE(reached.open(QIODevice::ReadOnly)) << qPrintable(*opening.answered);
    EXPECT_EQ(reached.readAll(), "{\"v\":1}");
    // The file name alone shows U+FFFD where the byte was, so it is fit for display. It is the
    // whole decoded path that opens the file.
    EXPECT_EQ(QFileInfo(*opening.answered).fileName(), QStringLiteral("caf\uFFFD-invalide.json"));

    Asking saving;
    saving.ask(exportAsked());
    ASSERT_TRUE(saving.answer(LocalFileNames::decode(rawFolder + "/export.json")));
    QFile written(*saving.answered);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly)) << qPrintable(*saving.answered);
    written.write("ok");
    written.close();
    struct stat st {};
    // stat is given the raw bytes, so a file written into a folder with a similar but converted
    // name would not pass.
    EXPECT_EQ(::stat((rawFolder + "/export.json").constData(), &st), 0) << "written into the folder chosen";
}

TEST(FileQuestion, FiltersAsCallersWriteThemAndTheSuffixASaveTakes)
{
    // ";;" separates the filters, and spaces separate the patterns of one filter.
    const QList<FileChooser::Filter> parsed =
        FileFilters::parse(QStringLiteral("JSON (*.json);;Fichiers audio (*.m4a *.wav)"));
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(FileFilters::shortLabel(parsed[1].label), QStringLiteral("Fichiers audio"));
    EXPECT_EQ(parsed[1].patterns, (QStringList{QStringLiteral("*.m4a"), QStringLiteral("*.wav")}));
    struct Case {
        QString path;
        QStringList patterns;
        QString named;
    };
    // The suffix is compared without case, so "a.JSON" is kept, and only at the end of the name,
    // so "a.json.bak" gains ".json". With several patterns a name that matches one is left alone,
    // and "son" takes the first, ".m4a". A bare "*" or an empty list names no suffix, so nothing
    // is added.
    const Case cases[] = {
        {QStringLiteral("/d/sauvegarde"), {QStringLiteral("*.json")}, QStringLiteral("/d/sauvegarde.json")},
        {QStringLiteral("/d/a.JSON"), {QStringLiteral("*.json")}, QStringLiteral("/d/a.JSON")},
        {QStringLiteral("/d/a.json.bak"), {QStringLiteral("*.json")}, QStringLiteral("/d/a.json.bak.json")},
        {QStringLiteral("/d/son.wav"),
         {QStringLiteral("*.m4a"), QStringLiteral("*.wav")},
         QStringLiteral("/d/son.wav")},
        {QStringLiteral("/d/son"), {QStringLiteral("*.m4a"), QStringLiteral("*.wav")}, QStringLiteral("/d/son.m4a")},
        {QStringLiteral("/d/tout"), {QStringLiteral("*")}, QStringLiteral("/d/tout")},
        {QStringLiteral("/d/tout"), {}, QStringLiteral("/d/tout")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFilters::named(c.path, c.patterns), c.named) << qPrintable(c.path);
}

} // namespace tirn
