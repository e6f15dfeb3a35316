// The main window under the user's hands, with 100,000 dictations: a search typed key by key in
// the history, a path typed into the import's file window over folders of 10,000 files (also on a store an earlier version wrote, while the launch brings its rows in), a
// click on every sidebar section (on an empty store and at 300,000 dictations too), and the statistics page opened right
// after a retention purge. The application runs in a process of its own (tirn_startup_probe) on
// the session's X server, with every core and on one core (as `taskset -c`), and the input is
// real (xdotool). Each figure is the longest time its main thread could not take input, against
// the 50 ms goal; beside it, how long each page took to show what was asked (and, for the
// pages, the processor time its main thread ran from the click until it settled, so that a
// stall far above what the thread ran is seen as a wait for a processor). Last, the memory
// the program keeps once pages and searches of a long history are left.
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/ProbeLaunch.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <map>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// A store the application is launched on, prepared once and put back before each launch, so
// that every launch finds it as the first did (still to be upgraded, not purged yet).
struct PreparedStore {
    QString name;
    QProcessEnvironment environment;
    QString root;

    QString pristine() const { return root + QStringLiteral("/pristine"); }
    QString folder(const char* variable) const { return environment.value(QLatin1String(variable)); }

    bool copyFolders(const QString& from, const QString& to) const
    {
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const QString source =
                from.isEmpty() ? folder(variable) : from + QLatin1Char('/') + QLatin1String(variable);
            const QString target = to.isEmpty() ? folder(variable) : to + QLatin1Char('/') + QLatin1String(variable);
            QDir(target).removeRecursively();
            QDir().mkpath(QFileInfo(target).path());
            if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, target}) != 0)
                return false;
        }
        return true;
    }
    bool keep() const { return copyFolders({}, pristine()); }
    bool putBack() const { return copyFolders(pristine(), {}); }
};

const QString probe = QStringLiteral(TIRN_STARTUP_PROBE);

// `history` sample dictations, launched once (the first launch's work done), then, for an
// earlier version's store, stripped of what that version did not keep.
std::optional<PreparedStore> prepare(const QString& name, int history, bool earlierVersion)
{
    PreparedStore store;
    store.name = name;
    store.root = test::TestEnvironment::root() + QStringLiteral("/window-") + name;
    store.environment = bench::launchEnvironment(store.root, QStringLiteral("xcb"));
    QProcessEnvironment offscreen = store.environment;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (history > 0 && !bench::runToEnd(probe, {QStringLiteral("populate"), QString::number(history)}, offscreen))
        return std::nullopt;
    if (!bench::runToEnd(probe, {QStringLiteral("launch")}, offscreen))
        return std::nullopt;
    if (earlierVersion && !bench::runToEnd(probe, {QStringLiteral("unindex")}, offscreen))
        return std::nullopt;
    if (!store.keep())
        return std::nullopt;
    return store;
}

// The figures of each launch of `arguments` (after "window"), by name, on every core and on one.
std::map<QString, bench::Samples> play(const PreparedStore& store, const QStringList& arguments, int runs)
{
    std::map<QString, bench::Samples> samples;
    for (int run = 0; run < runs; ++run) {
        for (const bool oneCore : {false, true}) {
            EXPECT_TRUE(store.putBack());
            const auto out =
                bench::runToEnd(probe, QStringList{QStringLiteral("window")} + arguments, store.environment,
                                oneCore ? std::optional<int>(bench::lastAllowedProcessor()) : std::nullopt);
            EXPECT_TRUE(out.has_value()) << store.name.toStdString() << ' ' << arguments.join(' ').toStdString();
            if (!out)
                continue;
            for (const auto& [name, value] : bench::figuresOf(*out, QStringLiteral("tirn-window")))
                samples[(oneCore ? QStringLiteral("oneCore.") : QStringLiteral("allCores.")) + name].add(value);
        }
    }
    return samples;
}

