// SPDX-License-Identifier: MIT
#pragma once
// X cursor files, as libXcursor reads them: a header, a table of contents
// and one image chunk per frame and size, each with its nominal size,
// hotspot, delay and premultiplied ARGB pixels.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "system/byte_view.h"

namespace encoders {

// Longest edge an image chunk may have (libXcursor refuses larger).
inline constexpr int kMaxXcursorEdge = 0x7fff;

struct CursorFrame {
    uint32_t nominal = 0;   // the size a theme asks for
    int width = 0;
    int height = 0;
    int xhot = 0;           // within the image
    int yhot = 0;
    uint32_t delayMs = 0;   // before the next frame of the same size
    std::vector<uint32_t> argb;  // premultiplied, top row first, width x height
};

// The file holding `frames` in the order given (the frames of one size
// play in that order). Throws sys::EInvalidGraphic for a frame the format
// cannot hold: an empty or too large image, pixels that do not match its
// size, or a hotspot outside it.
std::vector<uint8_t> EncodeXcursor(std::span<const CursorFrame> frames);

// Why an Xcursor file cannot be read.
enum class XcursorFault {
    NotXcursor,     // no "Xcur" header
    Truncated,      // a table entry or an image passes the end of the file
    TooManyImages,  // more entries than sys::limits::kMaxXcursorImages
    BadImage,       // an image the writer would refuse (the same checks)
    SharedBytes,    // images that together hold more pixels than the file (entries sharing an image)
    NoImage,        // no image at all
};
const char* Describe(XcursorFault fault);

// The images of an Xcursor file in its table's order (comments skipped),
// every field and pixel read through the bounds-checked view and checked as
// EncodeXcursor checks what it writes; or the first fault found.
std::variant<std::vector<CursorFrame>, XcursorFault> DecodeXcursor(sys::ByteView file);

}  // namespace encoders
