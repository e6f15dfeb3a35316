/*
 * Shows a faded symbol over a line of text in the middle of its space, with the actions a caller
 * adds stacked below the text.
 */
#include "ui/history/EmptyStateView.h"

#include "ui/common/SymbolIcons.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tirn {

EmptyStateView::EmptyStateView(const QString& symbolName, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    layout->setSpacing(8);
    layout->addStretch(1);
    if (!symbolName.isEmpty()) {
        auto* symbol = new QLabel(this);
        symbol->setAlignment(Qt::AlignCenter);
        QPixmap pixmap = SymbolIcons::icon(symbolName).pixmap(30, 30);
        // A symbol without a picture leaves its label empty, still in the layout above the text.
        if (!pixmap.isNull()) {
            // The tertiary colour: the symbol stays in the background.
            QPixmap faded(pixmap.size());
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.35);
            painter.drawPixmap(0, 0, pixmap);
            painter.end();
            symbol->setPixmap(faded);
        }
        layout->addWidget(symbol);
    }
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("emptyStateText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

// Actions stack in the order they are added: with a symbol the layout holds four items (stretch,
// symbol, text, stretch), so the first action goes in at index 3 and the next at 4, after it.
void EmptyStateView::addAction(QWidget* widget)
{
    widget->setParent(this);
    // Before the closing stretch.
    m_layout->insertWidget(m_layout->count() - 1, widget, 0, Qt::AlignHCenter);
}

void EmptyStateView::setText(const QString& text)
{
    m_text->setText(text);
}

QString EmptyStateView::text() const
{
    return m_text->text();
}

} // namespace tirn
