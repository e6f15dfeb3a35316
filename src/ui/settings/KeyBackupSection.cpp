#include "ui/settings/KeyBackupSection.h"

#include "backup/SecretsBackupService.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "sync/SyncFolder.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

namespace {

QString relativeTime(const QDateTime& date)
{
    const qint64 seconds = date.secsTo(Clock::now());
    if (seconds < 60)
        return L("à l'instant");
    if (seconds < 3600)
        return L("il y a %1 min").arg(seconds / 60);
    if (seconds < 86400)
        return L("il y a %1 h").arg(seconds / 3600);
    return L("il y a %1 j").arg(seconds / 86400);
}

QPushButton* button(const QString& text, const char* symbol, QWidget* parent)
{
    auto* b = new QPushButton(SymbolIcons::icon(QString::fromLatin1(symbol)), text, parent);
    b->setStyleSheet(QStringLiteral("text-align: left"));
    b->setFlat(true);
    return b;
}

std::shared_ptr<SecretsBackupService> newService(KeychainManager& keychain, ModelContext* context)
{
    std::shared_ptr<SecretsBackupService> service(new SecretsBackupService(keychain),
                                                  [](SecretsBackupService* s) { s->deleteLater(); });
    service->configure(context);
    return service;
}

// The service stays alive across the wait; the section is touched only while it exists.
QCoro::Task<> runUpdate(QPointer<KeyBackupSection> section, std::shared_ptr<SecretsBackupService> service)
{
    auto task = service->backUpWithStoredPassword();
    const Expected<void, SecretsBackupError> result = co_await std::move(task);
    if (!section)
        co_return;
    if (!result) {
        // Without a usable remembered password the user chooses one; the failure is not shown.
        section->openSheet(KeyBackupSheet::Kind::backUp);
        co_return;
    }
    section->reloadBackupState();
    section->showUpdated();
}

// A failed deletion is not shown: the section shows whatever the service then holds.
QCoro::Task<> runDelete(QPointer<KeyBackupSection> section, std::shared_ptr<SecretsBackupService> service)
{
    auto task = service->deleteBackup();
    (void)co_await std::move(task);
    if (section)
        section->reloadBackupState();
}

} // namespace

