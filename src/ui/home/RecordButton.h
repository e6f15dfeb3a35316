#pragma once

#include "model/RecordingState.h"

#include <QAbstractButton>

namespace tirn {

// The home page's large round button: a soft halo, a filled disc with a shadow of its own
// colour, and the state's symbol in white. Never disabled: the page decides what a press does
// from the state at that moment.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordButton(QWidget* parent = nullptr);

    void setState(RecordingState state);
    RecordingState state() const { return m_state; }

    // The colour and symbol of each state.
    static QColor colorFor(RecordingState state);
    static QString symbolFor(RecordingState state);
    // What a screen reader says of the button in each state.
    static QString accessibleNameFor(RecordingState state);
    static QString accessibleDescriptionFor(RecordingState state);

    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecordingState m_state = RecordingState::idle;
};

} // namespace tirn
