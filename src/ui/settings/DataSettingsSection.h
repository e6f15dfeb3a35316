#pragma once

#include "ui/common/BusyButton.h"
#include "ui/settings/SettingsSection.h"

#include <optional>

class QLabel;

namespace tirn {

class ModelContext;

// All of the user's data to a JSON file the user chooses, and such a file merged back. The
// export holds everything the user saved before asking it (while the store cannot take the
// latest saves yet, it waits for them, saying so, its button off); it is written on a worker
// and replaces the file only once complete, so a failure leaves a file already there as it was.
// The outcome shows on one line under the buttons, and is said to screen readers as it comes;
// what the last run's end left (an import undone, an export unwritten) shows there too. A button
// stays where the keyboard left it while its work runs. Main thread.
class DataSettingsSection : public SettingsSection {
    Q_OBJECT
public:
    static constexpr const char* defaultFileName = "tirn-donnees.json";

    // `context` must outlive the section.
    explicit DataSettingsSection(ModelContext* context, QWidget* parent = nullptr);

    // Asks for a file (in the folder of the last choice, "tirn-donnees.json" suggested), then
    // exports into it; a cancelled question changes nothing.
    void exportData();
    void exportTo(const QString& path);
    // Asks for a JSON file, then hands it to `importFromFile`.
    void importBackup();
    // Merges the chosen document into the store (read off the main thread) and shows what it
    // added, or why nothing was; a document that does not decode, or a file that is no regular
    // one (a FIFO, a device), changes nothing.
    void importFromFile(const QString& path);

    std::optional<QString> feedback() const { return m_feedback; }
    // An outcome: shown, and said to screen readers.
    void showFeedback(const QString& text);
    // Shown only: how far the work has gone, or what an earlier run left to say.
    void showProgress(const QString& text);
    BusyButton* exportButton() const { return m_export; }
    BusyButton* importButton() const { return m_import; }
    QLabel* feedbackLabel() const { return m_feedbackLabel; }

Q_SIGNALS:
    void feedbackChanged(const QString& text);

private:
    ModelContext* m_context;
    std::optional<QString> m_feedback;
    BusyButton* m_export = nullptr;
    BusyButton* m_import = nullptr;
    QLabel* m_feedbackLabel = nullptr;
};

} // namespace tirn
