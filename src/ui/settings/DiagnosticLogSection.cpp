#include "ui/settings/DiagnosticLogSection.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "core/LogUploader.h"
#include "core/SharedDefaults.h"
#include "platform/Clipboard.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

namespace tirn {

namespace {

QString consentTitle()
{
    return L("Envoyer les journaux au développeur ?");
}

QString dailyConsentText()
{
    return L(
        "Chaque jour, le journal technique de cet appareil sera envoyé au développeur : événements de l'app, erreurs "
        "et durées, avec le nom et le modèle de l'appareil. Jamais le contenu de vos dictées ou notes, jamais "
        "d'audio, jamais vos clés d'API. Chaque journal est supprimé du serveur dès sa récupération, au plus tard "
        "après 30 jours.");
}

QString onceConsentText()
{
    return L(
        "Le journal technique de cet appareil sera envoyé au développeur : événements de l'app, erreurs et durées, "
        "avec le nom et le modèle de l'appareil. Jamais le contenu de vos dictées ou notes, jamais d'audio, jamais "
        "vos clés d'API. Chaque journal est supprimé du serveur dès sa récupération, au plus tard après 30 jours. "
        "Ce bouton n'envoie que le journal d'aujourd'hui, une seule fois.");
}

std::optional<QDateTime> storedLastUpload()
{
    const std::optional<double> seconds = SharedDefaults::real(SharedDefaultsKey::lastLogUploadAt);
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0));
}

// The section is touched only while it exists; the uploader lives for the run.
QCoro::Task<> runLogUpload(QPointer<DiagnosticLogSection> section, LogUploader* uploader, bool force)
{
    const bool sent = co_await uploader->runIfDue(force);
    if (section && force)
        Q_EMIT section->sendFinished(sent);
}

} // namespace

DiagnosticLogSection::DiagnosticLogSection(LogUploader& uploader, std::function<void(const QUrl&)> openURL,
                                           QWidget* parent)
    : SettingsSection(L("Journal de diagnostic"), parent),
      m_uploader(uploader),
      m_openURL(std::move(openURL)),
      m_lastLogUpload(storedLastUpload())
{
    auto* copyRow = new QWidget(this);
    auto* copyLine = new QHBoxLayout(copyRow);
    copyLine->setContentsMargins(0, 0, 0, 0);
    m_copy = new QPushButton(L("Copier le journal"), copyRow);
    m_copied = confirmationLabel(L("Copié"), copyRow);
    m_copied->hide();
    m_erase = new QPushButton(L("Effacer"), copyRow);
    m_erase->setStyleSheet(QStringLiteral("color: %1").arg(red().name()));
    copyLine->addWidget(m_copy);
    copyLine->addWidget(m_copied);
    copyLine->addStretch(1);
    copyLine->addWidget(m_erase);
    addRow(copyRow);

    m_upload = new QCheckBox(L("Envoyer automatiquement chaque jour"), this);
    m_upload->setChecked(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled).value_or(false));
    addRow(m_upload);

    m_lastUploadRow = new QWidget(this);
    auto* lastLine = new QHBoxLayout(m_lastUploadRow);
    lastLine->setContentsMargins(0, 0, 0, 0);
    lastLine->addWidget(new QLabel(L("Dernier envoi"), m_lastUploadRow));
    lastLine->addStretch(1);
    m_lastUpload = secondaryLabel(QString(), m_lastUploadRow);
    lastLine->addWidget(m_lastUpload);
    addRow(m_lastUploadRow);

    auto* sendRow = new QWidget(this);
    auto* sendLine = new QHBoxLayout(sendRow);
    sendLine->setContentsMargins(0, 0, 0, 0);
    m_send = new QPushButton(L("Envoyer les journaux maintenant"), sendRow);
    m_progress = new QProgressBar(sendRow);
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(60);
    m_progress->setTextVisible(false);
    m_sent = confirmationLabel(L("Journaux envoyés"), sendRow);
    sendLine->addWidget(m_send);
    sendLine->addWidget(m_progress);
    sendLine->addWidget(m_sent);
    sendLine->addStretch(1);
    addRow(sendRow);

    // A build without a service to send to offers only the copy and the deletion.
    if (m_uploader.isConfigured())
        setFooter(
            {L("Chaque jour, le journal technique de cet appareil (aucun contenu de dictée) est envoyé au développeur "
               "pour diagnostiquer les problèmes. Désactivé par défaut.")},
            FooterStyle::secondary);
    m_upload->setVisible(m_uploader.isConfigured());
    sendRow->setVisible(m_uploader.isConfigured());

    showLastUpload();
    showSending();
    connect(m_copy, &QPushButton::clicked, this, &DiagnosticLogSection::copyLog);
    connect(m_erase, &QPushButton::clicked, this, &DiagnosticLogSection::eraseLog);
    // `clicked` is the user's change only, never the stored value being shown.
    connect(m_upload, &QCheckBox::clicked, this, &DiagnosticLogSection::uploadSwitchChanged);
    connect(m_send, &QPushButton::clicked, this, &DiagnosticLogSection::sendLogsPressed);
    connect(this, &DiagnosticLogSection::sendFinished, this, &DiagnosticLogSection::finishSend);
}

