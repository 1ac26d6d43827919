// SPDX-License-Identifier: MIT
#pragma once
// SHA-256 from nettle, loaded when first asked for: only --unique and the
// names of launcher icons use it, never a thumbnail.

#include <array>
#include <cstddef>
#include <cstdint>

namespace cli {

using Sha256Digest = std::array<uint8_t, 32>;

// Throws std::runtime_error when nettle cannot be loaded.
Sha256Digest Sha256(const uint8_t* data, size_t size);

}  // namespace cli
