/*
 * Turns the dictation state, the paste outcome and the notice into what the pill shows and says.
 * setState, setPasteOutcome and setNotice store their value and, if it changed, run applyState,
 * which sets all the slots from the stored fields. The picture therefore does not depend on the
 * order of these calls, but the spoken text does, as it is the label at that moment. The cancel
 * and settings buttons and the menu entries only emit signals and leave the action to whoever is
 * connected.
 */
#include "ui/overlay/RecorderHUDView.h"

#include "base/Localization.h"
#include "model/TranscriptionMode.h"
#include "model/store/FetchDescriptor.h"
#include "model/store/ModelContext.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/SymbolPainter.h"
#include "ui/overlay/HUDStatusGlyph.h"
#include "ui/overlay/HUDSymbolButton.h"
#include "ui/overlay/HUDVoiceWave.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tirn {

namespace {

const QColor secondaryOnDark(255, 255, 255, 140);
const QColor cancelRed(0xFF, 0x45, 0x3A);

QFont calloutSemibold()
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The rectangle with each corner rounded by its own radius (clockwise from top left).
QPainterPath unevenRoundedRect(const QRectF& r, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    // No radius may exceed half the shorter side, or neighbouring arcs would overlap. The radius
    // of 30 asked for by outline becomes 27 on a 240 x 54 pill, giving fully round ends, and 21 on
    // a 284 x 42 one.
    const double limit = std::min(r.width(), r.height()) / 2.0;
    topLeft = std::min(topLeft, limit);
    topRight = std::min(topRight, limit);
    bottomRight = std::min(bottomRight, limit);
    bottomLeft = std::min(bottomLeft, limit);
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    // Qt counts angles counter-clockwise from three o'clock, so 90 with a sweep of -90 goes
    // clockwise from the top to the right side. With a radius of 0 the line before already ends in
    // the corner and no arc is needed.
    if (topRight > 0)
        path.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight),
                   0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    if (bottomLeft > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

RecorderHUDView::RecorderHUDView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(spacing);

    m_mic = new QLabel(this);
    m_mic->setPixmap(SymbolPainter::pixmap(QStringLiteral("mic.fill"), 15, secondaryOnDark, devicePixelRatioF()));
    m_mic->setFixedSize(19, 19);
    m_mic->setAlignment(Qt::AlignCenter);
    m_glyph = new HUDStatusGlyph(this);
    m_cancel = new HUDSymbolButton(QStringLiteral("xmark"), 12, Qt::white, this);
    m_cancel->setCircle(cancelRed, 26);
    m_cancel->setToolTip(L("Annuler la dictée — le raccourci, lui, l'arrête et la transcrit"));
    connect(m_cancel, &QAbstractButton::clicked, this, &RecorderHUDView::cancelRequested);

    m_label = new QLabel(this);
    m_label->setFont(calloutSemibold());
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setMinimumWidth(0);
    m_wave = new HUDVoiceWave(this);
    m_wave->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_settings = new HUDSymbolButton(QStringLiteral("gearshape.fill"), 15, secondaryOnDark, this);
    m_settings->setToolTip(L("Ouvrir les réglages"));
    connect(m_settings, &QAbstractButton::clicked, this, &RecorderHUDView::settingsRequested);
    QColor menuColor(Qt::white);
    menuColor.setAlphaF(0.9f);
    m_modes = new HUDSymbolButton(QStringLiteral("square.grid.2x2"), 15, menuColor, this);
    m_modes->setToolTip(L("Changer de mode (résolu à l'arrêt de la dictée)"));
    connect(m_modes, &QAbstractButton::clicked, this, &RecorderHUDView::openModeMenu);

    row->addWidget(m_mic);
    row->addWidget(m_glyph);
    row->addWidget(m_cancel);
    // The label and the wave share the middle slot: applyState shows one of them at a time, and
    // the stretch gives that one all the spare width.
    row->addWidget(m_label, 1);
    row->addWidget(m_wave, 1);
    row->addWidget(m_settings);
    row->addWidget(m_modes);
    m_announcer = new AccessibleAnnouncer(this);
    // Needed here because m_state already starts as idle, so a later setState(idle) returns early
    // and would leave the slots unset. It must follow the creation of the widgets it touches.
    applyState();
}

void RecorderHUDView::setState(RecordingState state)
{
    // A repeated state is dropped, so a finished dictation is not announced twice.
    if (state == m_state)
        return;
    m_state = state;
    applyState();
    // What became of the text, said as it is shown: the user is in another program.
    if (state == RecordingState::finished)
        announce(m_label->text());
}

void RecorderHUDView::announce(const QString& text)
{
    m_announcer->announce(text);
}

QString RecorderHUDView::lastAnnouncement() const
{
    return m_announcer->lastAnnouncement();
}

void RecorderHUDView::setPasteOutcome(PasteOutcome outcome)
{
    if (outcome == m_pasteOutcome)
        return;
    m_pasteOutcome = outcome;
    applyState();
    // An outcome that changes while the finished line is up changes its text, so the new line is
    // spoken. An outcome set before the finished state is left for setState to say.
    if (m_state == RecordingState::finished)
        announce(m_label->text());
}

void RecorderHUDView::setNotice(const QString& text)
{
    if (text == m_notice)
        return;
    m_notice = text;
    // applyState writes the state's own text first and the notice over it, so an empty notice
    // brings that text back.
    applyState();
}

void RecorderHUDView::setNotchStyle(bool notch)
{
    if (notch == m_notch)
        return;
    // Only the painting is renewed here; a window cut by a mask needs its mask renewed as well, as
    // RecorderHUDPanel::setPlacement does.
    m_notch = notch;
    update();
}

void RecorderHUDView::setLevelSource(std::function<float()> source)
{
    m_wave->setLevelSource(std::move(source));
}

void RecorderHUDView::setModeItemsSource(std::function<std::vector<HUDModeItem>()> source)
{
    m_modeItems = std::move(source);
}

void RecorderHUDView::setReduceMotion(bool on)
{
    m_glyph->setReduceMotion(on);
}

void RecorderHUDView::applyState()
{
    const bool idle = m_state == RecordingState::idle;
    const bool recording = m_state == RecordingState::recording;
    // Idle shows the microphone, the name and the settings button; recording shows cancel, the
    // wave and the mode button; the other states show the glyph, a text and the mode button.
    m_mic->setVisible(idle);
    m_cancel->setVisible(recording);
    m_glyph->setVisible(!idle && !recording);
    m_glyph->setState(m_state);
    // The warning needs both conditions, since m_pasteOutcome keeps its last value during the next
    // dictation.
    m_glyph->setWarning(m_state == RecordingState::finished && !paste_outcome::delivered(m_pasteOutcome));
    // Showing and hiding the wave also starts and stops its timer, so it costs no repaints outside
    // recording.
    m_wave->setVisible(recording);
    m_label->setVisible(!recording);
    m_settings->setVisible(idle);
    m_modes->setVisible(!idle);

    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, idle ? secondaryOnDark : QColor(Qt::white));
    m_label->setPalette(labelPalette);
    switch (m_state) {
    case RecordingState::idle:
        m_label->setText(QStringLiteral("Tirn"));
        break; // the name, never translated
    case RecordingState::preparing:
        m_label->setText(L("Préparation du modèle…"));
        break;
    case RecordingState::transcribing:
        m_label->setText(L("Transcription…"));
        break;
    case RecordingState::enhancing:
        m_label->setText(L("Amélioration IA…"));
        break;
    case RecordingState::finished:
        m_label->setText(paste_outcome::overlayText(m_pasteOutcome));
        break;
    case RecordingState::recording:
        break;
    }
    // A notice replaces the text of these three states only. In the others it stays stored but
    // unseen, and appears if a working state follows before it is cleared.
    const bool working = m_state == RecordingState::preparing || m_state == RecordingState::transcribing
        || m_state == RecordingState::enhancing;
    if (working && !m_notice.isEmpty())
        m_label->setText(m_notice);
}

