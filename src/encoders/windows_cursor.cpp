// SPDX-License-Identifier: MIT
#include "encoders/windows_cursor.h"

#include <algorithm>
#include <string>

#include "system/byte_order.h"
#include "system/errors.h"

namespace encoders {

namespace {

// Turns pictures into the bytes of a .cur file, and whole .cur files into an animated .ani.
// EncodeCur checks each picture before Bitmap lays it out, since Bitmap indexes the pixels without
// checks of its own; the directory is written after that, as it needs the finished bitmaps' sizes.
// EncodeAni builds its chunks from the inside out: Chunk writes a size ahead of the data, so a
// list must be complete before it is wrapped. Calls share no state, and refused input throws
// before a file is returned.
constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint32_t kDirectoryEntryBytes = 16;
constexpr uint32_t kAniHeaderBytes = 36;
constexpr uint32_t kAniIconFlag = 1;  // frames are whole icon or cursor files

// Mask rows hold one bit per pixel, padded to whole 4-byte units: width 32 gives 4 bytes, width 33
// gives 8.
size_t AndStride(int width) { return (static_cast<size_t>(width) + 31) / 32 * 4; }

std::vector<uint8_t> Bitmap(const WindowsCursorImage& image)
{
    std::vector<uint8_t> out;
    const auto w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
    sys::Put32(out, kBitmapHeaderBytes);
    sys::Put32(out, static_cast<uint32_t>(image.width));
    sys::Put32(out, static_cast<uint32_t>(image.height) * 2);  // colour rows, then the mask's
    sys::Put16(out, 1);
    sys::Put16(out, 32);
    sys::Put32(out, 0);
    // The size covers both bitmaps but not the header: 32 x 32 gives 4096 + 4 * 32 = 4224.
    sys::Put32(out, static_cast<uint32_t>(w * h * 4 + AndStride(image.width) * h));
    for (int i = 0; i < 4; ++i)
        sys::Put32(out, 0);
    // Both bitmaps bottom row first.
    for (size_t y = h; y-- > 0;)
        for (size_t x = 0; x < w; ++x)
            sys::Put32(out, image.argb[y * w + x]);  // B G R A in the file
    for (size_t y = h; y-- > 0;) {
        std::vector<uint8_t> row(AndStride(image.width), 0);
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        for (size_t x = 0; x < w; ++x)
            if ((image.argb[y * w + x] >> 24) == 0)
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data)
{
    out.insert(out.end(), id, id + 4);
    sys::Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets. The padding byte is left out of this chunk's size but
    // counts in the size of the chunk around it.
    if (data.size() % 2)
        out.push_back(0);
}

}  // namespace

std::vector<uint8_t> EncodeCur(std::span<const WindowsCursorImage> images)
{
    if (images.empty() || images.size() > 0xFFFF)
        throw sys::EInvalidGraphic("a cursor needs from 1 to 65535 pictures");
    std::vector<std::vector<uint8_t>> bitmaps;
    for (size_t i = 0; i < images.size(); ++i) {
        const WindowsCursorImage& image = images[i];
        const auto fail = [&](const char* why) {
            throw sys::EInvalidGraphic("cursor picture " + std::to_string(i) + ": " + why);
        };
        if (image.width <= 0 || image.height <= 0 || image.width > kMaxWindowsCursorEdge ||
            image.height > kMaxWindowsCursorEdge)
            fail("its size cannot be stored");
        if (image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            fail("its pixels do not match its size");
        if (image.xhot < 0 || image.yhot < 0 || image.xhot >= image.width || image.yhot >= image.height)
            fail("its hotspot is outside it");
        bitmaps.push_back(Bitmap(image));
    }
    std::vector<uint8_t> out;
    sys::Put16(out, 0);
    sys::Put16(out, 2);  // a cursor
    sys::Put16(out, static_cast<uint32_t>(images.size()));
    // Offsets count from the start of the file: with 3 pictures the first bitmap lies at 6 + 16 *
    // 3 = 54.
    uint32_t offset = 6 + kDirectoryEntryBytes * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // An edge of 256 is written as 0.
        out.push_back(static_cast<uint8_t>(images[i].width & 0xFF));
        out.push_back(static_cast<uint8_t>(images[i].height & 0xFF));
        out.push_back(0);
        out.push_back(0);
        sys::Put16(out, static_cast<uint32_t>(images[i].xhot));
        sys::Put16(out, static_cast<uint32_t>(images[i].yhot));
        sys::Put32(out, static_cast<uint32_t>(bitmaps[i].size()));
        sys::Put32(out, offset);
        offset += static_cast<uint32_t>(bitmaps[i].size());
    }
    for (const auto& bitmap : bitmaps)
        out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

std::vector<uint8_t> EncodeAni(std::span<const std::vector<uint8_t>> cursors, std::span<const uint32_t> rates)
{
    if (cursors.empty() || rates.size() != cursors.size())
        throw sys::EInvalidGraphic("an animated cursor needs its cursors, each with a rate");
    const auto count = static_cast<uint32_t>(cursors.size());
    std::vector<uint8_t> header;
    // Nine 4-byte fields make the 36 bytes. Frame and step counts are equal because each cursor
    // plays once per round, and the first rate is the default for the steps.
    for (const uint32_t field : {kAniHeaderBytes, count, count, 0u, 0u, 0u, 0u,
                                 std::max<uint32_t>(rates.front(), 1), kAniIconFlag})
        sys::Put32(header, field);
    std::vector<uint8_t> rate;
    for (const uint32_t r : rates)
        sys::Put32(rate, std::max<uint32_t>(r, 1));
    std::vector<uint8_t> frames{'f', 'r', 'a', 'm'};
    for (const auto& cursor : cursors)
        Chunk(frames, "icon", cursor);
    std::vector<uint8_t> body{'A', 'C', 'O', 'N'};
    Chunk(body, "anih", header);
    // Equal rates need no table, as the header's default serves: 6, 6, 6 writes none, while 6, 6,
    // 12 writes all three.
    if (std::any_of(rates.begin(), rates.end(), [&](uint32_t r) { return r != rates.front(); }))
        Chunk(body, "rate", rate);
    Chunk(body, "LIST", frames);
    // The inner sizes are already narrowed to 32 bits, but each is smaller than the body, so this
    // one test covers them too.
    if (body.size() > UINT32_MAX)
        throw sys::EInvalidGraphic("the animated cursor would pass 4 GiB");
    std::vector<uint8_t> out;
    Chunk(out, "RIFF", body);
    return out;
}

}  // namespace encoders
