// The dictation home page over a real controller and store: the mode picker, the mode last
// chosen on the page, the window file import, and the parts that follow the state.
#include "ui/home/DictationPane.h"

#include "core/SharedDefaults.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/DictationTestFixture.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyCombination.h"
#include "support/EventLoopWatch.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"
#include "ui/common/FileWindow.h"
#include "ui/home/FileDropZone.h"
#include "ui/home/RecordButton.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/SectionPages.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The form in which the page stores a mode's identifier: no braces, capital letters. The test
// compares the stored string with it character by character.
QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The controller, context, server and overlay come from the base fixture and are shared by every
// pane of a test. Making a second pane therefore stands for coming back to the page with the same
// state behind it.
class DictationPaneTest : public test::DictationTestFixture {
protected:
    std::unique_ptr<DictationPane> makePane()
    {
        auto pane = std::make_unique<DictationPane>(*controller, context.get());
        pane->resize(760, 720);
        return pane;
    }

    // A drag of these files enters the page's drop zone, then drops; true when it was taken.
    static bool dropFiles(DictationPane& pane, const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Qt passes a drop on to the widget that accepted the drag when it entered, so the entry
        // has to come first. A drop event starts out ignored, so it reads as accepted only if the
        // zone took it.
        QApplication::sendEvent(pane.dropZone(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.dropZone(), &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST_F(DictationPaneTest, PickerListsModesBySortOrderWithTheirEmoji)
{
    auto pane = makePane();
    // Without modes the picker still holds one entry, a dash with no identifier behind it.
    ASSERT_EQ(pane->pickerEntries().size(), 1u);
    EXPECT_EQ(pane->pickerEntries()[0].first, QStringLiteral("—"));
    EXPECT_FALSE(pane->pickerEntries()[0].second.has_value());
    EXPECT_FALSE(pane->currentModeID().has_value());
    EXPECT_EQ(pane->banner(), nullptr);

    // The modes are added in the order 2, 0, 1, so a list in order of insertion would fail. Their
    // emoji cover three cases: one padded with spaces, which is trimmed; letters that are no
    // emoji, which are dropped; and blanks alone, which add nothing.
    auto courriel = addMode(QStringLiteral("Courriel"), 2);
    courriel->emoji = QStringLiteral(" 🎤 ");
    auto normal = addMode(QStringLiteral("Normal"), 0);
    normal->emoji = QStringLiteral("AB");
    auto notes = addMode(QStringLiteral("Notes"), 1);
    notes->emoji = QStringLiteral(" \t");
    ASSERT_TRUE(context->save());
    pane = makePane();
    const auto entries = pane->pickerEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, QStringLiteral("Normal"));
    EXPECT_EQ(entries[1].first, QStringLiteral("Notes"));
    EXPECT_EQ(entries[2].first, QStringLiteral("🎤 Courriel"));
    EXPECT_EQ(entries[2].second, courriel->id);
}

TEST_F(DictationPaneTest, TheModeLastChosenOnThePageComesBackAtEachAppearance)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    auto c = addMode(QStringLiteral("C"), 2);
    {
        // The inner scope destroys this pane before the controller is changed below, as when the
        // user leaves the page.
        auto pane = makePane();
        pane->show();
        // No mode chosen yet: the first is shown, nothing is written.
        EXPECT_EQ(pane->currentModeID(), a->id);
        EXPECT_FALSE(SharedDefaults::string(SharedDefaultsKey::lastModeHome).has_value());
        pane->chooseMode(b->id);
        EXPECT_EQ(controller->activeModeID(), b->id);
        // Only a choice made on the page is stored. The later selectMode on the controller moves
        // the picker to C but leaves B as the remembered mode.
        EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::lastModeHome), upper(b->id));
        EXPECT_EQ(pane->currentModeID(), b->id);
        // Chosen elsewhere while the page is shown: the picker follows.
        controller->selectMode(*c);
        EXPECT_EQ(pane->currentModeID(), c->id);
    }
    // Another section, then the page again: B is active again.
    controller->setModelContext(nullptr);
    auto pane = makePane();
    pane->show();
    // Showing the page gives the controller its context back, then makes the remembered B active
    // in place of C.
    EXPECT_EQ(controller->modelContext(), context.get());
    EXPECT_EQ(controller->activeModeID(), b->id);
    EXPECT_EQ(pane->currentModeID(), b->id);

