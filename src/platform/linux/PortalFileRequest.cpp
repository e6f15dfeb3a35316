/*
 * Puts one question to the desktop portal over the session bus and turns whatever comes back into
 * an answer. The constructor starts everything: it ties the request to its context and to the
 * portal's bus name, then call() listens on the expected request path and only then sends the
 * question. A Response, a failed or late reply, the portal leaving the bus or the end of the
 * context finishes it. The first of these sets m_over, and later ones find it set and report
 * nothing.
 */
#include "platform/linux/PortalFileRequest.h"

#include "base/LocalFileNames.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QRegularExpression>

#include <atomic>
#include <optional>

namespace {

// One pattern of a filter: 0 for a glob ("*.json"), 1 for a MIME type.
struct PortalFilePattern {
    uint kind = 0;
    QString pattern;
};

struct PortalFileFilter {
    QString label;
    QList<PortalFilePattern> patterns;
};

} // namespace

// The macro specialises a Qt template, which cannot be done inside the unnamed namespace, so that
// is closed here and opened again below.
Q_DECLARE_METATYPE(PortalFilePattern)
Q_DECLARE_METATYPE(PortalFileFilter)

namespace {

// The order written here fixes the D-Bus signature: a uint, then a string, gives (us), the
// portal's form for one pattern.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilePattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilePattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

// With the list of patterns nested inside, one filter goes out as (sa(us)).
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter)
{
    argument.beginStructure();
    argument << filter.label << filter.patterns;
    argument.endStructure();
    return argument;
}

// Reading must follow the same order as writing. No filter is read from an answer here, but
// registering a type with Qt D-Bus takes both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter)
{
    argument.beginStructure();
    argument >> filter.label >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

namespace tirn {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint responseChosen = 0;

void registerPortalTypes()
{
    // The initialiser runs once, at the first request, even if several threads arrive together. It
    // has to be done before a question is sent: Qt D-Bus cannot marshal a type it does not know.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalFilePattern>();
        qDBusRegisterMetaType<QList<PortalFilePattern>>();
        qDBusRegisterMetaType<PortalFileFilter>();
        qDBusRegisterMetaType<QList<PortalFileFilter>>();
        return true;
    }();
    (void)registered;
}

QVariantMap optionsOf(const FileChooser::Question& question, const QString& token)
{
    QVariantMap options;
    // Becomes the last part of the request's path, so it must be the same token that call()
    // listens on.
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    if (!question.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), question.acceptLabel);
    if (question.purpose == FileChooser::Purpose::chooseFolder) {
        options.insert(QStringLiteral("directory"), true);
    } else if (!question.filters.isEmpty()) {
        QList<PortalFileFilter> filters;
        for (const FileChooser::Filter& filter : question.filters) {
            PortalFileFilter portal{filter.label, {}};
            for (const QString& pattern : filter.patterns)
                portal.patterns.append(PortalFilePattern{0, pattern});
            filters.append(portal);
        }
        // The filter shown first is the question's first. It is sent whole, not as an index, and
        // has to be one of those in `filters`.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.constFirst()));
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    }
    // The portal reads a folder as the bytes of its path, ended by a zero.
    if (!question.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), LocalFileNames::encode(question.folder) + '\0');
    if (question.purpose == FileChooser::Purpose::saveFile && !question.name.isEmpty())
        options.insert(QStringLiteral("current_name"), question.name);
    return options;
}

// The path of a "file://" address, its escaped bytes taken as they are; nothing for another
// kind of address or another computer's file.
std::optional<QString> localPathOf(const QString& uri)
{
    static const QLatin1String scheme("file://");
    if (!uri.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = uri.mid(scheme.size());
    const qsizetype pathStart = rest.indexOf(QLatin1Char('/'));
    if (pathStart < 0)
        return std::nullopt;
    const QString host = rest.left(pathStart);
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    rest = rest.mid(pathStart);
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    const QByteArray raw = QByteArray::fromPercentEncoding(rest.left(end).toUtf8());
    if (raw.isEmpty() || raw.contains('\0'))
        return std::nullopt;
    return LocalFileNames::decode(raw);
}

QStringList urisIn(const QVariantMap& results)
{
    const QVariant uris = results.value(QStringLiteral("uris"));
    // The list may come still marshalled or already as strings, depending on how Qt D-Bus unpacked
    // the map. A missing key takes the second way and gives an empty list.
    if (uris.canConvert<QDBusArgument>()) {
        QStringList list;
        uris.value<QDBusArgument>() >> list;
        return list;
    }
    return uris.toStringList();
}

} // namespace

