// The recording overlay offscreen: placement per style, the screen of the window with the
// keyboard, the reused window, the slots of each state, the mode menu over a real store, and
// the wave's numbers.
#include "base/SettingsSuite.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "ui/overlay/HUDStatusGlyph.h"
#include "ui/overlay/HUDSymbolButton.h"
#include "ui/overlay/HUDVoiceWave.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainterPath>
#include <QScreen>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Passing std::nullopt stands for no stored value, which differs from an empty string. The setting
// outlives the test that wrote it, so a test that depends on the style sets it first.
void setStyle(const std::optional<QString>& raw)
{
    SettingsSuite::standard().setString(QString::fromLatin1(RecorderHUD::styleKey), raw);
}

// Builds the expectation from the same static functions whose numbers the placement test pins
// down. Comparing a panel with it therefore checks that the panel was put where they say on the
// primary screen, not the arithmetic itself.
QRect expectedFrame(RecorderHUD::Style style)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return {RecorderHUD::frameOrigin(style, screen->geometry(), screen->availableGeometry()),
            RecorderHUD::contentSize(style)};
}

} // namespace

TEST(RecorderOverlay, AnyStyleValueButNotchIsTheBottomPill)
{
    // The match is exact and case-sensitive: "Notch" and "NOTCH" fall back to the bottom pill just
    // as an absent, empty or unknown value does.
    const struct {
        std::optional<QString> raw;
        bool notch;
    } cases[] = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("Notch"), false},
        {QStringLiteral("NOTCH"), false},
        {QStringLiteral("bottom"), false},
        {QStringLiteral("top"), false},
        {QStringLiteral("notch"), true},
    };
    for (const auto& c : cases) {
        setStyle(c.raw);
        EXPECT_EQ(RecorderHUD::isNotchStyle(), c.notch) << c.raw.value_or(QStringLiteral("<absent>")).toStdString();
    }
    EXPECT_EQ(RecorderHUD::rawValue(RecorderHUD::Style::bottom), QStringLiteral("bottom"));
    EXPECT_EQ(RecorderHUD::rawValue(RecorderHUD::Style::notch), QStringLiteral("notch"));
}

TEST(RecorderOverlay, PlacementOnAScreenWithPanelsAndAnOffset)
{
    // A 1920 × 1080 screen right of another, with a 32-pixel panel at the top and a 48-pixel
    // dock at the bottom.
    const QRect full(1280, 0, 1920, 1080);
    // 32 + 1000 + 48 = 1080, so the usable area keeps the full width and loses height only. The
    // screen's left edge at 1280 shows whether the offset is added: the notch lands at x = 2098
    // and the pill at (2120, 894), each moved left of the centre line at 2240 by half its own
    // width.
    const QRect available(1280, 32, 1920, 1000);
    EXPECT_EQ(RecorderHUD::contentSize(RecorderHUD::Style::notch), QSize(284, 42));
    EXPECT_EQ(RecorderHUD::contentSize(RecorderHUD::Style::bottom), QSize(240, 54));
    // Notch: centred on the whole screen, its top edge 2 points below the screen's top.
    EXPECT_EQ(RecorderHUD::frameOrigin(RecorderHUD::Style::notch, full, available), QPoint(1280 + 960 - 142, 2));
    // Bottom: centred on the usable area, its lower edge 84 points above the usable bottom.
    EXPECT_EQ(RecorderHUD::frameOrigin(RecorderHUD::Style::bottom, full, available),
              QPoint(1280 + 960 - 120, 32 + 1000 - 84 - 54));
}

