#pragma once

class QFrame;
class QWidget;

namespace tirn {

// A thin sunken line across a column, between its parts.
QFrame* horizontalDivider(QWidget* parent);

} // namespace tirn
