// Every page of the main window and the settings window's sections, with a note, a mode and a
// prompt open in their editors, and each sheet (the power-mode editor and a rewrite's result
// among them, each at its opening size and its smallest), at the windows' first size and at
// their smallest, on the session's real X server: no text loses its end, no editor scrolls
// sideways, the sidebar keeps its width, and a dictation's header shows its date and figures
// whole.
#include "RunningAppTest.h"
#include "core/SharedDefaults.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "support/Await.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "support/WindowPicture.h"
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

QString widgetName(const QWidget* w)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName()
        + QStringLiteral(" « ") + text.left(60) + QStringLiteral(" »");
}

// The width the text of a label needs on one line per line it holds.
int labelTextWidth(const QLabel* label)
{
    const QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(label->font());
        doc.setHtml(text);
        return int(std::ceil(doc.idealWidth()));
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Whether `parent` is the viewport of a scroll area: what it holds may run past its edges.
const QAbstractScrollArea* areaOfViewport(const QWidget* parent)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent ? area : nullptr;
}

// A part of the widget that lies beyond an edge of one of its ancestors: sideways anywhere
// (a view scrolled sideways is reported on its own), up or down outside scrolled views.
QString cutByEdges(const QWidget* w, const QWidget* top)
{
    bool sideways = true;
    bool upDown = true;
    for (const QWidget* child = w; child != top && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        // In a scrolled view the widget may lie anywhere along the way it scrolls.
        if (const QAbstractScrollArea* area = areaOfViewport(parent)) {
            upDown = false;
            sideways = sideways && !area->horizontalScrollBar()->isVisible();
        }
        const QPoint at = w->mapTo(parent, QPoint(0, 0));
        if (sideways && (at.x() < 0 || at.x() + w->width() > parent->width()))
            return QStringLiteral(" spans %1..%2 of %3 (%4 px)")
                .arg(at.x())
                .arg(at.x() + w->width())
                .arg(widgetName(parent))
                .arg(parent->width());
        if (upDown && (at.y() < 0 || at.y() + w->height() > parent->height()))
            return QStringLiteral(" spans %1..%2 down %3 (%4 px high)")
                .arg(at.y())
                .arg(at.y() + w->height())
                .arg(widgetName(parent))
                .arg(parent->height());
    }
    return {};
}

