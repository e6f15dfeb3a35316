// Every page of the main window and the settings window's sections, with a note, a mode and a
// prompt open in their editors, and each sheet (the power-mode editor and a rewrite's result
// among them, each at its opening size and its smallest), at the windows' first size and at
// their smallest, on the session's real X server: no text loses its end, no editor scrolls
// sideways, the sidebar keeps its width, and a dictation's header shows its date and figures
// whole. Long names (a mode's of 120 characters, a phone's of 2,100) are ended by "…" rather
// than pushing a control out, the pairing code's digits are whole with one paired phone as
// with six, and the mode editor fits with its symbols unfolded.
#include "CutTexts.h"
#include "UserRecordsAppTest.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationController.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "phonelink/HelperPairedPhone.h"
#include "phonelink/PhoneClient.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "support/Await.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/IconPicker.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"
#include "ui/history/TransformResultDialog.h"
#include "ui/home/MissingModelBanner.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/phonelink/PhoneLinkView.h"
#include "ui/prompts/PromptAssistantView.h"
#include "ui/prompts/PromptsView.h"
#include "ui/prompts/TrashedPromptsSheet.h"
#include "ui/releasenotes/WhatsNewView.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/KeyBackupSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using test::cutTextsIn;
using test::widgetName;

// Pictures of `window`, one screenful of `area` further down each, from its top to its end:
// "stem-1.png", "stem-2.png"…; the area is left at its top.
void savePicturesDown(QWidget& window, QAbstractScrollArea& area, const QString& stem)
{
    QScrollBar* scroll = area.verticalScrollBar();
    for (int at = 0, picture = 1;; at += std::max(scroll->pageStep(), 1), ++picture) {
        scroll->setValue(at);
        test::spinFor(50ms);
        EXPECT_TRUE(test::saveWindowPicture(window, QStringLiteral("%1-%2.png").arg(stem).arg(picture)));
        if (at >= scroll->maximum())
            break;
    }
    scroll->setValue(0);
}

class WindowSizesX11Test : public test::UserRecordsAppTest {
protected:
    void SetUp() override
    {
        UserRecordsAppTest::SetUp();
        if (HasFatalFailure())
            return;
        dictation = records.dictation;
        note = records.note;
        prompt = records.prompt;
        mode = records.mode;
    }

    // `sheet` on screen, then its texts at each size of the window under it.
    void expectSheetWhole(QDialog* sheet, const QString& name, QWidget* under)
    {
        ASSERT_NE(sheet, nullptr) << qPrintable(name);
        ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }, 5s)) << qPrintable(name);
        letLayoutsSettle();
        const QStringList faults = cutTextsIn(sheet);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(name) << " over a " << under->width() << "x" << under->height()
                                      << " window:\n"
                                      << qPrintable(faults.join(QLatin1Char('\n')));
        const QString stem = QStringLiteral("sheet-%1-%2x%3").arg(name).arg(under->width()).arg(under->height());
        // A sheet that scrolls is seen down to its end.
        auto* area = sheet->findChild<QScrollArea*>();
        if (area && area->isVisible() && area->verticalScrollBar()->maximum() > 0)
            savePicturesDown(*sheet, *area, stem);
        else
            EXPECT_TRUE(test::saveWindowPicture(*sheet, stem + QStringLiteral(".png")));
    }

    // `sheet` whole at the size it opens with, then at its smallest.
    void expectSheetWholeAtBothSizes(QDialog* sheet, const QString& name, QWidget* under)
    {
        expectSheetWhole(sheet, name, under);
        if (!sheet)
            return;
        resizeWindow(sheet, sheet->minimumSizeHint().expandedTo(sheet->minimumSize()));
        expectSheetWhole(sheet, name + QStringLiteral("-smallest"), under);
    }

    std::shared_ptr<Transcription> dictation;
    std::shared_ptr<Note> note;
    std::shared_ptr<PromptPreset> prompt;
    std::shared_ptr<TranscriptionMode> mode;
};

} // namespace

