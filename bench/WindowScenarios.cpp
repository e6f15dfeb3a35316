// What the user does in the running application's main window, timed from the inside while
// the real input goes through the session's X server (xdotool): a search typed key by key in
// the history, a click on every sidebar section, the statistics page opened after a retention
// purge. Each prints one line "tirn-window name=value…": the longest time the main thread did
// not take input meanwhile, and how long the page took to show what was asked.
#include "WindowScenarios.h"

#include "base/Detached.h"
#include "base/MemoryRelease.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/SearchText.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/Xdotool.h"
#include "ui/common/FileWindow.h"
#include "ui/common/FolderListModel.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/settings/DataSettingsSection.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SidebarSection.h"
#include "ui/shell/TirnApp.h"
#include "ui/stats/StatsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>

#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tirn::bench {

namespace {

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

RootView* rootOf(TirnApp& app)
{
    return app.mainWindow() ? app.mainWindow()->rootView() : nullptr;
}

// When the first press of the pointer reached a widget, on `clock`.
class PressWatch : public QObject {
public:
    PressWatch(QWidget* watched, const QElapsedTimer& clock) : m_watched(watched), m_clock(clock)
    {
        watched->installEventFilter(this);
    }
    ~PressWatch() override { m_watched->removeEventFilter(this); }
    std::optional<double> pressedAt;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && !pressedAt)
            pressedAt = msSince(m_clock);
        return false;
    }

private:
    QWidget* m_watched;
    const QElapsedTimer& m_clock;
};

// A click of the pointer on the middle of the sidebar's row for `section`; when the press
// reached the sidebar, on `clock`.
std::optional<double> clickSection(RootView& root, SidebarSection section, const QElapsedTimer& clock)
{
    QListWidget* sidebar = root.sidebar();
    PressWatch watch(sidebar->viewport(), clock);
    const QRect rect = sidebar->visualItemRect(sidebar->item(int(section)));
    if (!test::xdotoolClickAt(sidebar->viewport()->mapToGlobal(rect.center())))
        return std::nullopt;
    return watch.pressedAt;
}

bool waitForSection(RootView& root, SidebarSection section)
{
    return test::spinUntil(
        [&] { return root.shownSection() == section && root.currentPage() && root.currentPage()->isVisible(); }, 10s);
}

bool upgrading(TirnApp& app)
{
    ModelContainer& container = app.modelContainer();
    return container.upgrading(container.storeIndex(Transcription::recordType()));
}

void print(const QStringList& pairs)
{
    QTextStream(stdout) << "tirn-window " << pairs.join(QLatin1Char(' ')) << Qt::endl;
}

QString pair(const QString& name, double value)
{
    return name + QLatin1Char('=') + QString::number(value, 'f', 3);
}

} // namespace

void settle(std::chrono::milliseconds duration)
{
    test::spinFor(duration);
}

