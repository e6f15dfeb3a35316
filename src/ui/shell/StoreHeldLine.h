#pragma once

#include <QLabel>

namespace tirn {

class ModelContainer;

// The line at the foot of the main window that says, while it lasts, that another program holds
// the store: what the user does is kept and written into it once that program lets it go.
// Hidden otherwise. Main thread.
class StoreHeldLine : public QLabel {
    Q_OBJECT
public:
    StoreHeldLine(ModelContainer& container, QWidget* parent = nullptr);

    static QString text();
};

} // namespace tirn
