#include "ui/settings/DataSettingsSection.h"

#include "backup/DataBackup.h"
#include "backup/LaunchFindings.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/FileDialogs.h"

#include <QLabel>
#include <QPointer>

namespace tirn {

namespace {

QString jsonFilter()
{
    return L("JSON (*.json)");
}

// The section is touched only while it exists; the context outlives every window. While the
// store cannot take the user's latest saves yet, the line says that the export waits for them.
QCoro::Task<> runExport(QPointer<DataSettingsSection> section, ModelContext* context, QString path)
{
    if (section)
        section->exportButton()->setBusy(true);
    std::function<void()> waiting = [section] {
        if (section)
            section->showFeedback(L("Export en attente : tes dernières modifications ne sont pas encore dans la "
                                    "base (un autre programme ou une opération en cours l'occupe). L'export partira "
                                    "dès qu'elles y seront."));
    };
    auto task = DataBackup::exportEverythingSaved(*context, path, std::move(waiting));
    const Expected<void, Failure> result = co_await std::move(task);
    if (section) {
        section->exportButton()->setBusy(false);
        section->showFeedback(result ? L("Données exportées.") : result.error().localizedDescription());
    }
}

// The file is read and decoded on a worker; the merge runs on the main thread a chunk at a
// time, its progress on the feedback line.
QCoro::Task<> runImport(QPointer<DataSettingsSection> section, ModelContext* context, QString path)
{
    if (section) {
        section->importButton()->setBusy(true);
        section->showProgress(L("Import en cours…"));
    }
    DataBackup::ImportProgress progress = [section](qint64 done, qint64 total) {
        if (section && total > 0)
            section->showProgress(L("Import en cours… %1 %").arg(done * 100 / total));
    };
    auto task = DataBackup::importFile(path, *context, std::move(progress));
    const Expected<ImportSummary, Failure> result = co_await std::move(task);
    if (section) {
        section->importButton()->setBusy(false);
        section->showFeedback(result ? DataBackup::summaryText(*result) : result.error().localizedDescription());
    }
}

} // namespace

DataSettingsSection::DataSettingsSection(ModelContext* context, QWidget* parent)
    : SettingsSection(L("Données"), parent), m_context(context)
{
    m_export = new BusyButton(L("Exporter mes données (JSON)…"), this);
    m_import = new BusyButton(L("Importer une sauvegarde…"), this);
    m_feedbackLabel = secondaryLabel(QString(), this);
    m_feedbackLabel->setWordWrap(true);
    m_feedbackLabel->hide();
    for (BusyButton* button : {m_export, m_import}) {
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left"));
        addRow(button);
    }
    addRow(m_feedbackLabel);
    setFooter({L("L'export contient dictées, notes, modes, dictionnaire et prompts (jamais les clés API). L'import "
                 "fusionne sans doublons.")},
              FooterStyle::secondary);
    connect(m_export, &QPushButton::clicked, this, &DataSettingsSection::exportData);
    connect(m_import, &QPushButton::clicked, this, &DataSettingsSection::importBackup);
    // An import the last run's end undid, and exports it left unwritten, are said here until
    // another outcome takes their place.
    if (const QStringList found = LaunchFindings::all(); !found.isEmpty())
        showProgress(found.join(QLatin1Char('\n')));
    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == NotificationCenter::launchFindingsAdded && m_import->isEnabled() && m_export->isEnabled())
            showProgress(LaunchFindings::all().join(QLatin1Char('\n')));
    });
    // Shown once merging a document into the store is in place.
}

void DataSettingsSection::exportData()
{
    FileDialogs::ask(this,
                     {FileChooser::Purpose::saveFile,
                      L("Exporter mes données"),
                      jsonFilter(),
                      {},
                      QString::fromLatin1(defaultFileName)},
                     [this](const QString& path) {
                         if (!path.isEmpty())
                             exportTo(path);
                     });
}

void DataSettingsSection::exportTo(const QString& path)
{
    if (!m_context)
        return;
    QPointer<DataSettingsSection> self(this);
    ModelContext* context = m_context;
    launchDetached(this, [self, context, path] { return runExport(self, context, path); });
}

void DataSettingsSection::importBackup()
{
    FileDialogs::ask(this, {FileChooser::Purpose::openFile, L("Importer une sauvegarde"), jsonFilter(), {}, {}},
                     [this](const QString& path) {
                         // The import checks on its worker that the file is a regular one.
                         if (!path.isEmpty())
                             importFromFile(path);
                     });
}

void DataSettingsSection::importFromFile(const QString& path)
{
    if (!m_context)
        return;
    QPointer<DataSettingsSection> self(this);
    ModelContext* context = m_context;
    launchDetached(this, [self, context, path] { return runImport(self, context, path); });
}

void DataSettingsSection::showFeedback(const QString& text)
{
    showProgress(text);
    AccessibleAnnouncer::of(this)->announce(text);
}

void DataSettingsSection::showProgress(const QString& text)
{
    m_feedback = text;
    m_feedbackLabel->setText(text);
    m_feedbackLabel->show();
    Q_EMIT feedbackChanged(text);
}

} // namespace tirn
