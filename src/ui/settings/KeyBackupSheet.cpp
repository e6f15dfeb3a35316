#include "ui/settings/KeyBackupSheet.h"

#include "backup/SecretsBackupService.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "sync/SyncFolder.h"
#include "ui/common/OpeningFocus.h"
#include "ui/settings/SettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {

struct SheetText {
    QString title;
    QString explanation;
    QStringList fields;
    QString primary;
    QString done;
};

SheetText textOf(KeyBackupSheet::Kind kind)
{
    switch (kind) {
    case KeyBackupSheet::Kind::backUp:
        // Without a sync folder the sealed keys stay in this computer's store.
        if (!SyncFolder::standard().root())
            return {L("Sauvegarder les clés API"),
                    L("Choisis un mot de passe : il chiffre tes clés sur cet ordinateur et sera demandé pour les "
                      "restaurer."),
                    {L("Mot de passe"), L("Confirmer le mot de passe")},
                    L("Sauvegarder"),
                    L("Clés sauvegardées sur cet ordinateur ✓")};
        return {
            L("Sauvegarder les clés API"),
            L("Choisis un mot de passe : il chiffre tes clés avant l'envoi vers le dossier de synchronisation et sera "
              "demandé pour restaurer sur un autre appareil."),
            {L("Mot de passe"), L("Confirmer le mot de passe")},
            L("Sauvegarder"),
            L("Clés sauvegardées dans le dossier de synchronisation ✓")};
    case KeyBackupSheet::Kind::restore:
        return {L("Restaurer les clés API"),
                L("Entre le mot de passe choisi à la création de la sauvegarde (téléphone → Réglages → Clés API → "
                  "Sauvegarde des clés)."),
                {L("Mot de passe de la sauvegarde")},
                L("Restaurer"),
                QString()}; // the run's own text names the backup it opened
    case KeyBackupSheet::Kind::changePassword:
        return {L("Changer le mot de passe de la sauvegarde"),
                QString(),
                {L("Mot de passe actuel"), L("Nouveau mot de passe"), L("Confirmer le nouveau mot de passe")},
                L("Changer"),
                L("Mot de passe changé ✓")};
    }
    return {};
}

// The restore says which of the backups the password opened.
QString restoredText(SecretsBackupService::BackupSource source)
{
    return source == SecretsBackupService::BackupSource::thisComputer
        ? L("Clés restaurées dans le trousseau de la session depuis la sauvegarde de cet ordinateur ✓")
        : L("Clés restaurées dans le trousseau de la session depuis le fichier de clés du dossier de "
            "synchronisation ✓");
}

// What a run did: the text to show on success (empty: the sheet's own), or the failure.
QCoro::Task<Expected<QString, SecretsBackupError>> call(KeyBackupSheet::Kind kind, SecretsBackupService& service,
                                                        QStringList values)
{
    if (kind == KeyBackupSheet::Kind::restore) {
        auto restoring = service.restoreFromCurrentBackup(values.at(0));
        const auto restored = co_await std::move(restoring);
        if (!restored) {
            const SecretsBackupError failure = restored.error();
            co_return unexpected(failure);
        }
        const QString text = restoredText(*restored);
        co_return text;
    }
    auto running = kind == KeyBackupSheet::Kind::changePassword ? service.changePassword(values.at(0), values.at(1))
                                                                : service.backUp(values.at(0));
    const auto ran = co_await std::move(running);
    if (!ran) {
        const SecretsBackupError failure = ran.error();
        co_return unexpected(failure);
    }
    co_return QString();
}

// Keeps the service alive across the wait, and touches the sheet only while it exists.
QCoro::Task<> runSheet(QPointer<KeyBackupSheet> sheet, KeyBackupSheet::Kind kind,
                       std::shared_ptr<SecretsBackupService> service, QStringList values)
{
    auto task = call(kind, *service, std::move(values));
    const Expected<QString, SecretsBackupError> result = co_await std::move(task);
    // The key vault and an open keys section learn that the keyring holds new keys.
    if (result && kind == KeyBackupSheet::Kind::restore)
        NotificationCenter::instance().post(NotificationCenter::secretsKeysRestored);
    if (!sheet)
        co_return;
    sheet->showOutcome(bool(result), result ? *result : result.error().localizedDescription());
}

} // namespace

KeyBackupSheet::KeyBackupSheet(Kind kind, std::shared_ptr<SecretsBackupService> service, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_service(std::move(service))
{
    const SheetText text = textOf(kind);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text.title);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(text.title, this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    if (!text.explanation.isEmpty()) {
        QLabel* explanation = SettingsSection::secondaryLabel(text.explanation, this);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
    }
    for (const QString& placeholder : text.fields) {
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(placeholder);
        column->addWidget(field);
        m_fields.append(field);
        connect(field, &QLineEdit::textChanged, this, [this] { m_primary->setEnabled(fieldsPass()); });
    }
    // Return in an earlier field does nothing; in the last one it runs the primary action.
    connect(m_fields.last(), &QLineEdit::returnPressed, this, &KeyBackupSheet::run);
    OpeningFocus::install(this, m_fields.first());
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->hide();
    column->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(L("Annuler"), this);
    m_cancel->setAutoDefault(false);
    m_primary = new QPushButton(text.primary, this);
    m_primary->setAutoDefault(false);
    m_primary->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_primary, &QPushButton::clicked, this, &KeyBackupSheet::run);
    fitHeight();
}

void KeyBackupSheet::fitHeight()
{
    // The wrapped texts are as tall as the fixed width makes them; a window does not ask its
    // layout for that by itself.
    QLayout* column = layout();
    column->activate();
    const int height =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
    setFixedHeight(std::max(height, column->totalMinimumSize().height()));
}

bool KeyBackupSheet::fieldsPass() const
{
    switch (m_kind) {
    case Kind::backUp:
        return !m_fields[0]->text().isEmpty() && m_fields[0]->text() == m_fields[1]->text();
    case Kind::restore:
        return !m_fields[0]->text().isEmpty();
    case Kind::changePassword:
        return !m_fields[0]->text().isEmpty() && !m_fields[1]->text().isEmpty()
            && m_fields[1]->text() == m_fields[2]->text();
    }
    return false;
}

void KeyBackupSheet::run()
{
    if (!fieldsPass())
        return;
    QStringList values;
    for (QLineEdit* field : m_fields)
        values << field->text();
    if (m_kind == Kind::changePassword)
        values.removeLast();
    QPointer<KeyBackupSheet> self(this);
    const Kind kind = m_kind;
    std::shared_ptr<SecretsBackupService> service = m_service;
    launchDetached(this, [self, kind, service, values] { return runSheet(self, kind, service, values); });
}

void KeyBackupSheet::showOutcome(bool success, const QString& text)
{
    m_success = success;
    m_message->setText(success && text.isEmpty() ? textOf(m_kind).done : text);
    SettingsSection::setTextColor(m_message, success ? SettingsSection::green() : SettingsSection::red());
    m_message->show();
    fitHeight();
    if (success)
        QTimer::singleShot(1500, this, &QDialog::accept);
    Q_EMIT ranOnce(success);
}

} // namespace tirn