TEST_F(WindowSizesX11Test, TheDictationHeaderShowsItsDateFiguresAndButtonsWhole)
{
    show(SidebarSection::history);
    auto* history = qobject_cast<HistoryView*>(root->currentPage());
    ASSERT_NE(history, nullptr);
    TranscriptionDetailPane* pane = history->detailPane();
    ASSERT_NE(pane, nullptr);
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        SCOPED_TRACE(name);
        QLabel* stats = pane->statsLabel();
        auto* date = stats->parentWidget()->findChildren<QLabel*>().value(0);
        ASSERT_NE(date, nullptr);
        EXPECT_TRUE(date->text().contains(QStringLiteral("2026"))) << qPrintable(date->text());
        EXPECT_TRUE(stats->text().contains(QStringLiteral("7 mots"))) << qPrintable(stats->text());
        EXPECT_TRUE(stats->text().contains(QStringLiteral("4 s"))) << qPrintable(stats->text());
        EXPECT_TRUE(pane->costLabel()->isVisible());
        // Each line whole, on one row; the buttons at their full width inside the pane.
        for (QLabel* label : {date, stats, pane->costLabel()}) {
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width())
                    << qPrintable(line) << " in " << label->width() << " px of a " << pane->width() << " px pane";
            EXPECT_GE(label->height() + 1, label->heightForWidth(label->width())) << qPrintable(label->text());
        }
        for (QWidget* button : std::initializer_list<QWidget*>{pane->copyButton(), pane->transformButton(),
                                                               pane->editButton(), pane->deleteButton()}) {
            EXPECT_GE(button->width() + 1, button->sizeHint().width()) << qPrintable(widgetName(button));
            const QRect inPane(button->mapTo(pane, QPoint(0, 0)), button->size());
            EXPECT_TRUE(pane->rect().contains(inPane)) << qPrintable(widgetName(button));
        }
        EXPECT_TRUE(cutTextsIn(pane).isEmpty()) << qPrintable(cutTextsIn(pane).join(QLatin1Char('\n')));
        EXPECT_TRUE(
            test::saveWindowPicture(*window, QStringLiteral("dictation-header-%1.png").arg(QLatin1String(name))));
    }
}

TEST_F(WindowSizesX11Test, NoTextIsCutOnAnyPageAtEitherSize)
{
    // The home page shows the mode whose model is missing, and its banner.
    app->dictation().selectMode(*mode);
    for (const SidebarSection section : sidebar_section::allCases()) {
        show(section);
        for (const auto& [name, size] : sizes()) {
            resizeWindow(window, size);
            const QStringList faults = cutTextsIn(window);
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(sidebar_section::rawValue(section)) << " at " << name << ":\n"
                                          << qPrintable(faults.join(QLatin1Char('\n')));
            EXPECT_TRUE(test::saveWindowPicture(
                *window,
                QStringLiteral("page-%1-%2.png").arg(sidebar_section::rawValue(section)).arg(QLatin1String(name))));
        }
        if (section == SidebarSection::dictation) {
            auto* banner = root->currentPage()->findChild<MissingModelBanner*>();
            ASSERT_NE(banner, nullptr);
            EXPECT_TRUE(banner->isVisible());
        }
    }
}

