/*
 * Provides a microphone button and a mode menu for dictating into one note. A click hands the
 * note's id to NoteRuns::toggle(), and the button's look is then derived from the state NoteRuns
 * reports, through stateChanged or refresh(). While text is being enhanced, a timer repaints the
 * icon with a changing opacity; while it is being transcribed, a spinner takes the icon's place.
 * The mode button shows the current dictation mode and fills its menu only when it opens.
 */
#include "ui/notes/NoteDictationControls.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "dictation/NoteRuns.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/SymbolIcons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <cmath>

namespace tirn {

namespace {

const QColor purple(0xaf, 0x52, 0xde);
// At the timer's interval of 50 ms, 24 steps make one cycle of 1200 ms.
constexpr int pulseSteps = 24;

} // namespace

NoteDictationControls::NoteDictationControls(NoteRuns& runs, ModelContext& context, const QUuid& noteID,
                                             QWidget* parent)
    : QWidget(parent), m_runs(runs), m_context(context), m_noteID(noteID)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_microphone = new QToolButton(this);
    m_microphone->setObjectName(QStringLiteral("noteMicrophoneButton"));
    m_microphone->setAutoRaise(true);
    m_microphone->setIconSize(QSize(22, 22));
    m_microphone->setFixedSize(30, 30);
    m_spinner = new ActivitySpinner(16, m_microphone);
    // The spinner lies on top of the button, so clicks have to pass through it to reach the
    // button.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The spinner is in no layout and is centred by hand: (30 - 16) / 2 puts it 7 from the left
    // and the top. This relies on the button's fixed size of 30 and the spinner's size of 16,
    // which must change together.
    m_spinner->move((30 - 16) / 2, (30 - 16) / 2);
    m_spinner->hide();
    layout->addWidget(m_microphone);

    m_mode = new QToolButton(this);
    m_mode->setObjectName(QStringLiteral("noteModeButton"));
    m_mode->setAutoRaise(true);
    m_mode->setPopupMode(QToolButton::InstantPopup);
    m_mode->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_mode->setIconSize(QSize(20, 20));
    m_modeMenu = new QMenu(m_mode);
    m_mode->setMenu(m_modeMenu);
    layout->addWidget(m_mode);

    m_pulse.setInterval(50);
    connect(&m_pulse, &QTimer::timeout, this, [this] {
        m_pulseStep = (m_pulseStep + 1) % pulseSteps;
        paintPulse();
    });
    connect(m_microphone, &QToolButton::clicked, this, [this] { startDetached(m_runs.toggle(m_noteID)); });
    // Filling the menu at this moment lets it show the modes as they are in the store when it
    // opens.
    connect(m_modeMenu, &QMenu::aboutToShow, this, [this] { fillModeMenu(); });
    connect(&m_runs, &NoteRuns::stateChanged, this, [this](const QUuid& id) {
        if (id == m_noteID)
            updateMicrophone();
    });
    refresh();
}

void NoteDictationControls::refresh()
{
    updateMicrophone();
    updateModeButton();
}

// The states are tested in a fixed order: enhancing, then transcribing, then recording or idle.
// Each branch sets the spinner, the timer and the icon, so that nothing of the previous state is
// left over.
void NoteDictationControls::updateMicrophone()
{
    const NoteRuns::State state = m_runs.state(m_noteID);
    m_microphone->setToolTip(state.isRecording ? L("Arrêter et insérer la dictée") : L("Dicter dans la note"));
    m_mode->setToolTip(state.isRecording ? L("Changer de mode (résolu à l'arrêt de la dictée)")
                                         : L("Mode de dictée de cette note"));
    if (state.isEnhancing) {
        m_spinner->hide();
        m_symbol = QStringLiteral("wand.and.stars");
        // State changes can repeat during enhancement; starting only an inactive timer keeps the
        // cycle from jumping back to its first step.
        if (!m_pulse.isActive()) {
            m_pulseStep = 0;
            m_pulse.start();
        }
        paintPulse();
        return;
    }
    // The timer stops before any other icon is set, otherwise its next tick would paint over it.
    m_pulse.stop();
    if (state.isTranscribing) {
        m_symbol.clear();
        // An empty icon leaves the spinner alone on the button.
        m_microphone->setIcon(QIcon());
        m_spinner->show();
        return;
    }
    m_spinner->hide();
    m_symbol = state.isRecording ? QStringLiteral("stop.circle.fill") : QStringLiteral("mic.circle.fill");
    const QColor color = state.isRecording ? QColor(0xff, 0x3b, 0x30) : palette().color(QPalette::Highlight);
    m_microphone->setIcon(QIcon(SymbolIcons::glyph(m_symbol, color, 20, devicePixelRatioF())));
}

