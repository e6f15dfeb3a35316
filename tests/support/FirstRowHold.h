#pragma once

#include "model/store/StoreWriter.h"
#include "support/Await.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tirn::test {

// The first row a save writes off the test's thread (a pass's worker, inside the pass's
// transaction) waits there until `release`: the store stays held meanwhile, as a long pass
// holds it, so that the test can do what a user does then.
class FirstRowHold {
public:
    FirstRowHold() : m_state(std::make_shared<std::atomic<int>>(0))
    {
        StoreWriter::setRowWrittenHook([state = m_state, test = std::this_thread::get_id()](int) {
            if (std::this_thread::get_id() == test || state->load() != 0)
                return;
            state->store(1);
            while (state->load() != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    ~FirstRowHold()
    {
        release();
        StoreWriter::setRowWrittenHook({});
    }
    FirstRowHold(const FirstRowHold&) = delete;
    FirstRowHold& operator=(const FirstRowHold&) = delete;

    // Whether a pass holds its first row now (spinning the test's event loop meanwhile).
    bool held(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        return spinUntil([this] { return m_state->load() == 1; }, limit);
    }
    void release() { m_state->store(2); }

private:
    std::shared_ptr<std::atomic<int>> m_state;
};

} // namespace tirn::test
