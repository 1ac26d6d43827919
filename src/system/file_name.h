// SPDX-License-Identifier: MIT
#pragma once
// File names as bytes: what a folder entry may hold.

#include <cstddef>
#include <string>

namespace sys {

// Bytes in one name of a folder entry (NAME_MAX on Linux's file systems).
inline constexpr size_t kMaxNameBytes = 255;

// At most `bytes` of `text`, cut before a UTF-8 continuation byte so that
// no character is split.
inline std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace sys