TEST(RecorderOverlay, TheWindowWithTheKeyboardBelongsToTheScreenHoldingMostOfIt)
{
    // A laptop's screen with a taller one to its right.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)};
    // The expected value is an index into the screens, or -1 when the window overlaps none. The
    // two straddling windows are 600 wide around the border at x = 1920: from 1500 the left screen
    // holds 420 and the right 180, from 1800 the left holds 120 and the right 480. The window at
    // (1920, 1440) starts just past the right screen's last row, so touching counts as no overlap.
    const struct {
        const char* label;
        QRect window;
        int screen;
    } cases[] = {
        {"wholly on the left", QRect(100, 100, 800, 600), 0},
        {"wholly on the right", QRect(2500, 900, 800, 500), 1},
        {"straddling, mostly left", QRect(1500, 100, 600, 400), 0},
        {"straddling, mostly right", QRect(1800, 100, 600, 400), 1},
        {"below the left screen, beside the taller one", QRect(100, 1200, 400, 200), -1},
        {"touching the edge only", QRect(1920, 1440, 200, 200), -1},
        {"off every screen", QRect(-900, -900, 300, 300), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderHUD::screenHolding(screens, c.window), c.screen) << c.label;
}

TEST(RecorderOverlay, OneWindowReusedAndPlacedAgainAfterAStyleChange)
{
    RecorderHUD& hud = RecorderHUD::shared();
    // The panel is created by the first show(). The shared instance outlives a test, so this holds
    // only while nothing earlier in the process has shown it.
    EXPECT_EQ(hud.panel(), nullptr);
    int binds = 0;
    setStyle(std::nullopt);
    // The callback runs when the window is made, not at each show(). The counter is what tells the
    // two apart further down.
    hud.show([&](RecorderHUDView&) { ++binds; });
    RecorderHUDPanel* first = hud.panel();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), expectedFrame(RecorderHUD::Style::bottom));
    EXPECT_FALSE(first->view()->isNotchStyle());

    // The user dragged it away, then chose the notch style.
    first->move(5, 5);
    // The panel is hidden but kept, so the pointer in first stays valid for the checks below.
    hud.hide();
    EXPECT_FALSE(first->isVisible());
    setStyle(QStringLiteral("notch"));
    hud.show([&](RecorderHUDView&) { ++binds; });
    EXPECT_EQ(hud.panel(), first);
    // The second show() also passed a callback, yet the count stays at 1, because the existing
    // window was already bound.
    EXPECT_EQ(binds, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), expectedFrame(RecorderHUD::Style::notch));
    EXPECT_TRUE(first->view()->isNotchStyle());

    // This time the panel is still on screen and show() gets no callback: the style is read again
    // and the window placed anew without a hide() in between.
    setStyle(QStringLiteral("bottom"));
    hud.show();
    EXPECT_EQ(hud.panel(), first);
    EXPECT_EQ(first->geometry(), expectedFrame(RecorderHUD::Style::bottom));
}

