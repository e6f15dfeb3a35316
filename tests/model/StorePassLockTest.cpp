/*
 * Checks that the store's pass lock serves its callers one at a time and in the order they asked.
 * Each pass is a coroutine that takes the lock, notes its start, yields to the event loop and
 * notes its end, so overlapping passes would show as interleaved notes in the shared trace.
 */
#include "model/store/StorePassLock.h"

#include "support/Await.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace tirn;

namespace {

// Takes the lock, notes its turn, gives the thread back twice, notes its end.
QCoro::Task<> pass(StorePassLock* lock, QStringList* trace, QString name)
{
    // The hold lives in the coroutine, so the lock is given back when the pass returns, after its
    // last note.
    StorePassLock::Hold turn = co_await lock->acquire();
    trace->append(name + QStringLiteral(" starts"));
    // A zero sleep still goes through the event loop, giving the other passes a chance to run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    trace->append(name + QStringLiteral(" ends"));
}

} // namespace

TEST(StorePassLock, PassesTakeTurnsInTheOrderTheyAsked)
{
    StorePassLock lock;
    QStringList trace;
    // A pass runs as soon as it is called: a takes the free lock, while b and c queue behind it.
    auto a = pass(&lock, &trace, QStringLiteral("a"));
    auto b = pass(&lock, &trace, QStringLiteral("b"));
    auto c = pass(&lock, &trace, QStringLiteral("c"));
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(lock.waiting(), 2u);
    // Awaiting c first shows that the order of waiting for results does not change the turns.
    test::await(std::move(c));
    test::await(std::move(a));
    test::await(std::move(b));
    EXPECT_EQ(trace,
              (QStringList{QStringLiteral("a starts"), QStringLiteral("a ends"), QStringLiteral("b starts"),
                           QStringLiteral("b ends"), QStringLiteral("c starts"), QStringLiteral("c ends")}));
    EXPECT_FALSE(lock.isHeld());
}

TEST(StorePassLock, AHandedBackTurnGoesToTheNextWaiterBeforeANewcomer)
{
    StorePassLock lock;
    QStringList trace;
    auto first = test::await(lock.acquire());
    auto waiter = pass(&lock, &trace, QStringLiteral("waiter"));
    first.release();
    EXPECT_TRUE(lock.isHeld()); // already the waiter's, though it has not resumed yet
    auto newcomer = pass(&lock, &trace, QStringLiteral("newcomer"));
    test::await(std::move(newcomer));
    test::await(std::move(waiter));
    EXPECT_EQ(trace.first(), QStringLiteral("waiter starts"));
    // Two passes with a start and an end each make four notes.
    EXPECT_EQ(trace.size(), 4);
}
