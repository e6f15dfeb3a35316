#pragma once

#include <QWidget>

namespace tirn {

struct AppEnvironment;

// The settings view, shown both by the settings window and by the main window's
// "Réglages" section.
class MacSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MacSettingsView(const AppEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace tirn
