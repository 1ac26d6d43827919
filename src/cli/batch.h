// SPDX-License-Identifier: MIT
#pragma once
// list and all over many files and folders at once: the files are read in
// parallel and everything printed or written comes in the order of the
// walk, whatever the threads' order.

#include <array>
#include <map>
#include <cstdint>
#include <string>

#include "cli/common.h"
#include "cli/stored_file.h"

namespace cli {

// Whether `list`/`all` with these arguments is the form for many files:
// several inputs, a folder, or any of the options only that form takes.
// `inputs` counts the positional arguments that name files or folders.
bool IsBatch(const Arguments& args, size_t inputs);

int RunListBatch(const Arguments& args);
// The last positional argument is DIR.
int RunAllBatch(const Arguments& args);

// What tells icons apart for --unique: a SHA-256 of what an icon file of
// the group would hold (kind, each image's length, hotspot and SHA-256).
using GroupDigest = std::array<uint8_t, 32>;
// Each stored range of one file is hashed once, however many groups name
// it: the digests of its images so far.
using ImageDigests = std::map<std::pair<const uint8_t*, uint64_t>, GroupDigest>;
GroupDigest DigestOf(const catalogue::StoredGroup& group, ImageDigests& images);

}  // namespace cli
