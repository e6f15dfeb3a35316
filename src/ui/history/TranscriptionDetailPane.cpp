/*
 * Shows one dictation, given at construction, with its text layers and the actions on it. A change
 * in the store goes through refresh(), which rereads the record and ends in updateControls() and
 * updatePending(), where the state of the buttons is worked out; signals of the transformer and
 * the queue update those controls or open a rewrite's result. The current layer and the editing
 * flag decide which text shows and which actions are enabled. The context, the transformer and the
 * queue may each be absent. The queue is given after construction, and retire() cuts the signals
 * when the pane's use is over.
 */
#include "ui/history/TranscriptionDetailPane.h"

#include "ai/DictationTransformer.h"
#include "dictation/MarkdownClipboard.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/local/WhisperModelStore.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/LayoutClearing.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/TransformResultDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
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
// Both gaps are used twice, as spacing of the grids and as terms of the sum in arrangeHeader().
// Using other values in the grids would make its test of what fits wrong.
constexpr int headerGap = 12;
constexpr int actionsGap = 6;

// The caller fills in the padding: 12 pixels for the text shown, 8 for the editor. The background
// comes from the palette, so it follows the theme.
QString textPanelStyle()
{
    return QStringLiteral(
        "QPlainTextEdit { background: palette(base); border: none; border-radius: 8px; padding: %1px; }");
}

// The order of day, month and year is fixed; the month's name follows the locale. The time is made
// local first, so a dictation from just before midnight UTC can show the next day.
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
    // Exclusive, so one layer is checked at a time; refresh() fills the group again for each set
    // of layers.
    m_layerButtons = new QButtonGroup(m_layerBar);
    m_layerButtons->setExclusive(true);
    m_layerBar->setAccessibleName(QStringLiteral("Couche"));
    layout->addWidget(m_layerBar);

    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("layerText"));
    m_textView->setAccessibleName(QStringLiteral("Texte de la dictée"));
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setStyleSheet(textPanelStyle().arg(12));
    // With the bar always there, the text keeps the same width when it outgrows the panel, and its
    // lines do not wrap anew.
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_textView, 1);

    // The editor and the text view have the same stretch and are shown in turn, so the visible one
    // takes the whole height that is left.
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("correctionEditor"));
    m_editor->setAccessibleName(QStringLiteral("Correction du texte final"));
    m_editor->setStyleSheet(textPanelStyle().arg(8));
    m_editor->hide();
    layout->addWidget(m_editor, 1);
    m_editRow = new QWidget(this);
    auto* editRow = new QHBoxLayout(m_editRow);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(8);
    editRow->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), m_editRow);
    // The shortcuts of a hidden button do not fire, so Escape and Ctrl+Return act here only while
    // the edit row shows.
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
        // The signal names types, not records, so a change to another dictation refreshes this
        // pane too. refresh() leaves the editor alone, and a correction being typed survives it.
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(Transcription::recordType().name()))
                refresh();
        });
    }
    if (m_transformer) {
        // The transformer reports on dictations by id, and this pane may not be showing the one
        // concerned.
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
    // Runs before a queue can have been given, so a waiting dictation first shows its reason
    // without the relaunch button; setOfflineQueue() brings the button.
    refresh();
}

// Cuts the pane off from the signals of the transformer, the store and the queue, then hides it.
// Clearing the transformer also matters for a call to showWaitingOutcome() still due from the
// constructor's timer: it finds none and leaves the result untaken.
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

