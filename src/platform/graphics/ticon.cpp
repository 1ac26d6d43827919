// SPDX-License-Identifier: MIT
#include "platform/graphics/ticon.h"

#include "platform/graphics/metrics.h"

namespace gfx {

// Reads the size from the colour bitmap behind the handle; empty and monochrome icons both report
// the system's large-icon edge, whatever their mask measures.
int TIcon::Width() const
{
    const IconImage* image = handle_.get();
    if (!image || !image->hasColor)
        return GetSystemMetrics(SM_CXICON);
    return image->color.width;
}

int TIcon::Height() const
{
    const IconImage* image = handle_.get();
    if (!image || !image->hasColor)
        return GetSystemMetrics(SM_CYICON);
    return image->color.height;
}

}  // namespace gfx
