#pragma once

#include <QScrollArea>

namespace tirn {

// What a page of the main window scrolls in when its content may be taller than the window:
// the content keeps the height it needs (a pairing code or a list is never squeezed) and the
// page's width, without a frame. It fills the page it is made in.
class PageScrollArea : public QScrollArea {
    Q_OBJECT
public:
    PageScrollArea(QWidget* content, QWidget* page);
};

} // namespace tirn