int searchHistory(TirnApp& app, const QString& word)
{
    RootView* root = rootOf(app);
    if (!root)
        return 1;
    const bool upgradingAtStart = upgrading(app);
    QElapsedTimer clock;
    clock.start();
    if (!clickSection(*root, SidebarSection::history, clock) || !waitForSection(*root, SidebarSection::history))
        return 1;
    auto* page = qobject_cast<HistoryView*>(root->currentPage());
    if (!page)
        return 1;
    QLineEdit* field = page->searchField();
    if (!test::xdotoolClickAt(field->mapToGlobal(field->rect().center()))
        || !test::spinUntil([&] { return field->hasFocus(); }, 5s))
        return 1;
    settle(300ms);

    // What the list shows once the last key's search is in: its first row holds the word, or
    // the empty state says that nothing does.
    const auto showsTheWord = [&] {
        // A list read on a worker says whether its rows are the last key's whole answer (they
        // may be read again after a change of the store, as the launch's passes save).
        if (field->text() != word || !page->model()->hasFilterAnswer())
            return false;
        if (page->model()->rowCount() > 0)
            return SearchText::contains(page->model()->index(0).data(Qt::DisplayRole).toString(), word);
        return page->emptyStateText() == QStringLiteral("Aucun résultat");
    };
    // For each key, how long the list took to show anything of its search: the first rows of
    // its answer, its whole answer, or that it still searches (a key left unanswered when the
    // next came counts until then).
    std::optional<double> keyAt;
    double longestKeyToShown = 0;
    const auto keyAnswered = [&] {
        if (keyAt)
            longestKeyToShown = std::max(longestKeyToShown, msSince(clock) - *keyAt);
        keyAt.reset();
    };
    const QMetaObject::Connection keys = QObject::connect(field, &QLineEdit::textChanged, page, [&] {
        keyAnswered();
        keyAt = msSince(clock);
    });
    // What the list shows once a key's filter is set comes from that filter's read.
    const QMetaObject::Connection answers =
        QObject::connect(page->model(), &HistoryListModel::loaded, page, [&] { keyAnswered(); });
    EventLoopStallProbe probe;
    probe.start();
    clock.restart();
    // About eight keys a second, as a person types.
    const bool typed = test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), word});
    const double typedAt = msSince(clock);
    const bool shown = typed && test::spinUntil(showsTheWord, 60s);
    const double shownAt = msSince(clock);
    settle(200ms);
    const double longest = probe.stop();
    QObject::disconnect(keys);
    QObject::disconnect(answers);
    print({pair(QStringLiteral("longestStall"), longest),
           pair(QStringLiteral("shownAfterLastKey"), shown ? shownAt - typedAt : -1),
           pair(QStringLiteral("longestKeyToShown"), longestKeyToShown),
           pair(QStringLiteral("rows"), page->model()->rowCount()),
           pair(QStringLiteral("upgradingAtStart"), upgradingAtStart ? 1 : 0),
           pair(QStringLiteral("upgradingAtEnd"), upgrading(app) ? 1 : 0)});
    return shown ? 0 : 1;
}

int openPages(TirnApp& app)
{
    RootView* root = rootOf(app);
    if (!root)
        return 1;
    // Every section but the one shown at launch, then that one; twice: the first openings and
    // the later ones.
    std::vector<SidebarSection> order;
    for (const SidebarSection section : sidebar_section::allCases())
        if (section != root->shownSection())
            order.push_back(section);
    order.push_back(root->shownSection());
    QStringList pairs;
    double longest = 0;
    for (const char* round : {"first", "again"}) {
        for (const SidebarSection section : order) {
            EventLoopStallProbe probe;
            probe.start();
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = cpuMs();
            const std::optional<double> pressedAt = clickSection(*root, section, clock);
            if (!pressedAt || !waitForSection(*root, section))
                return 1;
            const double shownAt = msSince(clock) - *pressedAt;
            // What the page does once shown (a read on a worker, a second part) counts too.
            settle(400ms);
            const double stall = probe.stop();
            // What the main thread itself ran meanwhile: a stall far above its share of it waited
            // for a processor that other programs held.
            const double cpu = cpuMs() - cpuBefore;
            longest = std::max(longest, stall);
            const QString name = sidebar_section::rawValue(section) + QLatin1Char('.') + QLatin1String(round);
            pairs << pair(name + QStringLiteral(".stall"), stall) << pair(name + QStringLiteral(".shown"), shownAt)
                  << pair(name + QStringLiteral(".mainThreadCpu"), cpu);
        }
    }
    pairs.prepend(pair(QStringLiteral("longestStall"), longest));
    print(pairs);
    return 0;
}

namespace {

QCoro::Task<> purgeThenFlag(ModelContext* context, bool* done)
{
    co_await purgeExpired(*context);
    *done = true;
}

} // namespace

