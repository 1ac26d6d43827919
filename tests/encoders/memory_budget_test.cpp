// SPDX-License-Identifier: MIT
// A save that cannot fit in the memory the process may have is refused
// beforehand, with the size and the memory it needs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "encoders/memory_budget.h"
#include "system/errors.h"
#include "system/memory_room.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Room and need are counted in bytes throughout; multiplying by this 64-bit constant keeps
// products such as 1000 * kMiB from overflowing an int.
constexpr uint64_t kMiB = 1024 * 1024;

// Creates the missing parent directories first, so a test can lay out a nested group tree one file
// at a time. The text goes out exactly as given, so callers supply the closing newline themselves.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    fixtures::WriteFile(path, fixtures::Bytes(text.begin(), text.end()));
}

TEST(MemoryBudget, GroupRoomIsTheLeastOfEveryGroupUpTheTree)
{
    const fs::path root = fixtures::TempDir("cgroups");
    // v2: the service's own group is unlimited, its parent has 300 MiB left.
    WriteText(root / "v2/memory.max", "max\n");
    WriteText(root / "v2/memory.current", "1000\n");
    // 1000 MiB allowed less 700 MiB used leaves the 300 MiB expected below.
    WriteText(root / "v2/user/memory.max", std::to_string(1000 * kMiB) + "\n");
    WriteText(root / "v2/user/memory.current", std::to_string(700 * kMiB) + "\n");
    // With no limit here, the 600 MiB in use beside it must not affect the result.
    WriteText(root / "v2/user/app/memory.max", "max\n");
    WriteText(root / "v2/user/app/memory.current", std::to_string(600 * kMiB) + "\n");
    // v1: a limit already overrun leaves nothing.
    WriteText(root / "v1/memory/box/memory.limit_in_bytes", std::to_string(100 * kMiB) + "\n");
    // Usage is above the limit, so a plain unsigned subtraction would wrap round to a huge room;
    // the expected answer is 0.
    WriteText(root / "v1/memory/box/memory.usage_in_bytes", std::to_string(120 * kMiB) + "\n");
    // Unlike the word "max" in v2, this very large number is treated as an ordinary limit, so the
    // room is the number less the 5 bytes in use.
    WriteText(root / "v1/memory/memory.limit_in_bytes", "9223372036854771712\n");
    WriteText(root / "v1/memory/memory.usage_in_bytes", "5\n");

    const std::string v2 = (root / "v2").string();
    const std::string v1 = (root / "v1").string();
    // The walk goes from /user/app up through /user to the root; only /user has a limit, so its
    // 300 MiB is the least.
    EXPECT_EQ(encoders::GroupRoom("0::/user/app\n", v2), 300 * kMiB);
    EXPECT_EQ(encoders::GroupRoom("0::/\n", v2), std::nullopt) << "the root group sets no limit";
    // The line naming the memory controller decides, not the cpu line or the 0:: line. The overrun
    // box gives 0, which is less than the room of the root above it.
    EXPECT_EQ(encoders::GroupRoom("4:memory:/box\n3:cpu:/\n0::/\n", v1), 0u);
    // The controller field may be a comma-separated list, and memory need not come first in it.
    EXPECT_EQ(encoders::GroupRoom("4:cpu,memory:/\n", v1), 9223372036854771712ull - 5);
    EXPECT_EQ(encoders::GroupRoom("0::/../../etc\n", v2), std::nullopt) << "no walking out of the tree";
    // A line that cannot be parsed means no known limit, not a room of zero, which would refuse
    // every save.
    EXPECT_EQ(encoders::GroupRoom("garbage", v2), std::nullopt);
}

TEST(MemoryBudget, ASaveIsRefusedWhenAnyLimitLeavesTooLittle)
{
    using encoders::FileType;
    // One 32-bit picture at this edge takes 16384 * 16384 * 4 bytes, which is 1 GiB.
    const uint64_t needed = encoders::SaveMemoryNeeded(16384, FileType::Ico);
    EXPECT_GT(needed, 4ull * 1024 * kMiB) << "the icon, bitmap, JPEG and PNG pictures are 1 GiB each";
    EXPECT_LT(encoders::SaveMemoryNeeded(16384, FileType::Png), needed);
    // A quarter of the edge has a sixteenth of the pixels; asking only for less than an eighth
    // leaves slack for costs that do not shrink with the area.
    EXPECT_LT(encoders::SaveMemoryNeeded(4096, FileType::Ico), needed / 8);
    // The RGBA PNG: the 1 GiB icon and room for its file, no more.
    const uint64_t rgba = encoders::SaveMemoryNeeded(16384, FileType::Png, true);
    EXPECT_GT(rgba, 1024 * kMiB + 256 * kMiB);
    EXPECT_LT(rgba, 2048 * kMiB);

    const std::optional<uint64_t> plenty = 64ull * 1024 * kMiB;
    const std::optional<uint64_t> little = 2ull * 1024 * kMiB;
    // An unset limit is skipped, so a room with nothing known lets the save through.
    const encoders::MemoryRoom fits[] = {{}, {plenty, plenty, plenty}, {std::nullopt, std::nullopt, plenty}};
    for (const auto& room : fits)
        EXPECT_NO_THROW(encoders::CheckSaveMemory(16384, FileType::Ico, room));
    // The short limit takes each position in turn, so a check that overlooked one of the three
    // would fail here.
    const encoders::MemoryRoom tight[] = {{little, plenty, plenty}, {plenty, little, plenty}, {plenty, plenty, little}};
    for (const auto& room : tight) {
        try {
            encoders::CheckSaveMemory(16384, FileType::Ico, room);
            ADD_FAILURE() << "not refused";
        } catch (const sys::EOutOfResources& e) {
            const std::string text = e.what();
            const std::string head = "Za mało pamięci, by zapisać ikonę w rozmiarze 16384 pikseli: potrzeba ";
            const std::string tail = " MiB, a dostępne jest 2048 MiB";
            ASSERT_EQ(text.substr(0, head.size()), head) << text;
            // Guarantees at least one character between head and tail, which the number parsing
            // below relies on.
            ASSERT_GT(text.size(), head.size() + tail.size()) << text;
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
            // The need in whole MiB, never less than what is needed.
            const uint64_t said = std::stoull(text.substr(head.size(), text.size() - head.size() - tail.size()));
            // Together these two pin rounding up: a need of 4416 MiB and one byte must be given as
            // 4417.
            EXPECT_GE(said * kMiB, needed);
            EXPECT_LT((said - 1) * kMiB, needed);
        }
    }
    // The same 2 GiB is ample for a small icon, so the refusals above come from the size asked
    // for.
    EXPECT_NO_THROW(encoders::CheckSaveMemory(256, FileType::Ico, {little, little, little}));
}

