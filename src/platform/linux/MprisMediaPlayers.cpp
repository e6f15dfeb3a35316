/*
 * Finds the media players on the bus and queries or commands them, one D-Bus call at a time.
 * players() pairs each well-known name with the unique connection that owns it at that moment, and
 * the other methods address that connection. No player is remembered between calls, so the caller
 * holds on to the MediaPlayer it got. Error replies and time-outs are not thrown: they shorten the
 * list, or give no status or false.
 */
#include "platform/linux/MprisMediaPlayers.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>

namespace tirn {

namespace {
const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
} // namespace

MprisMediaPlayers::MprisMediaPlayers(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

// The calls are awaited one after another, each with its own time-out: with three players and 2000
// ms, four calls can take up to 8 seconds.
QCoro::Task<QList<MediaPlayer>> MprisMediaPlayers::players()
{
    QList<MediaPlayer> out;
    auto list = QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus,
                                               QStringLiteral("ListNames"));
    const QDBusMessage reply = co_await m_bus.asyncCall(list, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return out;
    QStringList names = reply.arguments().constFirst().toStringList();
    names.sort();
    for (const QString& name : names) {
        if (!name.startsWith(kPrefix))
            continue;
        auto owner = QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus,
                                                    QStringLiteral("GetNameOwner"));
        owner << name;
        const QDBusMessage ownerReply = co_await m_bus.asyncCall(owner, m_timeoutMs);
        // The player may have left the bus since ListNames; it is skipped and the rest are still
        // listed.
        if (ownerReply.type() != QDBusMessage::ReplyMessage || ownerReply.arguments().isEmpty())
            continue;
        out.append({name, ownerReply.arguments().constFirst().toString()});
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> MprisMediaPlayers::playbackStatus(MediaPlayer player)
{
    auto get = QDBusMessage::createMethodCall(player.connection, kPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kPlayer << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = co_await m_bus.asyncCall(get, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    // Get wraps the property in a D-Bus variant, so it is unwrapped before its type is checked.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<bool> MprisMediaPlayers::call(MediaPlayer player, QString method)
{
    // Addressed to the unique connection: a name that lost its owner cannot start a new player.
    auto message = QDBusMessage::createMethodCall(player.connection, kPath, kPlayer, method);
    const QDBusMessage reply = co_await m_bus.asyncCall(message, m_timeoutMs);
    // An error reply and a time-out both give false; true means the player answered the call, not
    // that its playback has changed.
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<bool> MprisMediaPlayers::pause(MediaPlayer player)
{
    return call(std::move(player), QStringLiteral("Pause"));
}

// If the name moved from :1.42 to :1.57 since players() ran, this returns false and sends no Play.
QCoro::Task<bool> MprisMediaPlayers::play(MediaPlayer player)
{
    // Only when the same process still holds the player's name.
    auto owner = QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus,
                                                QStringLiteral("GetNameOwner"));
    owner << player.name;
    const QDBusMessage ownerReply = co_await m_bus.asyncCall(owner, m_timeoutMs);
    if (ownerReply.type() != QDBusMessage::ReplyMessage || ownerReply.arguments().isEmpty()
        || ownerReply.arguments().constFirst().toString() != player.connection)
        co_return false;
    co_return co_await call(std::move(player), QStringLiteral("Play"));
}

} // namespace tirn