TEST_F(WindowSizesX11Test, NoTextIsCutInAnySheetAtEitherSize)
{
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        // The editor and the result sheets also at their smallest.
        forEachSheet([&](QDialog* sheet, const QString& sheetName) {
            if (sheetName == QLatin1String("power-mode-editor") || sheetName.startsWith(QLatin1String("rewrite")))
                expectSheetWholeAtBothSizes(sheet, sheetName, window);
            else
                expectSheetWhole(sheet, sheetName, window);
        });
    }

    // One function on a model of its own, the longest the menus offer; the others follow the
    // global model.
    SharedDefaults::setString(QStringLiteral("gemini"), SharedDefaultsKey::aiNotesProviderRaw);
    SharedDefaults::setString(QStringLiteral("gemini-3.5-flash-lite"), SharedDefaultsKey::aiNotesModel);
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    auto* view = settings->findChild<SettingsView*>();
    auto* keys = settings->findChild<KeyBackupSection*>();
    ASSERT_NE(keys, nullptr);
    for (const QSize size : {settings->size(), settings->minimumSize()}) {
        resizeWindow(settings, size);
        // The window's own sections, each picture one screenful further down.
        const QStringList faults = cutTextsIn(settings);
        EXPECT_TRUE(faults.isEmpty()) << "the settings at " << size.width() << "x" << size.height() << ":\n"
                                      << qPrintable(faults.join(QLatin1Char('\n')));
        savePicturesDown(*settings, *view, QStringLiteral("settings-%1x%2").arg(size.width()).arg(size.height()));
        for (const auto& [kind, name] :
             {std::pair{KeyBackupSheet::Kind::restore, QStringLiteral("key-restore")},
              std::pair{KeyBackupSheet::Kind::backUp, QStringLiteral("key-backup")},
              std::pair{KeyBackupSheet::Kind::changePassword, QStringLiteral("key-password")}}) {
            QPointer<KeyBackupSheet> sheet = keys->openSheet(kind);
            expectSheetWhole(sheet, name, settings);
            // A run: the restore finds no backup, then a password it does not hold; the backup
            // is made; the change is given a wrong password. Each shows its outcome under the
            // fields.
            for (QLineEdit* field : sheet->fields())
                field->setText(QStringLiteral("mot de passe ") + name);
            test::SignalRecorder ran(sheet.data(), &KeyBackupSheet::ranOnce);
            sheet->primaryButton()->click();
            ASSERT_TRUE(test::spinUntil([&] { return ran.count() > 0; }, 10s)) << qPrintable(name);
            EXPECT_TRUE(sheet->messageLabel()->isVisible());
            expectSheetWhole(sheet, name + QStringLiteral("-ran"), settings);
            sheet->reject();
            ASSERT_TRUE(test::spinUntil([&] { return sheet.isNull(); }, 5s));
        }
        view->showWhatsNew();
        auto* whatsNew = settings->findChild<WhatsNewSheet*>();
        expectSheetWhole(whatsNew, QStringLiteral("release-notes"), settings);
        if (whatsNew)
            whatsNew->close();
        letLayoutsSettle();
    }
}

TEST_F(WindowSizesX11Test, TheSidebarKeepsItsWidthOnEveryPage)
{
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        show(SidebarSection::dictation);
        const int width = root->sidebar()->width();
        for (const SidebarSection section : sidebar_section::allCases()) {
            show(section);
            EXPECT_EQ(root->sidebar()->width(), width)
                << qPrintable(sidebar_section::rawValue(section)) << " at " << name;
        }
    }
}

