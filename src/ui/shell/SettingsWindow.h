#pragma once

#include <QWidget>

namespace tirn {

struct AppEnvironment;

// The settings window: the settings view, and below it, while a folder refuses the settings,
// the line that says so. Escape and the desktop's close keys (Ctrl+W) close it, as any settings
// window; every setting is already written when it closes, or said not to be.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 560;
    static constexpr int minimumContentHeight = 580;

    explicit SettingsWindow(const AppEnvironment& environment, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tirn
