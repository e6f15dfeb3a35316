#pragma once

#include "ui/models/ModelsPageBackend.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tirn {

// The local models page: every speech model that can run on this computer with its state
// and the one action that fits it (download, cancel, delete, retry), and a button that
// deletes them all. It shows the engines' and the Whisper store's state and calls into
// them; its own state is the two delete confirmations. Main thread.
class ModelsView : public QWidget {
    Q_OBJECT
public:
    // On the process-wide engines and Whisper store.
    explicit ModelsView(QWidget* parent = nullptr);
    explicit ModelsView(std::shared_ptr<ModelsPageBackend> backend, QWidget* parent = nullptr);
    ~ModelsView() override;

    // The name shown by the single-model confirmation while it is up.
    std::optional<QString> pendingDeleteName() const;
    bool isConfirmingDeleteAll() const { return m_confirmDeleteAll; }

private:
    using PackageModel = ModelsPageBackend::PackageModel;

    // One pending question whether to delete a model.
    struct ModelDeleteRequest {
        QUuid id;
        QString name;
        std::function<void()> perform;
    };

    // What a row's state control shows. Rows whose shape is unchanged only move their
    // progress bar, so that an open menu survives a progress report.
    struct ControlPlan {
        enum class Kind {
            specializing,
            whisperDownloading,
            whisperInstalled,
            download,
            installed,
            windowsInstalled,
            windowsDownload,
            downloading,
            optimizing,
            failed
        };
        Kind kind = Kind::download;
        double fraction = 0;
        QString text;
        QList<bool> windows;
        QString shape() const;
    };

    struct RowUi {
        QString name; // the model's, as the row shows it
        QWidget* controlHost = nullptr;
        QString shape;
        QProgressBar* bar = nullptr;
        QLabel* errorLine = nullptr; // the last failure, under the row
    };

    void build();
    void scheduleRefresh();
    void refresh();

    QWidget* addSection(QVBoxLayout* page, const QString& header, const QString& footer, QVBoxLayout** rows);
    QWidget* modelRow(const QString& objectName, QWidget* title, RowUi& ui);
    QWidget* whisperTitle(const WhisperModel& entry);
    QWidget* packageTitle(PackageModel model);

    ControlPlan whisperPlan(const ModelsPageBackend::WhisperRow& row) const;
    ControlPlan packagePlan(PackageModel model) const;
    void applyWhisper(const ModelsPageBackend::WhisperRow& row, RowUi& ui);
    void applyPackage(PackageModel model, RowUi& ui);
    void replaceControl(RowUi& ui, QWidget* control, QProgressBar* bar);
    void showFailure(RowUi& ui, const std::optional<QString>& text);

    QWidget* installedControl(const std::function<void()>& onTrash);
    QWidget* downloadingControl(double fraction, const std::function<void()>& cancel, bool withText,
                                QProgressBar** bar);
    QWidget* optimizingControl(double fraction, QProgressBar** bar);
    QWidget* windowMenuButton(PackageModel model, const QString& title);
    QWidget* textButton(const QString& text, const std::function<void()>& action);

    void requestDelete(PackageModel model);
    void askDeleteAll();

    std::shared_ptr<ModelsPageBackend> m_backend;
    std::optional<ModelDeleteRequest> m_deleteRequest;
    bool m_confirmDeleteAll = false;
    bool m_refreshPending = false;
    std::map<QString, RowUi> m_whisperRows;
    std::map<PackageModel, RowUi> m_packageRows;
};

} // namespace tirn