namespace {

// A name as long as a user may give: 120 characters.
QString longModeName()
{
    QString name = QStringLiteral("Courriel très formel pour la direction, relu deux fois, sans tutoiement ");
    while (name.size() < 120)
        name += QStringLiteral("et poli ");
    return name.left(120);
}

// Paired before the program starts, as after earlier runs: six phones, the first one with a
// name of 2,100 characters, which it also gives the dictation it sends.
class PhoneLinkSizesX11Test : public WindowSizesX11Test {
protected:
    void SetUp() override
    {
        longName = QStringLiteral("Téléphone de Léa ");
        while (longName.size() < 2100)
            longName += QStringLiteral("très long ");
        longName.truncate(2100);
        for (int i = 0; i < 6; ++i)
            phones.append(
                HelperPairedPhone{QStringLiteral("phone-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  i == 0 ? longName : QStringLiteral("Téléphone %1").arg(i + 1),
                                  QDateTime(QDate(2026, 9, 20), QTime(9, 30)).toUTC(),
                                  i % 2 ? std::optional<QString>(QStringLiteral("ipad")) : std::nullopt});
        SettingsSuite::standard().setData(QStringLiteral("tirn.mac.helper.phones"),
                                          HelperPairedPhone::encodeList(phones));
        secret = test::randomBytes(32);
        ASSERT_TRUE(
            KeychainManager::shared().saveDataForAccount(secret, PhoneLinkReceiver::secretAccount(phones[0].id)));
        WindowSizesX11Test::SetUp();
    }

    // The page at both sizes: nothing cut or pushed out, the sidebar at its width, the code's
    // digits whole on screen, and the line of the last dictation ending with where it went.
    void expectPageWhole(const QString& stem)
    {
        for (const auto& [name, size] : sizes()) {
            resizeWindow(window, size);
            show(SidebarSection::dictation);
            const int sidebar = root->sidebar()->width();
            show(SidebarSection::tirnHelper);
            SCOPED_TRACE(qPrintable(stem + QLatin1Char(' ') + QLatin1String(name)));
            auto* page = qobject_cast<PhoneLinkView*>(root->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(root->sidebar()->width(), sidebar);
            const QStringList faults = cutTextsIn(window);
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
            auto* code = page->findChild<QLabel*>(QStringLiteral("code"));
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->text(), PhoneLinkView::spacedCode(*PhoneLinkReceiver::shared().pairingCode()));
            auto* area = page->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            area->ensureWidgetVisible(code);
            letLayoutsSettle();
            EXPECT_GE(code->height(), code->sizeHint().height());
            EXPECT_EQ(code->visibleRegion().boundingRect(), code->rect()) << "the code's digits are whole on screen";
            auto* last = page->findChild<QWidget*>(QStringLiteral("last"));
            ASSERT_NE(last, nullptr);
            auto* line = last->findChild<ElidedLabel*>();
            ASSERT_NE(line, nullptr);
            ASSERT_FALSE(line->shownLines().isEmpty());
            EXPECT_TRUE(line->shownLines().front().endsWith(QStringLiteral("(presse-papier)")))
                << qPrintable(line->shownLines().front());
            EXPECT_TRUE(line->text().contains(longName)) << "the whole name stays the label's";
            savePicturesDown(*window, *area, QStringLiteral("%1-%2").arg(stem, QLatin1String(name)));
        }
    }

    QString longName;
    QList<HelperPairedPhone> phones;
    QByteArray secret;
};

} // namespace

TEST_F(PhoneLinkSizesX11Test, TheCodeAndEveryPhoneShowWholeWithSixPhonesAndWithOne)
{
    PhoneLinkReceiver& receiver = PhoneLinkReceiver::shared();
    ASSERT_TRUE(test::spinUntil([&] { return receiver.listeningPort() > 0; }, 10s));
    ASSERT_EQ(receiver.pairedPhones().size(), 6);
    // A dictation from the phone of the long name, left on the clipboard.
    const QJsonObject record{
        {"text", "Bonjour"}, {"sentAt", qint64(QDateTime::currentSecsSinceEpoch())}, {"deviceName", longName}};
    const test::Exchange sent =
        test::send(receiver.listeningPort(), test::sealedRequest(QStringLiteral("push"), phones[0].id, secret, record));
    ASSERT_TRUE(sent.reply);
    EXPECT_EQ(sent.reply->value("type").toString(), QStringLiteral("ok"));
    ASSERT_TRUE(test::spinUntil([&] { return receiver.lastReceived().has_value(); }, 5s));
    receiver.startPairing();
    ASSERT_TRUE(receiver.pairingCode());
    expectPageWhole(QStringLiteral("phone-link-six"));

    // The user takes five of them off, one click at a time.
    for (int i = 1; i < 6; ++i) {
        auto* page = qobject_cast<PhoneLinkView*>(root->currentPage());
        ASSERT_NE(page, nullptr);
        QWidget* row = page->findChild<QWidget*>(QStringLiteral("phone:") + phones[i].id);
        ASSERT_NE(row, nullptr) << i;
        QPushButton* remove = row->findChild<QPushButton*>();
        ASSERT_NE(remove, nullptr);
        page->findChild<QScrollArea*>()->ensureWidgetVisible(remove);
        letLayoutsSettle();
        ASSERT_TRUE(test::xdotoolClickAt(remove->mapToGlobal(remove->rect().center())));
        ASSERT_TRUE(test::spinUntil([&] { return receiver.pairedPhones().size() == 6 - i; }, 5s)) << i;
        letLayoutsSettle();
    }
    ASSERT_EQ(receiver.pairedPhones().size(), 1);
    EXPECT_EQ(receiver.pairedPhones().front().name, longName);
    expectPageWhole(QStringLiteral("phone-link-one"));
}

// The system recogniser's long name in the picker, and the grid of symbols unfolded: the
// editor beside the modes list fits the smallest window without scrolling sideways.
TEST_F(WindowSizesX11Test, TheModeEditorWithTheSystemRecogniserAndItsSymbolsFitsBothSizes)
{
    show(SidebarSection::modes);
    auto* modes = qobject_cast<ModesView*>(root->currentPage());
    ASSERT_NE(modes, nullptr);
    ModeEditor* editor = modes->editor();
    ASSERT_NE(editor, nullptr);
    auto* provider = editor->findChild<QComboBox*>(QStringLiteral("providerBox"));
    ASSERT_NE(provider, nullptr);
    const int apple = provider->findData(transcription_provider::rawValue(TranscriptionProvider::apple));
    ASSERT_GE(apple, 0);
    provider->setCurrentIndex(apple);
    Q_EMIT provider->activated(apple);
    ASSERT_EQ(mode->transcriptionProvider(), TranscriptionProvider::apple);
    editor->setIconGridExpanded(true);
    auto* grid = editor->findChild<IconPicker*>();
    ASSERT_NE(grid, nullptr);
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        SCOPED_TRACE(name);
        const QStringList faults = cutTextsIn(window);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
        EXPECT_FALSE(editor->horizontalScrollBar()->isVisible());
        // Every symbol of the grid lies within the editor's width.
        const int right = editor->viewport()->width();
        for (const auto& category : IconPicker::catalogue())
            for (const QString& symbol : category.icons) {
                QWidget* cell = grid->cell(symbol);
                EXPECT_LE(cell->mapTo(editor->viewport(), QPoint(cell->width(), 0)).x(), right) << qPrintable(symbol);
            }
        const QString shown = ElidedPickerStyle::shownText(provider);
        EXPECT_TRUE(shown == provider->currentText() || shown.endsWith(QStringLiteral("…"))) << qPrintable(shown);
        savePicturesDown(*window, *editor, QStringLiteral("mode-editor-system-%1").arg(QLatin1String(name)));
    }
}

