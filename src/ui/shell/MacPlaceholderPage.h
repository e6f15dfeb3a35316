#pragma once

#include <QWidget>

namespace tirn {

// The page of a section whose screen comes later: its title and nothing else.
class MacPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit MacPlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

} // namespace tirn
