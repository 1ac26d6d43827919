// SPDX-License-Identifier: MIT
#include "encoders/memory_budget.h"


#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "system/errors.h"
#include "system/limits.h"

namespace encoders {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// The program itself, its libraries and the encoders' working memory.
constexpr uint64_t kBaseBytes = 64 * kMiB;
// Memory groups nested deeper than this are not followed further up.
constexpr int kMaxGroupDepth = 64;

std::optional<uint64_t> ReadNumber(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;  // also "max": no limit
    try {
        return std::stoull(text);
    } catch (...) {
        return std::nullopt;
    }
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
        if (limit && usage)
            room = Least(room, *limit > *usage ? *limit - *usage : 0);
        if (folder.size() <= root.size())
            break;
        folder.erase(folder.rfind('/'));
    }
    return room;
}

std::optional<uint64_t> MeminfoRoom()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    std::optional<uint64_t> available, swapFree;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            available = value * 1024;
        else if (key == "SwapFree:")
            swapFree = value * 1024;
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
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!(in >> pages) || pageSize <= 0)
        return std::nullopt;
    const uint64_t used = pages * static_cast<uint64_t>(pageSize);
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::string MiB(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

}  // namespace

std::optional<uint64_t> MemoryRoom::Least() const
{
    return encoders::Least(encoders::Least(group, addressSpace), system);
}

std::optional<uint64_t> GroupRoom(const std::string& procSelfCgroup, const std::string& cgroupRoot)
{
    // A hybrid system has both kinds; whichever limits more counts.
    std::optional<uint64_t> room;
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path.find("/..") != std::string::npos)
            continue;
        if (path == "/")
            path.clear();
        if (line.compare(0, 2, "0:") == 0 && controllers.empty())
            room = Least(room, RoomUpTo(cgroupRoot + path, cgroupRoot, "memory.max", "memory.current"));
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "memory")
                room = Least(room, RoomUpTo(cgroupRoot + "/memory" + path, cgroupRoot + "/memory",
                                            "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return room;
}

MemoryRoom CurrentMemoryRoom()
{
    std::ifstream in("/proc/self/cgroup");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {GroupRoom(text, "/sys/fs/cgroup"), AddressSpaceRoom(), MeminfoRoom()};
}

uint64_t SaveMemoryNeeded(int edge, FileType type, bool rgba)
{
    const uint64_t e = edge > 0 ? static_cast<uint64_t>(edge) : 0;
    const uint64_t picture = e * e * 4;
    // In pictures' worth, measured: the icon with its mask, the bitmap and
    // its drawing copy, the JPEG copy, the PNG rows; then the file. The
    // RGBA PNG streams the icon's rows to the encoder: the icon, and room
    // for a file half its size (a picture scaled up packs far smaller);
    // one compressed whole also holds its filtered rows and room for the
    // compressed bound.
    const bool whole = e * e <= sys::limits::kMaxWholeDeflatePixels;
    uint64_t quarters = 16;
    switch (type) {
    case FileType::Ico: quarters = 25; break;
    case FileType::Bmp: quarters = 21; break;
    case FileType::Jpeg: quarters = 17; break;
    case FileType::Png: quarters = !rgba ? 17 : whole ? 13 : 6; break;
    }
    return kBaseBytes + picture / 4 * quarters;
}

std::string Describe(const MemoryShortage& shortage, Language language)
{
    const std::string edge = std::to_string(shortage.edge);
    if (language == Language::Polish)
        return "Za mało pamięci, by zapisać ikonę w rozmiarze " + edge + " pikseli: potrzeba " +
               MiB(shortage.needed) + ", a dostępne jest " + MiB(shortage.available);
    return "not enough memory to save the icon at " + edge + " pixels: it needs " + MiB(shortage.needed) +
           " and " + MiB(shortage.available) + " is available";
}

void CheckSaveMemory(int edge, FileType type, const MemoryRoom& room, bool rgba)
{
    const uint64_t needed = SaveMemoryNeeded(edge, type, rgba);
    const auto least = room.Least();
    if (!least || needed <= *least)
        return;
    throw ENotEnoughMemory({edge, needed, *least});
}

void CheckSaveMemory(int edge, FileType type, bool rgba)
{
    // Reading the system's figures costs more than a small save.
    if (SaveMemoryNeeded(edge, type, rgba) <= sys::limits::kUncheckedSaveBytes)
        return;
    CheckSaveMemory(edge, type, CurrentMemoryRoom(), rgba);
}

}  // namespace encoders
