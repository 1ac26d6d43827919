// SPDX-License-Identifier: MIT
#include "system/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "system/number_text.h"
#include "system/text_file.h"

namespace sys {

namespace {

// Measures how many bytes can still be allocated under three separate limits (memory group,
// address space, whole system) from /proc, the cgroup files and getrlimit, then grants or refuses
// large allocations against the smallest. A limit that is absent or unreadable becomes an empty
// optional, which counts as no limit and not as zero. Granted claims add to one process-wide
// counter, g_claimed, and releasing or destroying a claim takes its bytes off again. That counter
// is subtracted from the system's figures before a request is compared with them.
constexpr uint64_t kMiB = 1024 * 1024;
// Memory groups nested deeper than this are not followed further up.
constexpr int kMaxGroupDepth = 64;

// The first word of `text`, after any blanks.
std::string_view FirstWord(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos)
        return {};
    text.remove_prefix(start);
    return text.substr(0, text.find_first_of(" \t\n"));
}

std::optional<uint64_t> ReadNumber(const std::string& path)
{
    // ParseDigits refuses a trailing newline, so only the first word is handed to it.
    const auto text = ReadTextFile(path);
    if (!text)
        return std::nullopt;
    // Also "max": no limit.
    return ParseDigits(FirstWord(*text), 10, UINT64_MAX);
}

std::optional<uint64_t> Least(std::optional<uint64_t> a, std::optional<uint64_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Limit less usage of the group at `folder` and every group above it up to
// `root`.
std::optional<uint64_t> RoomUpTo(std::string folder, const std::string& root, const char* limitFile,
                                 const char* usageFile)
{
    std::optional<uint64_t> room;
    for (int depth = 0; depth < kMaxGroupDepth; ++depth) {
        const auto limit = ReadNumber(folder + "/" + limitFile);
        const auto usage = ReadNumber(folder + "/" + usageFile);
        // A level counts only when both figures are known, and usage above the limit gives 0
        // instead of wrapping. With 12 MiB left in a group and 4 MiB in its parent, the result is
        // 4 MiB.
        if (limit && usage)
            room = Least(room, *limit > *usage ? *limit - *usage : 0);
        // Tested after the reading, so the root's own limit is included before the climb stops.
        if (folder.size() <= root.size())
            break;
        folder.erase(folder.rfind('/'));
    }
    return room;
}

std::optional<uint64_t> MeminfoRoom()
{
    const auto text = ReadTextFile("/proc/meminfo");
    if (!text)
        return std::nullopt;
    // "MemAvailable:   1234 kB"
    std::optional<uint64_t> available, swapFree;
    for (std::string_view line : Lines(*text)) {
        const std::string_view key = FirstWord(line);
        // The cap keeps the multiplication by 1024 below from overflowing; 1234 kB becomes 1263616
        // bytes.
        const auto value = ParseDigits(FirstWord(line.substr(line.find(key) + key.size())), 10, UINT64_MAX / 1024);
        if (!value)
            continue;
        if (key == "MemAvailable:")
            available = *value * 1024;
        else if (key == "SwapFree:")
            swapFree = *value * 1024;
    }
    if (!available)
        return std::nullopt;
    return *available + swapFree.value_or(0);
}

std::optional<uint64_t> AddressSpaceRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const auto text = ReadTextFile("/proc/self/statm");
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const auto pages = text ? ParseDigits(FirstWord(*text), 10, UINT64_MAX) : std::nullopt;
    // The division checks that pages times page size fits in 64 bits before it is computed.
    if (!pages || pageSize <= 0 || *pages > UINT64_MAX / static_cast<uint64_t>(pageSize))
        return std::nullopt;
    const uint64_t used = *pages * static_cast<uint64_t>(pageSize);
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// What live claims hold, under one lock with the asking, so that two
// threads never both count the same room as theirs.
std::recursive_mutex g_claims;
uint64_t g_claimed = 0;

MemoryRoom SystemRoom()
{
    const auto text = ReadTextFile("/proc/self/cgroup");
    return {GroupRoom(text.value_or(""), "/sys/fs/cgroup"), AddressSpaceRoom(), MeminfoRoom()};
}

std::optional<uint64_t> Less(std::optional<uint64_t> room, uint64_t claimed)
{
    if (!room)
        return room;
    return *room > claimed ? *room - claimed : 0;
}

// An allocation counts against all three limits at once, so the same claimed bytes come off each;
// a limit that is not known stays unknown.
MemoryRoom LessClaims(MemoryRoom room, uint64_t claimed)
{
    return {Less(room.group, claimed), Less(room.addressSpace, claimed), Less(room.system, claimed)};
}

}  // namespace

std::optional<uint64_t> MemoryRoom::Least() const
{
    // Qualified with sys:: because this member hides the free function of the same name.
    return sys::Least(sys::Least(group, addressSpace), system);
}

std::optional<uint64_t> GroupRoom(const std::string& procSelfCgroup, const std::string& cgroupRoot)
{
    // A hybrid system has both kinds; whichever limits more counts.
    std::optional<uint64_t> room;
    for (std::string_view line : Lines(procSelfCgroup)) {
        // hierarchy-ID:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        // Appended to cgroupRoot, such a path would lead outside it.
        if (path.find("/..") != std::string::npos)
            continue;
        // Makes the folder exactly the root; a trailing slash would have RoomUpTo read the root
        // twice.
        if (path == "/")
            path.clear();
        if (line.substr(0, 2) == "0:" && controllers.empty())
            room = Least(room, RoomUpTo(cgroupRoot + path, cgroupRoot, "memory.max", "memory.current"));
        // Compares whole names between commas: "cpu,memory" gives "cpu" at 0 and "memory" at 4,
        // then `at` becomes 11, past the length of 10, and the loop ends.
        for (size_t at = 0; at <= controllers.size();) {
            const size_t comma = std::min(controllers.find(',', at), controllers.size());
            const std::string_view name = controllers.substr(at, comma - at);
            at = comma + 1;
            if (name == "memory")
                room = Least(room, RoomUpTo(cgroupRoot + "/memory" + path, cgroupRoot + "/memory",
                                            "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

MemoryRoom CurrentMemoryRoom()
{
    const MemoryRoom room = SystemRoom();
    std::lock_guard lock(g_claims);
    return LessClaims(room, g_claimed);
}

// The source is left with 0 bytes, so its destructor does not give the same bytes back a second
// time.
MemoryClaim::MemoryClaim(MemoryClaim&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

MemoryClaim& MemoryClaim::operator=(MemoryClaim&& other) noexcept
{
    // Without this test, self-assignment would release the claim and leave it empty.
    if (this != &other) {
        Release();
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryClaim::Release() noexcept
{
    // Makes a second Release, or the destructor after an early one, do nothing.
    if (bytes_ == 0)
        return;
    std::lock_guard lock(g_claims);
    g_claimed -= std::min(g_claimed, bytes_);
    bytes_ = 0;
}

std::variant<MemoryClaim, MemoryShortfall> ClaimMemory(uint64_t bytes, const MemoryRoom& room)
{
    if (bytes < kUnclaimedBytes)
        return MemoryClaim();
    std::lock_guard lock(g_claims);
    const auto least = room.Least();
    // A request equal to the room is granted. With no limit known, any size is granted, yet still
    // counted for later requests.
    if (least && bytes > *least)
        return MemoryShortfall{bytes, *least};
    g_claimed += bytes;
    return MemoryClaim(bytes);
}

std::variant<MemoryClaim, MemoryShortfall> ClaimMemory(uint64_t bytes)
{
    if (bytes < kUnclaimedBytes)
        return MemoryClaim();
    // The system is asked with the lock held: a claim granted meanwhile
    // would otherwise be counted by neither figure.
    std::lock_guard lock(g_claims);
    // The overload called here locks g_claims again, which is why the mutex has to be recursive.
    return ClaimMemory(bytes, LessClaims(SystemRoom(), g_claimed));
}

// Adding kMiB - 1 rounds up: 1048577 bytes give "2 MiB", and 0 stays "0 MiB".
std::string MiB(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

}  // namespace sys
