#pragma once

#include "model/store/StoreConfiguration.h"
#include "stats/StatsPageFigures.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <vector>

namespace tirn {

class ModelContainer;

// Reads the statistics page's figures on a thread of its own, over connections of its own, and
// hands them back to the main thread: the page never waits on the store, however long the
// history. The read goes over the whole history, so that thread runs below the window: on one
// processor the window is served first, and the figures come as soon as it rests.
// A request made during a read folds with any other into one more read after it. Main thread.
class StatsPageLoader : public QObject {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;
    // `now` gives the instant each read is for (the clock by default).
    explicit StatsPageLoader(Now now = {}, QObject* parent = nullptr);

    // Returns at once; `loaded` follows with what the container's files hold by then. Disk, on a worker.
    void request(const ModelContainer& container);
    bool isIdle() const { return !m_running; }
    // The one thread the reads run on.
    static QThreadPool& readPool();

Q_SIGNALS:
    void loaded(const tirn::StatsPageFigures& figures);

private:
    void startRead();
    void finishRead(const std::optional<StatsPageFigures>& figures);

    Now m_now;
    std::vector<StoreConfiguration> m_configurations;
    bool m_running = false;
    bool m_dirty = false;
    bool m_delivered = false;
};

} // namespace tirn
