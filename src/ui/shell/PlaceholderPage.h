#pragma once

#include <QWidget>

namespace tirn {

// The page of a section whose screen comes later: its title and nothing else.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

} // namespace tirn
