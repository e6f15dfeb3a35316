#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace tirn {

// The prominent button that opens the prompt assistant ("Créer avec l'IA", "Améliorer avec
// l'IA"): the magic wand and the text on the accent colour; `small` for a header.
QPushButton* aiPromptButton(const QString& text, QWidget* parent, bool small = false);

} // namespace tirn
