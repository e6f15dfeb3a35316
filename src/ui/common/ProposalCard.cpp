/*
 * Shows a proposed text as coloured word changes against a baseline, or as plain final text.
 * setTexts stores both texts and calls recompute, which runs the diff on the worker pool and gets
 * the result back on the card's thread through a future watcher. render redraws the header and the
 * text from the members, so code that changes one of them has to call it afterwards. m_generation
 * numbers the requests, and a result whose number is no longer current is dropped.
 */
#include "ui/common/ProposalCard.h"

#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "ui/common/RichTextBlock.h"
#include "ui/common/SymbolIcons.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tirn {

namespace {

const QColor diffRed(0xff, 0x3b, 0x30);
const QColor diffGreen(0x28, 0xa7, 0x45);

QFont cardCaptionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

ProposalCard::ProposalCard(const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("proposalCard"));
    // The selector is the object name set above, which keeps the background and rounding off the
    // labels and the text inside.
    setStyleSheet(QStringLiteral("#proposalCard { background: rgba(128, 128, 128, 40); border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::glyph(QStringLiteral("text.quote"), palette().color(QPalette::PlaceholderText), 12,
                                       devicePixelRatioF()));
    header->addWidget(icon);
    m_title = new QLabel(title, this);
    m_title->setFont(cardCaptionFont(font()));
    m_title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_title);
    header->addStretch(1);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("proposalToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(cardCaptionFont(font()));
    m_toggle->setIconSize(QSize(12, 12));
    header->addWidget(m_toggle);
    m_unavailable = new QLabel(L("Modifications indisponibles pour un texte aussi long"), this);
    m_unavailable->setObjectName(QStringLiteral("proposalDiffUnavailable"));
    m_unavailable->setFont(cardCaptionFont(font()));
    m_unavailable->setForegroundRole(QPalette::PlaceholderText);
    m_unavailable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_unavailable->setWordWrap(true);
    header->addWidget(m_unavailable);
    layout->addLayout(header);

    m_text = new RichTextBlock(this);
    m_text->setObjectName(QStringLiteral("proposalText"));
    layout->addWidget(m_text);
    connect(m_toggle, &QToolButton::clicked, this, &ProposalCard::toggleView);
    // Both texts are still empty here, so this first pass hides the button and the note.
    render();
}

bool ProposalCard::baselineIsBlank() const
{
    return m_baseline.trimmed().isEmpty();
}

void ProposalCard::setTexts(const QString& proposal, const QString& baseline)
{
    // The generation is 0 until the first call. A first call with two empty texts equals the
    // initial members, yet still goes through and emits diffReady.
    if (proposal == m_proposal && baseline == m_baseline && m_generation > 0)
        return;
    m_proposal = proposal;
    m_baseline = baseline;
    recompute();
}

void ProposalCard::toggleView()
{
    m_showDiff = !m_showDiff;
    render();
}

void ProposalCard::recompute()
{
    // Two quick calls take numbers 1 and 2: when the first diff finishes, 1 differs from 2 and it
    // is dropped. A blank baseline takes a number too, which cancels a diff still running for the
    // earlier texts.
    const quint64 generation = ++m_generation;
    if (baselineIsBlank()) {
        m_diff.reset();
        m_diffUnavailable = false;
        render();
        // Emitted before setTexts returns, unlike the worker's case: a listener has to be
        // connected before the texts are set.
        Q_EMIT diffReady();
        return;
    }
    render();
    // The worker gets its own copies, as the members may change or go away with the card while it
    // runs.
    const QString baseline = m_baseline;
    const QString proposal = m_proposal;
    // Parented to the card: a card that closes takes the pending result with it.
    auto* watcher = new QFutureWatcher<std::optional<QList<ProposalDiff::Run>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Comes before the generation test so that a dropped result frees its watcher too. The
        // deletion is deferred because the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_diff = watcher->result();
        // No value at all, as opposed to an empty list of runs, means the diff was not made; the
        // note then replaces the button.
        m_diffUnavailable = !m_diff.has_value();
        render();
        Q_EMIT diffReady();
    });
    // Set after the connection, so that a diff finishing at once cannot signal before anyone
    // listens.
    watcher->setFuture(
        QtConcurrent::run(&workerPool(), [baseline, proposal] { return ProposalDiff::wordDiff(baseline, proposal); }));
}

void ProposalCard::render()
{
    const bool blank = baselineIsBlank();
    m_unavailable->setVisible(!blank && m_diffUnavailable);
    m_toggle->setVisible(!blank && !m_diffUnavailable);
    // The button names the view it leads to, not the one on show.
    m_toggle->setText(m_showDiff ? L("Texte final") : L("Modifications"));
    m_toggle->setIcon(
        SymbolIcons::icon(m_showDiff ? QStringLiteral("doc.plaintext") : QStringLiteral("plus.forwardslash.minus")));

    QTextDocument* document = m_text->document();
    document->clear();
    QTextCursor cursor(document);
    // With no diff held, the changes view falls back to the plain proposal.
    if (!blank && m_showDiff && m_diff)
        appendRuns(cursor, *m_diff);
    else
        cursor.insertText(m_proposal, QTextCharFormat());
}

void ProposalCard::appendRuns(QTextCursor& cursor, const QList<ProposalDiff::Run>& runs)
{
    QTextCharFormat removed;
    removed.setForeground(diffRed);
    removed.setFontStrikeOut(true);
    QTextCharFormat inserted;
    inserted.setForeground(diffGreen);
    inserted.setFontWeight(QFont::Bold);
    // Passed explicitly, because text inserted without a format would carry on the style of the
    // run before it.
    const QTextCharFormat plain;
    for (const ProposalDiff::Run& run : runs) {
        switch (run.kind) {
        case ProposalDiff::Kind::removed:
            cursor.insertText(run.text, removed);
            break;
        case ProposalDiff::Kind::inserted:
            cursor.insertText(run.text, inserted);
            break;
        case ProposalDiff::Kind::unchanged:
            cursor.insertText(run.text, plain);
            break;
        }
    }
}

} // namespace tirn
