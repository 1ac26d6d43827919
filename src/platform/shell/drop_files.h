// SPDX-License-Identifier: MIT
#pragma once
// Files dropped on a window: the window layer turns a drop into a drop
// object holding the names (native bytes, whole, any length) and hands the
// program its handle; the program reads the names and finishes the drop.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

using HDROP = uintptr_t;

// Index asking DragQueryFile for the number of names.
inline constexpr uint32_t kDragQueryCount = 0xFFFFFFFFu;

// Registers the names of one drop; the handle is never 0.
HDROP CreateDrop(std::vector<std::string> names);

// With kDragQueryCount: the number of names. Otherwise copies name `index`
// into *name (when given) and returns its length in bytes; 0 for an
// unknown handle or index.
uint32_t DragQueryFile(HDROP drop, uint32_t index, std::string* name);

// Releases the drop's data; false for a handle that is unknown or already
// finished.
bool DragFinish(HDROP drop);

// Releases a drop its receiver left unfinished; false when it was finished.
bool ReleaseAbandonedDrop(HDROP drop);

struct DropCounters {
    uint64_t created = 0;
    uint64_t finished = 0;        // by DragFinish
    uint64_t finishRejected = 0;  // DragFinish of an unknown handle
    uint64_t abandoned = 0;       // released by ReleaseAbandonedDrop
};
DropCounters GetDropCounters();
size_t OpenDropCount();

// The local file names of a text/uri-list (RFC 2483): comment lines
// skipped, file URIs of this host only, percent escapes decoded to raw
// bytes. Names holding a NUL byte are dropped.
std::vector<std::string> FileNamesFromUriList(std::string_view uriList);

}  // namespace shell