TEST(MemoryBudget, TheShortageIsSaidInTheWindowsAndTheToolsLanguage)
{
    // Available memory is one byte short of 2048 MiB, yet both texts say 2048, so the figure is
    // not cut down to 2047.
    const encoders::MemoryShortage shortage{16384, 4416 * kMiB, 2048 * kMiB - 1};
    EXPECT_EQ(encoders::Describe(shortage, encoders::Language::Polish),
              "Za mało pamięci, by zapisać ikonę w rozmiarze 16384 pikseli: potrzeba 4416 MiB, a dostępne jest 2048 MiB");
    EXPECT_EQ(encoders::Describe(shortage, encoders::Language::English),
              "not enough memory to save the icon at 16384 pixels: it needs 4416 MiB and 2048 MiB is available");
    try {
        // The RGBA PNG needs over 1280 MiB, and the only known limit is 100 MiB.
        encoders::CheckSaveMemory(16384, encoders::FileType::Png, {std::nullopt, 100 * kMiB, std::nullopt}, true);
        ADD_FAILURE() << "not refused";
    } catch (const encoders::ENotEnoughMemory& e) {
        EXPECT_EQ(e.Shortage().edge, 16384);
        // The exception carries exact byte counts, so a caller can describe the same shortage in
        // another language; its own message is the Polish one.
        EXPECT_EQ(e.Shortage().available, 100 * kMiB);
        EXPECT_EQ(e.Message(), encoders::Describe(e.Shortage(), encoders::Language::Polish));
    }
}

TEST(MemoryBudget, ThisProcessSeesTheSystemsMemory)
{
    const encoders::MemoryRoom room = encoders::CurrentMemoryRoom();
    // Must be an assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(room.system.has_value()) << "/proc/meminfo has MemAvailable";
    EXPECT_GT(*room.system, 0u);
}


TEST(MemoryRoom, ClaimsHeldByOtherThreadsCountAgainstTheRoom)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#else
    // With less memory than this, the system's room rather than the address space limit could
    // decide how many claims succeed. An unknown amount does not skip the test.
    const auto system = sys::CurrentMemoryRoom().system;
    if (system && *system < 4096 * kMiB)
        GTEST_SKIP() << "the machine has less than 4 GiB available";
    // In a child: four threads each claim 1 GiB at once under 3 GiB of
    // address space; two are granted, the others told what there is. A
    // claim given back is room again. Exit codes say which check failed.
    EXPECT_EXIT(
        {
            if (!fixtures::LimitAddressSpaceTo(3072 * kMiB))
                ::_exit(2);
            std::vector<sys::MemoryClaim> held(4);
            std::vector<sys::MemoryShortfall> refused(4);
            std::atomic<int> granted{0};
            {
                std::vector<std::jthread> threads;
                for (size_t i = 0; i < 4; ++i)
                    threads.emplace_back([&, i] {
                        // The process already uses some of the 3 GiB, so after two grants less
                        // than 1 GiB is left, whichever threads come first.
                        auto asked = sys::ClaimMemory(1024 * kMiB);
                        if (auto* claim = std::get_if<sys::MemoryClaim>(&asked)) {
                            // Moved out of the lambda so the claim is still held after the thread
                            // ends, when the checks below count it. Each thread writes only its
                            // own slot, so only the counter has to be atomic, and the jthreads
                            // join at the end of their block before the slots are read.
                            held[i] = std::move(*claim);
                            ++granted;
                        } else {
                            refused[i] = std::get<sys::MemoryShortfall>(asked);
                        }
                    });
            }
            if (granted != 2)
                ::_exit(3);
            for (size_t i = 0; i < 4; ++i)
                if (held[i].Bytes() == 0 && (refused[i].needed != 1024 * kMiB || refused[i].available >= 1024 * kMiB))
                    ::_exit(4);
            const auto least = sys::CurrentMemoryRoom().Least();
            if (!least || *least >= 1024 * kMiB)
                ::_exit(5);
            for (auto& claim : held)
                claim.Release();
            if (!std::holds_alternative<sys::MemoryClaim>(sys::ClaimMemory(2048 * kMiB)))
                ::_exit(6);
            // Small amounts are neither asked for nor counted.
            if (!std::holds_alternative<sys::MemoryClaim>(sys::ClaimMemory(sys::kUnclaimedBytes - 1, {0, 0, 0})))
                ::_exit(7);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