// Every figure, and the longest stall of each kind of launch against the goal.
void reportAll(const QString& prefix, const std::map<QString, bench::Samples>& samples)
{
    for (const auto& [name, values] : samples) {
        const QString label = prefix + QLatin1Char('.') + name;
        if (name.endsWith(QStringLiteral("longestStall")))
            bench::noteStall(label, values.max());
        else if (name.endsWith(QStringLiteral("rows")) || name.endsWith(QStringLiteral("keys")))
            bench::note(label, values.max(),
                        name.endsWith(QStringLiteral("rows")) ? QStringLiteral("rows") : QStringLiteral("keys"));
        else if (name.contains(QStringLiteral("upgrading")))
            bench::note(label, values.max(), QStringLiteral("(1: yes)"));
        else
            bench::report(label, values);
    }
}

} // namespace

class WindowStallBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server in this session";
        bench::note(QStringLiteral("window.idleLoopLongestStall"), bench::idleLoopLongestStall(), QStringLiteral("ms"));
    }
};

TEST_F(WindowStallBench, HistorySearchTypedKeyByKey)
{
    const auto settled = prepare(QStringLiteral("history100000"), 100000, false);
    ASSERT_TRUE(settled);
    const auto earlier = prepare(QStringLiteral("earlierVersion100000"), 100000, true);
    ASSERT_TRUE(earlier);
    const int runs = bench::runCount(3);
    // A word most dictations hold, then one none holds; on the earlier version's store, typed
    // at once, while the launch brings the rows in.
    for (const char* word : {"fournisseur", "zwxq"}) {
        reportAll(QStringLiteral("window.search.history100000.") + QLatin1String(word),
                  play(*settled, {QStringLiteral("search"), QStringLiteral("4000"), QLatin1String(word)}, runs));
        reportAll(QStringLiteral("window.search.earlierVersion100000.") + QLatin1String(word),
                  play(*earlier, {QStringLiteral("search"), QStringLiteral("0"), QLatin1String(word)}, runs));
    }
}

TEST_F(WindowStallBench, EverySidebarPageOpened)
{
    const int runs = bench::runCount(3);
    for (const auto& [name, history] :
         {std::pair{"emptyStore", 0}, std::pair{"history100000", 100000}, std::pair{"history300000", 300000}}) {
        const auto store = prepare(QLatin1String(name), history, false);
        ASSERT_TRUE(store);
        reportAll(QStringLiteral("window.pages.") + QLatin1String(name),
                  play(*store, {QStringLiteral("pages"), QStringLiteral("4000")}, runs));
    }
}

