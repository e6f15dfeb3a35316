#pragma once

#include "ui/home/MissingModelEngines.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tirn {

class ActivitySpinner;
class TranscriptionMode;

// Warns that the shown mode runs on an on-device model that is not on this computer, and
// fetches it in place: "Télécharger", then the download and optimisation progress. Takes no
// room when the model is present or the mode needs none. Holds no state of its own: every
// refresh reads the mode and the engines' observable state.
class MissingModelBanner : public QWidget {
    Q_OBJECT
public:
    // What the control shows.
    enum class Control { none, button, downloading, optimizing };

    explicit MissingModelBanner(std::shared_ptr<TranscriptionMode> mode,
                                MissingModelEngines engines = MissingModelEngines::shared(), QWidget* parent = nullptr);

    // Reads the mode and the engines again.
    void refresh();

    bool isShown() const { return m_shown; }
    Control control() const { return m_control; }
    // The progress shown: a value from 0 to 1, or nothing for the indeterminate indicator.
    std::optional<double> progressValue() const { return m_progress; }
    QString message() const;
    // Why the last download failed, as the banner shows it under its message; empty when it
    // did not.
    QString failureText() const;
    // What "Télécharger" does.
    void download();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void observeEngines();

    std::shared_ptr<TranscriptionMode> m_mode;
    MissingModelEngines m_engines;
    bool m_shown = false;
    Control m_control = Control::none;
    std::optional<double> m_progress;
    int m_chunkMs = 1120;

    QLabel* m_icon;
    QLabel* m_text;
    QLabel* m_failure;
    QPushButton* m_button;
    QWidget* m_progressRow;
    QProgressBar* m_bar;
    ActivitySpinner* m_spinner;
    QLabel* m_progressLabel;
};

} // namespace tirn
