#include "ui/history/TranscriptionDetailPane.h"

#include "ai/DictationTransformer.h"
#include "dictation/MarkdownClipboard.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "speech/local/WhisperModelStore.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/LayoutClearing.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/TransformResultDialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {
constexpr int copiedMarkMs = 1200;

QString textPanelStyle()
{
    return QStringLiteral("QPlainTextEdit { background: palette(base); border: none; border-radius: 8px; padding: %1px; }");
}

QString headerDate(const QDateTime& created)
{
    const QLocale locale;
    const QDateTime local = created.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMMM yyyy")) + QStringLiteral(" ")
           + HistoryRowDelegate::timeText(local.time(), locale);
}
} // namespace

TranscriptionDetailPane::TranscriptionDetailPane(std::shared_ptr<Transcription> transcription, ModelContext* context,
                                                 DictationTransformer* transformer, QWidget* parent)
    : QWidget(parent), m_transcription(std::move(transcription)), m_context(context), m_transformer(transformer)
{
    setObjectName(QStringLiteral("transcriptionDetailPane"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(makeHeader());
    layout->addWidget(makePendingBar());

    m_layerBar = new QWidget(this);
    auto* layers = new QHBoxLayout(m_layerBar);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    m_layerButtons = new QButtonGroup(m_layerBar);
    m_layerButtons->setExclusive(true);
    m_layerBar->setAccessibleName(QStringLiteral("Couche"));
    layout->addWidget(m_layerBar);

    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("layerText"));
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setStyleSheet(textPanelStyle().arg(12));
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_textView, 1);

    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("correctionEditor"));
    m_editor->setStyleSheet(textPanelStyle().arg(8));
    m_editor->hide();
    layout->addWidget(m_editor, 1);
    m_editRow = new QWidget(this);
    auto* editRow = new QHBoxLayout(m_editRow);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(8);
    editRow->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), m_editRow);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), m_editRow);
    save->setDefault(true);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    editRow->addWidget(cancel);
    editRow->addWidget(save);
    m_editRow->hide();
    layout->addWidget(m_editRow);
    connect(cancel, &QPushButton::clicked, this, &TranscriptionDetailPane::cancelEditing);
    connect(save, &QPushButton::clicked, this, &TranscriptionDetailPane::saveEdit);

    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didSave, this, [this](const QStringList& types) {
            if (types.contains(Transcription::recordType().name()))
                refresh();
        });
    }
    if (m_transformer) {
        connect(m_transformer, &DictationTransformer::transformingChanged, this, [this](const QUuid& id, bool) {
            if (m_transcription && id == m_transcription->id)
                updateControls();
        });
        connect(m_transformer, &DictationTransformer::outcomeReady, this, [this](const QUuid& id) {
            if (m_transcription && id == m_transcription->id)
                showWaitingOutcome();
        });
        // A result that came back while another dictation was shown opens on return.
        QTimer::singleShot(0, this, &TranscriptionDetailPane::showWaitingOutcome);
    }
    refresh();
}

void TranscriptionDetailPane::retire()
{
    if (m_transformer)
        disconnect(m_transformer, nullptr, this, nullptr);
    if (m_context)
        disconnect(&m_context->container(), nullptr, this, nullptr);
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = nullptr;
    m_transformer = nullptr;
    hide();
}

