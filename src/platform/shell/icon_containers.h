// SPDX-License-Identifier: MIT
#pragma once
// Finding one icon's stored images inside the files that hold icons: ICO
// and cursor files, animated cursors (RIFF ACON), PE32/PE32+ executables,
// 16-bit NE executables, compiled resource files and installer packages.
// The kind is told by content, never by name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/byte_view.h"
#include "platform/shell/read_error.h"

namespace shell {

enum class ContainerKind { None, Ico, Ani, Pe, Ne, Res, Package };

ContainerKind DetectContainer(ByteView file);

// The stored images of icon number `index` (0-based), or for a negative
// number -n the icon group whose resource ID is n (executables only). Each
// view starts at an image's first byte and may run on past its end: the
// image's own header says how long it is, since directory byte counts are
// often wrong. At least one view, or the reason there is none: the file is
// no container, the icon does not exist, or none of its images can be
// located. Installer packages are not read here: their rows are read out
// first (see package_rows.h).
Result<std::vector<ByteView>> FindIcon(ByteView file, int64_t index);

// Whether the icon a FindIcon result asked for is there, even when none of
// its images can be used: the icons of a file are numbered on past it.
bool IconExists(const Result<std::vector<ByteView>>& found);

// How an animated cursor plays: the frame shown at each step and for how
// long, in jiffies (1/60 s). Steps may name frames the file does not hold;
// they are reported as stored.
struct AniInfo {
    uint32_t frames = 0;           // icon chunks in the frame list
    std::vector<uint32_t> steps;   // frame number of each step
    std::vector<uint32_t> rates;   // one per step
    std::string title;             // UTF-8; empty when not given
    std::string author;
};

// Nothing when `file` is not an animated cursor.
std::optional<AniInfo> ReadAniInfo(ByteView file);

}  // namespace shell
