#include "ui/common/IconPicker.h"

#include "ui/common/AdaptiveGridLayout.h"
#include "ui/common/SymbolIcons.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

constexpr int kCell = 50;
constexpr int kMaximumColumn = 60;
constexpr int kSymbol = 22;

QStringList names(const char* spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '));
}

} // namespace

const std::vector<IconPicker::Category>& IconPicker::catalogue()
{
    static const std::vector<Category> categories = [] {
        const auto tr = [](const char* text) { return QCoreApplication::translate("IconPicker", text); };
        return std::vector<Category>{
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Voix & dictée")),
             names("waveform waveform.circle waveform.path waveform.path.ecg mic mic.fill mic.circle mic.badge.plus")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Texte & écriture")),
             names("bubble.left bubble.right text.bubble quote.bubble doc.text doc.plaintext note.text doc.richtext "
                   "doc.on.clipboard list.bullet list.bullet.rectangle checklist textformat number pencil pencil.tip "
                   "scribble highlighter text.justify")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Savoir")),
             names(
                 "book book.closed books.vertical bookmark brain brain.head.profile lightbulb graduationcap translate "
                 "magnifyingglass")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Communication")),
             names("envelope paperplane tray message message.fill phone phone.fill video bell bell.fill megaphone at")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Personnes & lieux")),
             names("person person.2 person.crop.circle briefcase house building.2 building.columns car airplane map "
                   "location")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Web & développement")),
             names("globe globe.americas network link terminal curlybraces chevron.left.forwardslash.chevron.right cpu "
                   "command")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Finance & données")),
             names("creditcard dollarsign.circle cart chart.bar chart.pie chart.line.uptrend.xyaxis")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Temps & repères")),
             names("calendar calendar.badge.clock clock alarm timer flag flag.checkered tag")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Nature & météo")),
             names("leaf flame bolt drop moon sun.max cloud snowflake")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Média & loisirs")),
             names("music.note headphones film camera photo gamecontroller paintbrush paintpalette gift trophy crown "
                   "sparkles sparkle wand.and.stars")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Santé & forme")),
             names("figure.walk dumbbell cross.case pills stethoscope bed.double heart star")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Restauration")), names("fork.knife cup.and.saucer")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Système & sécurité")),
             names("key lock lock.shield shield folder archivebox tray.full gearshape wrench.and.screwdriver hammer "
                   "hand.thumbsup face.smiling eye")},
        };
    }();
    return categories;
}

IconPicker::IconPicker(QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    for (const Category& category : catalogue()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        auto* header = new QLabel(category.title, this);
        QFont font = header->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        header->setForegroundRole(QPalette::PlaceholderText);
        block->addWidget(header);
        // Columns follow the width: the editor beside the modes list fits the narrowest window.
        auto* grid = new AdaptiveGridLayout(kCell + 4, kMaximumColumn, 12);
        for (const QString& symbol : category.icons) {
            auto* cell = new QToolButton(this);
            cell->setAutoRaise(true);
            cell->setCursor(Qt::PointingHandCursor);
            cell->setIconSize(QSize(kCell, kCell));
            cell->setFixedSize(kCell + 4, kCell + 4);
            cell->setProperty("symbol", symbol);
            cell->setToolTip(symbol);
            cell->setAccessibleName(symbol);
            connect(cell, &QToolButton::clicked, this, [this, symbol] { Q_EMIT picked(symbol); });
            grid->addWidget(cell);
            grid->setAlignment(cell, Qt::AlignCenter);
            m_cells.append(cell);
            paintCell(cell, false);
        }
        block->addLayout(grid);
        stack->addLayout(block);
    }
}

void IconPicker::setSelection(const QString& symbol)
{
    if (QToolButton* old = cell(m_selection))
        paintCell(old, false);
    m_selection = symbol;
    if (QToolButton* now = cell(symbol))
        paintCell(now, true);
}

QToolButton* IconPicker::cell(const QString& symbol) const
{
    for (QToolButton* cell : m_cells)
        if (cell->property("symbol").toString() == symbol)
            return cell;
    return nullptr;
}

void IconPicker::paintCell(QToolButton* cell, bool selected) const
{
    const QPalette colours = palette();
    const QColor accent = colours.color(QPalette::Highlight);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kCell, kCell) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(1, 1, kCell - 2, kCell - 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    QColor fill = selected ? accent : colours.color(QPalette::Base);
    if (selected)
        fill.setAlphaF(0.2);
    p.fillPath(shape, fill);
    p.setPen(QPen(selected ? accent : QColor(Qt::transparent), 2));
    p.drawPath(shape);
    const QRectF symbol((kCell - kSymbol) / 2.0, (kCell - kSymbol) / 2.0, kSymbol, kSymbol);
    SymbolIcons::paint(p, cell->property("symbol").toString(), symbol,
                       selected ? accent : colours.color(QPalette::WindowText));
    p.end();
    cell->setProperty("selected", selected);
    cell->setIcon(QIcon(pixmap));
}

} // namespace tirn