const QString PortalFileRequest::service = QStringLiteral("org.freedesktop.portal.Desktop");

QString PortalFileRequest::nextToken()
{
    static std::atomic<quint64> count{0};
    return QStringLiteral("tirn%1").arg(++count);
}

PortalFileRequest::PortalFileRequest(QDBusConnection bus, const FileChooser::Question& question,
                                     std::chrono::milliseconds answerWithin, QObject* context, Ended ended)
    : m_bus(std::move(bus)), m_context(context), m_ended(std::move(ended))
{
    registerPortalTypes();
    // `ended` is not run here, as its context is gone. A reply that still arrives before the
    // deletion stops at m_over in end().
    connect(context, &QObject::destroyed, this, [this] {
        close();
        m_over = true;
        deleteLater();
    });
    // Without this, a portal that crashes with its window up would leave the request waiting for a
    // Response that cannot come.
    auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { end(FileChooser::Answer{}, Ending::gone); });
    call(question, answerWithin);
}

void PortalFileRequest::call(const FileChooser::Question& question, std::chrono::milliseconds answerWithin)
{
    const QString token = nextToken();
    // The portal builds the path from the bus name without its colon, dots turned into
    // underscores. For :1.42 and the token tirn1 it is
    // /org/freedesktop/portal/desktop/request/1_42/tirn1.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenOn(portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, portalPath, chooserInterface,
        question.purpose == FileChooser::Purpose::saveFile ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    message << question.parentWindow << question.title << optionsOf(question, token);
    // The limit covers only the portal's taking of the call, not the user's time to choose. The
    // watcher is a child of this request and goes with it.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(answerWithin.count())), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusMessage reply = pending->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            const bool slow = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
            // A portal that takes the call after all must not show its window behind ours.
            if (slow)
                close();
            end(FileChooser::Answer{}, slow ? Ending::tooSlow : Ending::refused);
            return;
        }
        // The portal may name another path than the one foreseen; listening then moves there, and
        // a later Close goes there too.
        const QString handle = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != m_handle)
            listenOn(handle);
    });
}

// Keeps one subscription at a time, on the path in m_handle. The slot is matched by its text at
// run time, so a change to takeResponse's parameters has to be made in each SLOT as well.
void PortalFileRequest::listenOn(const QString& handle)
{
    if (!m_handle.isEmpty())
        m_bus.disconnect(service, m_handle, requestInterface, QStringLiteral("Response"), this,
                         SLOT(takeResponse(uint, QVariantMap)));
    m_handle = handle;
    m_bus.connect(service, m_handle, requestInterface, QStringLiteral("Response"), this,
                  SLOT(takeResponse(uint, QVariantMap)));
}

void PortalFileRequest::takeResponse(uint response, const QVariantMap& results)
{
    FileChooser::Answer answer;
    answer.outcome = FileChooser::Answer::Outcome::cancelled;
    // Only the first address counts. A response of 0 with no address, or with one that is not a
    // local file, ends as cancelled.
    if (response == responseChosen) {
        const QStringList uris = urisIn(results);
        if (const std::optional<QString> path = uris.isEmpty() ? std::nullopt : localPathOf(uris.constFirst())) {
            answer.outcome = FileChooser::Answer::Outcome::chosen;
            answer.path = *path;
        }
    }
    // Any other response is the user's: GTK's chooser answers Escape as a window closed.
    end(answer, Ending::answered);
}

// Uses deleteLater() and not delete because the callers are slots and lambdas of this very object,
// still on the stack. m_over is set before the callback runs, so nothing the callback sets off can
// report a second time.
void PortalFileRequest::end(const FileChooser::Answer& answer, Ending ending)
{
    if (m_over)
        return;
    m_over = true;
    m_bus.disconnect(service, m_handle, requestInterface, QStringLiteral("Response"), this,
                     SLOT(takeResponse(uint, QVariantMap)));
    deleteLater();
    if (m_context && m_ended)
        m_ended(answer, ending);
}

// Works only while m_over is false, which is why callers run it before end() or before setting the
// flag themselves.
void PortalFileRequest::close()
{
    if (m_over || m_handle.isEmpty())
        return;
    m_bus.send(QDBusMessage::createMethodCall(service, m_handle, requestInterface, QStringLiteral("Close")));
}

} // namespace tirn
