#pragma once

#include <QLabel>

namespace tirn {

// The small explanation under a control of a form, in the caption size and the secondary
// colour, wrapped to the form's width.
class FormNote : public QLabel {
    Q_OBJECT
public:
    explicit FormNote(const QString& text, QWidget* parent = nullptr);
};

} // namespace tirn
