#pragma once

#include "ui/home/RoundedPanel.h"

class QVBoxLayout;

namespace tirn {

// A section of the statistics page: a column with 12 px of padding over a rounded surface of
// the palette's control background (radius 12). The page holds no control to go through, so
// each section is a stop of the Tab key, which brings it into view: a reader reads it as the
// text it shows (`StatsCardAccessible`), a ring shows which has the keyboard, and PageUp and
// PageDown over it scroll the page.
class StatsCard : public RoundedPanel {
    Q_OBJECT
public:
    explicit StatsCard(int spacing = 8, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

    // What it shows, in order, as one text: its labels, and the names of its pictures; not the
    // controls in it, which are read as the keyboard comes to them.
    QString reading() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QVBoxLayout* m_column;
};

} // namespace tirn