    // A stored value that is not a mode's identifier is ignored.
    pane.reset();
    SharedDefaults::setString(QStringLiteral("pas-un-uuid"), SharedDefaultsKey::lastModeHome);
    controller->selectMode(*c);
    // The unreadable value changes nothing, so the controller keeps C, which was selected just
    // before the page was made.
    pane = makePane();
    pane->show();
    EXPECT_EQ(controller->activeModeID(), c->id);
}

TEST_F(DictationPaneTest, ADeletedActiveModeShowsTheFirstAndWritesNothing)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    controller->selectMode(*b);
    context->remove(b);
    ASSERT_TRUE(context->save());
    auto pane = makePane();
    pane->show();
    // The picker falls back to the first mode for display only. The controller keeps the
    // identifier of the deleted mode, and nothing is stored, because the user has chosen nothing.
    EXPECT_EQ(pane->currentModeID(), a->id);
    EXPECT_EQ(controller->activeModeID(), b->id);
    EXPECT_FALSE(SharedDefaults::string(SharedDefaultsKey::lastModeHome).has_value());
}

TEST_F(DictationPaneTest, AFileDroppedOnThePageIsTranscribedIntoTheHistoryAndTheClipboardOnly)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("Bonjour depuis un fichier.")));
    auto pane = makePane();
    pane->show();
    const QString wav = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("memo.wav"));
    ASSERT_TRUE(test::writeWav(wav, test::speechSamples()));
    const QString other = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("autre.wav"));
    ASSERT_TRUE(test::writeWav(other, test::speechSamples()));

    // Three addresses, two of them the same. Only one file is transcribed, hence one request and
    // one stored dictation below.
    const QList<QUrl> files{QUrl::fromLocalFile(wav), QUrl::fromLocalFile(other), QUrl::fromLocalFile(other)};
    dropFiles(*pane, files);
    ASSERT_TRUE(waitForState(RecordingState::finished, 20s))
        << controller->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(requestsTo(groqPath).size(), 1u);
    // The overlay belongs to other ways of dictating; a file dropped on the page reports on the
    // page itself.
    EXPECT_EQ(overlay.shown, 0);
    EXPECT_EQ(controller->lastText(), QStringLiteral("Bonjour depuis un fichier."));
    EXPECT_TRUE(pane->isLastDictationShown());
    EXPECT_EQ(pane->statusText(), QStringLiteral("Copié dans le presse-papiers"));
    EXPECT_EQ(storedDictations().size(), 1u);

    // Busy: a drop is refused and sends nothing.
    pane->dropZone()->setState(RecordingState::transcribing);
    // The zone's state is set by hand, so it refuses the drop without a real transcription
    // running. The request count must then stay at the 1 left by the first drop.
    EXPECT_FALSE(dropFiles(*pane, files));
    test::spinFor(500ms);
    EXPECT_EQ(requestsTo(groqPath).size(), 1u);
}

// A dictation far longer than the box shows its start: the window does not lay out the rest.
TEST_F(DictationPaneTest, AVeryLongDictationShowsItsStartWithoutHoldingTheWindow)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    // \"mot \" is 4 characters, so this makes 600,000, or 599,999 once the last space is trimmed:
    // far beyond what the page shows.
    const QString words = QStringLiteral("mot ").repeated(150000).trimmed();
    server.reply(groqPath, 200, speechAnswer(words));
    auto pane = makePane();
    pane->show();
    // Started after the page is shown, so that the time to build and show it is not counted, only
    // the arrival of the text.
    test::EventLoopWatch watch;
    test::await(
        controller->process(QUrl::fromLocalFile(recording()), std::nullopt, mode, context.get(), false, false, 1.0));
    test::spinFor(100ms);
    const qint64 longest = watch.stop();
    // The shortening concerns the display alone: the controller keeps the whole text.
    ASSERT_EQ(controller->lastText(), words);
    ASSERT_TRUE(pane->isLastDictationShown());
    const QString shown = pane->lastDictationText();
    // At most 4000 characters of the dictation plus the ellipsis. With that last character
    // removed, the rest must be an exact start of the full text.
    EXPECT_LE(shown.size(), 4001);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(words.startsWith(shown.chopped(1)));
    EXPECT_LT(longest, 1500) << "the window kept answering";
}

