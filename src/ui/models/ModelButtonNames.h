#pragma once

class QString;
class QWidget;

namespace tirn {

// Names each button of a model row's control (`control` itself included) for screen readers by
// what it does and the model it is for ("Télécharger — Whisper Base"): every row has its own
// "Télécharger", and a screen reader reads the button alone.
void nameButtonsByModel(QWidget* control, const QString& model);

} // namespace tirn
