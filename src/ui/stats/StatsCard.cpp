#include "ui/stats/StatsCard.h"

#include <QVBoxLayout>

namespace tirn {

StatsCard::StatsCard(int spacing, QWidget* parent)
    : RoundedPanel(12, QPalette::Base, parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
}

} // namespace tirn
