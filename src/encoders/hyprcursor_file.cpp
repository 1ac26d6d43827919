// SPDX-License-Identifier: MIT
#include "encoders/hyprcursor_file.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "encoders/rgba_png.h"
#include "platform/graphics/colour.h"
#include "system/byte_order.h"
#include "system/errors.h"
#include "system/libdeflate_calls.h"

namespace encoders {

namespace {

// Builds the two pieces of a hyprcursor theme: the manifest text and, for each shape, a zip
// archive of PNG images described by a meta.hl file. EncodeHyprcursorShape checks the frames,
// takes the hotspot from the largest one, pads each to a square through SquareRows, and collects
// the metadata lines as it encodes the images. StoredZip then packs everything uncompressed, with
// the metadata as the first entry.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZipVersion = 20;
// A fixed date and a zero time keep the clock out of the archive's headers.
constexpr uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the format's first day

// The frame on a square canvas of its longer side, straight RGBA rows.
RgbaRows SquareRows(const CursorFrame& frame)
{
    const int edge = std::max(frame.width, frame.height);
    RgbaRows rows;
    rows.width = rows.height = static_cast<uint32_t>(edge);
    // The picture sits in the top left corner and the rest stays transparent: a 32 x 20 frame gets
    // 12 empty rows below it. Hotspot coordinates therefore need no shift.
    rows.bytes.assign(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 4, 0);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            // Frames hold premultiplied colour, while PNG stores it straight.
            const uint32_t p = gfx::Unpremultiplied(
                frame.argb[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)]);
            uint8_t* out = &rows.bytes[(static_cast<size_t>(y) * static_cast<size_t>(edge) + static_cast<size_t>(x)) * 4];
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = static_cast<uint8_t>(p >> 24);
        }
    return rows;
}

// The position as a share of the edge, with six decimals: 5 of 32 gives 0.156250. An edge of zero
// gives 0 instead of dividing by it.
std::string Fraction(int at, int edge)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", edge > 0 ? static_cast<double>(at) / edge : 0.0);
    return text;
}

}  // namespace

std::string HyprcursorManifest(const std::string& name, const std::string& description)
{
    return "name = " + name + "\ndescription = " + description + "\nversion = 1\ncursors_directory = " +
           kHyprcursorFolder + "\n";
}

std::vector<uint8_t> EncodeHyprcursorShape(std::span<const CursorFrame> frames, const std::vector<std::string>& overrides)
{
    if (frames.empty())
        throw sys::EInvalidGraphic("a cursor shape needs a frame");
    const CursorFrame* largest = &frames.front();
    bool crisp = true;
    // EncodeXcursor is called only for the exceptions it throws; its result is dropped. This pass
    // runs before any pixel is read for the images.
    for (const CursorFrame& frame : frames) {
        // The same checks as an Xcursor file's frames.
        EncodeXcursor(std::span<const CursorFrame>(&frame, 1));
        // Strictly greater, so among frames of equal size the first one supplies the hotspot.
        if (std::max(frame.width, frame.height) > std::max(largest->width, largest->height))
            largest = &frame;
        // One partly transparent pixel in any frame makes the whole shape bilinear; pictures with
        // only full or zero alpha keep hard edges under nearest.
        crisp = crisp && std::all_of(frame.argb.begin(), frame.argb.end(),
                                     [](uint32_t p) { return (p >> 24) == 0 || (p >> 24) == 0xFF; });
    }
    // The hotspot is measured against the padded square, not the frame's own height: (8, 10) in a
    // 32 x 20 frame becomes 0.250000 and 0.312500.
    const int edge = std::max(largest->width, largest->height);
    std::string meta = std::string("resize_algorithm = ") + (crisp ? "nearest" : "bilinear") + "\n";
    meta += "hotspot_x = " + Fraction(largest->xhot, edge) + "\nhotspot_y = " + Fraction(largest->yhot, edge) + "\n";
    for (const std::string& name : overrides)
        meta += "define_override = " + name + "\n";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Holds the first place in the archive; its bytes are filled in after the loop, once every
    // define_size line is known.
    files.emplace_back("meta.hl", std::vector<uint8_t>());
    std::map<uint32_t, int> counts;
    // A single frame with a delay makes every define_size line carry one, and a frame without its
    // own then gets 1 ms.
    const bool animated = std::any_of(frames.begin(), frames.end(), [](const CursorFrame& f) { return f.delayMs > 0; });
    for (const CursorFrame& frame : frames) {
        const int side = std::max(frame.width, frame.height);
        const std::string image = "image" + std::to_string(side) + "_" + std::to_string(counts[frame.nominal]++) + ".png";
        meta += "define_size = " + std::to_string(side) + ", " + image +
                (animated ? ", " + std::to_string(std::max<uint32_t>(frame.delayMs, 1)) : "") + "\n";
        std::vector<uint8_t> png;
        WriteRgbaPng(SquareRows(frame), png);
        files.emplace_back(image, std::move(png));
    }
    files.front().second.assign(meta.begin(), meta.end());
    return StoredZip(files);
}

