#pragma once

#include "model/RecordingState.h"
#include "platform/PasteOutcome.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QHBoxLayout;

namespace tirn {

class ActivitySpinner;
class DictationController;
class FileDropZone;
class MissingModelBanner;
class ModeIconBadge;
class ModelContext;
class RecordButton;
class TranscriptionMode;

// The main window's dictation page: the mode picker, the large record button with the
// dictation's state, the last dictation with its copy button, and the audio file drop zone.
// A view over the dictation controller: every action is one call into it, and a dictation
// started here is a window dictation (clipboard only, no overlay).
class DictationPane : public QWidget {
    Q_OBJECT
public:
    // The display text of the global dictation shortcut; nothing when none is assigned.
    using ShortcutText = std::function<std::optional<QString>()>;

    DictationPane(DictationController& dictation, ModelContext* modelContext, QWidget* parent = nullptr);
    ~DictationPane() override;

    void setShortcutText(ShortcutText text);

    // The navigation's request for the file picker, left by the command that transcribes a
    // file: read and cleared by the page when it comes on screen and at `consumePendingPicker`.
    struct PendingPicker {
        std::function<bool()> isPending;
        std::function<void(bool)> setPending;
    };
    void setPendingPicker(PendingPicker pending);
    // Opens the picker for a pending request (none while busy); the request is cleared.
    void consumePendingPicker();

    // The picker's entries (text, value) in order; one "—" entry without value when there is
    // no mode.
    std::vector<std::pair<QString, std::optional<QUuid>>> pickerEntries() const;
    // The mode shown as selected: the active one when listed, else the first.
    std::optional<QUuid> currentModeID() const;
    // What choosing a picker entry does.
    void chooseMode(const std::optional<QUuid>& id);
    // The record button's press.
    void pressRecordButton();
    // The copy button's press.
    void copyLastText();
    bool isCopied() const { return m_copied; }

    // The texts and parts on screen, for tests and accessibility.
    QString statusText() const;
    bool isShortcutHintShown() const;
    QString shortcutHintText() const;
    bool isLiveTextShown() const;
    bool isErrorShown() const;
    bool isMicSettingsButtonShown() const;
    bool isLastDictationShown() const;
    // What the last dictation's box shows: the start of a long text only.
    QString lastDictationText() const;
    FileDropZone* dropZone() const { return m_dropZone; }
    MissingModelBanner* banner() const { return m_banner; }
    RecordButton* recordButton() const { return m_record; }

    // The label of a mode in the picker: its emoji and a space before the name when the
    // emoji is one.
    static QString pickerLabel(const TranscriptionMode& mode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appear();
    void reloadModes();
    void refresh();
    void refreshModeRow();
    void refreshStatus();
    void refreshLastText();
    void showPasteOutcome(PasteOutcome outcome);

    DictationController& m_dictation;
    ModelContext* m_modelContext;
    std::vector<std::shared_ptr<TranscriptionMode>> m_modes;
    bool m_copied = false;
    bool m_updatingPicker = false;
    ShortcutText m_shortcutText;
    PendingPicker m_pendingPicker;
    std::optional<QUuid> m_bannerModeID;

    QScrollArea* m_scroll;
    QWidget* m_card;
    ModeIconBadge* m_badge;
    QComboBox* m_picker;
    QHBoxLayout* m_bannerSlot;
    MissingModelBanner* m_banner = nullptr;
    RecordButton* m_record;
    QLabel* m_hint;
    ActivitySpinner* m_spinner;
    QLabel* m_progressText;
    QLabel* m_elapsed;
    QPushButton* m_cancel;
    QLabel* m_finishedIcon;
    QLabel* m_finished;
    QWidget* m_shortcutRow;
    QLabel* m_shortcutLabel;
    QLabel* m_liveText;
    QLabel* m_error;
    QPushButton* m_micSettings;
    QWidget* m_lastBlock;
    QTextEdit* m_lastText;
    QString m_shownLastText; // the whole text whose start the box shows
    QPushButton* m_copy;
    FileDropZone* m_dropZone;
};

} // namespace tirn