void NoteDictationControls::paintPulse()
{
    // Fades between full and a third of the colour and back, about once a second.
    const double phase = double(m_pulseStep) / pulseSteps;
    QColor color = purple;
    // The cosine is mapped to the range 0 to 1 and then to 0.35 to 1. Step 0 gives 0.35 + 0.65 =
    // 1, step 6 gives 0.35 + 0.325 = 0.675, and step 12 gives 0.35. Both ends of the cycle meet at
    // full opacity, so it repeats without a jump.
    color.setAlphaF(0.35 + 0.65 * (0.5 + 0.5 * std::cos(phase * 2 * M_PI)));
    m_microphone->setIcon(QIcon(SymbolIcons::glyph(m_symbol, color, 18, devicePixelRatioF())));
}

void NoteDictationControls::updateModeButton()
{
    const std::shared_ptr<TranscriptionMode> mode = m_runs.noteDictationMode();
    const auto count = m_context.fetchCount<TranscriptionMode>();
    // Set before the early return below, since the number of modes can change while the badge
    // stays the same. A count that failed or is zero disables the button.
    m_mode->setEnabled(count && *count > 0);
    // Every save of the store comes here (each keystroke in the note): the badge is drawn
    // again only when what it shows has changed.
    const QStringList look = mode ? QStringList{mode->icon, mode->emoji.value_or(QString()),
                                                mode->iconForegroundColorRaw, mode->iconBackgroundColorRaw}
                                  : QStringList();
    // An unset m_badgeLook means that nothing has been drawn yet, while an empty list means that
    // the icon for no mode is in place. The two must stay distinct, or the first call without a
    // mode would leave the button without an icon.
    if (m_badgeLook && *m_badgeLook == look)
        return;
    m_badgeLook = look;
    if (!mode) {
        m_mode->setIcon(SymbolIcons::icon(QStringLiteral("slider.horizontal.3")));
        return;
    }
    ModeIconBadge badge(20, 5);
    badge.setMode(mode.get());
    // The badge is a temporary widget that is never shown. No layout sizes it, so it gets its size
    // here before grab() renders it into a pixmap.
    badge.resize(badge.sizeHint());
    m_mode->setIcon(QIcon(badge.grab()));
}

void NoteDictationControls::fillModeMenu()
{
    // QMenu::clear() deletes the actions that belong only to the menu, and their connections go
    // with them, so rows do not pile up from one opening to the next.
    m_modeMenu->clear();
    FetchDescriptor<TranscriptionMode> bySortOrder;
    bySortOrder.sortBy = {SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder)};
    for (const std::shared_ptr<TranscriptionMode>& mode : m_context.fetchOrNone(bySortOrder)) {
        QAction* row = m_modeMenu->addAction(QString());
        GlyphLabel(mode->name, mode->icon, mode->emoji).apply(row);
        // The handler holds the shared pointer, which keeps the mode alive for as long as its row
        // exists. The button is then updated directly, without waiting for a refresh from outside.
        connect(row, &QAction::triggered, this, [this, mode] {
            NoteRuns::selectNoteMode(*mode);
            updateModeButton();
        });
    }
}

} // namespace tirn
