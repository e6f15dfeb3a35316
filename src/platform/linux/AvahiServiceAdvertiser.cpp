/*
 * Publishes one service through the Avahi daemon as a chain of coroutines: create an entry group,
 * listen to its state, add the service, commit. A collision, found at adding or reported later by
 * signal, leads to a new name and another pass through adding and committing. The coroutines share
 * the member state, so each carries the generation it was started for; advertise(), withdraw() and
 * fail() raise the counter, and a coroutine that wakes up with an old number stops. After a wait
 * the object may also be gone, which the QPointer shows before a member is touched.
 */
#include "platform/linux/AvahiServiceAdvertiser.h"

#include "base/Detached.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QPointer>

#include <qcoro/qcorodbuspendingcall.h>

namespace tirn {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Avahi");
const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kEntryGroup = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
constexpr int kTimeoutMs = 5000;
constexpr int kAnyInterface = -1;
constexpr int kAnyProtocol = -1;
constexpr int kCollision = 3; // entry-group states of the daemon
constexpr int kFailure = 4;
// A daemon that keeps finding collisions is not going to settle.
constexpr int kMaxRenames = 12;

QString describe(const QDBusMessage& reply)
{
    return reply.errorName().isEmpty() ? QStringLiteral("réponse inattendue") : reply.errorName();
}
} // namespace

AvahiServiceAdvertiser::AvahiServiceAdvertiser(QDBusConnection bus, QObject* parent)
    : ServiceAdvertiser(parent), m_bus(std::move(bus))
{
    // The TXT record travels as an array of byte arrays ("aay").
    qDBusRegisterMetaType<QByteArrayList>();
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser()
{
    releaseGroup();
}

void AvahiServiceAdvertiser::advertise(const ServiceAdvertisement& advertisement)
{
    releaseGroup();
    clearFailure();
    const quint64 generation = ++m_generation;
    m_advertisement = advertisement;
    m_name = advertisement.name;
    m_renames = 0;
    // Started last, because publish() runs at once up to its first wait and uses the state set
    // above: with no bus, failed is emitted before advertise() returns.
    startDetached(publish(generation));
}

void AvahiServiceAdvertiser::withdraw()
{
    // Makes a running publish() stale; if its group is still being created, publish() itself frees
    // it on arrival.
    ++m_generation;
    releaseGroup();
}

void AvahiServiceAdvertiser::releaseGroup()
{
    if (m_group.isEmpty())
        return;
    // Disconnected first, so that a later state change of the old group does not reach the slot.
    m_bus.disconnect(kService, m_group, kEntryGroup, QStringLiteral("StateChanged"), this,
                     SLOT(groupStateChanged(int, QString)));
    // Freeing the group withdraws its records; nobody needs to wait for that.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_group, kEntryGroup, QStringLiteral("Free")), kTimeoutMs);
    m_group.clear();
}

void AvahiServiceAdvertiser::fail(const QString& reason, quint64 generation)
{
    // A report from a replaced announcement is dropped. Example: a failure under generation 4
    // raises the counter to 5, and a second one still carrying 4 ends here.
    if (generation != m_generation)
        return;
    ++m_generation; // one report per announcement
    releaseGroup();
    // Emitted last: the group and the counter are settled by then, so a handler may call
    // advertise() again.
    Q_EMIT failed(reason);
}

QCoro::Task<> AvahiServiceAdvertiser::publish(quint64 generation)
{
    QPointer<AvahiServiceAdvertiser> self(this);
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("bus D-Bus du système injoignable"), generation);
        co_return;
    }
    const QDBusMessage reply = co_await m_bus.asyncCall(
        QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kServer, QStringLiteral("EntryGroupNew")),
        kTimeoutMs);
    if (!self)
        co_return;
    const QString path = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().value<QDBusObjectPath>().path()
        : QString();
    // Replaced or withdrawn during the call: this group was not stored in m_group, so
    // releaseGroup() cannot know it and it must be freed here.
    if (generation != m_generation) {
        if (!path.isEmpty())
            m_bus.asyncCall(QDBusMessage::createMethodCall(kService, path, kEntryGroup, QStringLiteral("Free")),
                            kTimeoutMs);
        co_return;
    }
    if (path.isEmpty()) {
        fail(QStringLiteral("Avahi indisponible (%1)").arg(describe(reply)), generation);
        co_return;
    }
    m_group = path;
    // Connected before anything is committed, so a collision signalled right after the commit is
    // not missed.
    m_bus.connect(kService, m_group, kEntryGroup, QStringLiteral("StateChanged"), this,
                  SLOT(groupStateChanged(int, QString)));
    co_await addAndCommit(generation);
}

