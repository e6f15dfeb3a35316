/*
 * Makes a push button with a wand glyph drawn in the same highlighted-text colour as its label;
 * the `small` flag picks both the glyph size (12 or 14) and the padding.
 */
#include "ui/prompts/AIPromptButton.h"

#include "ui/common/SymbolIcons.h"

#include <QPushButton>

namespace tirn {

QPushButton* aiPromptButton(const QString& text, QWidget* parent, bool small)
{
    auto* button = new QPushButton(text, parent);
    button->setIcon(
        QIcon(SymbolIcons::glyph(QStringLiteral("wand.and.stars"), button->palette().color(QPalette::HighlightedText),
                                 small ? 12 : 14, button->devicePixelRatioF())));
    // Inside a dialog, Return would otherwise press this button.
    button->setAutoDefault(false);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); "
                       "border-radius: 5px; padding: %1; } QPushButton:disabled { background: palette(mid); }")
            .arg(small ? QStringLiteral("2px 8px") : QStringLiteral("5px 12px")));
    return button;
}

} // namespace tirn
