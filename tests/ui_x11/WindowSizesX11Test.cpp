// Every page of the main window and the settings, at the window's first size and at its
// smallest, on the session's real X server: no text loses its end, the sidebar keeps its
// width, and a dictation's header shows its date and figures whole.
#include "RunningAppTest.h"
#include "model/ModelContext.h"
#include "model/Transcription.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/WindowPicture.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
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

// A part of the widget that lies beyond the left or right edge of one of its ancestors (a
// view scrolled sideways on purpose aside).
QString cutBySides(const QWidget* w, const QWidget* top)
{
    for (const QWidget* child = w; child != top && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && area->viewport() == parent && area->horizontalScrollBar()->isVisible())
            continue;
        const int left = w->mapTo(parent, QPoint(0, 0)).x();
        if (left < 0 || left + w->width() > parent->width())
            return QStringLiteral(" spans %1..%2 of %3 (%4 px)")
                .arg(left)
                .arg(left + w->width())
                .arg(widgetName(parent))
                .arg(parent->width());
    }
    return {};
}

// Each shown label or button of `top` whose text does not fit: a line wider than the label
// that does not wrap, a wrapped text taller than its label, a button narrower than its text,
// or any of them cut by an edge.
QStringList cutTextsIn(QWidget* top)
{
    QStringList faults;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top))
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
        } else {
            continue;
        }
        if (const QString cut = cutBySides(w, top); !cut.isEmpty())
            faults << widgetName(w) + cut;
    }
    return faults;
}

void letLayoutsSettle()
{
    test::spinFor(250ms);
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
        if (auto* history = qobject_cast<HistoryView*>(root->currentPage())) {
            history->select(dictation->id);
            ASSERT_NE(history->detailPane(), nullptr);
        }
        letLayoutsSettle();
    }

    void resizeWindow(QWidget* w, QSize size)
    {
        w->resize(size);
        ASSERT_TRUE(test::spinUntil([&] { return w->size() == size.expandedTo(w->minimumSize()); }, 5s))
            << w->size().width() << "x" << w->size().height();
        letLayoutsSettle();
    }

    std::shared_ptr<Transcription> dictation;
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
    for (const SidebarSection section : sidebar_section::allCases()) {
        show(section);
        for (const auto& [name, size] : sizes()) {
            resizeWindow(window, size);
            const QStringList faults = cutTextsIn(window);
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(sidebar_section::rawValue(section)) << " at " << name << ":\n"
                                          << qPrintable(faults.join(QLatin1Char('\n')));
        }
    }
}

TEST_F(WindowSizesX11Test, NoTextIsCutInTheSettingsWindowAtEitherSize)
{
    TirnApp::showSettings();
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return settings->isVisible(); }, 5s));
    letLayoutsSettle();
    const std::vector<std::pair<const char*, QSize>> sizes = {{"first", settings->size()},
                                                              {"smallest", settings->minimumSize()}};
    for (const auto& [name, size] : sizes) {
        resizeWindow(settings, size);
        const QStringList faults = cutTextsIn(settings);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << qPrintable(faults.join(QLatin1Char('\n')));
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