namespace {

// Ten folders deep under `base`, 50 files in each, and `files` more in the last: its path.
QString deepFolders(const QString& base, int files)
{
    const auto emptyFile = [](const QString& path) { return QFile(path).open(QIODevice::WriteOnly); };
    QString deep = base;
    for (const char* level : {"documents", "travail", "archives", "tirn", "sauvegardes", "2026", "decembre",
                              "semaine-52", "jour-25", "soir"}) {
        deep += QLatin1Char('/') + QLatin1String(level);
        QDir().mkpath(deep);
        for (int i = 0; i < 50; ++i)
            emptyFile(deep + QStringLiteral("/fichier-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < files; ++i)
        if (!emptyFile(deep + QStringLiteral("/sauvegarde-%1.json").arg(i, 5, 10, QLatin1Char('0'))))
            return {};
    return deep;
}

} // namespace

// The import's file window, with a path typed key by key into its name field: the window opens
// on a home folder of 10,000 files, and the path goes ten folders deep to one of 10,000 more;
// then the home folder is listed again (folderListed: read, sorted and shown, against the goal).
TEST_F(WindowStallBench, FileWindowPathTypedKeyByKey)
{
    const auto store = prepare(QStringLiteral("fileWindow"), 0, false);
    ASSERT_TRUE(store);
    const QDir home(store->folder("HOME"));
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(QFile(home.filePath(QStringLiteral("note-%1.json").arg(i, 5, 10, QLatin1Char('0'))))
                        .open(QIODevice::WriteOnly));
    const QString deep = deepFolders(home.path(), 10000);
    ASSERT_FALSE(deep.isEmpty());
    // The store's folders are put back before each launch; the home folder stays as made.
    reportAll(
        QStringLiteral("window.fileWindow.typedPath"),
        play(*store,
             {QStringLiteral("filewindow"), QStringLiteral("3000"), deep + QStringLiteral("/sauvegarde-05000.json")},
             bench::runCount(3)));
}

// The same path typed into a folder of 2,000 files on a slow disk: a mount (FUSE, through
// bench/support/slow_mount.py) whose every call waits 5 ms and that the kernel keeps nothing of.
// Skipped where FUSE or python3-fusepy is missing.
TEST_F(WindowStallBench, FileWindowPathTypedOnASlowDisk)
{
    const QString script = QStringLiteral(TIRN_SLOW_MOUNT_SCRIPT);
    if (!QFile::exists(QStringLiteral("/dev/fuse"))
        || QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import fusepy")})
            != 0)
        GTEST_SKIP() << "no FUSE, or no python3-fusepy";
    const auto store = prepare(QStringLiteral("fileWindowSlow"), 0, false);
    ASSERT_TRUE(store);
    const QString backing = store->root + QStringLiteral("/backing");
    const QString mount = store->root + QStringLiteral("/slow");
    const QString deep = deepFolders(backing, 2000);
    ASSERT_FALSE(deep.isEmpty());
    ASSERT_TRUE(QDir().mkpath(mount));
    QProcess view;
    view.start(QStringLiteral("/usr/bin/python3"), {script, backing, mount, QStringLiteral("0.005")});
    ASSERT_TRUE(view.waitForStarted());
    const QString typed = QString(deep).replace(backing, mount) + QStringLiteral("/sauvegarde-01000.json");
    bool mounted = false;
    for (int i = 0; i < 100 && !mounted; ++i) {
        QThread::msleep(100);
        mounted = QFileInfo::exists(mount + QStringLiteral("/documents"));
    }
    if (mounted)
        reportAll(QStringLiteral("window.fileWindow.typedPathOnASlowDisk"),
                  play(*store, {QStringLiteral("filewindow"), QStringLiteral("3000"), typed}, bench::runCount(2)));
    QProcess::execute(QStringLiteral("umount"), {mount});
    view.waitForFinished(10000);
    EXPECT_TRUE(mounted) << "the slow mount did not come";
}

TEST_F(WindowStallBench, StatisticsPageAfterARetentionPurge)
{
    const auto store = prepare(QStringLiteral("history100000"), 100000, false);
    ASSERT_TRUE(store);
    // A year kept: two thirds of the history go (the purge itself takes minutes).
    reportAll(
        QStringLiteral("window.statsAfterPurge.history100000"),
        play(*store, {QStringLiteral("stats"), QStringLiteral("4000"), QStringLiteral("365")}, bench::runCount(2)));
}

TEST_F(WindowStallBench, PagesAndSearchesGiveTheirMemoryBackOnceLeft)
{
    // What the program holds once the user has opened the statistics and the history four times
    // each, typed fifty searches, and gone back to the dictation page: against a bound well above
    // the program at rest and below what an unreleased history takes.
    constexpr double boundMiB = 150;
    for (const auto& [name, history] : {std::pair{"history100000", 100000}, std::pair{"history300000", 300000}}) {
        const auto store = prepare(QLatin1String(name), history, false);
        ASSERT_TRUE(store);
        std::map<QString, bench::Samples> samples;
        for (int run = 0; run < bench::runCount(2); ++run) {
            ASSERT_TRUE(store->putBack());
            const auto out = bench::runToEnd(probe,
                                             {QStringLiteral("window"), QStringLiteral("memory"),
                                              QStringLiteral("3000"), QStringLiteral("4"), QStringLiteral("50")},
                                             store->environment);
            ASSERT_TRUE(out.has_value()) << name;
            for (const auto& [figure, value] : bench::figuresOf(*out, QStringLiteral("tirn-window")))
                samples[figure].add(value);
        }
        for (const auto& [figure, values] : samples)
            bench::report(QStringLiteral("window.memory.") + QLatin1String(name) + QLatin1Char('.') + figure, values,
                          QStringLiteral("MiB"));
        EXPECT_LT(samples[QStringLiteral("atRest")].max(), boundMiB) << name;
    }
}

} // namespace tirn
