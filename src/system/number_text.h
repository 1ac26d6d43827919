// SPDX-License-Identifier: MIT
#pragma once
// Numbers read from text: the size box, file URIs, command-line options and
// the memory limits the system files give. Every reader of digits goes
// through these, so each refuses the same things.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sys {

// 0 to 15, or -1 when `c` is no hexadecimal digit.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of `digits` in base 10 or 16, or nothing when it is empty,
// holds anything but digits of that base (no sign, space or prefix), or
// is above `max`.
constexpr std::optional<uint64_t> ParseDigits(std::string_view digits, unsigned base, uint64_t max)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        const auto d = static_cast<uint64_t>(digit);
        if (d > max || value > (max - d) / base)
            return std::nullopt;
        value = value * base + d;
    }
    return value;
}

}  // namespace sys