QCoro::Task<bool> AvahiServiceAdvertiser::addAndCommit(quint64 generation)
{
    QPointer<AvahiServiceAdvertiser> self(this);
    while (true) {
        // Each turn builds the call anew because m_name changes after a collision.
        QByteArrayList txt;
        for (const auto& [key, value] : std::as_const(m_advertisement.txt))
            txt.append(key.toUtf8() + '=' + value.toUtf8());
        QDBusMessage add = QDBusMessage::createMethodCall(kService, m_group, kEntryGroup, QStringLiteral("AddService"));
        add << kAnyInterface << kAnyProtocol << 0u << m_name << m_advertisement.type << QString() << QString()
            << m_advertisement.port << QVariant::fromValue(txt);
        const QDBusMessage added = co_await m_bus.asyncCall(add, kTimeoutMs);
        if (!self || generation != m_generation)
            co_return false;
        // A collision known at once comes as this error; one found later comes through
        // groupStateChanged().
        if (added.errorName() == QLatin1String("org.freedesktop.Avahi.CollisionError")) {
            const bool renamed = co_await takeAlternativeName(generation);
            if (!self || !renamed)
                co_return false;
            continue;
        }
        if (added.type() != QDBusMessage::ReplyMessage) {
            fail(QStringLiteral("annonce refusée (%1)").arg(describe(added)), generation);
            co_return false;
        }
        break;
    }
    const QDBusMessage committed = co_await m_bus.asyncCall(
        QDBusMessage::createMethodCall(kService, m_group, kEntryGroup, QStringLiteral("Commit")), kTimeoutMs);
    if (!self || generation != m_generation)
        co_return false;
    if (committed.type() != QDBusMessage::ReplyMessage) {
        fail(QStringLiteral("annonce refusée (%1)").arg(describe(committed)), generation);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AvahiServiceAdvertiser::takeAlternativeName(quint64 generation)
{
    QPointer<AvahiServiceAdvertiser> self(this);
    // The count covers both kinds of collision and starts again only in advertise(): twelve new
    // names are taken, the next collision fails.
    if (m_renames >= kMaxRenames) {
        fail(QStringLiteral("nom en conflit"), generation);
        co_return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kServer,
                                                      QStringLiteral("GetAlternativeServiceName"));
    ask << m_name;
    const QDBusMessage alternative = co_await m_bus.asyncCall(ask, kTimeoutMs);
    if (!self || generation != m_generation)
        co_return false;
    if (alternative.type() != QDBusMessage::ReplyMessage || alternative.arguments().isEmpty()) {
        fail(QStringLiteral("nom en conflit (%1)").arg(describe(alternative)), generation);
        co_return false;
    }
    m_name = alternative.arguments().constFirst().toString();
    ++m_renames;
    co_return true;
}

QCoro::Task<> AvahiServiceAdvertiser::renameAfterCollision(quint64 generation)
{
    QPointer<AvahiServiceAdvertiser> self(this);
    const bool renamed = co_await takeAlternativeName(generation);
    if (!self || !renamed || m_group.isEmpty())
        co_return;
    // Reset empties the group but keeps its path, so the signal connection stays valid for the
    // next commit.
    const QDBusMessage reset = co_await m_bus.asyncCall(
        QDBusMessage::createMethodCall(kService, m_group, kEntryGroup, QStringLiteral("Reset")), kTimeoutMs);
    if (!self || generation != m_generation)
        co_return;
    if (reset.type() != QDBusMessage::ReplyMessage) {
        fail(QStringLiteral("annonce refusée (%1)").arg(describe(reset)), generation);
        co_return;
    }
    co_await addAndCommit(generation);
}

void AvahiServiceAdvertiser::groupStateChanged(int state, const QString& error)
{
    // The signal carries no generation, so the current one is taken; releaseGroup() has cut off
    // the signals of earlier groups. States other than the two below need no action.
    const quint64 generation = m_generation;
    if (state == kCollision)
        startDetached(renameAfterCollision(generation));
    else if (state == kFailure)
        fail(QStringLiteral("échec de l'annonce (%1)").arg(error), generation);
}

} // namespace tirn
