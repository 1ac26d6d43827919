// SPDX-License-Identifier: MIT
#include "support/hostile.h"

#include <zlib.h>

#include <stdexcept>

namespace hostile {

namespace {

// Reads four bytes, most significant first, as PNG stores its integers; fixtures::Read32 is
// little-endian and would give the wrong length. The caller must make sure that at + 3 lies inside
// b, since nothing here checks it.
uint32_t Big32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void PutBig32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone, while the CRC covers type and data, which is why start is taken only after the length is
// written. An empty chunk such as IEND may pass a null data pointer with size 0.
void PngChunk(Bytes& out, const char* type, const uint8_t* data, size_t size)
{
    PutBig32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBig32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes SmallDib(uint32_t colour)
{
    return fixtures::DibImage(fixtures::SolidPicture(16, 16, colour), 4);
}

}  // namespace

// Icon IDs run down while group IDs run up: with groups = 3 the icons are stored as 3, 2, 1, and
// group 1 names icon 3, group 2 icon 2, group 3 icon 1. PeFile keeps the given order of numeric
// entries within a type, so the descent survives into the file. IDs are 16 bits wide, so groups
// must not exceed 65535 if they are to stay distinct.
std::vector<fixtures::Resource> UnsortedIconLibraryResources(int groups)
{
    std::vector<fixtures::Resource> resources;
    std::vector<fixtures::Resource> groupResources;
    const Bytes image = SmallDib(0xFF2040C0);
    for (int i = 0; i < groups; ++i) {
        const auto id = static_cast<uint16_t>(groups - i);  // descending as stored
        resources.push_back({fixtures::kRtIcon, id, {}, 0x409, image});
        groupResources.push_back({fixtures::kRtGroupIcon, static_cast<uint16_t>(i + 1), {}, 0x409,
                                  fixtures::GroupDirectory({image}, {id})});
    }
    resources.insert(resources.end(), groupResources.begin(), groupResources.end());
    return resources;
}

Bytes UnsortedIconLibrary(int groups)
{
    return fixtures::PeFile(UnsortedIconLibraryResources(groups));
}

// Each group lists its own copy of the image, so IconGroupResources gives every group a separate
// icon ID, counted up from 1.
Bytes ManyGroupsNe(int groups)
{
    std::vector<fixtures::IconGroup> list;
    const Bytes image = SmallDib(0xFF20A040);
    for (int i = 0; i < groups; ++i)
        list.push_back({static_cast<uint16_t>(i + 1), {}, {image}});
    return fixtures::NeFile(fixtures::IconGroupResources(list));
}

Bytes ManyFrameAni(int frames)
{
    // One finished cursor file is built once and then copied for every frame, so only the number
    // of frames grows.
    const Bytes frame = fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(8, 8, 0xFF000000), 1)}, 2);
    return fixtures::AniFile(std::vector<Bytes>(static_cast<size_t>(frames), frame));
}

Bytes BigPng(int edge)
{
    return fixtures::PngImage(fixtures::SolidPicture(edge, edge, 0xFF3080C0));
}

