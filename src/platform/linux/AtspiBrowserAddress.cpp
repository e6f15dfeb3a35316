/*
 * Finds the web address shown by a browser process through blocking D-Bus calls to the
 * accessibility bus. The bus address comes first, then a private connection, then the registry's
 * applications, filtered by process id; a match is searched window by window, breadth first, until
 * a showing web document yields an http or https address. One clock runs through the whole search
 * and one node counter through each application. A call that fails just counts as no children, no
 * role or no state, so an unresponsive part is passed over.
 */
#include "platform/linux/AtspiBrowserAddress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <deque>

namespace tirn {

namespace {

constexpr int kCallTimeoutMs = 500;
// Checked before each node, not during one: a web document begun just under the limit can still
// cost four calls of up to 500 ms.
constexpr qint64 kWalkBudgetMs = 2500;
constexpr int kMaxNodes = 4000;
constexpr int kMaxDepth = 24;
// AT-SPI role and state numbers.
constexpr uint kRoleDocumentWeb = 95;
constexpr uint kRoleFrame = 23;
constexpr uint kStateActive = 1;
constexpr uint kStateShowing = 25;

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

struct Node {
    QString service;
    QString path;
    int depth = 0;
};

QDBusMessage call(QDBusConnection& bus, const Node& node, const QString& interface, const QString& method,
                  const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    m.setArguments(args);
    // Blocks this thread; a time-out comes back as an error message, which the callers filter out
    // by testing for ReplyMessage.
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

QList<Node> children(QDBusConnection& bus, const Node& node)
{
    QList<Node> out;
    const QDBusMessage reply = call(bus, node, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // The reply is an array of (bus name, object path) pairs, read in that order; a child may live
    // on another bus name than its parent.
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.append({service, path.path(), node.depth + 1});
    }
    arg.endArray();
    return out;
}

std::optional<uint> role(QDBusConnection& bus, const Node& node)
{
    const QDBusMessage reply = call(bus, node, kAccessible, QStringLiteral("GetRole"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().toUInt();
}

bool hasState(QDBusConnection& bus, const Node& node, uint state)
{
    const QDBusMessage reply = call(bus, node, kAccessible, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QList<uint> words;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg >> words;
    // States are a bit set in 32-bit words: state 25 is bit 25 of word 0, state 33 would be bit 1
    // of word 1. A reply too short to hold the word counts as not set.
    const int word = int(state / 32);
    return word < words.size() && (words.at(word) & (1u << (state % 32)));
}

// Only web addresses are taken; anything else the document names is ignored.
std::optional<QString> webAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    return url.toString();
}

std::optional<QString> documentAddress(QDBusConnection& bus, const Node& node)
{
    const QString document = QStringLiteral("org.a11y.atspi.Document");
    // The second name is tried also when the first answers with something that is not a web
    // address.
    for (const QString& name : {QStringLiteral("DocURL"), QStringLiteral("URI")}) {
        const QDBusMessage reply = call(bus, node, document, QStringLiteral("GetAttributeValue"), {name});
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            if (const auto address = webAddress(reply.arguments().first().toString()))
                return address;
        }
    }
    return std::nullopt;
}

// A breadth-first walk below `start` for a showing web document, without entering documents.
std::optional<QString> findDocument(QDBusConnection& bus, const Node& start, const QElapsedTimer& clock, int& visited)
{
    std::deque<Node> queue{start};
    while (!queue.empty()) {
        // Giving up returns nullopt just like a walk that found nothing; the caller then tries its
        // next window, which stops at this same test at once.
        if (clock.elapsed() > kWalkBudgetMs || visited >= kMaxNodes)
            return std::nullopt;
        const Node node = queue.front();
        queue.pop_front();
        ++visited;
        const auto r = role(bus, node);
        if (!r)
            continue;
        if (*r == kRoleDocumentWeb) {
            if (hasState(bus, node, kStateShowing)) {
                if (const auto address = documentAddress(bus, node))
                    return address;
            }
            // A hidden tab's document ends here too, so its page content does not use up the node
            // budget.
            continue;
        }
        // Windows sit at depth 1; nodes at depth 24 are still tested, but their children are not
        // queued.
        if (node.depth >= kMaxDepth)
            continue;
        for (const Node& child : children(bus, node))
            queue.push_back(child);
    }
    return std::nullopt;
}

std::optional<QString> searchApplication(QDBusConnection& bus, const Node& app, const QElapsedTimer& clock)
{
    // Shared by all windows of the application: 3000 nodes spent in the first leave 1000 for the
    // rest.
    int visited = 0;
    QList<Node> frames = children(bus, app);
    // The active window first; the others only when it shows no document.
    std::stable_partition(frames.begin(), frames.end(), [&](const Node& frame) {
        return role(bus, frame) == kRoleFrame && hasState(bus, frame, kStateActive);
    });
    for (const Node& frame : frames) {
        if (const auto address = findDocument(bus, frame, clock, visited))
            return address;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> AtspiBrowserAddress::frontTabAddress(qint64 processID)
{
    if (processID <= 0)
        return std::nullopt;
    // As the accessibility library does: the environment names the bus, else the session asks.
    QString busAddress = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (busAddress.isEmpty()) {
        QDBusMessage addressCall =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage addressReply = QDBusConnection::sessionBus().call(addressCall, QDBus::Block, kCallTimeoutMs);
        if (addressReply.type() != QDBusMessage::ReplyMessage || addressReply.arguments().isEmpty())
            return std::nullopt;
        busAddress = addressReply.arguments().first().toString();
    }
    if (busAddress.isEmpty())
        return std::nullopt;

    // A unique name gives each call its own connection, so closing it below cannot cut off another
    // call running at the same time.
    const QString connectionName = QStringLiteral("tirn-atspi-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<QString> result;
    {
        // The inner scope destroys this handle before disconnectFromBus; Qt keeps the connection
        // open while a QDBusConnection still refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
        if (bus.isConnected()) {
            QElapsedTimer clock;
            clock.start();
            const Node root{QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/accessible/root"), 0};
            for (const Node& app : children(bus, root)) {
                const QDBusReply<uint> pid = bus.interface()->servicePid(app.service);
                if (!pid.isValid() || qint64(pid.value()) != processID)
                    continue;
                result = searchApplication(bus, Node{app.service, app.path, 0}, clock);
                // One process may be registered more than once; the search goes on to its next
                // entry while time is left.
                if (result || clock.elapsed() > kWalkBudgetMs)
                    break;
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return result;
}

} // namespace tirn