// A shown sibling whose text lies over this one's.
QString overlappedBy(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return {};
    for (const QObject* object : parent->children()) {
        const auto* other = qobject_cast<const QWidget*>(object);
        if (!other || other == w || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        if (!qobject_cast<const QLabel*>(other) && !qobject_cast<const QAbstractButton*>(other)
            && !qobject_cast<const QLineEdit*>(other))
            continue;
        if (w->geometry().intersects(other->geometry()))
            return QStringLiteral(" lies over ") + widgetName(other);
    }
    return {};
}

// The room a closed combo box gives the text of its current item, less what that text needs.
int comboShortfall(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    option.subControls = QStyle::SC_All;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    return box->fontMetrics().horizontalAdvance(option.currentText) + icon + 2 - field.width();
}

// The width a line edit's own text lacks; its text scrolls once it is wider than the field.
int lineEditShortfall(const QLineEdit* field)
{
    const int frame = field->hasFrame() ? 2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins margins = field->textMargins() + field->contentsMargins();
    const int room = field->width() - frame - margins.left() - margins.right() - 4;
    return field->fontMetrics().horizontalAdvance(field->text()) - room;
}

// A button that opens its menu by a press draws the menu's arrow in its right-hand corner,
// over its text unless the text leaves that corner free.
bool arrowOverText(const QToolButton* button)
{
    // A button set to show its icon alone shows its text when it has no icon.
    const bool textShown =
        !button->text().isEmpty() && (button->toolButtonStyle() != Qt::ToolButtonIconOnly || button->icon().isNull());
    if (!button->menu() || button->popupMode() == QToolButton::MenuButtonPopup || !textShown)
        return false;
    const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    // The text is centred: each side keeps half of what it leaves.
    return (button->width() - text) / 2 < arrow;
}

// Each shown label, button, picker or field of `top` whose text does not fit: a line wider
// than the label that does not wrap, a wrapped text taller than its label, a button narrower
// than its text or whose menu arrow covers it, a picker or field narrower than the text it
// shows, texts over one another, any of them cut by an edge, and a view scrolled sideways.
QStringList cutTextsIn(QWidget* top)
{
    QStringList faults;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || (w->isWindow() && w != top))
            continue;
        if (w->window() != top)
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
            if (label->wordWrap()) {
                if (label->height() + 1 < label->heightForWidth(label->width()))
                    faults << widgetName(w)
                            + QStringLiteral(": wrapped text needs %1 px of height, has %2")
                                  .arg(label->heightForWidth(label->width()))
                                  .arg(label->height());
            } else if (labelTextWidth(label) > room + 1) {
                faults << widgetName(w)
                        + QStringLiteral(": text needs %1 px, has %2").arg(labelTextWidth(label)).arg(room);
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            if (button->sizeHint().width() > button->width() + 1)
                faults << widgetName(w)
                        + QStringLiteral(": needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
            if (const auto* tool = qobject_cast<const QToolButton*>(w); tool && arrowOverText(tool))
                faults << widgetName(w) + QStringLiteral(": its menu arrow lies over its text");
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            if (box->currentText().isEmpty())
                continue;
            if (const int lacks = comboShortfall(box); lacks > 0)
                faults << widgetName(w) + QStringLiteral(": « %1 » lacks %2 px").arg(box->currentText()).arg(lacks);
        } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
            if (field->text().isEmpty() || field->echoMode() != QLineEdit::Normal
                || qobject_cast<const QComboBox*>(field->parentWidget()))
                continue;
            if (const int lacks = lineEditShortfall(field); lacks > 0)
                faults << widgetName(w) + QStringLiteral(": « %1 » lacks %2 px").arg(field->text()).arg(lacks);
        } else if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            if (area->horizontalScrollBar()->isVisible())
                faults << widgetName(w)
                        + QStringLiteral(": scrolls sideways, %1 px wider than its %2 px")
                              .arg(area->horizontalScrollBar()->maximum())
                              .arg(area->viewport()->width());
            continue;
        } else {
            continue;
        }
        if (const QString cut = cutByEdges(w, top); !cut.isEmpty())
            faults << widgetName(w) + cut;
        if (qobject_cast<const QLabel*>(w))
            if (const QString over = overlappedBy(w); !over.isEmpty())
                faults << widgetName(w) + over;
    }
    return faults;
}

void letLayoutsSettle()
{
    test::spinFor(250ms);
}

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

