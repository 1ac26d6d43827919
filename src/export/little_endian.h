// SPDX-License-Identifier: MIT
#pragma once
// Appending the little-endian fields of BMP and ICO headers.

#include <cstdint>
#include <vector>

namespace pictures {

inline void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}

}  // namespace pictures
