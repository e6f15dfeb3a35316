#pragma once

#include "ui/home/RoundedPanel.h"

class QVBoxLayout;

namespace tirn {

// A section of the statistics page: a column with 12 px of padding over a rounded surface of
// the palette's control background (radius 12).
class StatsCard : public RoundedPanel {
    Q_OBJECT
public:
    explicit StatsCard(int spacing = 8, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

} // namespace tirn
