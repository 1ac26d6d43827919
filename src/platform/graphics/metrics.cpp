// SPDX-License-Identifier: MIT
#include "platform/graphics/metrics.h"

namespace gfx {

// Answers both large-icon edges with 32 and any other index with 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

}  // namespace gfx