Bytes PngBomb(int edge, uint8_t tag, int depth)
{
    // Grey rows of zeros, deflated a row at a time: the picture is never
    // held, only its stream.
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBig32(header, static_cast<uint32_t>(edge));
    PutBig32(header, static_cast<uint32_t>(edge));
    // The rest of the 13-byte IHDR: bit depth, colour type 0 (grey), then compression, filter and
    // interlace, all 0.
    header.insert(header.end(), {static_cast<uint8_t>(depth), 0, 0, 0, 0});
    PngChunk(out, "IHDR", header.data(), header.size());
    PngChunk(out, "prVt", &tag, 1);
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit");
    // One filter byte (0, no filter) followed by the packed pixels rounded up to whole bytes. An
    // edge of 16384 gives 1 + 2048 bytes at depth 1 and 1 + 32768 at depth 16.
    Bytes row(1 + (static_cast<size_t>(edge) * static_cast<size_t>(depth) + 7) / 8, 0);
    Bytes idat;
    uint8_t buffer[1 << 16];
    // Runs edge + 1 times: the extra pass supplies no input and only finishes the stream. The same
    // zero row serves each time, because next_in and avail_in are set anew.
    for (int y = 0; y <= edge; ++y) {
        const bool last = y == edge;
        z.next_in = row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // Keeps only the bytes deflate wrote in this call. A full buffer may mean more output
            // is waiting, so the loop calls again; on the last pass it goes on until Z_STREAM_END,
            // without which the stream would lack its end and checksum.
            idat.insert(idat.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    PngChunk(out, "IDAT", idat.data(), idat.size());
    PngChunk(out, "IEND", nullptr, 0);
    return out;
}

// Copies the PNG chunk by chunk and puts the tag right after IHDR, so the bytes differ while the
// pixels do not. The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (12 bytes
// of framing around 13 of data). Chunk lengths are taken as they stand, so png must be well
// formed. Decoding fails late only if other IDAT chunks come before the dropped one.
Bytes VariedPng(const Bytes& png, uint32_t tag, bool damaged)
{
    if (png.size() < 8 + 25)
        throw std::runtime_error("not a PNG");
    // Signature and IHDR as they are.
    Bytes out(png.begin(), png.begin() + 8 + 25);
    uint8_t payload[4] = {static_cast<uint8_t>(tag >> 24), static_cast<uint8_t>(tag >> 16),
                          static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    PngChunk(out, "prVt", payload, sizeof payload);
    // 0 means no IDAT was found; it can't match a real chunk, since the walk starts at 33.
    size_t lastIdat = 0;
    for (size_t at = 8 + 25; at + 12 <= png.size(); at += 12 + Big32(png, at))
        if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT"))
            lastIdat = at;
    for (size_t at = 8 + 25; at + 12 <= png.size(); at += 12 + Big32(png, at)) {
        if (damaged && at == lastIdat)
            continue;
        out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                   png.begin() + static_cast<std::ptrdiff_t>(at + 12 + Big32(png, at)));
    }
    return out;
}

Bytes SharedImageLibrary(int groups, const Bytes& image)
{
    std::vector<fixtures::Resource> resources = {{fixtures::kRtIcon, 1, {}, 0x409, image}};
    for (int i = 0; i < groups; ++i)
        resources.push_back({fixtures::kRtGroupIcon, static_cast<uint16_t>(i + 1), {}, 0x409,
                             fixtures::GroupDirectory({image}, {1})});
    return fixtures::PeFile(resources);
}

Bytes BrokenLargeImagesLibrary(int groups, int damaged, const Bytes& png)
{
    std::vector<fixtures::IconGroup> list;
    // Counts on across groups, so no two broken copies share their bytes: 2 groups of 3 use tags 1
    // to 6.
    uint32_t tag = 0;
    for (int g = 0; g < groups; ++g) {
        fixtures::IconGroup group{static_cast<uint16_t>(g + 1), {}, {}};
        for (int i = 0; i < damaged; ++i)
            group.images.push_back(VariedPng(png, ++tag, true));
        group.images.push_back(SmallDib(0xFFC02020));
        list.push_back(std::move(group));
    }
    return fixtures::PeFile(fixtures::IconGroupResources(list));
}

// A library of `groups` icons, each naming icons 1 to 256, whose RT_ICON
// entries all point at the bytes of one `image`: every ID of every group
// names one stored range.
Bytes SharedRangeLibrary(int groups, const Bytes& image)
{
    std::vector<uint16_t> ids;
    std::vector<fixtures::Resource> resources;
    for (uint16_t id = 1; id <= 256; ++id) {
        ids.push_back(id);
        // Only icon 1 stores the image; the others get four placeholder bytes, whose data entries
        // are redirected below.
        resources.push_back({fixtures::kRtIcon, id, {}, 0x409, id == 1 ? image : Bytes(4, 0)});
    }
    const Bytes directory = fixtures::GroupDirectory(std::vector<Bytes>(ids.size(), image), ids);
    for (int g = 1; g <= groups; ++g)
        resources.push_back({fixtures::kRtGroupIcon, static_cast<uint16_t>(g), {}, 0x409, directory});
    Bytes pe = fixtures::PeFile(resources);
    // The root's first type is RT_ICON (types are sorted); each of its
    // names leads to one language's data entry.
    const size_t root = fixtures::kPeResourceOffset;
    // Follows the offset field at the given file position. Offsets count from the start of the
    // resource section, and the top bit, which marks a subdirectory, is masked off.
    const auto at = [&](size_t offset) { return root + (fixtures::Read32(pe, offset) & 0x7FFFFFFFu); };
    // A resource directory has a 16-byte header and then 8-byte entries, with the offset in an
    // entry's second half, hence + 16 + 4. The entry for icon i + 1 has its offset at icons + 16 +
    // 8 * i + 4.
    const size_t icons = at(root + 16 + 4);
    const size_t first = at(at(icons + 16 + 4) + 16 + 4);
    for (size_t i = 1; i < 256; ++i) {
        const size_t data = at(at(icons + 16 + 8 * i + 4) + 16 + 4);
        // A data entry begins with the address and size of its bytes. Both must be copied, or the
        // entry would describe the shared image with the placeholder's length of 4.
        fixtures::Set32(pe, data, fixtures::Read32(pe, first));
        fixtures::Set32(pe, data + 4, fixtures::Read32(pe, first + 4));
    }
    return pe;
}

}  // namespace hostile
