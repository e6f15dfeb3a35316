#pragma once

#include "ui/history/TranscriptionLayers.h"
#include "ui/history/TransformResultDialog.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tirn {

class ActivitySpinner;
class DictationTransformer;
class ModelContext;
class OfflineTranscriptionQueue;
class PromptPreset;
class Transcription;

// One dictation in the history's detail column: when and how it was made, its timings and
// cost, the text of each layer it keeps, and its copy, correction, rewrite and delete
// actions. A pane shows one dictation for its whole life: the history builds a new one when
// the selection changes, so a draft or a rewrite result never reaches another dictation.
class TranscriptionDetailPane : public QWidget {
    Q_OBJECT
public:
    TranscriptionDetailPane(std::shared_ptr<Transcription> transcription, ModelContext* context,
                            DictationTransformer* transformer, QWidget* parent = nullptr);

    const std::shared_ptr<Transcription>& transcription() const { return m_transcription; }
    TranscriptionLayer layer() const { return m_layer; }
    void setLayer(TranscriptionLayer layer);
    std::vector<TranscriptionLayer> availableLayers() const;
    // The text of the layer shown.
    QString text() const;
    bool isEditing() const { return m_editing; }
    bool isCopied() const { return m_copied; }

    // The actions of the header and the editor.
    void copy();
    void startEditing();
    void cancelEditing();
    void saveEdit();
    void transform(const QString& instruction);

    // The queue that keeps a dictation waiting for its transcription (not owned; may be null):
    // a waiting dictation then shows why it waits and offers "Relancer".
    void setOfflineQueue(OfflineTranscriptionQueue* queue);
    // Runs the waiting dictation again now (asking its vendor's consent again when needed).
    void relaunch();
    // The waiting dictation's line and button; hidden for any other dictation.
    QWidget* pendingBar() const { return m_pendingBar; }
    QLabel* pendingReasonLabel() const { return m_pendingReason; }
    QPushButton* relaunchButton() const { return m_relaunchButton; }

    QPlainTextEdit* editor() const { return m_editor; }
    QPlainTextEdit* textView() const { return m_textView; }
    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QToolButton* transformButton() const { return m_transformButton; }
    QLabel* costLabel() const { return m_cost; }
    QLabel* statsLabel() const { return m_stats; }
    // The transformation menu, filled as it is when it opens.
    QMenu* transformMenu();
    TransformResultDialog* resultDialog() const { return m_result; }

    // Lets go of the dictation's rewrites and saves: a pane on its way out (deleted later)
    // must not take the result that another pane for the same dictation is to show.
    void retire();

Q_SIGNALS:
    void deleteRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHeader();
    void refresh();
    enum class HeaderArrangement { beside, below };
    // The text beside the buttons when it fits there (the figures in one row, else two, the
    // model's name below), else the text over the whole width and the buttons below it.
    void arrangeHeader();
    void placeHeader(HeaderArrangement arrangement, bool actionsInTwoRows);
    QList<QWidget*> actionSlots() const;
    void updateControls();
    void updateCopyButton();
    void fillTransformMenu();
    std::vector<std::shared_ptr<PromptPreset>> pinnedPresets() const;
    void showWaitingOutcome();
    void setCopied(bool copied);
    QWidget* makePendingBar();
    void updatePending();

    std::shared_ptr<Transcription> m_transcription;
    ModelContext* m_context = nullptr;
    QPointer<DictationTransformer> m_transformer;
    TranscriptionLayer m_layer = TranscriptionLayer::final;
    bool m_copied = false;
    bool m_editing = false;

    QGridLayout* m_headerGrid = nullptr;
    QWidget* m_about = nullptr;
    QWidget* m_actions = nullptr;
    QGridLayout* m_actionsGrid = nullptr;
    QWidget* m_transformSlot = nullptr;
    HeaderArrangement m_arrangement = HeaderArrangement::beside;
    bool m_actionsInTwoRows = false;
    bool m_actionsPlaced = false;
    QLabel* m_date = nullptr;
    QLabel* m_stats = nullptr;
    QString m_statsOneRow;
    QString m_statsTwoRows;
    QLabel* m_cost = nullptr;
    QPushButton* m_copyButton = nullptr;
    QToolButton* m_transformButton = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QMenu* m_transformMenu = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QWidget* m_layerBar = nullptr;
    QButtonGroup* m_layerButtons = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QWidget* m_editRow = nullptr;
    QPointer<TransformResultDialog> m_result;
    QPointer<OfflineTranscriptionQueue> m_queue;
    QWidget* m_pendingBar = nullptr;
    QLabel* m_pendingReason = nullptr;
    QPushButton* m_relaunchButton = nullptr;
};

} // namespace tirn
