/*
 * Builds the learning page once, then keeps it current from two signals: the service's state
 * change updates the analysis controls, and a store change that names the suggestion type rebuilds
 * the rows. A click in a pending row goes to the learning service, and the lists follow when the
 * store reports the change. A rebuild is put off while the pointer is over the pending rows, and
 * an event filter on their group runs it later. The page also works without a service or a
 * context: the analysis is then disabled, or the lists stay empty.
 */
#include "ui/history/LearningView.h"

#include "ai/LearningService.h"
#include "model/LearningSuggestion.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/LayoutClearing.h"
#include "ui/common/SymbolIcons.h"
#include "ui/shell/AppEnvironment.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Takes its colour from a palette role rather than a fixed value, so it follows the theme. The
// wrap lets the long sentences of this page fold instead of setting its minimum width.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Draws a 16-pixel glyph when the symbol is known, else shows the fallback character in the same
// colour. The pixel ratio is read once, when the label is made.
QLabel* symbolLabel(const QString& symbol, const QString& fallback, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    if (SymbolIcons::knows(symbol)) {
        label->setPixmap(SymbolIcons::glyph(symbol, colour, 16, label->devicePixelRatioF()));
    } else {
        // A character has no pixmap to tint, so the colour goes through the label's palette.
        label->setText(fallback);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    return label;
}

} // namespace

LearningView::LearningView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_context(environment.modelContext), m_learning(environment.learning)
{
    setObjectName(QStringLiteral("learningPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content takes the viewport's width, which is what makes the wrapped labels reflow when
    // the window narrows; the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);
    scroll->setWidget(content);

    auto* intro = new QGroupBox(QStringLiteral("Apprentissage de ton style"), content);
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->addWidget(secondaryLabel(
        QStringLiteral(
            "L'IA compare tes dictées BRUTES à tes corrections manuelles (fiche d'une dictée → texte modifié) et "
            "propose du vocabulaire et des règles de style. Rien n'est appliqué sans ton accord."),
        intro));
    auto* actionRow = new QHBoxLayout;
    m_analyze = new QPushButton(SymbolIcons::icon(QStringLiteral("graduationcap")),
                                QStringLiteral("Analyser mes corrections"), intro);
    m_analyze->setObjectName(QStringLiteral("analyzeButton"));
    m_analyze->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    actionRow->addWidget(m_analyze);
    // Stands in for the analyse button while an analysis runs: updateAnalysis() shows one or the
    // other, in the same row.
    m_busy = new QWidget(intro);
    auto* busy = new QHBoxLayout(m_busy);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    busy->addWidget(new ActivitySpinner(14, m_busy));
    busy->addWidget(new QLabel(QStringLiteral("Analyse en cours…"), m_busy));
    actionRow->addWidget(m_busy);
    m_message = secondaryLabel(QString(), intro);
    m_message->setObjectName(QStringLiteral("analysisMessage"));
    actionRow->addWidget(m_message, 1);
    actionRow->addStretch(0);
    introLayout->addLayout(actionRow);
    form->addWidget(intro);

    m_pending = new QGroupBox(content);
    m_pending->setObjectName(QStringLiteral("pendingSection"));
    // The filter sees the Leave and Hide events of the group, which a waiting rebuild depends on.
    m_pending->installEventFilter(this);
    // A layout made with a parent widget installs itself there; rebuildLists() reaches it again
    // through layout().
    new QVBoxLayout(m_pending);
    form->addWidget(m_pending);
    m_history = new QGroupBox(QStringLiteral("Historique"), content);
    m_history->setObjectName(QStringLiteral("historySection"));
    new QVBoxLayout(m_history);
    form->addWidget(m_history);
    m_emptySection = new QGroupBox(content);
    auto* empty = new QVBoxLayout(m_emptySection);
    empty->addWidget(secondaryLabel(
        QStringLiteral(
            "Aucune suggestion pour l'instant — corrige quelques dictées (dans la fiche) puis lance l'analyse."),
        m_emptySection));
    form->addWidget(m_emptySection);
    form->addStretch(1);

    // The service is held by a guarded pointer and tested at each click, since it may be gone
    // while the page still shows.
    connect(m_analyze, &QPushButton::clicked, this, [this] {
        if (m_learning)
            m_learning->analyze();
    });
    if (m_learning)
        connect(m_learning, &LearningService::stateChanged, this, &LearningView::updateAnalysis);
    // The context is a plain pointer read at each rebuild, so it must outlive the page. The signal
    // names the types that changed, and a change that does not include suggestions costs no fetch.
    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(LearningSuggestion::recordType().name()))
                rebuildLists();
        });
    }
    // The signals only tell of later changes, so both parts are filled once here. An analysis
    // already running when the page opens shows its spinner at once.
    updateAnalysis();
    rebuildLists();
}

