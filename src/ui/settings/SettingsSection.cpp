/*
 * Lays out one group of the settings form as a single column: bold title, panel, footer. The
 * constructor builds the frame once, with the rows and the footer still empty; addRow then appends
 * to the panel in call order, while setFooter replaces the whole footer at each call. The static
 * helpers hold no state and build on one another: captionLabel shrinks what secondaryLabel
 * returns, and confirmationLabel colours its text through setTextColor.
 */
#include "ui/settings/SettingsSection.h"

#include "ui/common/SymbolPainter.h"
#include "ui/common/WrappedLabel.h"
#include "ui/home/RoundedPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tirn {

SettingsSection::SettingsSection(const QString& heading, QWidget* parent) : QWidget(parent), m_heading(heading)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!heading.isEmpty()) {
        auto* title = new QLabel(heading, this);
        title->setObjectName(QStringLiteral("settingsHeading"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(4, 0, 4, 0);
        column->addWidget(title);
    }
    auto* panel = new RoundedPanel(8, QPalette::Base, this);
    panel->setBorder(QPalette::Midlight);
    m_panel = panel;
    m_panel->setObjectName(QStringLiteral("settingsPanel"));
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(14, 10, 14, 10);
    m_rows->setSpacing(8);
    column->addWidget(m_panel);
    m_footerColumn = new QVBoxLayout;
    m_footerColumn->setContentsMargins(4, 0, 4, 0);
    m_footerColumn->setSpacing(4);
    column->addLayout(m_footerColumn);
}

void SettingsSection::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

void SettingsSection::setFooter(const QStringList& lines, FooterStyle style)
{
    // Deleting a label also takes it out of the footer's layout, so nothing of the earlier footer
    // stays there. The list still holds the dead pointers and has to be cleared before the new
    // labels are appended.
    qDeleteAll(m_footerLabels);
    m_footerLabels.clear();
    m_footer = lines;
    m_footerStyle = style;
    for (const QString& line : lines) {
        QLabel* label = style == FooterStyle::caption ? captionLabel(line, this) : secondaryLabel(line, this);
        label->setWordWrap(true);
        m_footerColumn->addWidget(label);
        m_footerLabels.append(label);
    }
}

QFont SettingsSection::captionFont(const QFont& base)
{
    QFont font = base;
    // A 10 point base gives 8.5. The base must be sized in points: Qt reports -1 for a font set in
    // pixels.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QLabel* SettingsSection::secondaryLabel(const QString& text, QWidget* parent)
{
    // Explanations run to several lines in a narrow window rather than off its edge.
    auto* label = new WrappedLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* SettingsSection::captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

void SettingsSection::setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // The role picks the palette entry the text is drawn with. secondaryLabel sets it to
    // PlaceholderText, so without this line its labels would not show the new colour.
    label->setForegroundRole(QPalette::WindowText);
}

QWidget* SettingsSection::confirmationLabel(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(box);
    // Drawn once, for the pixel ratio the box has at this moment.
    icon->setPixmap(
        SymbolPainter::pixmap(QStringLiteral("checkmark.circle.fill"), 14, green(), box->devicePixelRatioF()));
    auto* label = new QLabel(text, box);
    setTextColor(label, green());
    row->addWidget(icon);
    row->addWidget(label);
    return box;
}

} // namespace tirn
