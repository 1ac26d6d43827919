// SPDX-License-Identifier: MIT
// The ordered runner of the batch forms: results in the inputs' order
// whatever order the threads finish in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "system/ordered_work.h"

namespace {

// Drives RunOrdered with small stages that record what they see: next hands out numbers, read
// works on them in several threads, and commit, finish and report follow for each item. The
// counters touched by read are atomic or locked, while next, committed and reported are plain, so
// these tests also rely on the runner never overlapping calls of the same ordered stage. Order,
// parallel reading, the window's bound and the stop on failure are each checked in a test of their
// own.
struct Counted {
    int value = 0;
    int doubled = 0;
};

TEST(RunOrdered, ResultsKeepTheItemOrderWhateverTheThreadsAndStagesSeeIt)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        int next = 0;
        std::vector<int> committed, reported;
        std::atomic<int> inFlight{0}, mostInFlight{0};
        sys::OrderedStages<int, Counted> stages;
        stages.next = [&]() -> std::optional<int> { return next < 200 ? std::optional<int>(next++) : std::nullopt; };
        stages.read = [&](int& v) {
            const int now = ++inFlight;
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // once this thread has stored its value or another has stored one as high.
            for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
            }
            // Early items take longest, so later ones tend to finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((200 - v) % 7 * 50));
            --inFlight;
            return Counted{v, 0};
        };
        stages.commit = [&](Counted& c) { committed.push_back(c.value); };
        stages.finish = [&](Counted& c) {
            // Uneven times from 0 to 160 microseconds, so that finishing, too, tends to end out of
            // order.
            std::this_thread::sleep_for(std::chrono::microseconds(c.value % 5 * 40));
            c.doubled = 2 * c.value;
        };
        stages.report = [&](Counted& c) { reported.push_back(c.doubled); };
        sys::RunOrdered(stages, threads, 8);
        // Fatal, because the loop below indexes both vectors up to 199.
        ASSERT_EQ(committed.size(), 200u);
        ASSERT_EQ(reported.size(), 200u);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(committed[i], i) << threads;
            EXPECT_EQ(reported[i], 2 * i) << threads;
        }
        EXPECT_LE(mostInFlight.load(), static_cast<int>(threads));
    }
}

// The first read waits until the second has begun: only a runner that
// reads on several threads at once gets past it. The bound only ends a
// runner that never would.
TEST(RunOrdered, ReadsRunOnSeveralThreadsAtOnce)
{
    std::mutex lock;
    std::condition_variable changed;
    bool secondStarted = false, waitedInVain = false;
    int next = 0;
    std::vector<int> reported;
    sys::OrderedStages<int, int> stages;
    stages.next = [&]() -> std::optional<int> { return next < 10 ? std::optional<int>(next++) : std::nullopt; };
    stages.read = [&](int& v) {
        std::unique_lock hold(lock);
        if (v == 1) {
            secondStarted = true;
            changed.notify_all();
        } else if (v == 0) {
            // Waiting releases the lock, so item 1 can get in. The predicate also covers item 1
            // having come first, when its notification would otherwise be missed.
            waitedInVain = !changed.wait_for(hold, std::chrono::minutes(2), [&] { return secondStarted; });
        }
        return v;
    };
    // Commit and finish are left unset here; the run must do without them.
    stages.report = [&](int& v) { reported.push_back(v); };
    sys::RunOrdered(stages, 2, 4);
    EXPECT_FALSE(waitedInVain) << "the second item was not read while the first was";
    EXPECT_EQ(reported, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(RunOrdered, NoMoreThanTheWindowIsHeldAtOnce)
{
    int next = 0;
    std::atomic<int> held{0}, mostHeld{0};
    sys::OrderedStages<int, int> stages;
    stages.next = [&]() -> std::optional<int> {
        // Counted when an item is asked for and taken off when it is reported, so this spans an
        // item's whole stay in the runner.
        const int now = ++held;
        if (now > mostHeld)
            mostHeld = now;
        return next < 500 ? std::optional<int>(next++) : std::nullopt;
    };
    stages.read = [](int& v) { return v; };
    stages.report = [&](int&) { --held; };
    sys::RunOrdered(stages, 4, 6);
    // The last call returns nothing but is counted and never taken off, hence 6 + 1.
    EXPECT_LE(mostHeld.load(), 7) << "six in the window and the call that finds the end";
}

TEST(RunOrdered, AFailingStageStopsTheRunAndIsRethrown)
{
    int next = 0;
    std::vector<int> reported;
    sys::OrderedStages<int, int> stages;
    stages.next = [&]() -> std::optional<int> { return next < 1000 ? std::optional<int>(next++) : std::nullopt; };
    stages.read = [](int& v) { return v; };
    stages.commit = [](int& v) {
        // Item 10 fails in its commit, so at most items 0 to 9 can be reported.
        if (v == 10)
            throw std::runtime_error("stop");
    };
    stages.report = [&](int& v) { reported.push_back(v); };
    EXPECT_THROW(sys::RunOrdered(stages, 3, 4), std::runtime_error);
    EXPECT_LT(next, 1000) << "no more items are taken after the failure";
    // Whatever was reported before the stop must be an unbroken run from 0.
    for (size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], static_cast<int>(i));
    EXPECT_LT(reported.size(), 11u);
}

}  // namespace