int statsAfterPurge(TirnApp& app, int days)
{
    RootView* root = rootOf(app);
    if (!root)
        return 1;
    // The period chosen in the settings: the purge runs at once over the history.
    SharedDefaults::setInteger(days, SharedDefaultsKey::dictationRetentionDays);
    bool purged = false;
    EventLoopStallProbe duringPurge;
    duringPurge.start();
    QElapsedTimer clock;
    clock.start();
    startDetached(purgeThenFlag(&app.mainContext(), &purged));
    if (!test::spinUntil([&] { return purged; }, 300s))
        return 1;
    const double purgeMs = msSince(clock);
    const double purgeStall = duringPurge.stop();

    EventLoopStallProbe probe;
    probe.start();
    clock.restart();
    const std::optional<double> pressedAt = clickSection(*root, SidebarSection::stats, clock);
    if (!pressedAt || !waitForSection(*root, SidebarSection::stats))
        return 1;
    auto* page = qobject_cast<StatsView*>(root->currentPage());
    const bool shown = page && test::spinUntil([&] { return page->figures().has_value(); }, 60s);
    const double shownAt = msSince(clock) - *pressedAt;
    settle(400ms);
    const double stall = probe.stop();
    print({pair(QStringLiteral("longestStall"), stall), pair(QStringLiteral("figuresShown"), shown ? shownAt : -1),
           pair(QStringLiteral("purge"), purgeMs), pair(QStringLiteral("purgeStall"), purgeStall)});
    return shown ? 0 : 1;
}

} // namespace tirn::bench

namespace tirn::bench {

namespace {

// What the user types into the history's search, one after another: words many dictations hold,
// words a few hold, and words none holds.
const QStringList memorySearches = {
    QStringLiteral("réunion"),  QStringLiteral("livraison"), QStringLiteral("dentiste"), QStringLiteral("zèbre"),
    QStringLiteral("comité"),   QStringLiteral("pain"),      QStringLiteral("plantage"), QStringLiteral("quinze"),
    QStringLiteral("objectif"), QStringLiteral("xylophone"),
};

} // namespace

int pagesMemory(TirnApp& app, int rounds, int searches)
{
    RootView* root = rootOf(app);
    if (!root)
        return 1;
    QStringList pairs{pair(QStringLiteral("atStart"), residentMiB())};
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        if (!clickSection(*root, SidebarSection::stats, clock) || !waitForSection(*root, SidebarSection::stats))
            return 1;
        auto* stats = qobject_cast<StatsView*>(root->currentPage());
        if (!stats || !test::spinUntil([&] { return stats->figures().has_value(); }, 60s))
            return 1;
        settle(300ms);
        if (!clickSection(*root, SidebarSection::history, clock) || !waitForSection(*root, SidebarSection::history))
            return 1;
        auto* history = qobject_cast<HistoryView*>(root->currentPage());
        if (!history || !test::spinUntil([&] { return history->model()->hasAnswered(); }, 60s))
            return 1;
        settle(300ms);
    }
    pairs << pair(QStringLiteral("afterPages"), residentMiB());
    auto* history = qobject_cast<HistoryView*>(root->currentPage());
    if (!history)
        return 1;
    QLineEdit* field = history->searchField();
    if (!test::xdotoolClickAt(field->mapToGlobal(field->rect().center()))
        || !test::spinUntil([&] { return field->hasFocus(); }, 5s))
        return 1;
    for (int i = 0; i < searches; ++i) {
        const QString word = memorySearches[i % memorySearches.size()];
        if (!test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")})
            || !test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), word}))
            return 1;
        if (!test::spinUntil([&] { return field->text() == word && !history->model()->property("loading").toBool(); },
                             60s))
            return 1;
    }
    pairs << pair(QStringLiteral("afterSearches"), residentMiB());
    if (!clickSection(*root, SidebarSection::dictation, clock) || !waitForSection(*root, SidebarSection::dictation))
        return 1;
    // What a left page keeps, once the program has had a quiet moment to give memory back.
    settle(5s);
    pairs << pair(QStringLiteral("atRest"), residentMiB());
    MemoryRelease::shared().releaseNow();
    pairs << pair(QStringLiteral("afterRelease"), residentMiB());
    print(pairs);
    return 0;
}

} // namespace tirn::bench

namespace tirn::bench {

namespace {

// Every gap between two turns of the main thread's event loop, on `clock`, while it runs.
class LoopGaps : public QObject {
public:
    explicit LoopGaps(const QElapsedTimer& clock) : m_clock(clock)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_last = msSince(m_clock);
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double longest() const
    {
        double longest = 0;
        for (const auto& [from, to] : m_gaps)
            longest = std::max(longest, to - from);
        return longest;
    }
    // The gap during which the thread was at `moment`: how long it could not take input then.
    double gapAt(double moment) const
    {
        for (const auto& [from, to] : m_gaps)
            if (from <= moment && moment <= to)
                return to - from;
        return 0;
    }

private:
    void tick()
    {
        const double now = msSince(m_clock);
        m_gaps.emplace_back(m_last, now);
        m_last = now;
    }