// Local headers and file data go straight to `out`, while the matching directory records gather in
// `central` and are appended after the last file, as the zip layout requires.
std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<uint8_t> out, central;
    const auto& deflate = sys::Libdeflate();
    uint64_t total = 0;
    // Local header 30 bytes, directory record 46, the name in both, and 22 for the end record. One
    // 100-byte file named a.png comes to 186 + 22 = 208. Staying within 32 bits lets the sizes and
    // offsets below be narrowed without loss.
    for (const auto& [name, bytes] : files)
        total += 30 + 46 + 2 * name.size() + bytes.size();
    if (files.size() > 0xFFFF || total + 22 > UINT32_MAX)
        throw sys::EInvalidGraphic("the archive would pass what a zip file without extensions holds");
    for (const auto& [name, bytes] : files) {
        const uint32_t crc = deflate.crc32(0, bytes.data(), bytes.size());
        // Taken before the local header is written, since the directory record must point at that
        // header.
        const auto offset = static_cast<uint32_t>(out.size());
        const auto size = static_cast<uint32_t>(bytes.size());
        const auto nameBytes = static_cast<uint32_t>(name.size());
        sys::Put32(out, kLocalHeader);
        // Version needed, flags, method 0 (stored), time, date.
        for (const uint32_t field : {kZipVersion, 0u, 0u, 0u, kDosDate})
            sys::Put16(out, field);
        // The size appears twice because stored data has the same compressed and uncompressed
        // length.
        for (const uint32_t field : {crc, size, size})
            sys::Put32(out, field);
        sys::Put16(out, nameBytes);
        sys::Put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), bytes.begin(), bytes.end());

        sys::Put32(central, kCentralHeader);
        for (const uint32_t field : {kZipVersion, kZipVersion, 0u, 0u, 0u, kDosDate})
            sys::Put16(central, field);
        for (const uint32_t field : {crc, size, size})
            sys::Put32(central, field);
        // Name length, then no extra field, no comment, disk 0 and no internal attributes.
        for (const uint32_t field : {nameBytes, 0u, 0u, 0u, 0u})
            sys::Put16(central, field);
        sys::Put32(central, 0);
        sys::Put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Must be read before the directory is appended, as the end record gives the directory's
    // start.
    const auto centralOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    sys::Put32(out, kEndRecord);
    // This disk, the disk where the directory starts, then the entry count for this disk and for
    // the whole archive.
    for (const uint32_t field : {0u, 0u, static_cast<uint32_t>(files.size()), static_cast<uint32_t>(files.size())})
        sys::Put16(out, field);
    sys::Put32(out, static_cast<uint32_t>(central.size()));
    sys::Put32(out, centralOffset);
    sys::Put16(out, 0);
    return out;
}

}  // namespace encoders