// A mode named with 120 characters, chosen on the home page, with an application, a site and
// the default of the power mode: its name gives way in every list and picker, and no control
// is pushed out.
TEST_F(WindowSizesX11Test, ALongModeNameKeepsEveryControlInsideTheWindow)
{
    auto named =
        std::make_shared<TranscriptionMode>(longModeName(), QStringLiteral("envelope"), TranscriptionProvider::groq,
                                            QStringLiteral("whisper-large-v3-turbo"), false);
    named->sortOrder = 5;
    app->mainContext().insert(named);
    ASSERT_TRUE(app->mainContext().save());
    AppModeTriggers& triggers = AppModeTriggers::shared();
    triggers.table.insert(QStringLiteral("org.gnome.TextEditor"), AppModeTriggers::modeIDString(named->id));
    triggers.setURLTrigger(QStringLiteral("mail.example.com"), named->id);
    triggers.save();
    AppModeTriggers::setDefaultModeID(named->id);
    app->dictation().selectMode(*named);
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        show(SidebarSection::dictation);
        const int sidebar = root->sidebar()->width();
        for (const SidebarSection section :
             {SidebarSection::dictation, SidebarSection::modes, SidebarSection::powerMode}) {
            show(section);
            if (auto* modes = qobject_cast<ModesView*>(root->currentPage())) {
                modes->select(named->id);
                letLayoutsSettle();
            }
            SCOPED_TRACE(qPrintable(sidebar_section::rawValue(section) + QLatin1Char(' ') + QLatin1String(name)));
            EXPECT_EQ(root->sidebar()->width(), sidebar);
            // The editor's name field holds the whole name, and scrolls it as the user edits it.
            QStringList faults = cutTextsIn(window);
            faults.removeIf(
                [](const QString& fault) { return fault.startsWith(QLatin1String("QLineEdit#modeNameField")); });
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
            // The power mode's buttons inside the window, beside the pickers that name the mode.
            for (const QString& button : {QStringLiteral("editRule"), QStringLiteral("removeRule")})
                for (QWidget* w : root->currentPage()->findChildren<QWidget*>(button)) {
                    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
                    EXPECT_LE(inWindow.right(), window->width()) << qPrintable(button);
                }
            EXPECT_TRUE(test::saveWindowPicture(*window,
                                                QStringLiteral("long-mode-%1-%2.png")
                                                    .arg(sidebar_section::rawValue(section))
                                                    .arg(QLatin1String(name))));
        }
    }
    triggers.table.remove(QStringLiteral("org.gnome.TextEditor"));
    triggers.urlTable.clear();
    triggers.save();
    AppModeTriggers::setDefaultModeID(std::nullopt);
}

