// SPDX-License-Identifier: MIT
#include "encoders/xcursor_file.h"

#include <string>

#include "encoders/byte_order.h"
#include "system/errors.h"

namespace encoders {

namespace {

constexpr uint32_t kMagic = 0x72756358;  // "Xcur" read as a little-endian number
constexpr uint32_t kFileHeaderBytes = 16;
constexpr uint32_t kFileVersion = 0x00010000;
constexpr uint32_t kTocEntryBytes = 12;
constexpr uint32_t kImageType = 0xfffd0002;
constexpr uint32_t kImageHeaderBytes = 36;
constexpr uint32_t kImageVersion = 1;

void Check(const CursorFrame& frame, size_t index)
{
    const auto fail = [&](const char* why) {
        throw sys::EInvalidGraphic("cursor frame " + std::to_string(index) + ": " + why);
    };
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxXcursorEdge || frame.height > kMaxXcursorEdge)
        fail("its size cannot be stored");
    if (frame.argb.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        fail("its pixels do not match its size");
    if (frame.xhot < 0 || frame.yhot < 0 || frame.xhot >= frame.width || frame.yhot >= frame.height)
        fail("its hotspot is outside it");
    if (frame.nominal == 0)
        fail("it has no nominal size");
}

}  // namespace

uint32_t Premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((argb >> 16) & 0xff) << 16) | (scale((argb >> 8) & 0xff) << 8) | scale(argb & 0xff);
}

std::vector<uint8_t> EncodeXcursor(std::span<const CursorFrame> frames)
{
    uint64_t size = kFileHeaderBytes + uint64_t{kTocEntryBytes} * frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        Check(frames[i], i);
        size += kImageHeaderBytes + 4 * frames[i].argb.size();
    }
    if (size > UINT32_MAX)
        throw sys::EInvalidGraphic("the cursor file would pass 4 GiB");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size));
    Put32(out, kMagic);
    Put32(out, kFileHeaderBytes);
    Put32(out, kFileVersion);
    Put32(out, static_cast<uint32_t>(frames.size()));
    uint32_t position = kFileHeaderBytes + kTocEntryBytes * static_cast<uint32_t>(frames.size());
    for (const CursorFrame& frame : frames) {
        Put32(out, kImageType);
        Put32(out, frame.nominal);
        Put32(out, position);
        position += kImageHeaderBytes + 4 * static_cast<uint32_t>(frame.argb.size());
    }
    for (const CursorFrame& frame : frames) {
        Put32(out, kImageHeaderBytes);
        Put32(out, kImageType);
        Put32(out, frame.nominal);
        Put32(out, kImageVersion);
        Put32(out, static_cast<uint32_t>(frame.width));
        Put32(out, static_cast<uint32_t>(frame.height));
        Put32(out, static_cast<uint32_t>(frame.xhot));
        Put32(out, static_cast<uint32_t>(frame.yhot));
        Put32(out, frame.delayMs);
        for (const uint32_t pixel : frame.argb)
            Put32(out, pixel);
    }
    return out;
}

}  // namespace encoders