KeyBackupSection::KeyBackupSection(KeychainManager& keychain, ModelContext* context, QWidget* parent)
    : SettingsSection(L("Sauvegarde chiffrée des clés API"), parent),
      m_keychain(keychain),
      m_context(context),
      m_service(newService(keychain, context))
{
    m_present = new QWidget(this);
    auto* present = new QVBoxLayout(m_present);
    present->setContentsMargins(0, 0, 0, 0);
    auto* status = new QHBoxLayout;
    m_saved = new QLabel(m_present);
    auto* saved = m_saved;
    setTextColor(saved, green());
    m_date = secondaryLabel(QString(), m_present);
    status->addWidget(saved);
    status->addStretch(1);
    status->addWidget(m_date);
    present->addLayout(status);
    m_update = button(L("Mettre à jour la sauvegarde"), "arrow.triangle.2.circlepath", m_present);
    m_restorePresent = button(L("Restaurer sur cet ordinateur"), "icloud.and.arrow.down", m_present);
    m_changePassword = button(L("Changer le mot de passe…"), "key.fill", m_present);
    m_delete = button(L("Supprimer la sauvegarde"), "trash", m_present);
    for (QPushButton* b : {m_update, m_restorePresent, m_changePassword, m_delete})
        present->addWidget(b);
    m_delete->setStyleSheet(QStringLiteral("text-align: left; color: %1").arg(red().name()));

    m_absent = new QWidget(this);
    auto* absent = new QVBoxLayout(m_absent);
    absent->setContentsMargins(0, 0, 0, 0);
    m_backUp = button(L("Sauvegarder mes clés dans le dossier de synchronisation…"), "icloud.and.arrow.up", m_absent);
    m_restore =
        button(L("Restaurer mes clés depuis le dossier de synchronisation…"), "icloud.and.arrow.down", m_absent);
    absent->addWidget(m_backUp);
    absent->addWidget(m_restore);

    m_feedback = new QLabel(this);
    m_feedback->setFont(captionFont(m_feedback->font()));
    setTextColor(m_feedback, green());
    m_feedback->hide();
    addRow(m_present);
    addRow(m_absent);
    addRow(m_feedback);

    connect(m_update, &QPushButton::clicked, this, &KeyBackupSection::updateBackup);
    connect(m_restorePresent, &QPushButton::clicked, this, [this] { openSheet(KeyBackupSheet::Kind::restore); });
    connect(m_restore, &QPushButton::clicked, this, [this] { openSheet(KeyBackupSheet::Kind::restore); });
    connect(m_changePassword, &QPushButton::clicked, this, [this] { openSheet(KeyBackupSheet::Kind::changePassword); });
    connect(m_backUp, &QPushButton::clicked, this, [this] { openSheet(KeyBackupSheet::Kind::backUp); });
    connect(m_delete, &QPushButton::clicked, this, &KeyBackupSection::confirmDelete);
    connect(m_service.get(), &SecretsBackupService::currentBackupChanged, this, &KeyBackupSection::showState);
    // The relative date moves on by itself.
    auto* tick = new QTimer(this);
    tick->start(60'000);
    connect(tick, &QTimer::timeout, this, &KeyBackupSection::showState);
    showState();
}

KeyBackupSection::~KeyBackupSection() = default;

bool KeyBackupSection::backupPresent() const
{
    return m_service->currentBackup() != nullptr;
}

void KeyBackupSection::showEvent(QShowEvent* event)
{
    SettingsSection::showEvent(event);
    if (!event->spontaneous()) {
        m_service->configure(m_context);
        showState();
    }
}

void KeyBackupSection::showState()
{
    // Without a sync folder the backup stays in this computer's store: no text sends the user
    // to a folder that does not exist.
    const bool folder = SyncFolder::standard().root().has_value();
    if (folder != m_folderShown || m_saved->text().isEmpty()) {
        m_folderShown = folder;
        m_saved->setText(folder ? L("Clés sauvegardées dans le dossier de synchronisation")
                                : L("Clés sauvegardées sur cet ordinateur"));
        m_backUp->setText(folder ? L("Sauvegarder mes clés dans le dossier de synchronisation…")
                                 : L("Sauvegarder mes clés…"));
        m_restore->setText(folder ? L("Restaurer mes clés depuis le dossier de synchronisation…")
                                  : L("Restaurer mes clés…"));
        setFooter(
            {folder
                 ? L("Tes clés API sont chiffrées en AES-256 avec un mot de passe de ton choix, puis enregistrées dans "
                     "« tirn-keys.json » dans le dossier de synchronisation. Le mot de passe est demandé une fois "
                     "(création/restauration) ; il est requis pour restaurer sur un autre appareil.")
                 : L("Tes clés API sont chiffrées en AES-256 avec un mot de passe de ton choix, puis enregistrées sur "
                     "cet ordinateur. Choisis un dossier de synchronisation (Synchronisation) pour les retrouver sur "
                     "un "
                     "autre appareil. Le mot de passe est demandé une fois (création/restauration).")},
            FooterStyle::secondary);
    }
    const bool present = backupPresent();
    m_present->setVisible(present);
    m_absent->setVisible(!present);
    const auto date = m_service->lastBackupDate();
    m_date->setText(date ? relativeTime(*date) : QString());
}

void KeyBackupSection::updateBackup()
{
    QPointer<KeyBackupSection> self(this);
    std::shared_ptr<SecretsBackupService> service = m_service;
    launchDetached(this, [self, service] { return runUpdate(self, service); });
}

void KeyBackupSection::showUpdated()
{
    showFeedback(L("Sauvegarde mise à jour ✓"));
}

void KeyBackupSection::showFeedback(const QString& text)
{
    m_feedback->setText(text);
    m_feedback->show();
    // Each update clears whatever is shown 2 s later; none is cancelled.
    QTimer::singleShot(2000, this, [this] {
        m_feedback->clear();
        m_feedback->hide();
    });
}

void KeyBackupSection::reloadBackupState()
{
    m_service->refreshCurrentBackup();
    ++m_revision;
    showState();
    Q_EMIT stateReloaded();
}

KeyBackupSheet* KeyBackupSection::openSheet(KeyBackupSheet::Kind kind)
{
    if (m_sheet)
        return m_sheet;
    // The restore sheet works with a service of its own, holding the newest record now.
    std::shared_ptr<SecretsBackupService> service =
        kind == KeyBackupSheet::Kind::restore ? newService(m_keychain, m_context) : m_service;
    m_sheet = new KeyBackupSheet(kind, service, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, &KeyBackupSection::reloadBackupState);
    m_sheet->open();
    return m_sheet;
}

void KeyBackupSection::confirmDelete()
{
    if (m_deleteDialog)
        return;
    QPointer<KeyBackupSection> self(this);
    m_deleteDialog = DestructiveConfirmation::open(
        window(), L("Supprimer la sauvegarde ?"),
        L("Les clés du trousseau de la session ne sont pas touchées — seule la copie chiffrée est supprimée."),
        L("Supprimer"), [self] {
            if (self)
                self->deleteBackupConfirmed();
        });
}

void KeyBackupSection::deleteBackupConfirmed()
{
    QPointer<KeyBackupSection> self(this);
    std::shared_ptr<SecretsBackupService> service = m_service;
    launchDetached(this, [self, service] { return runDelete(self, service); });
}

} // namespace tirn
