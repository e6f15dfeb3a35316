#include "ui/prompts/PromptListRow.h"

#include "model/PromptPreset.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tirn {

PromptListRow::PromptListRow(std::shared_ptr<PromptPreset> preset, QWidget* parent)
    : QWidget(parent), m_preset(std::move(preset))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(6);
    m_pin = new QLabel(this);
    m_pin->setPixmap(SymbolIcons::glyph(QStringLiteral("pin.fill"), QColor(0xFF, 0x95, 0x00), 11, devicePixelRatioF()));
    layout->addWidget(m_pin);
    m_badge = ModeIconBadge::forPreset(*m_preset, 22, 5, this);
    layout->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    texts->addWidget(m_name);
    m_preview = new QLabel(this);
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_preview->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_preview->setFont(caption);
    texts->addWidget(m_preview);
    layout->addLayout(texts, 1);
    // The list's width decides; a long name or text is cut, not widening the pane.
    for (QLabel* label : {m_name, m_preview}) {
        label->setMinimumWidth(1);
        // An empty name still takes its line.
        label->setMinimumHeight(label->fontMetrics().height());
    }
    refresh();
}

void PromptListRow::refresh()
{
    m_pin->setVisible(m_preset->isPinned);
    m_badge->setPreset(*m_preset);
    m_name->setText(m_preset->name);
    // One line: the text up to its first line break.
    m_preview->setText(m_preset->prompt.section(QLatin1Char('\n'), 0, 0));
}

} // namespace tirn