QWidget* TranscriptionDetailPane::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* about = new QVBoxLayout;
    about->setSpacing(2);
    m_date = new QLabel(header);
    QFont headline = m_date->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_date->setFont(headline);
    m_stats = new QLabel(header);
    m_stats->setObjectName(QStringLiteral("statsLabel"));
    m_cost = new QLabel(header);
    m_cost->setObjectName(QStringLiteral("costLabel"));
    for (QLabel* caption : {m_stats, m_cost}) {
        QFont f = caption->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        caption->setFont(f);
        caption->setForegroundRole(QPalette::PlaceholderText);
    }
    about->addWidget(m_date);
    about->addWidget(m_stats);
    about->addWidget(m_cost);
    row->addLayout(about);
    row->addStretch(1);

    m_copyButton = new QPushButton(header);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    connect(m_copyButton, &QPushButton::clicked, this, &TranscriptionDetailPane::copy);
    row->addWidget(m_copyButton);

    m_transformButton = new QToolButton(header);
    m_transformButton->setObjectName(QStringLiteral("transformButton"));
    m_transformButton->setText(QStringLiteral("Transformer"));
    m_transformButton->setIcon(SymbolIcons::icon(QStringLiteral("wand.and.stars")));
    m_transformButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_transformButton->setToolTip(QStringLiteral("Transformer ce texte avec l'IA"));
    m_transformButton->setPopupMode(QToolButton::InstantPopup);
    m_transformMenu = new QMenu(m_transformButton);
    connect(m_transformMenu, &QMenu::aboutToShow, this, &TranscriptionDetailPane::fillTransformMenu);
    m_transformButton->setMenu(m_transformMenu);
    row->addWidget(m_transformButton);
    m_spinner = new ActivitySpinner(16, header);
    m_spinner->hide();
    row->addWidget(m_spinner);

    m_editButton = new QPushButton(SymbolIcons::icon(QStringLiteral("pencil")), QStringLiteral("Modifier"), header);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_editButton->setToolTip(QStringLiteral("Corriger le texte final"));
    connect(m_editButton, &QPushButton::clicked, this, &TranscriptionDetailPane::startEditing);
    row->addWidget(m_editButton);

    m_deleteButton = new QPushButton(SymbolIcons::icon(QStringLiteral("trash")), QStringLiteral("Supprimer"), header);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setToolTip(QStringLiteral("Supprimer le contenu de cette dictée"));
    QPalette destructive = m_deleteButton->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x2e));
    m_deleteButton->setPalette(destructive);
    connect(m_deleteButton, &QPushButton::clicked, this, &TranscriptionDetailPane::deleteRequested);
    row->addWidget(m_deleteButton);
    return header;
}

QWidget* TranscriptionDetailPane::makePendingBar()
{
    m_pendingBar = new QWidget(this);
    m_pendingBar->setObjectName(QStringLiteral("pendingBar"));
    auto* row = new QHBoxLayout(m_pendingBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_pendingReason = new QLabel(m_pendingBar);
    m_pendingReason->setObjectName(QStringLiteral("pendingReason"));
    m_pendingReason->setTextFormat(Qt::PlainText);
    m_pendingReason->setWordWrap(true);
    row->addWidget(m_pendingReason, 1);
    m_relaunchButton = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Relancer"),
                                       m_pendingBar);
    m_relaunchButton->setObjectName(QStringLiteral("relaunchButton"));
    m_relaunchButton->setToolTip(QStringLiteral("Transcrire cette dictée maintenant"));
    connect(m_relaunchButton, &QPushButton::clicked, this, &TranscriptionDetailPane::relaunch);
    row->addWidget(m_relaunchButton);
    m_pendingBar->hide();
    return m_pendingBar;
}

void TranscriptionDetailPane::setOfflineQueue(OfflineTranscriptionQueue* queue)
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = queue;
    if (m_queue) {
        connect(m_queue, &OfflineTranscriptionQueue::processingIDsChanged, this, &TranscriptionDetailPane::updatePending);
        connect(m_queue, &OfflineTranscriptionQueue::relaunchRequestsChanged, this, &TranscriptionDetailPane::updatePending);
    }
    updatePending();
}

void TranscriptionDetailPane::relaunch()
{
    if (!m_queue || !m_transcription || !m_transcription->isOfflinePending())
        return;
    m_queue->relaunch(m_transcription->id);
    updatePending();
}

