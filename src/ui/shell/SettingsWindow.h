#pragma once

#include <QWidget>

namespace tirn {

struct AppEnvironment;

// The settings window: the settings view on its own.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 560;
    static constexpr int minimumContentHeight = 580;

    explicit SettingsWindow(const AppEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace tirn
