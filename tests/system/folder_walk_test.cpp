// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/folder_walk.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using sys::FolderWalk;
using sys::WalkEvent;

// Runs FolderWalk over a small tree built afresh for each test and compares the whole sequence of
// items with an expected list. Walk turns every item into one string of event name, path below the
// root and relative folder, so a single vector comparison checks kind, place and order together.
// Tests add what they need to the tree, such as a link back up or a folder without permissions,
// before they walk it. HeldToPermissions must be alive while the unreadable folder is walked,
// because root would otherwise read it.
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
    // The switch has no default label, so compilers can warn about an enumerator that has no case;
    // a value outside the list ends here.
    return "?";
}

// Every item as "event path [relative]", paths relative to `root`.
std::vector<std::string> Walk(const fs::path& root, std::vector<std::string> inputs, sys::WalkOptions options)
{
    // Inputs are given relative to the root; an absolute one would replace the root, since
    // operator/ drops its left side then.
    for (auto& input : inputs)
        input = (root / input).string();
    FolderWalk walk(inputs, options);
    std::vector<std::string> out;
    // The closing slash keeps a path that merely starts with the same letters from being
    // shortened.
    const std::string prefix = root.string() + "/";
    while (auto item = walk.Next()) {
        // rfind from position 0 can match only at the start, so this is a prefix test. With root
        // /t/w, "/t/w/game/a.exe" becomes "game/a.exe"; a path outside the root stays whole and so
        // stands out in a failed comparison.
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
        // The target is relative to the link's own folder, so game/link leads to game/data.
        fs::create_directory_symlink("data", root / "game/link");
        // A link to a file as well: it is reported as a link when links are left alone and as a
        // file when they are followed.
        fs::create_symlink("a.exe", root / "game/alias.exe");
        // A fatal failure here keeps the test body from running on a tree without its special
        // file.
        ASSERT_EQ(::mkfifo((root / "game/pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(FolderWalkTest, NameOrderLinksSpecialFilesAndLoopsByOption)
{
    // A link back up the tree: a loop once links are followed.
    fs::create_directory_symlink("../..", root / "game/data/sub/up");
    struct Case {
        const char* name;
        bool recursive, follow;
        std::vector<std::string> expected;
    };
    // A folder is expanded at its own place in the name order, so everything under data comes
    // after b.dll and before link. The bracketed part is the folder below the input: "data/sub"
    // for game/data/sub/deep.ico, empty for the input's own entries. With links followed,
    // game/link is a loop because game/data has been walked by then, and up is one because it
    // leads back to game.
    const Case cases[] = {
        {"recursive: subfolders in name order, links and special files named",
         true, false,
         {"file game/a.exe []", "link game/alias.exe []", "file game/b.dll []",
          "file game/data/sub/deep.ico [data/sub]", "link game/data/sub/up [data/sub]", "file game/data/z.ico [data]",
          "link game/link []", "special game/pipe []"}},
        {"not recursive: only the folder's own entries", false, false,
         {"file game/a.exe []", "link game/alias.exe []", "file game/b.dll []", "link game/link []",
          "special game/pipe []"}},
        {"following links: each folder walked once, loops cut",
         true, true,
         {"file game/a.exe []", "file game/alias.exe []", "file game/b.dll []",
          "file game/data/sub/deep.ico [data/sub]", "loop game/data/sub/up [data/sub]", "file game/data/z.ico [data]",
          "loop game/link []", "special game/pipe []"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(root, {"game"}, {.recursive = c.recursive, .follow = c.follow}), c.expected);
    }
}

TEST_F(FolderWalkTest, InputsInTheirOrderMissingOnesAreErrorsAndNamedLinksAreFollowed)
{
    // Default options neither recurse nor follow, yet a link named as an input is followed. Its
    // items keep the link's name, game/link/z.ico rather than game/data/z.ico, and sub is not
    // entered. The missing input yields an error item and the walk goes on with the next one.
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
        // An ordinary user has nothing to give up, and the destructor then has nothing to restore.
        if (::geteuid() != 0)
            return;
        // On failure dropped_ stays false, so Held() answers false for root and the test stops
        // instead of passing by accident.
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        // Version 3 of the interface splits each set into two 32-bit words. Both capabilities have
        // numbers below 32, so their bits are in the first word.
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        // Only the effective set is cleared. The permitted set keeps both, which is what lets the
        // destructor raise them again.
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~HeldToPermissions()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would put the capabilities back when it died, while the first object still claimed to
    // hold them down.
    HeldToPermissions(const HeldToPermissions&) = delete;
    HeldToPermissions& operator=(const HeldToPermissions&) = delete;
    bool Held() const { return ::geteuid() != 0 || dropped_; }

private:
    // Process id 0 means the calling thread, so the walk must run on the thread that made this
    // object.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

TEST_F(FolderWalkTest, AnUnreadableFolderIsAnErrorAsInputAndSkippedInside)
{
    fs::permissions(root / "game/data", fs::perms::none);
    std::vector<std::string> items;
    {
        // The inner block gives the capabilities back before the folder's permissions are
        // restored.
        const HeldToPermissions held;
        ASSERT_TRUE(held.Held()) << "the capabilities that bypass permissions could not be given up";
        items = Walk(root, {"game", "game/data"}, {.recursive = true});
    }
    // Done before the comparison, so that TearDown can list and delete the folder as an ordinary
    // user too.
    fs::permissions(root / "game/data", fs::perms::owner_all);
    // The same folder is "unreadable" when the walk meets it inside game and "error" when it is an
    // input itself.
    EXPECT_EQ(items, (std::vector<std::string>{"file game/a.exe []", "link game/alias.exe []", "file game/b.dll []",
                                               "unreadable game/data []", "link game/link []",
                                               "special game/pipe []", "error game/data []"}));
}

TEST_F(FolderWalkTest, TreesDeeperThanTheLimitAreCut)
{
    fs::path deep = root / "deep";
    // Two levels more than the limit, so the file at the bottom lies beyond it wherever exactly
    // the cut falls.
    for (size_t i = 0; i < sys::kMaxFolderDepth + 2; ++i)
        deep /= "d";
    fs::create_directories(deep);
    Touch(deep / "x.ico");
    const auto items = Walk(root, {"deep"}, {.recursive = true});
    ASSERT_EQ(items.size(), 1u);
    // Only the event is compared, as the path's length depends on the limit. The space matters:
    // the path itself begins with "deep/".
    EXPECT_EQ(items[0].rfind("deep ", 0), 0u) << items[0];
}

}  // namespace