void TranscriptionDetailPane::updatePending()
{
    const bool pending = m_transcription && m_transcription->isOfflinePending() && !m_transcription->isPurged();
    m_pendingBar->setVisible(pending);
    if (!pending)
        return;
    const QUuid id = m_transcription->id;
    const bool running = m_queue && (m_queue->processingIDs().contains(id) || m_queue->isRelaunchRequested(id));
    const std::optional<PendingWait> wait = PendingWait::ofJson(m_transcription->pendingRetryMetaJSON);
    QString reason = wait ? wait->explanation() : QStringLiteral("En attente de transcription.");
    if (running)
        reason = QStringLiteral("Transcription en cours…");
    if (m_pendingReason->text() != reason)
        m_pendingReason->setText(reason);
    m_relaunchButton->setVisible(m_queue);
    m_relaunchButton->setEnabled(m_queue && !running);
}

std::vector<TranscriptionLayer> TranscriptionDetailPane::availableLayers() const
{
    return m_transcription ? TranscriptionLayers::available(*m_transcription) : std::vector<TranscriptionLayer>{};
}

QString TranscriptionDetailPane::text() const
{
    return m_transcription ? TranscriptionLayers::text(*m_transcription, m_layer) : QString();
}

void TranscriptionDetailPane::setLayer(TranscriptionLayer layer)
{
    m_layer = layer;
    refresh();
}

void TranscriptionDetailPane::refresh()
{
    if (!m_transcription)
        return;
    const Transcription& t = *m_transcription;
    m_date->setText(headerDate(t.createdAt));
    QStringList first;
    if (!t.modeName.isEmpty())
        first << t.modeName;
    const QString model = WhisperModelStore::displayName(t.transcriptionModel);
    const QString duration = QString::number(qint64(t.duration)) + QStringLiteral(" s");
    const QString words = QString::number(TranscriptionLayers::wordCount(t)) + QStringLiteral(" mots");
    const QString gap = QStringLiteral("   ");
    m_statsOneRow = (QStringList(first) << model << duration << words).join(gap);
    m_statsTwoRows = (QStringList(first) << duration << words).join(gap) + QLatin1Char('\n') + model;
    arrangeStats();
    const std::optional<QString> cost = TranscriptionLayers::costSummary(t);
    m_cost->setText(cost.value_or(QString()));
    m_cost->setVisible(cost.has_value());

    // The layer picker follows the layers the record offers now.
    const std::vector<TranscriptionLayer> layers = availableLayers();
    if (std::find(layers.begin(), layers.end(), m_layer) == layers.end())
        m_layer = TranscriptionLayer::final;
    for (QAbstractButton* button : m_layerButtons->buttons())
        m_layerButtons->removeButton(button);
    clearLayoutLater(m_layerBar->layout());
    for (const TranscriptionLayer layer : layers) {
        auto* button = new QPushButton(TranscriptionLayers::title(layer), m_layerBar);
        button->setObjectName(QStringLiteral("layer-") + TranscriptionLayers::rawValue(layer));
        button->setCheckable(true);
        button->setChecked(layer == m_layer);
        m_layerButtons->addButton(button);
        m_layerBar->layout()->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, layer] { setLayer(layer); });
    }
    static_cast<QHBoxLayout*>(m_layerBar->layout())->addStretch(0);
    m_layerBar->setVisible(layers.size() >= 2);
    const QString shown = text();
    if (m_textView->toPlainText() != shown)
        m_textView->setPlainText(shown);
    updateControls();
}

void TranscriptionDetailPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeStats();
}

void TranscriptionDetailPane::arrangeStats()
{
    const auto* row = static_cast<QHBoxLayout*>(m_stats->parentWidget()->layout());
    int buttons = 0;
    for (QWidget* w : {static_cast<QWidget*>(m_copyButton), static_cast<QWidget*>(m_transformButton),
                       static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_editButton),
                       static_cast<QWidget*>(m_deleteButton)})
        if (!w->isHidden())
            buttons += w->sizeHint().width() + row->spacing();
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right() - buttons;
    const bool oneRow = m_stats->fontMetrics().horizontalAdvance(m_statsOneRow) <= room;
    const QString& shown = oneRow ? m_statsOneRow : m_statsTwoRows;
    if (m_stats->text() != shown)
        m_stats->setText(shown);
}

