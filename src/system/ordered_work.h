// SPDX-License-Identifier: MIT
#pragma once
// Work on a stream of items by several threads, with every result handed on
// in the order the items came, whatever order the threads finish in:
//
//   next()     takes the next item (one thread at a time, in order)
//   read(item) makes its job                       (on any thread, in parallel)
//   commit(j)  in item order, one at a time        (decisions that need order)
//   finish(j)  after its commit                    (on any thread, in parallel)
//   report(j)  in item order, one at a time, last  (what is printed)
//
// At most `window` items are between next() and report(), so the memory
// held does not grow with the number of items. A stage that throws ends the
// run: the first exception is rethrown once every thread has stopped.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sys {

template <typename Item, typename Job>
struct OrderedStages {
    std::function<std::optional<Item>()> next;
    std::function<Job(Item&)> read;
    std::function<void(Job&)> commit;
    std::function<void(Job&)> finish;
    std::function<void(Job&)> report;
};

template <typename Item, typename Job>
void RunOrdered(const OrderedStages<Item, Job>& stages, unsigned threads, size_t window)
{
    threads = threads == 0 ? 1 : threads;
    window = window < threads ? threads : window;

    enum class State { Reading, Read, Committed, Finishing, Finished };
    struct Slot {
        std::optional<Job> job;
        State state = State::Reading;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots(window);
    uint64_t taken = 0;      // items handed out by next()
    uint64_t committed = 0;  // items past commit
    uint64_t reported = 0;   // items past report
    bool exhausted = false;
    bool committing = false;
    bool reporting = false;
    std::exception_ptr failure;

    // Runs `work` with the lock released; false when it threw, the first
    // failure being kept for the caller of RunOrdered.
    auto unlocked = [&](std::unique_lock<std::mutex>& lock, const auto& work) {
        lock.unlock();
        try {
            work();
        } catch (...) {
            lock.lock();
            if (!failure)
                failure = std::current_exception();
            return false;
        }
        lock.lock();
        return true;
    };

    // Runs the in-order stage `stage` over every slot ready for it, by one
    // thread at a time; the lock is held on entry and exit, not during the
    // stage itself.
    auto drain = [&](std::unique_lock<std::mutex>& lock, bool& busy, uint64_t& cursor, State ready, State after,
                     const std::function<void(Job&)>& stage) {
        if (busy)
            return;
        busy = true;
        while (!failure && cursor < taken && slots[cursor % window].state == ready) {
            Slot& slot = slots[cursor % window];
            if (!unlocked(lock, [&] {
                    if (stage)
                        stage(*slot.job);
                }))
                break;
            slot.state = after;
            if (after == State::Finished)
                slot.job.reset();
            ++cursor;
        }
        busy = false;
        changed.notify_all();
    };

    auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            if (failure)
                return;
            // Finishing committed items comes before reading new ones, so
            // the window drains.
            uint64_t finishIndex = reported;
            while (finishIndex < committed && slots[finishIndex % window].state != State::Committed)
                ++finishIndex;
            if (finishIndex < committed) {
                Slot& slot = slots[finishIndex % window];
                slot.state = State::Finishing;
                if (!unlocked(lock, [&] {
                        if (stages.finish)
                            stages.finish(*slot.job);
                    })) {
                    changed.notify_all();
                    return;
                }
                slot.state = State::Finished;
                drain(lock, reporting, reported, State::Finished, State::Finished, stages.report);
                continue;
            }
            if (!exhausted && taken - reported < window) {
                std::optional<Item> item;
                try {
                    item = stages.next();
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                    changed.notify_all();
                    return;
                }
                if (!item) {
                    exhausted = true;
                    changed.notify_all();
                    continue;
                }
                const uint64_t index = taken++;
                Slot& slot = slots[index % window];
                slot.state = State::Reading;
                std::optional<Job> job;
                if (!unlocked(lock, [&] { job.emplace(stages.read(*item)); })) {
                    changed.notify_all();
                    return;
                }
                slot.job = std::move(job);
                slot.state = State::Read;
                drain(lock, committing, committed, State::Read, State::Committed, stages.commit);
                continue;
            }
            if (exhausted && reported == taken) {
                changed.notify_all();
                return;
            }
            changed.wait(lock);
        }
    };

    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker);
        worker();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace sys