// Filters on the decoded status() rather than on the stored column, so a raw value that status()
// reads as pending is listed too. A failed fetch gives an empty list, just as having no suggestion
// does.
std::vector<std::shared_ptr<LearningSuggestion>> LearningView::pendingSuggestions(ModelContext& context)
{
    FetchDescriptor<LearningSuggestion> d;
    d.predicate = [](const LearningSuggestion& s) { return s.status() == LearningSuggestion::Status::pending; };
    d.sortBy = {SortDescriptor<LearningSuggestion>::by(&LearningSuggestion::createdAt, SortOrder::reverse)};
    auto fetched = context.fetch(d);
    return fetched ? std::move(*fetched) : std::vector<std::shared_ptr<LearningSuggestion>>{};
}

// Here the filter is on the stored column, with the two decided values spelled out, and the limit
// applies to the matching rows: with 50 decided and a limit of 20, the 20 created last come back.
// The order is by creation, not by the moment of the decision.
std::vector<std::shared_ptr<LearningSuggestion>> LearningView::reviewedSuggestions(ModelContext& context, int limit)
{
    FetchDescriptor<LearningSuggestion> d;
    d.where = {
        ColumnMatch::in(QStringLiteral("statusRaw"),
                        std::vector<QString>{LearningSuggestion::rawValue(LearningSuggestion::Status::accepted),
                                             LearningSuggestion::rawValue(LearningSuggestion::Status::rejected)})};
    d.sortBy = {SortDescriptor<LearningSuggestion>::by(&LearningSuggestion::createdAt, SortOrder::reverse)};
    d.fetchLimit = limit;
    auto fetched = context.fetch(d);
    return fetched ? std::move(*fetched) : std::vector<std::shared_ptr<LearningSuggestion>>{};
}

// A new entry with the term "Qt" and the replacement "cute" gives "→ « Qt » remplace « cute »";
// without a replacement it stops after the term. A new entry that has no term falls through to the
// rule text. The result is empty when neither applies, and pendingRow() then leaves the line out.
QString LearningView::detailLine(const LearningSuggestion& s)
{
    if (s.kind() == LearningSuggestion::Kind::newEntry && s.suggestedTerm) {
        QString line = QStringLiteral("→ « ") + *s.suggestedTerm + QStringLiteral(" »");
        if (s.suggestedReplacement && !s.suggestedReplacement->isEmpty())
            line += QStringLiteral(" remplace « ") + *s.suggestedReplacement + QStringLiteral(" »");
        return line;
    }
    if (s.suggestedPromptText && !s.suggestedPromptText->isEmpty())
        return QStringLiteral("Règle : ") + *s.suggestedPromptText;
    return {};
}

void LearningView::updateAnalysis()
{
    // Without a service this is false: the button stays visible but is disabled on the next lines,
    // and the spinner stays hidden.
    const bool analyzing = m_learning && m_learning->isAnalyzing();
    m_analyze->setVisible(!analyzing);
    m_analyze->setEnabled(m_learning && !analyzing);
    m_busy->setVisible(analyzing);
    const std::optional<QString> message = m_learning ? m_learning->analysisMessage() : std::nullopt;
    m_message->setText(message.value_or(QString()));
    // Visibility follows the presence of a message, not its length.
    m_message->setVisible(message.has_value());
}