void TranscriptionDetailPane::updateControls()
{
    const bool transforming = m_transformer && m_transcription && m_transformer->isTransforming(m_transcription->id);
    m_copyButton->setText(m_copied ? QStringLiteral("Copié") : QStringLiteral("Copier"));
    m_copyButton->setIcon(SymbolIcons::icon(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    m_transformButton->setVisible(!transforming);
    m_spinner->setVisible(transforming);
    m_transformButton->setEnabled(m_transformer && !transforming && !m_editing);
    m_editButton->setEnabled(m_layer == TranscriptionLayer::final && m_transcription && !m_transcription->isPurged() && !m_editing);
    m_deleteButton->setEnabled(!m_editing);
    m_textView->setVisible(!m_editing);
    m_editor->setVisible(m_editing);
    m_editRow->setVisible(m_editing);
    updatePending();
}

void TranscriptionDetailPane::copy()
{
    MarkdownClipboard::copy(text());
    setCopied(true);
    // Each copy has its own reset: the mark goes 1.2 s after the first of quick copies.
    QTimer::singleShot(copiedMarkMs, this, [this] { setCopied(false); });
}

void TranscriptionDetailPane::setCopied(bool copied)
{
    m_copied = copied;
    updateControls();
}

void TranscriptionDetailPane::startEditing()
{
    if (!m_transcription)
        return;
    m_editor->setPlainText(m_transcription->text);
    m_editing = true;
    updateControls();
    m_editor->setFocus();
}

void TranscriptionDetailPane::cancelEditing()
{
    m_editing = false;
    m_editor->clear();
    updateControls();
}

void TranscriptionDetailPane::saveEdit()
{
    if (m_editing && m_transcription && TranscriptionLayers::applyCorrection(*m_transcription, m_editor->toPlainText())
        && m_context)
        (void)m_context->save();
    cancelEditing();
    refresh();
}

QMenu* TranscriptionDetailPane::transformMenu()
{
    fillTransformMenu();
    return m_transformMenu;
}

std::vector<std::shared_ptr<PromptPreset>> TranscriptionDetailPane::pinnedPresets() const
{
    if (!m_context)
        return {};
    FetchDescriptor<PromptPreset> d;
    d.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false), ColumnMatch::equal(QStringLiteral("isPinned"), true)};
    d.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    auto fetched = m_context->fetch(d);
    return fetched ? std::move(*fetched) : std::vector<std::shared_ptr<PromptPreset>>{};
}

void TranscriptionDetailPane::fillTransformMenu()
{
    m_transformMenu->clear();
    for (const auto& quick : DictationTransformer::quickTransforms()) {
        const QString instruction = quick.instruction;
        m_transformMenu->addAction(quick.label, this, [this, instruction] { transform(instruction); });
    }
    const auto presets = pinnedPresets();
    if (presets.empty())
        return;
    m_transformMenu->addSeparator();
    for (const auto& preset : presets) {
        // The prompt as it reads when the entry is chosen.
        QAction* action = m_transformMenu->addAction(QString(), this, [this, preset] { transform(preset->prompt); });
        GlyphLabel::forPreset(*preset).apply(action);
    }
}

void TranscriptionDetailPane::transform(const QString& instruction)
{
    if (!m_transformer || !m_transcription || m_editing)
        return;
    m_transformer->start(m_transcription->id, text(), instruction);
}

void TranscriptionDetailPane::showWaitingOutcome()
{
    if (!m_transformer || !m_transcription || m_result)
        return;
    std::optional<DictationTransformer::Outcome> outcome = m_transformer->takeOutcome(m_transcription->id);
    if (!outcome)
        return;
    m_result = new TransformResultDialog(*outcome, m_transformer, this);
    m_result->open();
}

} // namespace tirn
