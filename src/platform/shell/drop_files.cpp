// SPDX-License-Identifier: MIT
#include "platform/shell/drop_files.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "system/hex_digit.h"

namespace shell {
namespace {

// Keeps the names of dropped files in one process-wide table keyed by handle, and separately turns
// a URI list into such names. CreateDrop stores a list under a fresh handle, DragQueryFile reads
// it unchanged, and DragFinish or ReleaseAbandonedDrop erases it; whichever of the two comes first
// wins, and the handle is unknown from then on. Those functions hold the registry's lock
// throughout, which keeps the counters in step with the table. FileNamesFromUriList touches none
// of this state.
struct DropData {
    std::vector<std::string> names;
};

struct Registry {
    std::mutex lock;
    std::map<HDROP, std::unique_ptr<DropData>> drops;
    // Only counts up, so a finished handle is not handed to a later drop.
    HDROP next = 1;
    DropCounters counters;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Only `text` is folded, and only A-Z, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The path part of a file URI naming a file of this machine.
std::optional<std::string_view> LocalPath(std::string_view uri)
{
    if (!StartsWithNoCase(uri, "file:"))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    return rest;
}

std::optional<std::string> PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape needs two hex digits after it; otherwise the '%' is kept as it stands. "%41"
        // gives (4 << 4) | 1 = 0x41, 'A'.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = sys::HexDigit(text[i + 1]);
            const int lo = sys::HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                c = static_cast<char>((hi << 4) | lo);
                // Skipping the digits means output is not decoded twice: "%2541" becomes "%41".
                i += 2;
            }
        }
        // Tested after decoding, so "%00" is refused like a raw NUL.
        if (c == '\0')
            return std::nullopt;
        out.push_back(c);
    }
    return out;
}

}  // namespace

HDROP CreateDrop(std::vector<std::string> names)
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const HDROP handle = r.next++;
    r.drops.emplace(handle, std::make_unique<DropData>(DropData{std::move(names)}));
    ++r.counters.created;
    return handle;
}

uint32_t DragQueryFile(HDROP drop, uint32_t index, std::string* name)
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const auto it = r.drops.find(drop);
    if (it == r.drops.end())
        return 0;
    const std::vector<std::string>& names = it->second->names;
    if (index == kDragQueryCount)
        return static_cast<uint32_t>(names.size());
    if (index >= names.size())
        return 0;
    // An unknown handle or index returns earlier and leaves *name untouched.
    if (name)
        *name = names[index];
    return static_cast<uint32_t>(names[index].size());
}

bool DragFinish(HDROP drop)
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (r.drops.erase(drop) == 0) {
        ++r.counters.finishRejected;
        return false;
    }
    ++r.counters.finished;
    return true;
}

bool ReleaseAbandonedDrop(HDROP drop)
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (r.drops.erase(drop) == 0)
        return false;
    ++r.counters.abandoned;
    return true;
}

DropCounters GetDropCounters()
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    return r.counters;
}

size_t OpenDropCount()
{
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    return r.drops.size();
}

std::vector<std::string> FileNamesFromUriList(std::string_view uriList)
{
    std::vector<std::string> names;
    size_t start = 0;
    // For "a\n" the last pass has start == size and sees an empty line; start then becomes size +
    // 1 and ends the loop.
    while (start <= uriList.size()) {
        size_t end = uriList.find('\n', start);
        if (end == std::string_view::npos)
            end = uriList.size();
        std::string_view line = uriList.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::optional<std::string_view> path = LocalPath(line);
        if (!path)
            continue;
        if (std::optional<std::string> decoded = PercentDecode(*path))
            names.push_back(std::move(*decoded));
    }
    return names;
}

}  // namespace shell