class WindowSizesX11Test : public test::RunningAppTest {
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        if (HasFatalFailure())
            return;
        dictation = std::make_shared<Transcription>(QStringLiteral("Un deux trois quatre cinq six sept."), 4.7,
                                                    QStringLiteral("Courriel professionnel"), QStringLiteral("groq"),
                                                    QStringLiteral("whisper-large-v3-turbo"), false);
        dictation->createdAt = QDateTime(QDate(2026, 9, 23), QTime(17, 45)).toUTC();
        dictation->transcriptionSeconds = 1.25;
        dictation->aiSeconds = 2.0;
        app->mainContext().insert(dictation);
        // What a user has after a few minutes: a note, a prompt, and a mode of their own on a
        // model this computer has not downloaded, with the enhancement on.
        note = std::make_shared<Note>(QStringLiteral("Titre essai"), QStringLiteral("Un texte de note."), false);
        app->mainContext().insert(note);
        prompt = std::make_shared<PromptPreset>(QStringLiteral("Courriel professionnel"),
                                                QStringLiteral("Réécris le texte en courriel poli."), 0);
        app->mainContext().insert(prompt);
        mode = std::make_shared<TranscriptionMode>(QStringLiteral("Dictée locale"), QStringLiteral("waveform"),
                                                   TranscriptionProvider::parakeet,
                                                   QStringLiteral("parakeet-tdt-0.6b-v3"), true);
        mode->aiOverrideProviderRaw = QStringLiteral("claude");
        mode->aiOverrideModel = QStringLiteral("claude-haiku-4-5");
        mode->promptPresetID = prompt->id;
        app->mainContext().insert(mode);
        ASSERT_TRUE(app->mainContext().save());
    }

    void TearDown() override
    {
        MainNavigation::shared().setSelection(SidebarSection::dictation);
        RunningAppTest::TearDown();
    }

    // The window's first size, then its smallest.
    std::vector<std::pair<const char*, QSize>> sizes() const
    {
        return {{"1080x700", QSize(1080, 700)},
                {"smallest", window->minimumSizeHint().expandedTo(window->minimumSize())}};
    }

    void show(SidebarSection section)
    {
        MainNavigation::shared().setSelection(section);
        ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == section; }, 5s));
        // Pages with a list show their item's editor.
        if (auto* history = qobject_cast<HistoryView*>(root->currentPage())) {
            history->select(dictation->id);
            ASSERT_NE(history->detailPane(), nullptr);
        } else if (auto* notes = qobject_cast<NotesView*>(root->currentPage())) {
            notes->select(note->id);
            ASSERT_NE(notes->editor(), nullptr);
        } else if (auto* modes = qobject_cast<ModesView*>(root->currentPage())) {
            modes->select(mode->id);
            ASSERT_NE(modes->editor(), nullptr);
        } else if (auto* prompts = qobject_cast<PromptsView*>(root->currentPage())) {
            prompts->select(prompt->id);
            ASSERT_NE(prompts->editor(), nullptr);
        } else if (auto* form = qobject_cast<SettingsView*>(root->currentPage())) {
            // Its last blocks come just after it shows.
            ASSERT_TRUE(test::spinUntil([&] { return form->isWhole(); }, 5s));
        }
        letLayoutsSettle();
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

    void resizeWindow(QWidget* w, QSize size)
    {
        w->resize(size);
        ASSERT_TRUE(test::spinUntil([&] { return w->size() == size.expandedTo(w->minimumSize()); }, 5s))
            << w->size().width() << "x" << w->size().height();
        letLayoutsSettle();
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
        show(SidebarSection::notes);
        auto* notes = qobject_cast<NotesView*>(root->currentPage());
        ASSERT_NE(notes, nullptr);
        notes->editor()->openAssistant();
        QDialog* assistant = notes->editor()->assistant();
        expectSheetWhole(assistant, QStringLiteral("note-assistant"), window);
        assistant->close();

        show(SidebarSection::prompts);
        auto* prompts = qobject_cast<PromptsView*>(root->currentPage());
        ASSERT_NE(prompts, nullptr);
        QDialog* builder = prompts->showAssistant();
        expectSheetWhole(builder, QStringLiteral("prompt-assistant"), window);
        builder->close();
        QDialog* trash = prompts->showTrash();
        expectSheetWhole(trash, QStringLiteral("prompt-trash"), window);
        trash->close();
        letLayoutsSettle();

        show(SidebarSection::powerMode);
        auto* powerModes = qobject_cast<PowerModeView*>(root->currentPage());
        ASSERT_NE(powerModes, nullptr);
        powerModes->editMode(mode->id);
        QPointer<PowerModeEditor> powerMode = powerModes->editor();
        expectSheetWholeAtBothSizes(powerMode, QStringLiteral("power-mode-editor"), window);
        if (powerMode)
            powerMode->close();
        ASSERT_TRUE(test::spinUntil([&] { return powerMode.isNull(); }, 5s));

        // A rewrite's result, and a failed one, over the dictation they came from.
        show(SidebarSection::history);
        auto* history = qobject_cast<HistoryView*>(root->currentPage());
        ASSERT_NE(history, nullptr);
        for (const bool failed : {false, true}) {
            DictationTransformer::Outcome outcome{
                dictation->id,
                failed ? QStringLiteral("Impossible de joindre le fournisseur d'IA pour l'instant.")
                       : QStringLiteral("Un, deux, trois, quatre, cinq, six, sept."),
                failed};
            QPointer<TransformResultDialog> result = new TransformResultDialog(outcome, nullptr, history->detailPane());
            result->open();
            expectSheetWholeAtBothSizes(result, failed ? QStringLiteral("rewrite-failed") : QStringLiteral("rewrite"),
                                        window);
            if (result)
                result->close();
            ASSERT_TRUE(test::spinUntil([&] { return result.isNull(); }, 5s));
        }
    }

    // One function on a model of its own, the longest the menus offer; the others follow the
    // global model.
    SharedDefaults::setString(QStringLiteral("gemini"), SharedDefaultsKey::aiNotesProviderRaw);
    SharedDefaults::setString(QStringLiteral("gemini-3.5-flash-lite"), SharedDefaultsKey::aiNotesModel);
    TirnApp::showSettings();
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return settings->isVisible(); }, 5s));
    auto* view = settings->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return view->isWhole(); }, 5s));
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

} // namespace tirn
