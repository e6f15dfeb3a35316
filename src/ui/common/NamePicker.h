#pragma once

#include <QComboBox>

namespace tirn {

// A picker of names the user gives (the modes): as wide as its longest name, up to forty
// characters, where there is room, and narrower where there is not, down to a dozen, so that
// a long name never takes the room of the texts beside it nor pushes a control out of the
// window; the name then ends with "…" and shows whole in its tool tip (`ElidedPickerStyle`),
// in the open list as on the picker.
class NamePicker : public QComboBox {
    Q_OBJECT
public:
    explicit NamePicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The open list as wide as the picker, or as forty characters: a longer name ends with "…"
    // there too, and shows whole in its tool tip.
    void showPopup() override;

private:
    int widthFor(int characters) const;
};

} // namespace tirn
