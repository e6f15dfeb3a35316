#pragma once

#include <QLabel>

namespace tirn {

// The large title at the top of a main-window page.
class PageTitle : public QLabel {
    Q_OBJECT
public:
    explicit PageTitle(const QString& text, QWidget* parent = nullptr);
};

} // namespace tirn
