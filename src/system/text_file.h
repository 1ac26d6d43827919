// SPDX-License-Identifier: MIT
#pragma once
// Small text files read whole, and their lines: the system's memory files,
// a cursor scheme's install file, a theme's index. A FIFO or a device put
// where such a file is expected is refused rather than waited on, and a
// huge file is refused rather than read into memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/limits.h"

namespace sys {

// The whole file at `path`: nothing when it cannot be opened or read, is
// no regular file (a FIFO put there is not waited on) or holds more than
// `maxBytes`.
std::optional<std::string> ReadTextFile(const std::string& path, size_t maxBytes = limits::kMaxTextFileBytes);
// The same for `name` inside the open folder `folder`, never through a
// link: a link at the name gives nothing.
std::optional<std::string> ReadTextFileAt(int folder, const std::string& name,
                                          size_t maxBytes = limits::kMaxTextFileBytes);

// The lines of `text` without their '\n': a last line without one counts,
// an empty text has none.
std::vector<std::string_view> Lines(std::string_view text);
// The lines would point into a string gone before they are read.
std::vector<std::string_view> Lines(std::string&& text) = delete;

}  // namespace sys
