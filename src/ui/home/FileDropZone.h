#pragma once

#include "model/RecordingState.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tirn {

class ActivitySpinner;

// The home page's panel for transcribing an audio file: the user drops one on it or picks
// one with "Choisir…". The file is checked off the main thread (a regular file with readable
// audio) before its path is handed to the transcriber; anything else shows an error here.
class FileDropZone : public QWidget {
    Q_OBJECT
public:
    using Transcriber = std::function<void(const QString& path)>;
    // Presents a file picker and calls `done` once, with the chosen file or nothing.
    using FilePicker = std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> done)>;

    explicit FileDropZone(QWidget* parent = nullptr);

    // The controller's state; the zone is busy while transcribing or enhancing.
    void setState(RecordingState state);
    bool isBusy() const;
    bool isTargeted() const { return m_targeted; }
    bool isPickerShown() const { return m_showPicker; }

    void setTranscriber(Transcriber transcriber) { m_transcriber = std::move(transcriber); }
    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    // Turns a pending request for the file picker into the picker: the request is cleared in
    // every case, and dropped without a picker while busy.
    void consumePendingPicker(bool& pendingTranscribePicker);
    // What "Choisir…" does.
    void presentPicker();

    // Takes the first dropped location; false when the drop is refused.
    bool handleDrop(const QList<QUrl>& urls);

    // The error of the last file that could not be used; empty when none.
    QString errorText() const;
    // The symbol shown: "waveform" while busy, else "square.and.arrow.down.on.square".
    QString symbolName() const;

    static FilePicker dialogPicker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setTargeted(bool on);
    void refresh();
    void transcribe(const QString& path);
    void showError(const QString& text);

    RecordingState m_state = RecordingState::idle;
    bool m_targeted = false;
    bool m_showPicker = false;
    Transcriber m_transcriber;
    FilePicker m_picker;

    QLabel* m_symbol;
    QWidget* m_busyRow;
    ActivitySpinner* m_spinner;
    QLabel* m_busyText;
    QLabel* m_title;
    QLabel* m_hint;
    QLabel* m_error;
    QPushButton* m_choose;
};

} // namespace tirn