// A history of a quadrillion words: the summary cards whose value is wider than the card end it
// with "…" on its one line, inside the card, at both sizes; a reader still reads it whole.
TEST_F(WindowSizesX11Test, ASummaryCardEndsAValueWiderThanItselfWithAnEllipsis)
{
    auto huge =
        std::make_shared<Transcription>(QStringLiteral("Beaucoup."), 1.0, QStringLiteral("Normal"),
                                        QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false);
    huge->storedWordCount = 1'000'000'000'000'000;
    huge->storedCharCount = 9'000'000'000'000'000'000;
    app->mainContext().insert(huge);
    ASSERT_TRUE(app->mainContext().save());
    show(SidebarSection::stats);
    const auto cards = [&] { return root->currentPage()->findChildren<QWidget*>(QStringLiteral("statCard")); };
    const auto keystrokes = [&]() -> QWidget* {
        for (QWidget* card : cards())
            if (card->property("cardTitle").toString() == QStringLiteral("Frappes évitées"))
                return card;
        return nullptr;
    };
    ASSERT_TRUE(test::spinUntil(
        [&] { return keystrokes() && keystrokes()->property("cardValue").toString().size() > 20; }, 10s));
    for (const auto& [name, size] : sizes()) {
        SCOPED_TRACE(name);
        resizeWindow(window, size);
        for (QWidget* card : cards()) {
            const QString value = card->property("cardValue").toString();
            QLabel* shown = nullptr;
            for (QLabel* label : card->findChildren<QLabel*>())
                if (label->text() == value)
                    shown = label;
            ASSERT_NE(shown, nullptr) << qPrintable(value);
            const auto* elided = qobject_cast<ElidedLabel*>(shown);
            const QString drawn = elided ? elided->shownLines().join(QString()) : shown->text();
            const int room = QRect(shown->mapTo(card, QPoint(0, 0)), shown->size()).intersected(card->rect()).width();
            EXPECT_LE(shown->fontMetrics().horizontalAdvance(drawn), room + 1)
                << qPrintable(value) << " drawn past the card's edge";
            EXPECT_TRUE(drawn == value || drawn.endsWith(QStringLiteral("…"))) << qPrintable(drawn);
            if (card == keystrokes()) {
                EXPECT_NE(drawn, value) << "nine quintillion keys do not fit a card";
                EXPECT_EQ(shown->text(), value) << "what a reader reads";
            }
        }
        EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("stats-huge-%1.png").arg(QLatin1String(name))));
    }
}

} // namespace tirn
