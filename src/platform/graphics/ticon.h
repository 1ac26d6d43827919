// SPDX-License-Identifier: MIT
#pragma once
// An icon picture: holds at most one icon handle and owns it.

#include "platform/graphics/icon_handle.h"

namespace gfx {

class TIcon {
public:
    // Takes ownership; the handle held before is destroyed.
    void SetHandle(IconHandle handle) { handle_ = std::move(handle); }
    const IconHandle& Handle() const { return handle_; }
    bool Empty() const { return !handle_; }

    // From the colour bitmap; the standard large-icon height when there is
    // no handle or no colour bitmap.
    int Width() const;
    int Height() const;

private:
    IconHandle handle_;
};

}  // namespace gfx
