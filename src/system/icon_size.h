// SPDX-License-Identifier: MIT
#pragma once
// Reading the size box: the text becomes the edge at which an icon is
// extracted. Shared by the window and the command-line tool.

#include <optional>
#include <string_view>

namespace sys {

inline constexpr int kFallbackIconSize = 128;
inline constexpr int kMinIconSize = 16;
inline constexpr int kPreviewCap = 256;

// Converts the text as the size box reads it: leading spaces, one sign,
// decimal digits or a hexadecimal prefix ($, x, X, 0x, 0X) and hex digits,
// nothing after them; a signed 32-bit result. Nothing on any failure.
std::optional<int> StrToInt(std::string_view text);

// The edge for the text: 128 when it does not convert, at most 256 with the
// cap, never below 16.
int IconSizeFromText(std::string_view text, bool cap);

}  // namespace sys