TEST_F(DictationPaneTest, TheTranscribeFileCommandOpensThePickerOnceAndNoneWhileBusy)
{
    // The navigation's flag, as the command leaves it.
    bool flag = false;
    int pickers = 0;
    auto pane = makePane();
    pane->dropZone()->setFilePicker([&](QWidget*, std::function<void(std::optional<QString>)>) { ++pickers; });
    pane->setPendingPicker({[&] { return flag; }, [&](bool v) { flag = v; }});
    // The command was issued while another page was shown: the picker comes with the page.
    flag = true;
    // Becoming visible is enough to act on a request left earlier. The flag is cleared as it is
    // used, or each later appearance would open the picker again.
    pane->show();
    EXPECT_EQ(pickers, 1);
    EXPECT_FALSE(flag);
    // Issued again while the page is shown and the picker open: no second picker.
    flag = true;
    pane->consumePendingPicker();
    EXPECT_EQ(pickers, 1);
    EXPECT_FALSE(flag);

    // While busy the request is cleared and no picker comes, then or later.
    auto busyPane = makePane();
    int busyPickers = 0;
    busyPane->dropZone()->setFilePicker([&](QWidget*, std::function<void(std::optional<QString>)>) { ++busyPickers; });
    busyPane->setPendingPicker({[&] { return flag; }, [&](bool v) { flag = v; }});
    busyPane->dropZone()->setState(RecordingState::transcribing);
    flag = true;
    // The request is dropped, not postponed: the flag is already false when the zone becomes idle
    // and the page is shown, so no picker comes then either.
    busyPane->consumePendingPicker();
    EXPECT_EQ(busyPickers, 0);
    EXPECT_FALSE(flag);
    busyPane->dropZone()->setState(RecordingState::idle);
    busyPane->show();
    EXPECT_EQ(busyPickers, 0);
}

TEST_F(DictationPaneTest, ElapsedTimeShortcutHintAndErrorFollowTheController)
{
    auto pane = makePane();
    std::optional<QString> shortcut = QStringLiteral("Super+Alt+D");
    pane->setShortcutText([&] { return shortcut; });
    pane->show();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Appuie sur le micro ou utilise le raccourci global n'importe où."));
    EXPECT_TRUE(pane->isShortcutHintShown());
    EXPECT_EQ(pane->shortcutHintText(), QStringLiteral("Raccourci global : Super+Alt+D"));
    shortcut.reset();
    // Changing the variable alone tells the page nothing, so the callback is set again to make it
    // ask. An empty answer hides the hint.
    pane->setShortcutText([&] { return shortcut; });
    EXPECT_FALSE(pane->isShortcutHintShown());
    EXPECT_FALSE(pane->isLiveTextShown());
    EXPECT_FALSE(pane->isErrorShown());
    EXPECT_FALSE(pane->isLastDictationShown());
    EXPECT_EQ(pane->recordButton()->state(), RecordingState::idle);
}

// The page the sidebar creates is told the global dictation shortcut's combination, and
// follows the user's change, removal and reset of it.
TEST_F(DictationPaneTest, TheSidebarPageNamesTheGlobalShortcutAndFollowsItsChanges)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(SectionPages::makeDictationPage(*controller, context.get(), &window));
    window.show();
    // The factory's result is used only as a widget for the layout, so the pane is looked up by
    // type inside the window.
    auto* pane = window.findChild<DictationPane*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isShortcutHintShown());
    EXPECT_EQ(pane->shortcutHintText(), QStringLiteral("Raccourci global : Super+Alt+D"));

    GlobalShortcuts& shortcuts = GlobalShortcuts::shared();
    shortcuts.setCombination(DictationShortcuts::toggleDictation,
                             KeyCombination::fromString(QStringLiteral("Ctrl+Shift+F5")));
    EXPECT_EQ(pane->shortcutHintText(), QStringLiteral("Raccourci global : Ctrl+Shift+F5"));
    shortcuts.setCombination(DictationShortcuts::transformSelection, std::nullopt); // another name changes nothing
    EXPECT_TRUE(pane->isShortcutHintShown());
    shortcuts.setCombination(DictationShortcuts::toggleDictation, std::nullopt);
    EXPECT_FALSE(pane->isShortcutHintShown());
    // Brings the hint back with the default combination, and also leaves this shortcut at its
    // default in the shared object, which outlives the test.
    shortcuts.resetToDefault(DictationShortcuts::toggleDictation);
    EXPECT_TRUE(pane->isShortcutHintShown());
    EXPECT_EQ(pane->shortcutHintText(), QStringLiteral("Raccourci global : Super+Alt+D"));
}