TEST(RecorderOverlay, TheWindowNeverTakesTheFocus)
{
    RecorderHUDPanel panel;
    // The flags and the attribute cover different moments: WindowDoesNotAcceptFocus refuses the
    // keyboard for as long as the window exists, while WA_ShowWithoutActivating keeps show() from
    // making it the active window.
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
    // Offscreen there is no compositor: the shape comes from a mask with square top corners
    // for the notch and round ones for the bottom pill.
    EXPECT_FALSE(panel.isTranslucent());
    // In a window 42 high the last row is 41, so (1, 40) lies in the bottom left corner, which the
    // rounding cuts away, while the very first pixel at the top stays in.
    panel.setPlacement(QSize(284, 42), true);
    EXPECT_TRUE(panel.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(panel.mask().contains(QPoint(1, 40)));
    // Reuses the same panel, so the mask must be rebuilt for the new size and shape: the top left
    // corner that was kept a moment ago is now cut.
    panel.setPlacement(QSize(240, 54), false);
    EXPECT_FALSE(panel.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(panel.mask().contains(QPoint(120, 27)));
}

TEST(RecorderOverlay, OutlineCornersPerStyle)
{
    // The outline is a path in continuous coordinates, so the square top corners are probed at the
    // middle of their corner pixels, half a unit inside each edge.
    const QPainterPath notch = RecorderHUDView::outline(QSizeF(284, 42), true);
    const QPainterPath bottom = RecorderHUDView::outline(QSizeF(240, 54), false);
    EXPECT_TRUE(notch.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(notch.contains(QPointF(283.5, 0.5)));
    EXPECT_FALSE(notch.contains(QPointF(1, 41)));
    EXPECT_FALSE(notch.contains(QPointF(283, 41)));
    // The pill is rounded at all four corners. Each probe sits one unit in from both edges, and
    // the centre is tested afterwards so that an empty path could not pass.
    for (const QPointF corner : {QPointF(1, 1), QPointF(239, 1), QPointF(239, 53), QPointF(1, 53)})
        EXPECT_FALSE(bottom.contains(corner));
    EXPECT_TRUE(bottom.contains(QPointF(120, 27)));
}

TEST(RecorderOverlay, SlotsFollowTheState)
{
    RecorderHUDView view;
    view.resize(240, 54);
    // isVisible() is true only when the parents are shown too, so without this call every slot
    // would read as hidden.
    view.show();
    const struct {
        RecordingState state;
        // One flag for each slot, in the order they are checked below. A null text means that the
        // label is hidden, which happens while recording, when the wave is shown instead.
        bool cancel, settings, modes, wave, glyph;
        const char* text;
    } cases[] = {
        {RecordingState::idle, false, true, false, false, false, "Tirn"},
        {RecordingState::preparing, false, false, true, false, true, "Préparation du modèle…"},
        {RecordingState::recording, true, false, true, true, false, nullptr},
        {RecordingState::transcribing, false, false, true, false, true, "Transcription…"},
        {RecordingState::enhancing, false, false, true, false, true, "Amélioration IA…"},
        {RecordingState::finished, false, false, true, false, true, "Collé !"},
    };
    // One view goes through all the states in turn, so a slot left over from the state before
    // fails as well as one that does not appear. The last entry leaves the view in the finished
    // state, which the outcome checks after the loop rely on.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        view.setState(c.state);
        EXPECT_EQ(view.cancelButton()->isVisible(), c.cancel);
        EXPECT_EQ(view.settingsButton()->isVisible(), c.settings);
        EXPECT_EQ(view.modeButton()->isVisible(), c.modes);
        EXPECT_EQ(view.voiceWave()->isVisible(), c.wave);
        EXPECT_EQ(view.statusGlyph()->isVisible(), c.glyph);
        EXPECT_EQ(view.middleLabel()->isVisible(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(view.middleLabel()->text(), QString::fromUtf8(c.text));
        }
        // The glyph's own state is compared only where the glyph is shown; for idle and recording
        // nothing is asked of it.
        if (c.glyph) {
            EXPECT_EQ(view.statusGlyph()->state(), c.state);
        }
    }
    // Only a text the window in front read is said to be pasted (each line's fit in the real
    // fonts: RecorderOverlayX11Test).
    const struct {
        PasteOutcome outcome;
        const char* text;
    } outcomes[] = {
        {PasteOutcome::copied, "Copié !"},
        {PasteOutcome::unconfirmed, "Collage incertain"},
        {PasteOutcome::notPosted, "Pas collé — Ctrl+V"},
        {PasteOutcome::untrusted, "Pas collé — Ctrl+V"},
        {PasteOutcome::pasted, "Collé !"},
    };
    // The state stays finished throughout, so a new outcome must replace the line at once. pasted
    // comes last and leaves "Collé !" in place for the notice check that follows.
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.text);
        view.setPasteOutcome(o.outcome);
        EXPECT_EQ(view.middleLabel()->text(), QString::fromUtf8(o.text));
    }
    // A press refused while a dictation is finished is said for a moment in the working states
    // alone.
    view.setNotice(QStringLiteral("Déjà en cours"));
    EXPECT_EQ(view.middleLabel()->text(), QStringLiteral("Collé !"));
    // The notice was set once, while finished, and is not set again: it is kept through state
    // changes and shows up as soon as a working state is entered.
    for (const RecordingState working :
         {RecordingState::preparing, RecordingState::transcribing, RecordingState::enhancing}) {
        view.setState(working);
        EXPECT_EQ(view.middleLabel()->text(), QStringLiteral("Déjà en cours"));
    }
    // An empty notice gives the line back to the state, here enhancing, the last one of the loop.
    view.setNotice(QString());
    EXPECT_EQ(view.middleLabel()->text(), QStringLiteral("Amélioration IA…"));
    EXPECT_EQ(view.cancelButton()->toolTip(),
              QStringLiteral("Annuler la dictée — le raccourci, lui, l'arrête et la transcrit"));
    EXPECT_EQ(view.settingsButton()->toolTip(), QStringLiteral("Ouvrir les réglages"));
    EXPECT_EQ(view.modeButton()->toolTip(), QStringLiteral("Changer de mode (résolu à l'arrêt de la dictée)"));
}

TEST(RecorderOverlay, ControlsReportTheirActions)
{
    RecorderHUDView view;
    view.show();
    int cancels = 0, settings = 0;
    QObject::connect(&view, &RecorderHUDView::cancelRequested, [&] { ++cancels; });
    QObject::connect(&view, &RecorderHUDView::settingsRequested, [&] { ++settings; });
    // Each button is clicked in the state that displays it: settings while idle, cancel while
    // recording.
    view.setState(RecordingState::idle);
    view.settingsButton()->click();
    view.setState(RecordingState::recording);
    view.cancelButton()->click();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(cancels, 1);
}

TEST(RecorderOverlay, ModeMenuListsTheStoredModesBySortOrderAndChecksTheActiveOne)
{
    auto container = ModelStore::makeLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = (*container)->mainContext();
    std::vector<std::shared_ptr<TranscriptionMode>> modes;
    // The modes are inserted with orders 2, 0, 1, so the expected menu Normal, Notes, Courriel
    // matches neither the insertion order nor the alphabet. The vector keeps the insertion order:
    // modes[0] is Courriel and modes[2] is Notes.
    for (auto [name, order] : {std::pair{"Courriel", 2}, std::pair{"Normal", 0}, std::pair{"Notes", 1}}) {
        auto mode = std::make_shared<TranscriptionMode>(QString::fromUtf8(name));
        mode->sortOrder = order;
        context.insert(mode);
        modes.push_back(mode);
    }
    ASSERT_TRUE(context.save());

    std::optional<QUuid> active = modes[2]->id; // Notes
    RecorderHUDView view;
    // The source is asked again at each build of the menu. It captures active by reference, so the
    // changes made further down reach the next menu without setting the source again.
    view.setModeItemsSource([&] { return RecorderHUDView::modeItems(&context, active); });
    QList<QUuid> chosen;
    QObject::connect(&view, &RecorderHUDView::modeChosen, [&](const QUuid& id) { chosen << id; });

    QMenu* menu = view.buildModeMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Normal"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Notes"));
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Courriel"));
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    // The third entry is Courriel, inserted first, so the id reported must be that of modes[0] and
    // not that of the mode at the same position in the vector.
    menu->actions()[2]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0), modes[0]->id);

    // The active mode was deleted, then none is active: no entry is checked.
    context.remove(modes[2]);
    // active still holds the id of the deleted mode: an id that matches no stored mode checks
    // nothing, and no other entry takes its place.
    ASSERT_TRUE(context.save());
    menu = view.buildModeMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    for (QAction* a : menu->actions())
        EXPECT_FALSE(a->isChecked());
    active.reset();
    for (QAction* a : view.buildModeMenu()->actions())
        EXPECT_FALSE(a->isChecked());

    // Without a context there is nothing to list, even when an active id is given.
    EXPECT_TRUE(RecorderHUDView::modeItems(nullptr, modes[0]->id).empty());
}

