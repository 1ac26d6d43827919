// SPDX-License-Identifier: MIT
#pragma once
// How much memory this process can still really have, asked before a large
// allocation: one the system cannot back ends in an abort or the OOM killer,
// neither of which names the file. The readers, the writers and the window
// ask the same question here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace sys {

// Room left under each limit that applies to this process; nothing where a
// limit does not apply or cannot be read.
struct MemoryRoom {
    std::optional<uint64_t> group;         // memory group (cgroup v2 or v1)
    std::optional<uint64_t> addressSpace;  // RLIMIT_AS less the address space in use
    std::optional<uint64_t> system;        // MemAvailable plus free swap

    std::optional<uint64_t> Least() const;
};

// The room as the system reports it, less what claims of other threads
// hold (see MemoryClaim).
MemoryRoom CurrentMemoryRoom();

// The room under the memory group named by `procSelfCgroup` (the text of
// /proc/self/cgroup) and every group above it, with the groups mounted at
// `cgroupRoot`: the least of limit less usage. Nothing when no limit is set.
std::optional<uint64_t> GroupRoom(const std::string& procSelfCgroup, const std::string& cgroupRoot);

// Bytes asked for and bytes there were, when a claim is refused.
struct MemoryShortfall {
    uint64_t needed = 0;
    uint64_t available = 0;
};

// Memory a large allocation is about to take, counted from the moment it
// is granted until the claim goes, once the memory is allocated and written
// (the system's own figures count it from then on). Threads asking at once
// each see the room less what the others hold, so that four threads do not
// each take the room there is for one.
class MemoryClaim {
public:
    MemoryClaim() = default;
    ~MemoryClaim() { Release(); }
    MemoryClaim(MemoryClaim&& other) noexcept;
    MemoryClaim& operator=(MemoryClaim&& other) noexcept;
    MemoryClaim(const MemoryClaim&) = delete;
    MemoryClaim& operator=(const MemoryClaim&) = delete;

    uint64_t Bytes() const { return bytes_; }
    // Gives the bytes back early.
    void Release() noexcept;

private:
    friend std::variant<MemoryClaim, MemoryShortfall> ClaimMemory(uint64_t bytes, const MemoryRoom& room);
    explicit MemoryClaim(uint64_t bytes) : bytes_(bytes) {}
    uint64_t bytes_ = 0;
};

// Allocations below this are granted without asking the system: they cost
// less than the asking, and the program's base allowance covers them.
inline constexpr uint64_t kUnclaimedBytes = uint64_t{16} << 20;

// Claims `bytes` when they fit in the room left (`room` already less other
// claims, as CurrentMemoryRoom gives it); otherwise says what was needed
// and what there was. Small amounts are granted unasked and uncounted.
std::variant<MemoryClaim, MemoryShortfall> ClaimMemory(uint64_t bytes, const MemoryRoom& room);
std::variant<MemoryClaim, MemoryShortfall> ClaimMemory(uint64_t bytes);

// "1089 MiB": bytes in whole MiB, rounded up.
std::string MiB(uint64_t bytes);

}  // namespace sys
