// SPDX-License-Identifier: MIT
#include "platform/graphics/icon_handle.h"

namespace gfx {

// Copies both bitmaps out of the shared image, so changing the result never affects other handles.
std::optional<IconInfo> GetIconInfo(const IconHandle& icon)
{
    const IconImage* image = icon.get();
    if (!image)
        return std::nullopt;
    return IconInfo{image->hasColor, image->color, image->mask};
}

}  // namespace gfx
