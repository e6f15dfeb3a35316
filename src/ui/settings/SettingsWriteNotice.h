#pragma once

#include "base/SettingsWriteStatus.h"

#include <QLabel>

namespace tirn {

// The line at the foot of the settings window, and of every page of the main window, that says,
// while it is so, which folder refuses the settings: what is changed holds for this run only,
// unless the folder takes it meanwhile. Follows `SettingsWriteStatus`; hidden while every folder
// takes the settings. It sits below the form or the page, so that nothing under the pointer
// moves when it appears. Main thread.
class SettingsWriteNotice : public QLabel {
    Q_OBJECT
public:
    explicit SettingsWriteNotice(QWidget* parent = nullptr);

    // What the user reads of a folder that refuses the settings, here and on the desktop.
    static QString title();
    static QString refusalText(const SettingsWriteStatus::Refusal& refusal);

private:
    void refresh();
};

} // namespace tirn