// Makes the header's widgets and connects them; their places in the two grids are given by
// placeHeader() alone, which can move them later.
QWidget* TranscriptionDetailPane::makeHeader()
{
    auto* header = new QWidget(this);
    m_headerGrid = new QGridLayout(header);
    m_headerGrid->setContentsMargins(0, 0, 0, 0);
    m_headerGrid->setHorizontalSpacing(headerGap);
    m_headerGrid->setVerticalSpacing(10);
    m_about = new QWidget(header);
    auto* about = new QVBoxLayout(m_about);
    about->setContentsMargins(0, 0, 0, 0);
    about->setSpacing(2);
    m_date = new QLabel(m_about);
    QFont headline = m_date->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_date->setFont(headline);
    m_stats = new QLabel(m_about);
    m_stats->setObjectName(QStringLiteral("statsLabel"));
    m_cost = new QLabel(m_about);
    m_cost->setObjectName(QStringLiteral("costLabel"));
    for (QLabel* caption : {m_stats, m_cost}) {
        QFont f = caption->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        caption->setFont(f);
        caption->setForegroundRole(QPalette::PlaceholderText);
    }
    // A line longer than the whole pane (a long mode name, a full cost line) wraps rather
    // than losing its end.
    for (QLabel* line : {m_date, m_stats, m_cost}) {
        // Plain text shows a mode name with markup in it as typed, and keeps the line break that
        // separates the two rows of figures.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        about->addWidget(line);
    }

    m_actions = new QWidget(header);
    m_actionsGrid = new QGridLayout(m_actions);
    m_actionsGrid->setContentsMargins(0, 0, 0, 0);
    m_actionsGrid->setSpacing(actionsGap);

    m_copyButton = new QPushButton(m_actions);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    connect(m_copyButton, &QPushButton::clicked, this, &TranscriptionDetailPane::copy);

    // The rewrite's slot keeps the button's width while the spinner stands in for it.
    m_transformSlot = new QWidget(m_actions);
    auto* slot = new QHBoxLayout(m_transformSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_transformButton = new QToolButton(m_transformSlot);
    m_transformButton->setObjectName(QStringLiteral("transformButton"));
    m_transformButton->setText(QStringLiteral("Transformer"));
    m_transformButton->setIcon(SymbolIcons::icon(QStringLiteral("wand.and.stars")));
    m_transformButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_transformButton->setToolTip(QStringLiteral("Transformer ce texte avec l'IA"));
    // The button has no action of its own: a press opens the menu.
    m_transformButton->setPopupMode(QToolButton::InstantPopup);
    m_transformMenu = new QMenu(m_transformButton);
    // Filled at each opening, so a preset pinned or renamed since the last one is taken into
    // account.
    connect(m_transformMenu, &QMenu::aboutToShow, this, &TranscriptionDetailPane::fillTransformMenu);
    m_transformButton->setMenu(m_transformMenu);
    slot->addWidget(m_transformButton);
    m_spinner = new ActivitySpinner(16, m_transformSlot);
    m_spinner->hide();
    slot->addWidget(m_spinner);
    // Measured after the text, icon and style are set, since they make up the button's width.
    m_transformSlot->setMinimumWidth(m_transformButton->sizeHint().width());

    m_editButton = new QPushButton(SymbolIcons::icon(QStringLiteral("pencil")), QStringLiteral("Modifier"), m_actions);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_editButton->setToolTip(QStringLiteral("Corriger le texte final"));
    connect(m_editButton, &QPushButton::clicked, this, &TranscriptionDetailPane::startEditing);

    m_deleteButton =
        new QPushButton(SymbolIcons::icon(QStringLiteral("trash")), QStringLiteral("Supprimer"), m_actions);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setToolTip(QStringLiteral("Supprimer le contenu de cette dictée"));
    QPalette destructive = m_deleteButton->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x2e));
    m_deleteButton->setPalette(destructive);
    // The pane deletes nothing itself; the click is passed on as a signal.
    connect(m_deleteButton, &QPushButton::clicked, this, &TranscriptionDetailPane::deleteRequested);

    // The copy button is as wide as its wider label, so the mark never moves the header.
    int copyWidth = 0;
    // The order matters: the loop ends on false, so the button starts out with its "Copier" label
    // and the flag cleared.
    for (const bool copied : {true, false}) {
        m_copied = copied;
        updateCopyButton();
        copyWidth = std::max(copyWidth, m_copyButton->sizeHint().width());
    }
    m_copyButton->setMinimumWidth(copyWidth);
    // A first placement only: the arrangement that fits needs the texts and the width, which
    // refresh() and resizeEvent() bring.
    placeHeader(HeaderArrangement::beside, false);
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
    m_relaunchButton =
        new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Relancer"), m_pendingBar);
    m_relaunchButton->setObjectName(QStringLiteral("relaunchButton"));
    m_relaunchButton->setToolTip(QStringLiteral("Transcrire cette dictée maintenant"));
    connect(m_relaunchButton, &QPushButton::clicked, this, &TranscriptionDetailPane::relaunch);
    row->addWidget(m_relaunchButton);
    // Stays hidden until updatePending() finds that the dictation is waiting.
    m_pendingBar->hide();
    return m_pendingBar;
}

// May be called again with another queue or with null. The former one is disconnected first, so
// that its signals no longer reach this pane.
void TranscriptionDetailPane::setOfflineQueue(OfflineTranscriptionQueue* queue)
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = queue;
    if (m_queue) {
        connect(m_queue, &OfflineTranscriptionQueue::processingIDsChanged, this,
                &TranscriptionDetailPane::updatePending);
        connect(m_queue, &OfflineTranscriptionQueue::relaunchRequestsChanged, this,
                &TranscriptionDetailPane::updatePending);
    }
    updatePending();
}

