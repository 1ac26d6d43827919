// SPDX-License-Identifier: MIT
#include "system/icon_size.h"

#include <cstdint>

#include "system/hex_digit.h"

namespace sys {

// Turns typed text into an icon edge in two stages: StrToInt parses strictly to a 32-bit value or
// nothing, then IconSizeFromText substitutes the fallback and clamps, so its callers get a usable
// edge for any text.
std::optional<int> StrToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;  // nothing, a sign alone or a prefix alone

    if (hex) {
        uint32_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = sys::HexDigit(text[i]);
            // Tested before the shift, which would drop the top four bits: "$100000000" fails at
            // its ninth digit, while extra leading zeros pass.
            if (digit < 0 || value > 0x0FFFFFFFu)
                return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        // 80000000 and above are negative two's-complement values.
        const auto result = static_cast<int32_t>(value);
        // Negated as unsigned because negating the lowest int32_t overflows; "-$FFFFFFFF" gives 1.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(result)) : result;
    }

    int64_t value = 0;
    // The negative range reaches one further: "-2147483648" converts, "2147483648" does not.
    // Checking after each digit also keeps the 64-bit value from overflowing.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

int IconSizeFromText(std::string_view text, bool cap)
{
    int size = StrToInt(text).value_or(kFallbackIconSize);
    if (cap && size > kPreviewCap)
        size = kPreviewCap;
    // Negative numbers end here too: "-5" gives 16.
    if (size < kMinIconSize)
        size = kMinIconSize;
    return size;
}

}  // namespace sys
