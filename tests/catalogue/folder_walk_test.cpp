// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/folder_walk.h"
#include "catalogue/ordered_work.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogue::FolderWalk;
using catalogue::WalkEvent;

// Tests the folder walk on a small real tree, then the ordered, threaded run of stages. For the
// walk, each item becomes one line of text, with the event named here and the test's own folder
// cut off, so that a test compares whole lists and pins the order along with the events. The run
// is given stages that count and delay, and the tests check order, the number held at once and the
// stop after a failure.
const char* EventName(WalkEvent e)
{
    switch (e) {
    case WalkEvent::File: return "file";
    case WalkEvent::Link: return "link";
    case WalkEvent::Special: return "special";
    case WalkEvent::Unreadable: return "unreadable";
    case WalkEvent::Loop: return "loop";
    case WalkEvent::TooDeep: return "deep";
    case WalkEvent::Error: return "error";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points at an
    // event still without a name.
    return "?";
}

// Every item as "event path [relative]", paths relative to `root`.
std::vector<std::string> Walk(const fs::path& root, std::vector<std::string> inputs, catalogue::WalkOptions options)
{
    for (auto& input : inputs)
        input = (root / input).string();
    FolderWalk walk(inputs, options);
    std::vector<std::string> out;
    const std::string prefix = root.string() + "/";
    while (auto item = walk.Next()) {
        // rfind with position 0 matches only at the start, so a path that does not begin with the
        // root is kept whole and shows up in the comparison.
        std::string path = item->path.rfind(prefix, 0) == 0 ? item->path.substr(prefix.size()) : item->path;
        out.push_back(std::string(EventName(item->event)) + " " + path + " [" + item->relative + "]");
    }
    return out;
}

void Touch(const fs::path& p)
{
    fixtures::WriteFile(p, {1, 2, 3});
}

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fixtures::TempDir("walk");
        // game/ b.dll, a.exe, data/{z.ico, sub/deep.ico}, link -> data, fifo
        fs::create_directories(root / "game/data/sub");
        Touch(root / "game/b.dll");
        Touch(root / "game/a.exe");
        Touch(root / "game/data/z.ico");
        Touch(root / "game/data/sub/deep.ico");
        // Both link targets are relative, so they are resolved from game/, the folder the links
        // are in, wherever the temporary root lies.
        fs::create_directory_symlink("data", root / "game/link");
        fs::create_symlink("a.exe", root / "game/alias.exe");
        ASSERT_EQ(::mkfifo((root / "game/pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(FolderWalkTest, WalksInNameOrderAndSortsOutLinksAndSpecialFiles)
{
    // A folder takes its place among the files by name and is walked there: data comes after b.dll
    // and before link, and sub before z.ico. The folder itself gives no item. The part in brackets
    // is the folder below the input, without the file's name.
    EXPECT_EQ(Walk(root, {"game"}, {.recursive = true, .follow = false}),
              (std::vector<std::string>{
                  "file game/a.exe []",
                  "link game/alias.exe []",
                  "file game/b.dll []",
                  "file game/data/sub/deep.ico [data/sub]",
                  "file game/data/z.ico [data]",
                  "link game/link []",
                  "special game/pipe []",
              }));
}

TEST_F(FolderWalkTest, WithoutRecursionOnlyTheFolderItsOwnFiles)
{
    // With the default options data is not entered and gives no item either, while links and the
    // pipe are still reported.
    EXPECT_EQ(Walk(root, {"game"}, {}),
              (std::vector<std::string>{"file game/a.exe []", "link game/alias.exe []", "file game/b.dll []",
                                        "link game/link []", "special game/pipe []"}));
}

TEST_F(FolderWalkTest, FollowedLinksAreWalkedOnceAndLoopsAreCut)
{
    // From game/data/sub the target ../.. is game, a folder the walk is still inside. game/link is
    // cut for another reason: data was already walked under its own name, which sorts first.
    fs::create_directory_symlink("../..", root / "game/data/sub/up");
    EXPECT_EQ(Walk(root, {"game"}, {.recursive = true, .follow = true}),
              (std::vector<std::string>{
                  "file game/a.exe []",
                  "file game/alias.exe []",
                  "file game/b.dll []",
                  "file game/data/sub/deep.ico [data/sub]",
                  "loop game/data/sub/up [data/sub]",
                  "file game/data/z.ico [data]",
                  "loop game/link []",
                  "special game/pipe []",
              }));
}

TEST_F(FolderWalkTest, InputsInTheirOrderMissingOnesAreErrorsAndNamedLinksAreFollowed)
{
    // Inputs are not sorted, and a missing one does not end the walk. The options leave following
    // off, yet alias.exe and link are followed because they are named as inputs; link then gives
    // only z.ico, as sub would need recursion.
    EXPECT_EQ(Walk(root, {"game/data/z.ico", "nothing", "game/alias.exe", "game/link"}, {}),
              (std::vector<std::string>{"file game/data/z.ico []", "error nothing []", "file game/alias.exe []",
                                        "file game/link/z.ico []"}));
}

// Root reads any folder whatever its permissions. Capabilities belong to
// each thread, so this one gives up those that allow it while the object
// lives and is held to permissions like anyone.
class HeldToPermissions {
public:
    HeldToPermissions()
    {
        // Any other user is held to permissions already; Held() tells that from the user id, and
        // dropped_ stays false so that the destructor changes nothing.
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        // Only the effective bits are cleared. The permitted ones stay, and they are what lets the
        // destructor raise the same capabilities again.
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~HeldToPermissions()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would put the saved capabilities back a second time, perhaps while the other object
    // is still meant to hold the thread down.
    HeldToPermissions(const HeldToPermissions&) = delete;
    HeldToPermissions& operator=(const HeldToPermissions&) = delete;
    bool Held() const { return ::geteuid() != 0 || dropped_; }

private:
    // Process id 0 means the calling thread. Version 3 of the interface splits each set into two
    // 32-bit halves, hence two elements in saved_.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

TEST_F(FolderWalkTest, AnUnreadableFolderIsAnErrorAsInputAndSkippedInside)
{
    fs::permissions(root / "game/data", fs::perms::none);
    std::vector<std::string> items;
    {
        // The walk must run on this thread, inside this block, as the capabilities are given up
        // for this thread alone and come back at the closing brace.
        const HeldToPermissions held;
        ASSERT_TRUE(held.Held()) << "the capabilities that bypass permissions could not be given up";
        items = Walk(root, {"game", "game/data"}, {.recursive = true});
    }
    // Restored before the comparison, so that TearDown can empty the folder even when the lists
    // differ.
    fs::permissions(root / "game/data", fs::perms::owner_all);
    EXPECT_EQ(items, (std::vector<std::string>{"file game/a.exe []", "link game/alias.exe []", "file game/b.dll []",
                                               "unreadable game/data []", "link game/link []",
                                               "special game/pipe []", "error game/data []"}));
}

TEST_F(FolderWalkTest, TreesDeeperThanTheLimitAreCut)
{
    fs::path deep = root / "deep";
    // Two levels more than the limit, with the only file at the very bottom: the single item
    // expected is then the cut, not the file.
    for (size_t i = 0; i < catalogue::kMaxFolderDepth + 2; ++i)
        deep /= "d";
    fs::create_directories(deep);
    Touch(deep / "x.ico");
    const auto items = Walk(root, {"deep"}, {.recursive = true});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rfind("deep ", 0), 0u) << items[0];
}

// ---- RunOrdered ----

struct Counted {
    // value is set by the read stage and doubled only by finish, so a reported 2 * value shows
    // that finish ran before report.
    int value = 0;
    int doubled = 0;
};

TEST(RunOrdered, ResultsKeepTheItemOrderWhateverTheThreadsAndStagesSeeIt)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        int next = 0;
        std::vector<int> committed, reported;
        std::atomic<int> inFlight{0}, mostInFlight{0};
        catalogue::OrderedStages<int, Counted> stages;
        // next, committed and reported are plain variables, so the test counts on these stages not
        // being called by two threads at once; only read updates atomics.
        stages.next = [&]() -> std::optional<int> { return next < 200 ? std::optional<int>(next++) : std::nullopt; };
        stages.read = [&](int& v) {
            const int now = ++inFlight;
            // Raises the maximum without a lock: a failed exchange loads the current maximum into
            // seen, and the loop ends once that is no smaller than now.
            for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
            }
            // Early items take longest, so later ones finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((200 - v) % 7 * 50));
            --inFlight;
            return Counted{v, 0};
        };
        stages.commit = [&](Counted& c) { committed.push_back(c.value); };
        stages.finish = [&](Counted& c) {
            // Delays from 0 to 160 microseconds that follow no item order, so that finishing out
            // of turn would show in the reported list.
            std::this_thread::sleep_for(std::chrono::microseconds(c.value % 5 * 40));
            c.doubled = 2 * c.value;
        };
        stages.report = [&](Counted& c) { reported.push_back(c.doubled); };
        catalogue::RunOrdered(stages, threads, 8);
        ASSERT_EQ(committed.size(), 200u);
        ASSERT_EQ(reported.size(), 200u);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(committed[i], i) << threads;
            EXPECT_EQ(reported[i], 2 * i) << threads;
        }
        EXPECT_LE(mostInFlight.load(), static_cast<int>(threads));
        if (threads > 1) {
            EXPECT_GT(mostInFlight.load(), 1) << "the reading is shared between threads";
        }
    }
}

TEST(RunOrdered, NoMoreThanTheWindowIsHeldAtOnce)
{
    int next = 0;
    std::atomic<int> held{0}, mostHeld{0};
    catalogue::OrderedStages<int, int> stages;
    stages.next = [&]() -> std::optional<int> {
        // Counted on entry, before it is known whether an item is left, so the last call, which
        // returns nothing, adds one that no report takes off.
        const int now = ++held;
        if (now > mostHeld)
            mostHeld = now;
        return next < 500 ? std::optional<int>(next++) : std::nullopt;
    };
    stages.read = [](int& v) { return v; };
    stages.report = [&](int&) { --held; };
    catalogue::RunOrdered(stages, 4, 6);
    EXPECT_LE(mostHeld.load(), 7) << "six in the window and the call that finds the end";
}

TEST(RunOrdered, AFailingStageStopsTheRunAndIsRethrown)
{
    int next = 0;
    std::vector<int> reported;
    catalogue::OrderedStages<int, int> stages;
    stages.next = [&]() -> std::optional<int> { return next < 1000 ? std::optional<int>(next++) : std::nullopt; };
    stages.read = [](int& v) { return v; };
    // Item 10 fails in commit, before its report, so at most items 0 to 9 are reported, in order
    // and without a gap.
    stages.commit = [](int& v) {
        if (v == 10)
            throw std::runtime_error("stop");
    };
    stages.report = [&](int& v) { reported.push_back(v); };
    EXPECT_THROW(catalogue::RunOrdered(stages, 3, 4), std::runtime_error);
    EXPECT_LT(next, 1000) << "no more items are taken after the failure";
    for (size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], static_cast<int>(i));
    EXPECT_LT(reported.size(), 11u);
}

}  // namespace