void TranscriptionDetailPane::relaunch()
{
    // Tested again at the click, as the dictation may have been transcribed since the button was
    // drawn.
    if (!m_queue || !m_transcription || !m_transcription->isOfflinePending())
        return;
    m_queue->relaunch(m_transcription->id);
    // Reads the queue again at once, so a request it has recorded dims the button without waiting
    // for a signal.
    updatePending();
}

void TranscriptionDetailPane::updatePending()
{
    const bool pending = m_transcription && m_transcription->isOfflinePending() && !m_transcription->isPurged();
    m_pendingBar->setVisible(pending);
    if (!pending)
        return;
    const QUuid id = m_transcription->id;
    // A relaunch asked for but not yet started counts as running, which keeps the button from
    // sending a second request.
    const bool running = m_queue && (m_queue->processingIDs().contains(id) || m_queue->isRelaunchRequested(id));
    const std::optional<PendingWait> wait = PendingWait::ofJson(m_transcription->pendingRetryMetaJSON);
    // The reason recorded with the dictation is used when it can be read, else a general sentence;
    // a transcription under way replaces both.
    QString reason = wait ? wait->explanation() : QStringLiteral("En attente de transcription.");
    if (running)
        reason = QStringLiteral("Transcription en cours…");
    if (m_pendingReason->text() != reason)
        m_pendingReason->setText(reason);
    // Without a queue there is nothing to relaunch with, so the button goes and the reason stays.
    m_relaunchButton->setVisible(m_queue);
    m_relaunchButton->setEnabled(m_queue && !running);
}

std::vector<TranscriptionLayer> TranscriptionDetailPane::availableLayers() const
{
    return m_transcription ? TranscriptionLayers::available(*m_transcription) : std::vector<TranscriptionLayer>{};
}

// copy() and transform() take their text from here, so they act on the layer shown and not
// necessarily on the final text.
QString TranscriptionDetailPane::text() const
{
    return m_transcription ? TranscriptionLayers::text(*m_transcription, m_layer) : QString();
}

void TranscriptionDetailPane::setLayer(TranscriptionLayer layer)
{
    // A layer the record does not offer may be passed: refresh() turns it back to the final one.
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
    // The fraction is cut, not rounded: 12.9 seconds read "12 s".
    const QString duration = QString::number(qint64(t.duration)) + QStringLiteral(" s");
    const QString words = QString::number(TranscriptionLayers::wordCount(t)) + QStringLiteral(" mots");
    const QString gap = QStringLiteral("   ");
    // Both forms are prepared here and arrangeHeader() picks one by width. In the two-row form the
    // model moves to a line of its own: mode, duration and words above, model below. These strings
    // and the cost must be set before arrangeHeader() measures them.
    m_statsOneRow = (QStringList(first) << model << duration << words).join(gap);
    m_statsTwoRows = (QStringList(first) << duration << words).join(gap) + QLatin1Char('\n') + model;
    const std::optional<QString> cost = TranscriptionLayers::costSummary(t);
    m_cost->setText(cost.value_or(QString()));
    m_cost->setVisible(cost.has_value());
    arrangeHeader();

    // The layer picker follows the layers the record offers now.
    const std::vector<TranscriptionLayer> layers = availableLayers();
    // The layer being read can disappear from the record between two refreshes; the final text
    // then takes its place.
    if (std::find(layers.begin(), layers.end(), m_layer) == layers.end())
        m_layer = TranscriptionLayer::final;
    // The old buttons leave the group first, so that they no longer take part in its exclusive
    // choice beside the new ones.
    for (QAbstractButton* button : m_layerButtons->buttons())
        m_layerButtons->removeButton(button);
    // A click on one of these buttons comes here through setLayer(), so the button may still be
    // emitting its signal and must not be destroyed at once.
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
    // The cast relies on the constructor having given the bar a QHBoxLayout; change both together.
    static_cast<QHBoxLayout*>(m_layerBar->layout())->addStretch(0);
    // With a single layer there is nothing to choose.
    m_layerBar->setVisible(layers.size() >= 2);
    const QString shown = text();
    // Setting the same text again would lose the reader's selection and scroll position, and
    // refresh() also runs for changes to other dictations.
    if (m_textView->toPlainText() != shown)
        m_textView->setPlainText(shown);
    updateControls();
}

void TranscriptionDetailPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeHeader();
}

void TranscriptionDetailPane::arrangeHeader()
{
    // The width of the widest line, measured in the label's own font, as the two-row figures
    // contain a line break.
    const auto lineWidth = [](const QLabel* label, const QString& text) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        return widest;
    };
    const QList<QWidget*> actions = actionSlots();
    // Four actions have three gaps between them, 18 pixels, before their own widths are added.
    int actionsOneRow = actionsGap * int(actions.size() - 1);
    for (QWidget* w : actions)
        actionsOneRow += w->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int date = lineWidth(m_date, m_date->text());
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the pane is not yet on screen, and the cost would be left out of the measure.
    const int cost = m_cost->isHidden() ? 0 : lineWidth(m_cost, m_cost->text());
    const int oneRow = lineWidth(m_stats, m_statsOneRow);
    const int twoRows = lineWidth(m_stats, m_statsTwoRows);
    // Beside the buttons when the date, the figures (in one row, else two) and the cost fit
    // there; otherwise the text takes the whole width and the buttons go below it, in two
    // rows when one is too wide.
    const int beside = room - headerGap - actionsOneRow;
    HeaderArrangement arrangement = HeaderArrangement::below;
    // The choice for the arrangement below, where the figures have the whole width; the two cases
    // beside the buttons replace it.
    bool statsOneRow = oneRow <= room;
    if (std::max({date, cost, oneRow}) <= beside) {
        arrangement = HeaderArrangement::beside;
        statsOneRow = true;
    } else if (std::max({date, cost, twoRows}) <= beside) {
        arrangement = HeaderArrangement::beside;
        statsOneRow = false;
    }
    placeHeader(arrangement, arrangement == HeaderArrangement::below && actionsOneRow > room);
    const QString& shown = statsOneRow ? m_statsOneRow : m_statsTwoRows;
    if (m_stats->text() != shown)
        m_stats->setText(shown);
}

// The order here is the order on screen, and in two rows the first two stand above the last two.
// The transform slot is listed rather than its button, so its width still counts while the spinner
// shows.
QList<QWidget*> TranscriptionDetailPane::actionSlots() const
{
    return {m_copyButton, m_transformSlot, m_editButton, m_deleteButton};
}

