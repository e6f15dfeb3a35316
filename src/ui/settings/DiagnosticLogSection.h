#pragma once

#include "ui/settings/SettingsSection.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tirn {

class LogUploader;

// The user's window onto the debug log: copy it, delete it, allow the daily upload to the
// developer, see the last upload and send at once. Every upload waits for the user's consent:
// the daily one after an alert that says what is sent, a one-time send (daily upload off)
// after an alert that says only today's log goes, once. The log file is read and removed on a
// worker, behind the lines already queued. Main thread.
class DiagnosticLogSection : public SettingsSection {
    Q_OBJECT
public:
    static constexpr int copiedFeedbackMs = 1500;
    static constexpr int sentFeedbackMs = 2000;

    // `uploader` must outlive the section; `openURL` opens the privacy policy.
    DiagnosticLogSection(LogUploader& uploader, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    void copyLog();
    void eraseLog();
    // The daily-upload switch turned by the user.
    void uploadSwitchChanged(bool on);
    // "Envoyer les journaux maintenant": at once with the daily upload on, else after consent.
    void sendLogsPressed();
    void sendLogsNow();

    bool logFeedback() const { return m_logFeedback; }
    bool logSending() const { return m_logSending; }
    bool logSentFeedback() const { return m_logSentFeedback; }
    std::optional<QDateTime> lastLogUpload() const { return m_lastLogUpload; }

    QPushButton* copyButton() const { return m_copy; }
    QPushButton* eraseButton() const { return m_erase; }
    QCheckBox* uploadSwitch() const { return m_upload; }
    QLabel* lastUploadLabel() const { return m_lastUpload; }
    QWidget* lastUploadRow() const { return m_lastUploadRow; }
    QPushButton* sendButton() const { return m_send; }
    // The consent alert on screen, daily or one-time; null when none is.
    QMessageBox* consentAlert() const { return m_consent; }

    // "Dernier envoi": day, abbreviated month, hours and minutes in the locale's order.
    static QString lastUploadText(const QLocale& locale, const QDateTime& at);

Q_SIGNALS:
    void logCopied();
    void logErased();
    void sendFinished(bool sent);

private:
    void askConsent(const QString& message, std::function<void()> accepted);
    void setLogFeedback(bool shown);
    void setLogSentFeedback(bool shown);
    void showSending();
    void showLastUpload();
    void finishSend(bool sent);

    LogUploader& m_uploader;
    std::function<void(const QUrl&)> m_openURL;
    bool m_logFeedback = false;
    bool m_logSending = false;
    bool m_logSentFeedback = false;
    std::optional<QDateTime> m_lastLogUpload;
    int m_copies = 0;
    QPushButton* m_copy = nullptr;
    QWidget* m_copied = nullptr;
    QPushButton* m_erase = nullptr;
    QCheckBox* m_upload = nullptr;
    QWidget* m_lastUploadRow = nullptr;
    QLabel* m_lastUpload = nullptr;
    QPushButton* m_send = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_sent = nullptr;
    QPointer<QMessageBox> m_consent;
};

} // namespace tirn
