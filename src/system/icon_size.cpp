// SPDX-License-Identifier: MIT
#include "system/icon_size.h"

#include <cstdint>

#include "system/number_text.h"

namespace sys {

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

    const std::string_view digits = text.substr(i);
    if (hex) {
        const auto value = ParseDigits(digits, 16, 0xFFFFFFFFu);
        if (!value)
            return std::nullopt;
        // 80000000 and above are negative two's-complement values.
        const auto result = static_cast<int32_t>(static_cast<uint32_t>(*value));
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(result)) : result;
    }
    const auto value = ParseDigits(digits, 10, negative ? 2147483648u : 2147483647u);
    if (!value)
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value));
}

int IconSizeFromText(std::string_view text, bool cap)
{
    int size = StrToInt(text).value_or(kFallbackIconSize);
    if (cap && size > kPreviewCap)
        size = kPreviewCap;
    if (size < kMinIconSize)
        size = kMinIconSize;
    return size;
}

}  // namespace sys
