// SPDX-License-Identifier: MIT
#pragma once
// Whether a save fits in the memory this process can really have, asked
// before the pictures are allocated: an allocation the system cannot back
// ends in an abort or the OOM killer, neither of which names the file.

#include <cstdint>
#include <optional>
#include <string>

#include "export/save_pipeline.h"

namespace pictures {

// Room left under each limit that applies to this process; nothing where a
// limit does not apply or cannot be read.
struct MemoryRoom {
    std::optional<uint64_t> group;         // memory group (cgroup v2 or v1)
    std::optional<uint64_t> addressSpace;  // RLIMIT_AS less the address space in use
    std::optional<uint64_t> system;        // MemAvailable plus free swap

    std::optional<uint64_t> Least() const;
};

MemoryRoom CurrentMemoryRoom();

// The room under the memory group named by `procSelfCgroup` (the text of
// /proc/self/cgroup) and every group above it, with the groups mounted at
// `cgroupRoot`: the least of limit less usage. Nothing when no limit is set.
std::optional<uint64_t> GroupRoom(const std::string& procSelfCgroup, const std::string& cgroupRoot);

// The most memory a save at `edge` pixels of `type` holds at once: the
// icon, the export bitmap and the JPEG and PNG pictures (all made whatever
// the type) and the encoded file.
uint64_t SaveMemoryNeeded(int edge, FileType type);

// Throws gfx::EOutOfResources, naming the size and the memory needed and
// left, when the save cannot fit in `room`.
void CheckSaveMemory(int edge, FileType type, const MemoryRoom& room);
void CheckSaveMemory(int edge, FileType type);

}  // namespace pictures
