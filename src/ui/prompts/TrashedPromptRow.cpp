/*
 * Lays out one trashed prompt with its name, a short preview, the time left before its purge, and
 * the two actions on it. The texts are read from the preset once, in the constructor, so a later
 * change needs a new row. The row changes nothing itself: its buttons and its context menu emit
 * the same two signals, and whoever listens does the restoring or purging.
 */
#include "ui/prompts/TrashedPromptRow.h"

#include "model/PromptPreset.h"
#include "ui/common/SymbolIcons.h"
#include "ui/prompts/TrashedPromptsSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Plain text keeps a name that contains tags from being drawn as markup, and the minimum width of
// 1 lets the row become narrower than its text. The scale applies to the default font: 10 points
// at 0.85 give 8.5.
QLabel* trashRowLabel(const QString& text, double scale, QPalette::ColorRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(role);
    label->setMinimumWidth(1);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

// The button shows only an icon, so the tip is its one visible wording; the constructor also
// builds the accessible name from it.
QToolButton* trashRowButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    return button;
}

} // namespace

TrashedPromptRow::TrashedPromptRow(std::shared_ptr<PromptPreset> preset, QWidget* parent)
    : QWidget(parent), m_preset(std::move(preset))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = trashRowLabel(m_preset->name.isEmpty() ? tr("Prompt sans nom") : m_preset->name, 1.0, QPalette::WindowText,
                           this);
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    texts->addWidget(m_name);
    // An empty prompt gets no preview label at all, so it leaves no blank space in the row.
    if (!m_preset->prompt.isEmpty()) {
        m_preview = trashRowLabel(m_preset->prompt, 0.85, QPalette::PlaceholderText, this);
        m_preview->setWordWrap(true);
        // Two lines at most: the rest of the text is cut.
        m_preview->setMaximumHeight(2 * m_preview->fontMetrics().lineSpacing());
        // Top alignment makes the height limit cut the end of the text; centred, a long prompt
        // would show its middle.
        m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        texts->addWidget(m_preview);
    }
    m_countdown =
        trashRowLabel(TrashedPromptsSheet::purgeCountdownText(*m_preset), 0.78, QPalette::PlaceholderText, this);
    texts->addWidget(m_countdown);
    layout->addLayout(texts, 1);

    m_restore = trashRowButton(QStringLiteral("arrow.uturn.backward"), tr("Restaurer"), this);
    m_restore->setObjectName(QStringLiteral("trashRestoreButton"));
    layout->addWidget(m_restore);
    m_purge = trashRowButton(QStringLiteral("trash"), tr("Supprimer définitivement"), this);
    m_purge->setObjectName(QStringLiteral("trashPurgeButton"));
    // Every row has the two buttons: each says which prompt it is for.
    for (QToolButton* button : {m_restore, m_purge})
        button->setAccessibleName(QStringLiteral("%1 — %2").arg(button->toolTip(), m_name->text()));
    layout->addWidget(m_purge);
    connect(m_restore, &QToolButton::clicked, this, &TrashedPromptRow::restoreRequested);
    connect(m_purge, &QToolButton::clicked, this, &TrashedPromptRow::purgeRequested);

    setContextMenuPolicy(Qt::CustomContextMenu);
    // `popup` returns at once, so the menu lives on the heap and deletes itself when it closes.
    // The position arrives in the row's coordinates and has to be mapped to the screen.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

// Builds a new menu on each call and leaves its lifetime to the caller. The actions forward to the
// row's own signals, so listeners need not know whether a button or the menu was used.
QMenu* TrashedPromptRow::makeMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* restore = menu->addAction(SymbolIcons::icon(QStringLiteral("arrow.uturn.backward")), tr("Restaurer"));
    QAction* purge = menu->addAction(SymbolIcons::icon(QStringLiteral("trash")), tr("Supprimer définitivement"));
    connect(restore, &QAction::triggered, this, &TrashedPromptRow::restoreRequested);
    connect(purge, &QAction::triggered, this, &TrashedPromptRow::purgeRequested);
    return menu;
}

} // namespace tirn
