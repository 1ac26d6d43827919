// SPDX-License-Identifier: MIT
#pragma once
// Writing a finished file so that a failure never destroys data: the bytes
// go to a new temporary file beside the target, are flushed, and only then
// renamed over the target.

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

// Replaces (or creates) the file at `path` with `bytes`. On any failure
// throws gfx::EFCreateError naming the full path and the system's reason;
// no temporary or partial file is left and an existing file is untouched.
void WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pictures