bool LearningView::eventFilter(QObject* watched, QEvent* event)
{
    // Hide counts as well as Leave, for a page switched away while the pointer was still over the
    // rows. The call is queued so that the rows are not replaced while Qt is delivering the event
    // to their group. If the pointer is back by the time it runs, rebuildLists() tests again and
    // goes on waiting.
    if (watched == m_pending && m_rebuildWaiting && (event->type() == QEvent::Leave || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(this, &LearningView::rebuildLists, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Reads both lists from the store and makes all rows anew; no row is updated in place. It runs at
// construction, on a change of the suggestions, and after a wait for the pointer.
void LearningView::rebuildLists()
{
    // Rows taken away under the pointer would slide the next suggestion's buttons under it,
    // and a double-click would decide that one too: the rows wait until the pointer leaves.
    if (m_pending->isVisible() && m_pending->underMouse()) {
        m_rebuildWaiting = true;
        // The title still follows the store while the rows wait: with three rows shown and one
        // just accepted, it can read "(2)" above three rows.
        if (m_context)
            m_pending->setTitle(QStringLiteral("À examiner (%1)").arg(pendingSuggestions(*m_context).size()));
        return;
    }
    m_rebuildWaiting = false;
    const auto pending =
        m_context ? pendingSuggestions(*m_context) : std::vector<std::shared_ptr<LearningSuggestion>>{};
    const auto reviewed =
        m_context ? reviewedSuggestions(*m_context, historyLimit) : std::vector<std::shared_ptr<LearningSuggestion>>{};
    // A button pressed from the keyboard, with the pointer elsewhere, can lead here through the
    // save while its own click is still being handled. The old rows must therefore not be
    // destroyed on the spot.
    clearLayoutLater(m_pending->layout());
    m_pending->setTitle(QStringLiteral("À examiner (%1)").arg(pending.size()));
    for (const auto& suggestion : pending)
        m_pending->layout()->addWidget(pendingRow(suggestion, m_pending));
    m_pending->setVisible(!pending.empty());
    clearLayoutLater(m_history->layout());
    for (const auto& suggestion : reviewed)
        m_history->layout()->addWidget(historyRow(*suggestion, m_history));
    m_history->setVisible(!reviewed.empty());
    // Without a context both lists are empty, so this hint is what shows.
    m_emptySection->setVisible(pending.empty() && reviewed.empty());
}

// The click handlers hold the suggestion by shared pointer, so it stays alive as long as the row's
// buttons do, whatever happens to the fetched list.
QWidget* LearningView::pendingRow(const std::shared_ptr<LearningSuggestion>& suggestion, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // A kind other than a new entry gets the wand, the look of a style rule.
    const bool vocabulary = suggestion->kind() == LearningSuggestion::Kind::newEntry;
    top->addWidget(
        vocabulary
            ? symbolLabel(QStringLiteral("character.book.closed"), QStringLiteral("📖"), QColor(0x00, 0x7a, 0xff), row)
            : symbolLabel(QStringLiteral("wand.and.stars"), QStringLiteral("✦"), QColor(0xaf, 0x52, 0xde), row));
    auto* title = new QLabel(suggestion->title, row);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    top->addWidget(title, 1);
    auto* accept = new QPushButton(QStringLiteral("Accepter"), row);
    accept->setObjectName(QStringLiteral("acceptSuggestion"));
    accept->setDefault(true);
    auto* refuse = new QPushButton(QStringLiteral("Refuser"), row);
    refuse->setObjectName(QStringLiteral("refuseSuggestion"));
    // Every suggestion has the two buttons: each says which suggestion it answers.
    for (QPushButton* answer : {accept, refuse})
        answer->setAccessibleName(QStringLiteral("%1 — %2").arg(answer->text(), suggestion->title));
    top->addWidget(accept);
    top->addWidget(refuse);
    column->addLayout(top);
    column->addWidget(secondaryLabel(suggestion->rationale, row));
    const QString detail = detailLine(*suggestion);
    if (!detail.isEmpty()) {
        auto* line = new QLabel(detail, row);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // The decision reaches the store through the service; the save rebuilds this list. A row
    // decides once: its buttons go dim at the first click.
    const auto decide = [this, row, suggestion](bool accepted) {
        // The status is tested again because a row can outlast it: while a rebuild waits, the
        // suggestion may already have been decided.
        if (!m_learning || suggestion->status() != LearningSuggestion::Status::pending)
            return;
        // Done before the service is called, since the call can lead to a rebuild that takes this
        // row away; the row is not touched afterwards.
        row->setEnabled(false);
        if (accepted)
            m_learning->accept(*suggestion);
        else
            m_learning->refuse(*suggestion);
    };
    connect(accept, &QPushButton::clicked, this, [decide] { decide(true); });
    connect(refuse, &QPushButton::clicked, this, [decide] { decide(false); });
    return row;
}

// Copies what it needs into labels and keeps no hold on the suggestion, so the reference only has
// to last for the call. A status other than accepted gets the refused mark, which fits because
// reviewedSuggestions() fetches just those two.
QWidget* LearningView::historyRow(const LearningSuggestion& suggestion, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const bool accepted = suggestion.status() == LearningSuggestion::Status::accepted;
    layout->addWidget(
        accepted
            ? symbolLabel(QStringLiteral("checkmark.seal.fill"), QStringLiteral("✔"), QColor(0x34, 0xc7, 0x59), row)
            : symbolLabel(QStringLiteral("xmark.seal.fill"), QStringLiteral("✖"), QColor(0x8e, 0x8e, 0x93), row));
    auto* title = new QLabel(suggestion.title, row);
    layout->addWidget(title, 1);
    // Turned to local time before the day is taken: something created at 23:30 UTC shows the next
    // day's date two hours further east.
    auto* date = new QLabel(QLocale().toString(suggestion.createdAt.toLocalTime().date(), QLocale::ShortFormat), row);
    QFont caption = date->font();
    // Relative to the default font: 10 points become 9.
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    date->setFont(caption);
    date->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(date);
    return row;
}

// Finds the buttons by object name, so the name here must stay the one given in pendingRow().
// Buttons elsewhere on the page are not searched.
std::vector<QPushButton*> LearningView::acceptButtons() const
{
    const auto found = m_pending->findChildren<QPushButton*>(QStringLiteral("acceptSuggestion"));
    return {found.begin(), found.end()};
}

// Each pending row adds one button of each kind, so an index here goes with the same index in
// acceptButtons().
std::vector<QPushButton*> LearningView::refuseButtons() const
{
    const auto found = m_pending->findChildren<QPushButton*>(QStringLiteral("refuseSuggestion"));
    return {found.begin(), found.end()};
}

} // namespace tirn