void DiagnosticLogSection::copyLog()
{
    // The file is read behind the lines already queued, off the window's thread.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        const QString text = watcher->result();
        watcher->deleteLater();
        Clipboard::system().setContent(ClipboardContent::fromText(text));
        setLogFeedback(true);
        QTimer::singleShot(copiedFeedbackMs, this, [this] { setLogFeedback(false); });
        Q_EMIT logCopied();
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), [] { return readDebugLog(); }));
}

void DiagnosticLogSection::eraseLog()
{
    // Without a file (or a container) there is nothing to delete and nothing to say.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Q_EMIT logErased();
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), [] { deleteDebugLog(); }));
}

void DiagnosticLogSection::uploadSwitchChanged(bool on)
{
    if (!m_uploader.isConfigured())
        return;
    const std::optional<bool> stored = SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled);
    if (on && stored != true) {
        // Off until the user accepts.
        m_upload->setChecked(false);
        askConsent(dailyConsentText(), [this] {
            LogUploader::setUploadEnabled(true);
            m_upload->setChecked(true);
            QPointer<DiagnosticLogSection> self(this);
            LogUploader* uploader = &m_uploader;
            launchDetached(uploader, [self, uploader] { return runLogUpload(self, uploader, false); });
        });
        return;
    }
    if (!on && stored == true)
        LogUploader::setUploadEnabled(false);
}

void DiagnosticLogSection::sendLogsPressed()
{
    if (!m_uploader.isConfigured())
        return;
    if (SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled) == true) {
        sendLogsNow();
        return;
    }
    // The one-time consent is not remembered: the next press asks again.
    askConsent(onceConsentText(), [this] { sendLogsNow(); });
}

void DiagnosticLogSection::sendLogsNow()
{
    if (m_logSending)
        return;
    m_logSending = true;
    showSending();
    QPointer<DiagnosticLogSection> self(this);
    LogUploader* uploader = &m_uploader;
    launchDetached(uploader, [self, uploader] { return runLogUpload(self, uploader, true); });
}

void DiagnosticLogSection::finishSend(bool sent)
{
    m_logSending = false;
    m_lastLogUpload = storedLastUpload();
    showLastUpload();
    if (sent) {
        setLogSentFeedback(true);
        QTimer::singleShot(sentFeedbackMs, this, [this] { setLogSentFeedback(false); });
    }
    showSending();
}

void DiagnosticLogSection::askConsent(const QString& message, std::function<void()> accepted)
{
    if (m_consent)
        return;
    m_consent = new QMessageBox(QMessageBox::Question, consentTitle(), message, QMessageBox::NoButton, this);
    m_consent->setObjectName(QStringLiteral("logConsentAlert"));
    // One role for all three keeps them in this order whatever the desktop's button layout.
    QPushButton* accept = m_consent->addButton(L("Accepter"), QMessageBox::ActionRole);
    QPushButton* policy = m_consent->addButton(L("Politique de confidentialité"), QMessageBox::ActionRole);
    QPushButton* refuse = m_consent->addButton(L("Refuser"), QMessageBox::ActionRole);
    m_consent->setEscapeButton(refuse);
    m_consent->setDefaultButton(refuse);
    m_consent->setWindowModality(Qt::WindowModal);
    m_consent->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox* box = m_consent;
    connect(box, &QMessageBox::finished, this, [this, box, accept, policy, accepted = std::move(accepted)] {
        if (box->clickedButton() == accept)
            accepted();
        else if (box->clickedButton() == policy && m_openURL)
            m_openURL(LogUploader::privacyPolicyURL());
    });
    m_consent->open();
}

void DiagnosticLogSection::setLogFeedback(bool shown)
{
    m_logFeedback = shown;
    m_copied->setVisible(shown);
}

void DiagnosticLogSection::setLogSentFeedback(bool shown)
{
    m_logSentFeedback = shown;
    showSending();
}

void DiagnosticLogSection::showSending()
{
    m_send->setEnabled(!m_logSending);
    m_progress->setVisible(m_logSending);
    m_sent->setVisible(!m_logSending && m_logSentFeedback);
}

void DiagnosticLogSection::showLastUpload()
{
    m_lastUploadRow->setVisible(m_lastLogUpload.has_value() && m_uploader.isConfigured());
    m_lastUpload->setText(m_lastLogUpload ? lastUploadText(Localization::locale(), *m_lastLogUpload) : QString());
}

QString DiagnosticLogSection::lastUploadText(const QLocale& locale, const QDateTime& at)
{
    // The locale's own order of day and month, without the year.
    const bool monthFirst = locale.dateFormat(QLocale::ShortFormat).indexOf(QLatin1Char('M'))
        < locale.dateFormat(QLocale::ShortFormat).indexOf(QLatin1Char('d'));
    const QString date =
        locale.toString(at.toLocalTime().date(), monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
    // Some locales' short time still has seconds: they go, with the separator before them.
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    QString kept;
    bool quoted = false;
    for (qsizetype i = 0; i < time.size(); ++i) {
        const QChar c = time.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('s')) {
            while (!kept.isEmpty() && !kept.back().isLetter() && kept.back() != QLatin1Char('\''))
                kept.chop(1);
            continue;
        }
        kept += c;
    }
    return date + QLatin1Char(' ') + locale.toString(at.toLocalTime().time(), kept.trimmed());
}

} // namespace tirn
