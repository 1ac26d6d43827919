// SPDX-License-Identifier: MIT
#pragma once
// Appending the fixed-width fields the writers put out: little-endian for
// BMP and ICO headers, big-endian for PNG chunks.

#include <cstdint>
#include <vector>

namespace encoders {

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

// Writes `value` big-endian into the four bytes at `at`.
inline void Set32BE(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

inline void Put32BE(std::vector<uint8_t>& out, uint32_t value)
{
    out.insert(out.end(), 4, 0);
    Set32BE(out.data() + out.size() - 4, value);
}

}  // namespace encoders