std::vector<HUDModeItem> RecorderHUDView::modeItems(ModelContext* context, const std::optional<QUuid>& activeModeID)
{
    std::vector<HUDModeItem> items;
    if (!context)
        return items;
    FetchDescriptor<TranscriptionMode> descriptor;
    descriptor.sortBy.push_back(SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder));
    auto modes = context->fetch(descriptor);
    if (!modes)
        return items;
    // Without an active id no entry is checked, and neither is one when the id matches no mode.
    for (const auto& mode : *modes)
        items.push_back({mode->id, mode->name, activeModeID.has_value() && *activeModeID == mode->id});
    return items;
}

QMenu* RecorderHUDView::buildModeMenu()
{
    if (!m_menu)
        m_menu = new QMenu(this);
    // The one menu is reused; clearing it deletes the old actions, and their connections go with
    // them, so a choice is emitted once however often the menu was built.
    m_menu->clear();
    const std::vector<HUDModeItem> items = m_modeItems ? m_modeItems() : std::vector<HUDModeItem>{};
    for (const HUDModeItem& item : items) {
        // A mode's name as typed: an ampersand is no shortcut mark.
        QAction* action = m_menu->addAction(QString(item.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(item.checked);
        // Captured by value because items is gone by the time an entry is chosen.
        const QUuid id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT modeChosen(id); });
    }
    return m_menu;
}

void RecorderHUDView::openModeMenu()
{
    QMenu* menu = buildModeMenu();
    if (menu->isEmpty())
        return;
    // popup returns at once, unlike exec, so the caller is not held while the menu is open. The
    // menu starts 4 pixels below the button.
    menu->popup(m_modes->mapToGlobal(QPoint(0, m_modes->height() + 4)));
}

QPainterPath RecorderHUDView::outline(const QSizeF& size, bool notch)
{
    const QRectF r(QPointF(0, 0), size);
    // The panel builds its mask from this same path, so what is painted and what is cut agree.
    return notch ? unevenRoundedRect(r, 0, 0, 30, 30) : unevenRoundedRect(r, 30, 30, 30, 30);
}

void RecorderHUDView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.92f));
    p.drawPath(outline(size(), m_notch));
}

// The pill moves with its background, like a window dragged by its body.
void RecorderHUDView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void RecorderHUDView::mouseMoveEvent(QMouseEvent* event)
{
    // Without an offset the press did not begin here with the left button, and the window stays
    // put.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void RecorderHUDView::mouseReleaseEvent(QMouseEvent* event)
{
    // A dragged position lasts only until the next RecorderHUD::show, which places the window
    // again.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tirn
