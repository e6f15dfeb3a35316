/*
 * Sends one notification at a time from a single coroutine. notify() leaves its text in a
 * one-place slot and starts the coroutine if none is running; the loop empties the slot, asks
 * about markup if that is still unknown, sends, and keeps the returned identifier for the next
 * call. The slot and flags have no lock, so everything must stay on one thread.
 */
#include "platform/linux/FreedesktopNotifications.h"

#include "base/DebugLog.h"
#include "base/Detached.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

namespace tirn {

namespace {
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kNotificationsTimeoutMs = 5000;
constexpr int kServerDecidesExpiry = -1;
constexpr uchar kNormalUrgency = 1;

QDBusMessage notificationsCall(const QString& member)
{
    return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, member);
}

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, pixels.
QVariant iconPixels(const QImage& icon)
{
    // Four channels of 8 bits leave no padding at row ends: a 48 by 48 icon gives a stride of 192
    // and 9216 bytes. The receiver reads the fields by position and type, hence the cast of the
    // stride to int.
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument pixels;
    pixels.beginStructure();
    pixels << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
           << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    pixels.endStructure();
    return QVariant::fromValue(pixels);
}

QString notificationsFailure(const QDBusMessage& reply)
{
    return reply.errorName().isEmpty() ? QStringLiteral("réponse inattendue") : reply.errorName();
}
} // namespace

FreedesktopNotifications::FreedesktopNotifications(Sender sender, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_sender(std::move(sender)), m_bus(std::move(bus))
{
}

void FreedesktopNotifications::notify(const QString& summary, const QString& body)
{
    // Overwrites a text still waiting: while A is being sent, B then C leaves only C to go next.
    m_waiting = Text{summary, body};
    if (m_delivering)
        return;
    m_delivering = true;
    startDetached(deliver());
}

QCoro::Task<> FreedesktopNotifications::deliver()
{
    // The object may be destroyed during an await, so this pointer is checked after each one,
    // before a member is touched.
    QPointer<FreedesktopNotifications> self(this);
    while (m_waiting) {
        // Emptied before the awaits, so a text that arrives meanwhile refills the slot and gives
        // the loop another turn.
        const Text text = *std::exchange(m_waiting, std::nullopt);
        if (!m_readsMarkup) {
            // Asked again at the next notification when the service did not answer.
            const std::optional<bool> markup = co_await askCapabilities();
            if (!self)
                co_return;
            m_readsMarkup = markup;
        }
        const bool escapes = m_readsMarkup.value_or(false);
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), m_sender.iconName);
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kNormalUrgency));
        if (!m_sender.icon.isNull())
            hints.insert(QStringLiteral("image-data"), iconPixels(m_sender.icon));
        QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
        call << m_sender.appName << m_shownID << m_sender.iconName << text.summary
             << (escapes ? text.body.toHtmlEscaped() : text.body) << QStringList() << hints << kServerDecidesExpiry;
        const QDBusMessage reply = co_await m_bus.asyncCall(call, kNotificationsTimeoutMs);
        if (!self)
            co_return;
        // If the reply carries 7, the next call passes 7 and replaces that notification. A failed
        // call keeps the old identifier.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_shownID = reply.arguments().constFirst().toUInt();
        else
            logOnce(notificationsFailure(reply));
    }
    // No await separates the empty-slot test from this line, so notify() cannot leave a text
    // unnoticed between them.
    m_delivering = false;
}

QCoro::Task<std::optional<bool>> FreedesktopNotifications::askCapabilities()
{
    const QDBusMessage reply =
        co_await m_bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), kNotificationsTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const bool markup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    co_return markup;
}

void FreedesktopNotifications::logOnce(const QString& reason)
{
    if (m_logged)
        return;
    m_logged = true;
    debugLog(QStringLiteral("APP notifications : service de notifications indisponible (") + reason + QLatin1Char(')'),
             QStringLiteral("FLOW"));
}

} // namespace tirn
