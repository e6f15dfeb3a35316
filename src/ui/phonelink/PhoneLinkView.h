#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tirn {

class PhoneLinkReceiver;

// The phone-link page: switches the receiver and automatic pasting, pairs and removes phones
// and shows the last dictation received. Owns no data: it is rebuilt from the receiver each
// time one of the receiver's properties changes, and ticks once a second while shown to count
// the pairing code down in place.
class PhoneLinkView : public QWidget {
    Q_OBJECT
public:
    explicit PhoneLinkView(PhoneLinkReceiver& receiver, QWidget* parent = nullptr);

    // The code with single spaces between its digits.
    static QString spacedCode(const QString& code);
    // Seconds left from `now` to `until`, truncated, never negative.
    static qint64 remainingSeconds(const QDateTime& now, const QDateTime& until);

    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QString countdownText(const QDateTime& until) const;
    QWidget* receiverSection();
    QWidget* pastingSection();
    QWidget* pairingSection();
    QWidget* phonesSection();
    QWidget* lastSection();

    PhoneLinkReceiver& m_receiver;
    bool m_accessibilityGranted = false;
    QDateTime m_now;
    QTimer m_timer;
    QVBoxLayout* m_column = nullptr;
    QPointer<QLabel> m_countdown;
};

} // namespace tirn