TEST(RecorderOverlay, WaveHeightsAndOpacityAtLevelZeroAndOne)
{
    // The lows start far above and the highs at zero, so the first sample replaces them all.
    double low0 = 1e9, high0 = 0, low1 = 1e9, high1 = 0;
    // 2000 steps of 0.0031 cover 6.2 seconds. At 7 radians a second that is about 43 radians,
    // nearly seven full turns, in steps of about 0.022 radian, fine enough to meet the extremes
    // within the 0.01 allowed below.
    for (int step = 0; step < 2000; ++step) {
        const double t = 1000.0 + step * 0.0031;
        for (int i = 0; i < HUDVoiceWave::barCount; ++i) {
            const double h0 = HUDVoiceWave::barHeight(t, i, 0);
            const double h1 = HUDVoiceWave::barHeight(t, i, 1);
            low0 = std::min(low0, h0), high0 = std::max(high0, h0);
            low1 = std::min(low1, h1), high1 = std::max(high1, h1);
        }
    }
    // The level raises both ends of the movement: a silent wave moves between 3.5 and 6.5, a full
    // one between 12.3 and 28.5, so the bars are never still or gone.
    EXPECT_NEAR(low0, 3.5, 0.01);
    EXPECT_NEAR(high0, 6.5, 0.01);
    EXPECT_NEAR(low1, 12.3, 0.01);
    EXPECT_NEAR(high1, 28.5, 0.01);
    EXPECT_DOUBLE_EQ(HUDVoiceWave::barOpacity(0), 0.55);
    EXPECT_DOUBLE_EQ(HUDVoiceWave::barOpacity(1), 1.0);
    // Neighbouring bars are 0.9 radian apart: bar 1 at t equals bar 0 at t + 0.9/7.
    EXPECT_NEAR(HUDVoiceWave::barHeight(10, 1, 0.5), HUDVoiceWave::barHeight(10 + 0.9 / 7, 0, 0.5), 1e-9);
    // Not clamped above 1.
    EXPECT_GT(HUDVoiceWave::barHeight(0, 0, 2), 28.5);
}

TEST(RecorderOverlay, GlyphMarkers)
{
    // Idle and recording fall back to the finished marker without looping. The view hides the
    // glyph in those two states, so the fallback is not seen there.
    const struct {
        RecordingState state;
        const char* marker;
        bool loops;
    } cases[] = {
        {RecordingState::preparing, "preparing", true}, {RecordingState::transcribing, "transcribing", true},
        {RecordingState::enhancing, "enhancing", true}, {RecordingState::finished, "finished", false},
        {RecordingState::idle, "finished", false},      {RecordingState::recording, "finished", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HUDStatusGlyph::playbackMarker(c.state), QString::fromLatin1(c.marker));
        EXPECT_EQ(HUDStatusGlyph::loops(c.state), c.loops);
    }
}

