#pragma once

#include <QLabel>

namespace tirn {

class ModelContainer;

// The line at the foot of the main window that says, while it lasts, that another program holds
// the store: what the user does is kept and written into it once that program lets it go; or
// that what the last run left on its way into the store is still being written, and shows as it
// comes. Hidden otherwise. Main thread.
class StoreHeldLine : public QLabel {
    Q_OBJECT
public:
    StoreHeldLine(ModelContainer& container, QWidget* parent = nullptr);

    static QString text();
    static QString catchingUpText();

Q_SIGNALS:
    // Shown or hidden with what it says.
    void needed(bool shown);

private:
    void follow();

    ModelContainer& m_container;
};

} // namespace tirn
