/*
 * Builds a network namespace by running the `ip` command and lets work run inside it. The
 * constructor stops at the first step that fails and keeps the reason for `problem`; the default
 * route is added and removed later, over the link made here. `runInside` takes a function into the
 * namespace on a new thread, while `launcher` gives the words to put before a separate program's
 * command line.
 */
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace tirn::test {

namespace {

// Interface names need to be unique only within a namespace, so tests running side by side can
// share these.
const QString kLink = QStringLiteral("tirn0");
const QString kFarEnd = QStringLiteral("tirn1");
// TEST-NET-1: reserved for documentation, never routed.
const QString kAddress = QStringLiteral("192.0.2.1/24");
// Within the /24 of `kAddress`, so the kernel accepts it as a next hop reached directly over
// `kLink`.
const QString kGateway = QStringLiteral("192.0.2.2");

} // namespace

// The process id and six random hex digits keep names apart, between processes and between objects
// in one process.
NetworkNamespace::NetworkNamespace()
    : m_name(QStringLiteral("tirn-test-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(6)))
{
    if (::geteuid() != 0) {
        m_problem = QStringLiteral("network namespaces need root");
        return;
    }
    QString error;
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), m_name}, &error)) {
        m_problem = QStringLiteral("ip netns add failed: ") + error;
        return;
    }
    // Kept apart from `m_ready`: if a later step fails, the destructor must still delete the
    // namespace.
    m_created = true;
    const QStringList in{QStringLiteral("-n"), m_name};
    // The chain ends at the first failed command, so `error` holds that one's message. The link
    // must exist before it gets its address, and a veth end has a carrier only when both ends are
    // up.
    m_ready =
        ip(in + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
           &error)
        && ip(in
                  + QStringList{QStringLiteral("link"), QStringLiteral("add"), kLink, QStringLiteral("type"),
                                QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), kFarEnd},
              &error)
        && ip(in + QStringList{QStringLiteral("addr"), QStringLiteral("add"), kAddress, QStringLiteral("dev"), kLink},
              &error)
        && ip(in + QStringList{QStringLiteral("link"), QStringLiteral("set"), kLink, QStringLiteral("up")}, &error)
        && ip(in + QStringList{QStringLiteral("link"), QStringLiteral("set"), kFarEnd, QStringLiteral("up")}, &error);
    if (!m_ready)
        m_problem = QStringLiteral("the namespace's link could not be made: ") + error;
}

NetworkNamespace::~NetworkNamespace()
{
    if (m_created)
        ip({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
}

bool NetworkNamespace::ip(const QStringList& arguments, QString* error) const
{
    QProcess p;
    p.start(QStringLiteral("ip"), arguments);
    // The wait also fails if `ip` could not start or still runs after ten seconds.
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = p.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return ok;
}

bool NetworkNamespace::addDefaultRoute()
{
    return ip({QStringLiteral("-n"), m_name, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
               QStringLiteral("via"), kGateway, QStringLiteral("dev"), kLink});
}

bool NetworkNamespace::removeDefaultRoute()
{
    return ip(
        {QStringLiteral("-n"), m_name, QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
}

bool NetworkNamespace::runInside(const std::function<void()>& work) const
{
    bool entered = false;
    // `setns` moves only the calling thread, so a thread of its own leaves the caller in its
    // namespace.
    std::thread inside([&] {
        // `ip netns add` makes the namespace available under this path by its name.
        const int fd = ::open(("/run/netns/" + m_name.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        // The thread stays in the namespace without the descriptor, so it is closed before `work`
        // starts.
        if (fd >= 0)
            ::close(fd);
        if (entered)
            work();
    });
    // The thread uses `entered` and `work` by reference, so it must end before this method
    // returns.
    inside.join();
    // False means that `work` was not run.
    return entered;
}

QStringList NetworkNamespace::launcher() const
{
    return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
}

} // namespace tirn::test
