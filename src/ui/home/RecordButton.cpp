/*
 * Draws a round button whose colour, symbol and screen-reader texts all derive from one recording
 * state. setState() stores the state, updates the texts and asks for a repaint, and paintEvent()
 * looks up the colour and symbol through the static functions. Nothing here moves the state on
 * after a press: the owner reports the new one through setState().
 */
#include "ui/home/RecordButton.h"

#include "ui/common/SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tirn {

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // The Tab key can reach the button, but clicking it does not take the focus from another
    // widget.
    setFocusPolicy(Qt::TabFocus);
    // Set here as well because setState() returns early for an unchanged state and would leave the
    // button unnamed.
    setAccessibleName(accessibleNameFor(m_state));
}

void RecordButton::setState(RecordingState state)
{
    if (state == m_state)
        return;
    m_state = state;
    // What a press does now, in words: the symbol alone says nothing to a screen reader.
    setAccessibleName(accessibleNameFor(state));
    setAccessibleDescription(accessibleDescriptionFor(state));
    update();
}

QString RecordButton::accessibleNameFor(RecordingState state)
{
    // Only recording changes the name. The busy and finished states keep "Dicter" and are told
    // apart by the description.
    return state == RecordingState::recording ? QStringLiteral("Arrêter la dictée") : QStringLiteral("Dicter");
}

QString RecordButton::accessibleDescriptionFor(RecordingState state)
{
    switch (state) {
    case RecordingState::preparing:
        return QStringLiteral("Préparation du modèle…");
    case RecordingState::transcribing:
        return QStringLiteral("Transcription…");
    case RecordingState::enhancing:
        return QStringLiteral("Amélioration IA…");
    case RecordingState::finished:
        return QStringLiteral("Copié dans le presse-papiers");
    // Idle and recording have no progress or result to report, so their description is empty.
    case RecordingState::idle:
    case RecordingState::recording:
        break;
    }
    return {};
}

QColor RecordButton::colorFor(RecordingState state)
{
    switch (state) {
    case RecordingState::idle:
    case RecordingState::recording:
        return QColor(0xFF, 0x3B, 0x30); // red
    case RecordingState::preparing:
    case RecordingState::transcribing:
        return QColor(0xFF, 0x95, 0x00); // orange
    case RecordingState::enhancing:
        return QColor(0xAF, 0x52, 0xDE); // purple
    case RecordingState::finished:
        return QColor(0x34, 0xC7, 0x59); // green
    }
    // Reached only for a value outside the enum, since the switch covers every state.
    return Qt::red;
}

QString RecordButton::symbolFor(RecordingState state)
{
    switch (state) {
    case RecordingState::idle:
        return QStringLiteral("mic.fill");
    case RecordingState::preparing:
        return QStringLiteral("hourglass");
    case RecordingState::recording:
        return QStringLiteral("stop.fill");
    case RecordingState::transcribing:
        return QStringLiteral("ellipsis");
    case RecordingState::enhancing:
        return QStringLiteral("wand.and.stars");
    case RecordingState::finished:
        return QStringLiteral("checkmark");
    }
    return {};
}

// Paints from back to front: halo, shadow, disc, symbol. The disc is opaque and hides the middle
// of the first two, so only their rims show.
void RecordButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = colorFor(m_state);
    // Raised by 2 to leave room for the shadow: its edge is 59 below the widget's middle (5 + 56 -
    // 2), while the halo reaches 56 above it (54 + 2).
    const QPointF centre(width() / 2.0, height() / 2.0 - 2);

    QColor halo = colour;
    halo.setAlphaF(0.14f);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, 54, 54);

    // The disc's shadow: its colour at 0.45, blurred 14 and 5 below.
    const QPointF shadowCentre = centre + QPointF(0, 5);
    QRadialGradient shadow(shadowCentre, 42 + 14);
    QColor strong = colour;
    strong.setAlphaF(0.45f);
    QColor clear = colour;
    clear.setAlphaF(0.0f);
    shadow.setColorAt(0.0, strong);
    // The shadow keeps its full strength out to the disc's radius, 42 of 56 or 0.75, and fades
    // over the last 14. It ends in the same colour at zero opacity, so the hue holds to the edge.
    shadow.setColorAt(42.0 / 56.0, strong);
    shadow.setColorAt(1.0, clear);
    p.setBrush(shadow);
    p.drawEllipse(shadowCentre, 56, 56);

    // The disc darkens while the button is held down. QAbstractButton keeps that pressed state, so
    // no field is needed for it.
    p.setBrush(isDown() ? colour.darker(112) : colour);
    p.drawEllipse(centre, 42, 42);
    SymbolPainter::paint(p, symbolFor(m_state), QRectF(centre.x() - 17, centre.y() - 17, 34, 34), Qt::white);
}

} // namespace tirn