TEST_F(DictationPaneTest, ALongErrorWrapsAndShowsEveryLine)
{
    addMode(QStringLiteral("Normal"));
    server.reply(
        groqPath, 401,
        R"({"error": {"message": "The key you gave is not valid for this account: check it in your console, then try again."}})");
    auto pane = makePane();
    // Narrow on purpose, so that the long server message cannot fit on one line.
    pane->resize(420, 720);
    pane->show();
    const QString wav = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("memo.wav"));
    ASSERT_TRUE(test::writeWav(wav, test::speechSamples()));
    dropFiles(*pane, {QUrl::fromLocalFile(wav)});
    ASSERT_TRUE(test::spinUntil([&] { return pane->isErrorShown(); }, 20s));
    test::spinFor(100ms); // the layout has run

    auto* error = pane->findChild<QLabel*>(QStringLiteral("dictationError"));
    ASSERT_TRUE(error);
    const int lineHeight = error->fontMetrics().height();
    // A condition for the check that follows: if the text fitted on one line, a label that is tall
    // enough would prove nothing about wrapping.
    ASSERT_GE(error->heightForWidth(error->width()), 2 * lineHeight)
        << error->text().toStdString() << " width " << error->width();
    // heightForWidth gives the height the wrapped text needs at the label's actual width; anything
    // less would cut off the last lines.
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << error->text().toStdString();
}

} // namespace tirn

namespace tirn {

// What the window command does (select the page and leave a request), through the page the
// sidebar creates: one real file picker, and none while busy.
TEST_F(DictationPaneTest, TheWindowCommandThroughTheSidebarPageOpensOneRealPicker)
{
    // Counts the file windows that are visible, so one that was rejected but not yet deleted no
    // longer counts.
    auto openPickers = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FileWindow*>(w) && w->isVisible())
                ++n;
        return n;
    };
    MainNavigation& nav = MainNavigation::shared();
    // Left before the page exists, as when the command is given from another section. The page has
    // to find the request when it appears.
    nav.setPendingTranscribePicker(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(SectionPages::makeDictationPage(*controller, context.get(), &window));
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return openPickers() == 1; }, 5s));
    EXPECT_FALSE(nav.pendingTranscribePicker());
    // The page is already shown this time, and the test calls nothing on it, so it must notice the
    // request by itself. It clears the request and keeps to the one picker already open.
    nav.setPendingTranscribePicker(true);
    test::spinFor(200ms);
    EXPECT_EQ(openPickers(), 1);
    EXPECT_FALSE(nav.pendingTranscribePicker());
    // topLevelWidgets returns a list of its own, so closing windows inside the loop does not
    // disturb it. The picker must be gone before the busy case, where the expected count is 0.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<FileWindow*>(w))
            dialog->reject();
    ASSERT_TRUE(test::spinUntil([&] { return openPickers() == 0; }, 5s));

    // Busy: the request is dropped without a picker.
    auto* pane = window.findChild<DictationPane*>();
    ASSERT_NE(pane, nullptr);
    pane->dropZone()->setState(RecordingState::transcribing);
    nav.setPendingTranscribePicker(true);
    test::spinFor(200ms);
    EXPECT_EQ(openPickers(), 0);
    EXPECT_FALSE(nav.pendingTranscribePicker());
}

} // namespace tirn
