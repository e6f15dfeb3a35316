#pragma once

#include "model/RecordingState.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tirn {

// The overlay's animated status sign, 28 × 28: a turning arc while the model prepares,
// travelling dots while transcribing, a twinkling star while the language model works, and a
// check mark that draws itself once when the text has been pasted, or an orange warning sign
// that grows in once when it stayed on the clipboard instead. With reduced motion: the green
// check circle or the warning sign when finished, otherwise a small indicator without
// animation frames.
class HUDStatusGlyph : public QWidget {
    Q_OBJECT
public:
    static constexpr int glyphSize = 28;

    explicit HUDStatusGlyph(QWidget* parent = nullptr);

    void setState(RecordingState state);
    RecordingState state() const { return m_state; }
    void setReduceMotion(bool on);
    bool reduceMotion() const { return m_reduceMotion; }
    // The finished dictation was not pasted: the end shows the warning sign, not the check.
    void setWarning(bool on);
    bool warning() const { return m_warning; }

    // The animation segment each state plays: "preparing", "transcribing", "enhancing" loop;
    // "finished" (for finished and every other state) plays once.
    static QString playbackMarker(RecordingState state);
    static bool loops(RecordingState state);

    QSize sizeHint() const override { return {glyphSize, glyphSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restart();
    double phase() const; // seconds since the segment began
    void paintPreparing(QPainter& p, double t) const;
    void paintTranscribing(QPainter& p, double t) const;
    void paintEnhancing(QPainter& p, double t) const;
    void paintFinished(QPainter& p, double progress) const;
    void paintWarning(QPainter& p, double progress) const;
    void paintStillIndicator(QPainter& p) const;

    RecordingState m_state = RecordingState::idle;
    bool m_reduceMotion = false;
    bool m_warning = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace tirn