    const QElapsedTimer& m_clock;
    QTimer m_timer;
    double m_last = 0;
    std::vector<std::pair<double, double>> m_gaps;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5))];
}

FileWindow* shownFileWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<FileWindow*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Types `path` into the shown file window's name field; the figures, or nothing when the
// window or its field could not be reached.
std::optional<QStringList> typeIntoShownFileWindow(const QString& path)
{
    FileWindow* dialog = nullptr;
    if (!test::spinUntil([&] { return (dialog = shownFileWindow()) != nullptr; }, 10s))
        return std::nullopt;
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field || !test::spinUntil([&] { return dialog->isActiveWindow() && field->hasFocus(); }, 10s))
        return std::nullopt;
    // What the window reads of its first folder at its opening is not what a key costs.
    settle(1500ms);
    QElapsedTimer clock;
    clock.start();
    std::vector<double> keyTimes;
    const QMetaObject::Connection keys =
        QObject::connect(field, &QLineEdit::textChanged, field, [&] { keyTimes.push_back(msSince(clock)); });
    LoopGaps gaps(clock);
    const double cpuBefore = cpuMs();
    ::access("/tirn-file-window-typing-begin", F_OK);
    // About eight keys a second, as a person types.
    const bool typed = test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), path});
    const bool shown = typed && test::spinUntil([&] { return field->text() == path; }, 30s);
    settle(300ms);
    ::access("/tirn-file-window-typing-end", F_OK);
    const double cpu = cpuMs() - cpuBefore;
    gaps.stop();
    QObject::disconnect(keys);
    std::vector<double> perKey;
    for (const double at : keyTimes)
        perKey.push_back(gaps.gapAt(at));
    // The folder the window opened on (the home folder, of 10,000 files) listed again, as a
    // click on it would: read and sorted off the window's thread, its rows taken in one piece.
    bool listed = false;
    const QMetaObject::Connection listing =
        QObject::connect(dialog, &FileWindow::folderListed, dialog, [&] { listed = true; });
    LoopGaps listingGaps(clock);
    dialog->openFolder(QDir::homePath());
    const bool relisted = test::spinUntil([&] { return listed; }, 30s);
    settle(300ms);
    listingGaps.stop();
    QObject::disconnect(listing);
    const int rows = dialog->rows()->rowCount();
    dialog->reject();
    if (!shown || !relisted)
        return std::nullopt;
    return QStringList{pair(QStringLiteral("longestStall"), gaps.longest()),
                       pair(QStringLiteral("keyStallMedian"), percentile(perKey, 0.5)),
                       pair(QStringLiteral("keyStallP90"), percentile(perKey, 0.9)),
                       pair(QStringLiteral("keyStallMax"), percentile(perKey, 1.0)),
                       pair(QStringLiteral("keys"), double(perKey.size())),
                       pair(QStringLiteral("mainThreadCpu"), cpu),
                       pair(QStringLiteral("folderListed.longestStall"), listingGaps.longest()),
                       pair(QStringLiteral("folderListed.rows"), double(rows))};
}

} // namespace

int typeIntoFileWindow(TirnApp& app, const QString& path)
{
    RootView* root = rootOf(app);
    if (!root)
        return 1;
    QElapsedTimer clock;
    clock.start();
    if (!clickSection(*root, SidebarSection::settings, clock) || !waitForSection(*root, SidebarSection::settings))
        return 1;
    DataSettingsSection* section = nullptr;
    if (!test::spinUntil([&] { return (section = root->currentPage()->findChild<DataSettingsSection*>()) != nullptr; },
                         20s))
        return 1;
    settle(500ms);
    section->importButton()->click();
    const std::optional<QStringList> figures = typeIntoShownFileWindow(path);
    if (!test::spinUntil([&] { return !shownFileWindow(); }, 120s) || !figures)
        return 1;
    print(*figures);
    return 0;
}

} // namespace tirn::bench
