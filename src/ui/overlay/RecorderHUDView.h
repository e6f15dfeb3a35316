#pragma once

#include "model/RecordingState.h"
#include "platform/PasteOutcome.h"

#include <QPainterPath>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace tirn {

class AccessibleAnnouncer;
class HUDStatusGlyph;
class HUDSymbolButton;
class HUDVoiceWave;
class ModelContext;

// One entry of the overlay's mode menu.
struct HUDModeItem {
    QUuid id;
    QString name;
    bool checked = false;
};

// The overlay's content: a dark pill with three slots that follow the dictation's state
// (a control or glyph, a text or the voice wave, and the settings button or mode menu).
class RecorderHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 12;
    static constexpr int horizontalPadding = 14;

    explicit RecorderHUDView(QWidget* parent = nullptr);

    void setState(RecordingState state);
    RecordingState state() const { return m_state; }
    // What became of the finished dictation's text: said in place of "Collé !" when it was not
    // known to be pasted.
    void setPasteOutcome(PasteOutcome outcome);
    // Said for a moment in place of the working state's own text (a refused press); empty: none.
    void setNotice(const QString& text);
    // Says `text` to screen readers, whichever window has the focus: the view says so itself
    // of a finished dictation's line; the controller's notices and failures come here.
    void announce(const QString& text);
    // What was said to screen readers last.
    QString lastAnnouncement() const;
    // The placement's shape: square top corners for the notch style.
    void setNotchStyle(bool notch);
    bool isNotchStyle() const { return m_notch; }
    void setLevelSource(std::function<float()> source);
    // Builds the mode menu's entries each time the menu opens.
    void setModeItemsSource(std::function<std::vector<HUDModeItem>()> source);
    void setReduceMotion(bool on);

    // Every mode by `sortOrder`, the active one checked; empty without a context or when the
    // fetch fails.
    static std::vector<HUDModeItem> modeItems(ModelContext* context, const std::optional<QUuid>& activeModeID);
    // The outline of the pill in a rectangle of that size.
    static QPainterPath outline(const QSizeF& size, bool notch);

    // The menu as it is built for the next opening (for tests and accessibility).
    QMenu* buildModeMenu();
    // The slots' current widgets, for tests.
    QLabel* middleLabel() const { return m_label; }
    HUDVoiceWave* voiceWave() const { return m_wave; }
    HUDStatusGlyph* statusGlyph() const { return m_glyph; }
    HUDSymbolButton* cancelButton() const { return m_cancel; }
    HUDSymbolButton* settingsButton() const { return m_settings; }
    HUDSymbolButton* modeButton() const { return m_modes; }

Q_SIGNALS:
    void cancelRequested();
    void settingsRequested();
    void modeChosen(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyState();
    void openModeMenu();

    RecordingState m_state = RecordingState::idle;
    PasteOutcome m_pasteOutcome = PasteOutcome::pasted;
    QString m_notice;
    bool m_notch = false;
    std::function<std::vector<HUDModeItem>()> m_modeItems;

    QLabel* m_mic = nullptr;
    HUDStatusGlyph* m_glyph = nullptr;
    HUDSymbolButton* m_cancel = nullptr;
    QLabel* m_label = nullptr;
    HUDVoiceWave* m_wave = nullptr;
    HUDSymbolButton* m_settings = nullptr;
    HUDSymbolButton* m_modes = nullptr;
    QMenu* m_menu = nullptr;
    AccessibleAnnouncer* m_announcer = nullptr;
    std::optional<QPoint> m_dragOffset;
};

} // namespace tirn