TEST(RecorderOverlay, ReducedMotionShowsAGreenCheckWhenFinished)
{
    // The glyph is never shown: grab() renders a hidden widget too.
    HUDStatusGlyph glyph;
    glyph.setReduceMotion(true);
    glyph.setState(RecordingState::finished);
    const QImage image = glyph.grab().toImage();
    // The sample is taken 5 pixels left of the middle and 4 below it, where the check's stroke is
    // expected. The limits are loose so that the test asks for a clearly green pixel and not for
    // one exact shade.
    const QColor centre = image.pixelColor(image.width() / 2 - 5, image.height() / 2 + 4);
    EXPECT_GT(centre.green(), 150);
    EXPECT_LT(centre.red(), 120);
}

TEST(RecorderOverlay, ATextLeftOnTheClipboardEndsWithTheWarningSignNotTheCheck)
{
    // Green of the check, orange of the warning sign.
    auto count = [](const QImage& image, bool orange) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Leaves out the transparent background and the faint pixels along smoothed edges,
                // whose blended colour would blur the count.
                if (c.alpha() < 200)
                    continue;
                // The two ranges cannot overlap, since orange needs red above 200 and green needs
                // it below 120: no pixel counts for both signs.
                n += orange ? (c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() < 80)
                            : (c.green() > 150 && c.red() < 120 && c.blue() < 140);
            }
        }
        return n;
    };
    // With reduced motion the glyph is a still picture, otherwise a played one; both must end on
    // the same sign.
    for (const bool reduceMotion : {true, false}) {
        SCOPED_TRACE(reduceMotion ? "reduced motion" : "animated");
        RecorderHUDView view;
        view.resize(240, 54);
        view.setReduceMotion(reduceMotion);
        view.show();
        view.setState(RecordingState::finished);
        view.setPasteOutcome(PasteOutcome::notPosted);
        test::spinFor(std::chrono::milliseconds(600)); // the single play is over
        QImage image = view.statusGlyph()->grab().toImage();
        EXPECT_EQ(view.middleLabel()->text(), QStringLiteral("Pas collé — Ctrl+V"));
        EXPECT_EQ(count(image, false), 0) << "no green check beside a failure";
        // Asking for more than 40 pixels means a sign of real size, where a few stray ones would
        // not do. The opposite colour must be missing altogether.
        EXPECT_GT(count(image, true), 40);

        // The outcome changes without leaving the finished state, so the sign itself has to be
        // swapped. The wait is repeated so that the picture is taken once any movement has ended.
        view.setPasteOutcome(PasteOutcome::pasted);
        test::spinFor(std::chrono::milliseconds(600));
        image = view.statusGlyph()->grab().toImage();
        EXPECT_GT(count(image, false), 40);
        EXPECT_EQ(count(image, true), 0);
    }
}

// The line of a finished dictation is said to screen readers as it is shown, and again when it
// changes; the working states' lines are not outcomes and are not said.
TEST(RecorderOverlay, TheLineOfAFinishedDictationIsAnnounced)
{
    RecorderHUDView view;
    view.resize(240, 54);
    view.show();
    // Recording is among these although it shows no line: none of the four may leave an
    // announcement behind.
    for (const RecordingState working : {RecordingState::preparing, RecordingState::recording,
                                         RecordingState::transcribing, RecordingState::enhancing})
        view.setState(working);
    EXPECT_TRUE(view.lastAnnouncement().isEmpty()) << qPrintable(view.lastAnnouncement());
    // Each pass goes back to transcribing first, so finished is entered anew every time. The
    // outcome is set before that, and the announcement must already carry it and not the one of
    // the pass before.
    for (const PasteOutcome outcome :
         {PasteOutcome::pasted, PasteOutcome::unconfirmed, PasteOutcome::notPosted, PasteOutcome::copied}) {
        view.setState(RecordingState::transcribing);
        view.setPasteOutcome(outcome);
        view.setState(RecordingState::finished);
        // Compared with the shared text function and not with literals: the wording itself is
        // fixed in the slots test.
        EXPECT_EQ(view.lastAnnouncement(), paste_outcome::overlayText(outcome));
    }
    // Here the view is already finished, so the outcome alone must trigger the announcement. The
    // pass before ended on copied, whose line differs, so a stale announcement could not pass.
    view.setPasteOutcome(PasteOutcome::untrusted);
    EXPECT_EQ(view.lastAnnouncement(), paste_outcome::overlayText(PasteOutcome::untrusted));
}

} // namespace tirn
