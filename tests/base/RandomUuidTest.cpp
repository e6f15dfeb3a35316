// Identifiers drawn from the per-thread pool of kernel randomness: valid random identifiers,
// never repeated, whether one thread draws many or several draw at once.
#include "base/RandomUuid.h"

#include <QSet>

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tirn {

TEST(RandomUuid, IdentifiersAreRandomOnesAndNeverRepeatOnOneThreadOrSeveral)
{
    QSet<QUuid> seen;
    std::mutex guard;
    bool allRandom = true;
    const auto draw = [&](int count) {
        std::vector<QUuid> drawn;
        for (int i = 0; i < count; ++i)
            drawn.push_back(RandomUuid::make());
        const std::lock_guard lock(guard);
        for (const QUuid& id : drawn) {
            allRandom = allRandom && !id.isNull() && id.version() == QUuid::Random && id.variant() == QUuid::DCE;
            seen.insert(id);
        }
    };
    // Far past one pool's worth on this thread, then four threads at once.
    draw(5000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(draw, 2000);
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allRandom);
    EXPECT_EQ(seen.size(), 5000 + 4 * 2000);
}

} // namespace tirn