void TranscriptionDetailPane::placeHeader(HeaderArrangement arrangement, bool actionsInTwoRows)
{
    // Called at each resize, so it leaves the grids alone when nothing changes. The first flag
    // lets the very first call through even if its arguments equal the initial values of the other
    // two.
    if (m_actionsPlaced && m_arrangement == arrangement && m_actionsInTwoRows == actionsInTwoRows)
        return;
    m_actionsPlaced = true;
    m_arrangement = arrangement;
    m_actionsInTwoRows = actionsInTwoRows;
    const QList<QWidget*> actions = actionSlots();
    for (int i = 0; i < actions.size(); ++i) {
        m_actionsGrid->removeWidget(actions[i]);
        // In two rows the fourth action, index 3, goes to row 1, column 1; in one row it goes to
        // row 0, column 3.
        m_actionsGrid->addWidget(actions[i], actionsInTwoRows ? i / 2 : 0, actionsInTwoRows ? i % 2 : i);
    }
    m_headerGrid->removeWidget(m_about);
    m_headerGrid->removeWidget(m_actions);
    if (arrangement == HeaderArrangement::beside) {
        m_headerGrid->addWidget(m_about, 0, 0, Qt::AlignVCenter);
        m_headerGrid->addWidget(m_actions, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
        // The stretch belongs to the column and outlasts the widgets in it, so the other branch
        // has to set it back to 0.
        m_headerGrid->setColumnStretch(0, 1);
    } else {
        m_headerGrid->addWidget(m_about, 0, 0, 1, 2);
        m_headerGrid->addWidget(m_actions, 1, 0, 1, 2, Qt::AlignLeft);
        m_headerGrid->setColumnStretch(0, 0);
    }
}

// Works out the state of the controls from the layer, the editing flag and the transformer,
// whatever changed; callers set their flag first and then call this.
void TranscriptionDetailPane::updateControls()
{
    const bool transforming = m_transformer && m_transcription && m_transformer->isTransforming(m_transcription->id);
    updateCopyButton();
    m_transformButton->setVisible(!transforming);
    m_spinner->setVisible(transforming);
    // No rewrite during an edit: it would start from the stored text, not from what is being
    // typed.
    m_transformButton->setEnabled(m_transformer && !transforming && !m_editing);
    // A correction applies to the final text, so the other layers cannot be edited, nor can a
    // purged dictation.
    m_editButton->setEnabled(m_layer == TranscriptionLayer::final && m_transcription && !m_transcription->isPurged()
                             && !m_editing);
    m_deleteButton->setEnabled(!m_editing);
    m_textView->setVisible(!m_editing);
    m_editor->setVisible(m_editing);
    m_editRow->setVisible(m_editing);
    updatePending();
}

// makeHeader() calls this while the text view and the editor do not exist yet, so it must touch
// nothing but the copy button.
void TranscriptionDetailPane::updateCopyButton()
{
    m_copyButton->setText(m_copied ? QStringLiteral("Copié") : QStringLiteral("Copier"));
    m_copyButton->setIcon(SymbolIcons::icon(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
}

void TranscriptionDetailPane::copy()
{
    MarkdownClipboard::copy(text());
    // Comes before the announcement, which reads the button's new text.
    setCopied(true);
    // The button's new text is not what a reader says of a button it is on.
    AccessibleAnnouncer::of(m_copyButton)->announce(m_copyButton->text());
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
    // Starts from the record's final text, not from the layer shown; the edit button is enabled on
    // the final layer only, where the two go together.
    m_editor->setPlainText(m_transcription->text);
    m_editing = true;
    updateControls();
    // The focus comes after updateControls(), which is what makes the editor visible.
    m_editor->setFocus();
}

// Ends the edit for both buttons: saveEdit() calls it too, once it has read the editor.
void TranscriptionDetailPane::cancelEditing()
{
    m_editing = false;
    m_editor->clear();
    updateControls();
}

void TranscriptionDetailPane::saveEdit()
{
    // The tests run in order: a correction that applyCorrection() does not take leads to no save,
    // and without a context one that it takes stays in memory. The editor is read here, before
    // cancelEditing() empties it.
    if (m_editing && m_transcription && TranscriptionLayers::applyCorrection(*m_transcription, m_editor->toPlainText())
        && m_context)
        (void)m_context->save();
    cancelEditing();
    // Shows the corrected text even when no signal from the store comes, as without a context.
    refresh();
}

// Fills the menu first, so the caller finds its entries without opening it. Opening it fills it
// again, without duplicates, as each filling starts by clearing.
QMenu* TranscriptionDetailPane::transformMenu()
{
    fillTransformMenu();
    return m_transformMenu;
}

// A preset in the trash is left out even if it is still pinned. No context or a failed fetch gives
// an empty list, and the menu then offers only the quick transforms.
std::vector<std::shared_ptr<PromptPreset>> TranscriptionDetailPane::pinnedPresets() const
{
    if (!m_context)
        return {};
    FetchDescriptor<PromptPreset> d;
    d.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false),
               ColumnMatch::equal(QStringLiteral("isPinned"), true)};
    d.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    auto fetched = m_context->fetch(d);
    return fetched ? std::move(*fetched) : std::vector<std::shared_ptr<PromptPreset>>{};
}

void TranscriptionDetailPane::fillTransformMenu()
{
    m_transformMenu->clear();
    for (const auto& quick : DictationTransformer::quickTransforms()) {
        // A copy of its own for the handler, which runs long after the loop has ended.
        const QString instruction = quick.instruction;
        m_transformMenu->addAction(quick.label, this, [this, instruction] { transform(instruction); });
    }
    const auto presets = pinnedPresets();
    // Leaving here keeps a separator from standing at the end of the menu with nothing under it.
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
    // The editing flag is tested here as well as on the button, since an entry can also be
    // triggered through the menu that transformMenu() returns.
    if (!m_transformer || !m_transcription || m_editing)
        return;
    // The text is the one shown at this moment. The call brings no result back: that comes later,
    // through outcomeReady and the dictation's id.
    m_transformer->start(m_transcription->id, text(), instruction);
}

void TranscriptionDetailPane::showWaitingOutcome()
{
    // While a result's dialog is still held, no further outcome is taken from the transformer.
    if (!m_transformer || !m_transcription || m_result)
        return;
    // Having no outcome is the usual case for the call made from the constructor, and nothing
    // opens then.
    std::optional<DictationTransformer::Outcome> outcome = m_transformer->takeOutcome(m_transcription->id);
    if (!outcome)
        return;
    m_result = new TransformResultDialog(*outcome, m_transformer, this);
    // open() returns at once, so the pane goes on receiving signals while the dialog shows. The
    // dialog is a child of the pane and is destroyed with it.
    m_result->open();
}

} // namespace tirn
