/*
 * Two named pipes join this process to a Tk program: it reports lines on one and takes commands
 * from the other. The constructor makes the pipes and starts the reader thread, show() launches
 * the program and brings its window to the front, and clear() readies it for the next measurement.
 * The reader turns lines into stamps and text under the mutex, which the getters take as well. One
 * flag, m_ready, carries both the "ready" and the "cleared" answers to whoever waits for them.
 */
#include "support/ForeignTextWindow.h"

#include "support/Await.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"
#include "support/WindowShownWatch.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn::bench {

namespace {

// Serves as the window's title and as the name xdotool searches for, so both must come from here.
const QString title = QStringLiteral("Tirn road target");

// The field, its reports ("ready", "key", "text <its text>", "cleared") and its one command
// ("clear"), in Tcl.
const char* const script = R"tcl(
set out [open [lindex $argv 0] {WRONLY}]
fconfigure $out -buffering line -encoding utf-8 -translation lf
set in [open [lindex $argv 1] {RDWR}]
fconfigure $in -blocking 0 -buffering line -encoding utf-8
wm title . [lindex $argv 2]
wm geometry . 420x60+60+60
set ::text ""
entry .e -width 40 -textvariable ::text
pack .e -fill x -padx 8 -pady 8
trace add variable ::text write {apply {{args} {puts $::out "text [string map {"\n" " "} $::text]"}}}
bind .e <KeyPress> {+
    if {![string match *_L {%K}] && ![string match *_R {%K}] && {%K} ne {d}} { puts $::out key }
}
fileevent $in readable {
    if {[gets $::in line] >= 0 && $line eq "clear"} { set ::text ""; puts $::out cleared }
}
update
focus -force .e
puts $out ready
)tcl";

} // namespace

// A fresh UUID in the folder's name keeps the pipes of two instances apart. If a pipe cannot be
// made or opened, m_running stays false and show() refuses to start.
ForeignTextWindow::ForeignTextWindow()
    : m_folder(QDir(test::TestEnvironment::root())
                   .filePath(QStringLiteral("target-%1").arg(QUuid::createUuid().toString(QUuid::Id128))))
{
    QDir().mkpath(m_folder);
    const QByteArray from = QFile::encodeName(m_folder + QStringLiteral("/from-target"));
    const QByteArray to = QFile::encodeName(m_folder + QStringLiteral("/to-target"));
    if (::mkfifo(from.constData(), 0600) != 0 || ::mkfifo(to.constData(), 0600) != 0)
        return;
    // Read and write ends both open here: neither side's open waits for the other.
    m_fromTarget = ::open(from.constData(), O_RDWR | O_CLOEXEC);
    m_toTarget = ::open(to.constData(), O_RDWR | O_CLOEXEC);
    if (m_fromTarget < 0 || m_toTarget < 0)
        return;
    m_running = true;
    m_reader = std::thread([this] { read(); });
}

ForeignTextWindow::~ForeignTextWindow()
{
    // The order matters: the program is stopped first, the reader then leaves within one poll
    // timeout, and the pipes are closed once no thread uses them.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_running = false;
    if (m_reader.joinable())
        m_reader.join();
    for (const int fd : {m_fromTarget, m_toTarget})
        if (fd >= 0)
            ::close(fd);
}

bool ForeignTextWindow::show()
{
    if (!m_running)
        return false;
    const QString scriptFile = m_folder + QStringLiteral("/target.tcl");
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0)
        return false;
    // Closing flushes the script to disk before wish is started on it.
    file.close();
    m_process.setProgram(QStringLiteral("wish"));
    m_process.setArguments(
        {scriptFile, m_folder + QStringLiteral("/from-target"), m_folder + QStringLiteral("/to-target"), title});
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // The script reports "ready" after it has drawn its window and forced the focus to the field,
    // so a started process alone is not enough to go on.
    if (!test::spinUntil(
            [&] {
                std::lock_guard lock(m_mutex);
                return m_ready;
            },
            std::chrono::seconds(15)))
        return false;
    // Tk names both its window and the frame around it: the one on screen is activated, and
    // either holding the activation counts.
    const auto windows = [](bool visibleOnly) {
        QStringList args{QStringLiteral("search")};
        if (visibleOnly)
            args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--name") << title;
        return QString::fromLatin1(test::runProgram(QStringLiteral("xdotool"), args).trimmed())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList visible = windows(true);
    if (visible.isEmpty())
        return false;
    m_window = visible.front().toULongLong();
    const QStringList ours = windows(false);
    test::runProgram(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
    // The activation is checked by asking for the active window until its id is among ours, since
    // the id given may be that of the frame rather than of the window activated above.
    return test::spinUntil(
        [&] {
            return ours.contains(QString::fromLatin1(
                test::runProgram(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed()));
        },
        std::chrono::seconds(10));
}

void ForeignTextWindow::clear()
{
    {
        std::lock_guard lock(m_mutex);
        // Lowered before the command is sent: done afterwards, it could wipe out a quick
        // "cleared", and the wait below would run its full five seconds.
        m_ready = false;
    }
    tell(QStringLiteral("clear"));
    test::spinUntil(
        [&] {
            std::lock_guard lock(m_mutex);
            return m_ready;
        },
        std::chrono::seconds(5));
    // Taken anew, since the reader needs the mutex to raise m_ready. The pipe keeps its order, so
    // once "cleared" has been read, the reports sent before it have been too, and resetting here
    // drops them.
    std::lock_guard lock(m_mutex);
    m_keyAt.reset();
    m_textAt.reset();
    m_text.clear();
}

std::optional<double> ForeignTextWindow::keyAt() const
{
    std::lock_guard lock(m_mutex);
    return m_keyAt;
}

std::optional<double> ForeignTextWindow::textAt() const
{
    std::lock_guard lock(m_mutex);
    return m_textAt;
}

QString ForeignTextWindow::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

void ForeignTextWindow::tell(const QString& command)
{
    // The script reads whole lines, so the command needs its newline to be acted on.
    const QByteArray line = command.toUtf8() + '\n';
    if (::write(m_toTarget, line.constData(), size_t(line.size())) != line.size())
        return;
}

void ForeignTextWindow::read()
{
    QByteArray pending;
    char chunk[4096];
    while (m_running) {
        pollfd ready{m_fromTarget, POLLIN, 0};
        // This process holds a write end of the pipe as well, so the program's exit brings no end
        // of file. The timeout is what lets the loop notice that m_running has fallen.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(m_fromTarget, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Taken before the parsing and the lock, so that neither delays the stamp. Lines that
        // arrive in one chunk share it.
        const double at = WindowShownWatch::monotonicMs();
        // A line may be split over two reads: "te" waits in `pending` until "xt a" and its newline
        // complete it.
        pending.append(chunk, qsizetype(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            std::lock_guard lock(m_mutex);
            if (line == QLatin1String("ready") || line == QLatin1String("cleared")) {
                m_ready = true;
            } else if (line == QLatin1String("key")) {
                // Later presses leave the first stamp in place until clear() resets it.
                if (!m_keyAt)
                    m_keyAt = at;
            } else if (line.startsWith(QLatin1String("text ")) && line.size() > 5 && !m_textAt) {
                // Emptying the field is itself reported, as "text " with nothing after it; those
                // five characters fail the size test. "text a" has six and is kept as "a".
                m_textAt = at;
                m_text = line.mid(5);
            }
        }
    }
}

} // namespace tirn::bench
