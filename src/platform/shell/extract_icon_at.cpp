// SPDX-License-Identifier: MIT
#include "platform/shell/extract_icon_at.h"

#include "platform/shell/icon_extractor.h"

namespace shell {

gfx::IconHandle ExtractIconAt(const std::string& path, int index, int size)
{
    try {
        gfx::IconHandle large;
        const uint32_t sizes = static_cast<uint32_t>(size) & 0xFFFFu;
        if (shell::SHDefExtractIcon(path, index, 0, &large, nullptr, sizes) == shell::S_OK)
            return large;
    } catch (...) {
        // The extractor's failures mean "no icon" to every caller.
    }
    return {};
}

}  // namespace shell
