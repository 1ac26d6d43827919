// SPDX-License-Identifier: MIT
#include "support/fixtures.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>

namespace fixtures {

// Builds icon, cursor, resource and executable files in memory, byte by byte, for tests to read
// back. Pictures become image bytes through the DIB and PNG encoders; those bytes are wrapped as
// ICO or ANI files, or turned into Resource lists that the PE, NE and RES writers lay out. Offsets
// and lengths are either computed in a first pass or left as zeros and patched once the data's
// place is known, so the passes must walk items in the same order. The last part reads decoded
// bitmaps back into pictures and manages temporary folders, whose shared list is cleaned up when
// the process exits.
Picture SolidPicture(int width, int height, uint32_t argb)
{
    Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb)};
    // Clears a one-pixel frame to fully transparent, so the result exercises both colour and mask.
    // A 16x16 picture keeps 14x14 = 196 filled pixels; a side of 1 or 2 leaves no filled pixel at
    // all.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                p.argb[static_cast<size_t>(y) * width + x] = 0;
    return p;
}

// Appends the low 16 bits, low byte first, and drops the rest without complaint: 0x12345 is stored
// as 45 23. Callers that pass sizes or counts rely on them fitting.
void Put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Overwrites two bytes in place and does not grow the buffer, so at + 1 must already be inside it.
// The writers below first allocate zeros and then patch fields with this.
void Set16(Bytes& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Set32(Bytes& out, size_t at, uint32_t value)
{
    Set16(out, at, value & 0xFFFF);
    Set16(out, at + 2, value >> 16);
}

uint32_t Read32(const Bytes& b, size_t at)
{
    // The bytes are promoted to int before the shift, so the top one is cast first: shifting a
    // value of 0x80 or more by 24 would run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Writes a 32-bit image as it sits inside an icon: header, colour rows, then a 1-bit mask, with no
// file header. Both row sets run bottom-up, hence the loops that count y down.
Bytes Dib32Image(const Picture& picture)
{
    Bytes out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(picture.width));
    // The stored height covers the colour rows and the mask rows together, so a 16-pixel-high
    // picture says 32. HintOf and IcoFile halve it again.
    Put32(out, static_cast<uint32_t>(picture.height * 2));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = picture.height - 1; y >= 0; --y)
        for (int x = 0; x < picture.width; ++x)
            Put32(out, picture.At(x, y));
    // Mask rows are one bit per pixel, padded to four bytes: a width of 48 gives 79 / 32 = 2,
    // times 4 = 8 bytes, although 6 would hold the bits.
    const int maskStride = (picture.width + 31) / 32 * 4;
    for (int y = picture.height - 1; y >= 0; --y) {
        Bytes row(static_cast<size_t>(maskStride), 0);
        // A set mask bit means transparent, and the leftmost pixel is the highest bit: x = 10
        // lands in byte 1 as 0x80 >> 2 = 0x20. A pixel with partial alpha leaves its bit clear, as
        // just alpha 0 counts.
        for (int x = 0; x < picture.width; ++x)
            if ((picture.At(x, y) >> 24) == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

namespace {


// PNG stores its numbers high byte first, the reverse of Read32, so the size fields of a PNG need
// this reader.
uint32_t ReadBig32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

}  // namespace

// Writes the directory first and the images after it in the same order. The directory fields come
// from the image bytes themselves, so they agree with the images as far as one byte can hold the
// size.
Bytes IcoFile(const std::vector<Bytes>& images, uint16_t type)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, type);
    Put16(out, static_cast<uint32_t>(images.size()));
    // The first image starts behind the 6-byte header and the 16-byte entries: with two images
    // that is 6 + 32 = 38. The running offset then grows by each image's length, with no padding
    // between images.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (const Bytes& image : images) {
        uint32_t width = 0, height = 0, bits = 32;
        // A PNG holds its width at byte 16 and its height at byte 20, so 24 bytes are needed
        // before reading them. Anything else of 16 bytes or more is taken as a DIB header; shorter
        // data keeps 0x0 at 32 bits, which lets a test pass a stub image.
        if (image.size() >= 24 && image[0] == 0x89 && image[1] == 'P') {
            width = ReadBig32(image, 16);
            height = ReadBig32(image, 20);
        } else if (image.size() >= 16) {
            width = Read32(image, 4);
            height = Read32(image, 8) / 2;
            bits = image[14] | image[15] << 8;
        }
        // One byte holds the side, so 256 becomes 0, which is how the format spells 256. Larger
        // multiples of 256, such as 1024, also come out as 0.
        out.push_back(static_cast<uint8_t>(width));
        out.push_back(static_cast<uint8_t>(height));
        out.push_back(0);
        out.push_back(0);
        // For icons these two fields are planes and bit depth; in a cursor file the same bytes are
        // the hotspot, which is put at 0,0 here.
        Put16(out, type == 1 ? 1 : 0);
        Put16(out, type == 1 ? bits : 0);
        Put32(out, static_cast<uint32_t>(image.size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const Bytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Counts from the start of the buffer, not from the last item, so it aligns correctly just when
// the buffer itself begins on an aligned offset of the final file.
void PadTo(Bytes& out, size_t alignment)
{
    while (out.size() % alignment)
        out.push_back(0);
}

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Stored-image facts that directory hints are made from.
struct Hint {
    uint32_t width = 0, height = 0, bits = 32;
};

// Reads size and depth back out of encoded bytes for the group directories. A PNG keeps the
// default of 32 bits whatever colour type it was written with, and data too short to read yields
// 0x0.
Hint HintOf(const Bytes& image)
{
    Hint h;
    if (image.size() >= 24 && image[0] == 0x89 && image[1] == 'P') {
        h.width = ReadBig32(image, 16);
        h.height = ReadBig32(image, 20);
    } else if (image.size() >= 16) {
        h.width = Read32(image, 4);
        h.height = Read32(image, 8) / 2;
        h.bits = image[14] | image[15] << 8;
    }
    return h;
}

}  // namespace

// Encodes a picture at 1, 4, 8, 16, 24 or 32 bits, in the order header, optional colour masks,
// palette, colour rows, transparency mask. A depth outside these throws once the first pixel is
// reached.
Bytes DibImage(const Picture& picture, int bitCount, DibOptions options)
{
    const int w = picture.width, h = picture.height;
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint32_t> indexOf;
    if (bitCount <= 8) {
        for (uint32_t argb : picture.argb) {
            const uint32_t rgb = argb & 0xFFFFFF;
            // Colours enter the palette in the order first seen, ignoring alpha. Fully transparent
            // pixels are left out, so they use up no palette slot; they are drawn later with index
            // 0 and hidden by the mask.
            if ((argb >> 24) != 0 && !indexOf.count(rgb)) {
                indexOf[rgb] = static_cast<uint32_t>(palette.size());
                palette.push_back(rgb);
            }
        }
        // A wholly transparent picture still needs an entry for index 0 to point at, also when the
        // palette is not filled up to its full length.
        if (palette.empty())
            palette.push_back(0);
        if (palette.size() > (1u << bitCount))
            throw std::invalid_argument("picture has too many colours for the depth");
        // Without shortPalette the table is filled with black to its full length, 16 entries at 4
        // bits, and the header's colour count stays 0, which means a full table. With it, just the
        // used colours are stored and the count must be stated, or a reader would take pixel bytes
        // for palette entries.
        if (!options.shortPalette)
            palette.resize(1u << bitCount, 0);
    }
    const bool fields = options.bitfields && (bitCount == 16 || bitCount == 32);
    Bytes out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(w));
    Put32(out, static_cast<uint32_t>(h * 2));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bitCount));
    Put32(out, fields ? 3 : 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, options.shortPalette && bitCount <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
    Put32(out, 0);
    // The three channel masks follow the 40-byte header directly and tell a reader how to split a
    // pixel. They are written just when the compression field above says 3.
    if (fields && bitCount == 16) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    } else if (fields) {
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
    }
    for (uint32_t rgb : palette)
        Put32(out, rgb);
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4, times
    // 4 = 16 bytes, one more than the 15 used.
    const size_t stride = (static_cast<size_t>(w) * bitCount + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = picture.At(x, y);
            const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
            const size_t ux = static_cast<size_t>(x);
            switch (bitCount) {
            case 1: case 4: case 8: {
                const uint32_t index = (argb >> 24) ? indexOf[argb & 0xFFFFFF] : 0;
                const size_t bit = ux * static_cast<size_t>(bitCount);
                // Pixels are packed from the high bits down. At 4 bits, x = 2 starts at bit 8 and
                // is shifted by 4 into the high half of byte 1, while x = 3 starts at bit 12 and
                // is shifted by 0 into the low half.
                row[bit / 8] |= static_cast<uint8_t>(index << (8 - bitCount - bit % 8));
                break;
            }
            case 16: {
                // With masks green gets 6 bits, without them the default layout gives it 5 and
                // leaves the top bit clear: white is 0xFFFF in the first case and 0x7FFF in the
                // second.
                const uint32_t v = fields ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                          : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                Set16(row, 2 * ux, v);
                break;
            }
            case 24:
                row[3 * ux] = static_cast<uint8_t>(b);
                row[3 * ux + 1] = static_cast<uint8_t>(g);
                row[3 * ux + 2] = static_cast<uint8_t>(r);
                break;
            case 32:
                // Without the alpha option the top byte is zero in the whole image, so
                // transparency is carried by the mask alone.
                Set32(row, 4 * ux, options.alpha ? argb : argb & 0xFFFFFF);
                break;
            default:
                throw std::invalid_argument("unsupported depth");
            }
        }
        Append(out, row);
    }
    const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < w; ++x)
            if ((picture.At(x, y) >> 24) == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        Append(out, row);
    }
    return out;
}

// Encodes through libpng's simplified interface, with source bytes in the same channel order as
// the chosen format. Rgb drops the picture's alpha, and GrayAlpha takes the green channel as the
// grey value, so it suits pictures that are already grey.
Bytes PngImage(const Picture& picture, PngColor color)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = color == PngColor::Rgba ? PNG_FORMAT_BGRA
                 : color == PngColor::Rgb  ? PNG_FORMAT_BGR
                                           : PNG_FORMAT_GA;
    // Source pixels laid out in the chosen format.
    Bytes source;
    for (uint32_t argb : picture.argb) {
        const uint8_t a = static_cast<uint8_t>(argb >> 24), r = static_cast<uint8_t>(argb >> 16),
                      g = static_cast<uint8_t>(argb >> 8), b = static_cast<uint8_t>(argb);
        if (color == PngColor::GrayAlpha) {
            source.push_back(g);
            source.push_back(a);
        } else {
            source.push_back(b);
            source.push_back(g);
            source.push_back(r);
            if (color == PngColor::Rgba)
                source.push_back(a);
        }
    }
    png_alloc_size_t size = 0;
    // With no buffer given, libpng just reports the size needed. The second call writes and sets
    // size to the bytes really used, and the buffer is cut to that. A row stride of 0 means
    // tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr))
        throw std::runtime_error("png size");
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

// Assembles the file from the inside out, because a RIFF chunk states its length ahead of its
// data: the frames go into a list, the list into the body, and the body into the outer chunk.
Bytes AniFile(const std::vector<Bytes>& frames, const std::vector<uint32_t>& sequence, const AniOptions& options)
{
    // The stated length leaves out the pad byte, as RIFF asks. Data of 5 bytes is stored with
    // length 5 and takes up 6 when padding is on.
    auto chunk = [](Bytes& out, const char* id, const Bytes& data, bool pad = true) {
        out.insert(out.end(), id, id + 4);
        Put32(out, static_cast<uint32_t>(data.size()));
        Append(out, data);
        if (pad)
            PadTo(out, 2);
    };
    Bytes header;
    // The header is nine 32-bit fields, 36 bytes, and this first one is its own size.
    Put32(header, 36);
    Put32(header, static_cast<uint32_t>(frames.size()));
    // Steps differ from frames when a sequence is given: 2 frames played as 0, 1, 0 make 3 steps.
    // The flags below then change from 1 to 3, matching the extra "seq " chunk.
    Put32(header, static_cast<uint32_t>(sequence.empty() ? frames.size() : sequence.size()));
    for (int i = 0; i < 4; ++i)
        Put32(header, 0);
    Put32(header, 10);
    Put32(header, sequence.empty() ? 1 : 3);

    Bytes body{'A', 'C', 'O', 'N'};
    if (!options.title.empty() || !options.author.empty()) {
        Bytes info{'I', 'N', 'F', 'O'};
        auto text = [&](const char* id, const std::string& value) {
            if (value.empty())
                return;
            Bytes data(value.begin(), value.end());
            data.push_back(0);
            // PadTo counts from the list's start, which sits on an even offset.
            chunk(info, id, data, options.padOddChunks);
        };
        text("INAM", options.title);
        text("IART", options.author);
        // The list's place is noted before it is appended, so its length field at + 4 can be
        // falsified afterwards. With 20 bytes of data and an error of -4 it says 16, while the
        // bytes themselves stay complete. The signed 64-bit sum is what allows a negative error.
        const size_t at = body.size();
        chunk(body, "LIST", info);
        Set32(body, at + 4, static_cast<uint32_t>(static_cast<int64_t>(info.size()) + options.infoSizeError));
    }
    chunk(body, "anih", header);
    if (!options.rates.empty()) {
        Bytes rate;
        for (uint32_t r : options.rates)
            Put32(rate, r);
        chunk(body, "rate", rate);
    }
    if (!sequence.empty()) {
        Bytes seq;
        for (uint32_t s : sequence)
            Put32(seq, s);
        chunk(body, "seq ", seq);
    }
    Bytes list{'f', 'r', 'a', 'm'};
    for (const Bytes& frame : frames)
        chunk(list, "icon", frame);
    chunk(body, "LIST", list);
    Bytes out;
    chunk(out, "RIFF", body);
    return out;
}

// Like the ICO directory, but an entry ends in a 16-bit resource id in place of a file offset, so
// it takes 14 bytes. iconIds sets the number of entries; an id without an image gets size 0x0 and
// length 0, which makes a directory that names absent images possible.
Bytes GroupDirectory(const std::vector<Bytes>& images, const std::vector<uint16_t>& iconIds)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(iconIds.size()));
    for (size_t i = 0; i < iconIds.size(); ++i) {
        const Hint h = i < images.size() ? HintOf(images[i]) : Hint{};
        out.push_back(static_cast<uint8_t>(h.width));
        out.push_back(static_cast<uint8_t>(h.height));
        // The colour count applies to depths under 8: 4 bits gives 16. From 8 bits on the byte is
        // 0, since 256 does not fit.
        out.push_back(static_cast<uint8_t>(h.bits < 8 ? 1u << h.bits : 0));
        out.push_back(0);
        Put16(out, 1);
        Put16(out, h.bits);
        Put32(out, i < images.size() ? static_cast<uint32_t>(images[i].size()) : 0);
        Put16(out, iconIds[i]);
    }
    return out;
}

// Numbers the images consecutively across groups, so no two groups share one: starting from 1,
// groups of 2 and 1 images get ids 1, 2 and 3. The ids are 16-bit, so the total must stay within
// that range.
std::vector<Resource> IconGroupResources(const std::vector<IconGroup>& groups, uint16_t firstIconId)
{
    std::vector<Resource> icons, directories;
    uint16_t next = firstIconId;
    for (const IconGroup& group : groups) {
        std::vector<uint16_t> ids;
        for (const Bytes& image : group.images) {
            ids.push_back(next);
            icons.push_back({kRtIcon, next, {}, 0x409, image});
            ++next;
        }
        directories.push_back({kRtGroupIcon, group.id, group.name, 0x409, GroupDirectory(group.images, ids)});
    }
    icons.insert(icons.end(), directories.begin(), directories.end());
    return icons;
}

namespace {

// Resources arranged as the three-level tree: type, name, language.
struct TreeName {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;
    std::vector<const Resource*> languages;
};
struct TreeType {
    uint16_t type = 0;
    std::vector<TreeName> names;
};

// The tree keeps pointers into the caller's list, which must therefore outlive it and stay
// unmoved. Resources with the same type and the same name or id are merged into one node, with one
// language entry per resource.
std::vector<TreeType> BuildTree(const std::vector<Resource>& resources)
{
    std::vector<TreeType> types;
    for (const Resource& r : resources) {
        auto t = std::find_if(types.begin(), types.end(), [&](const TreeType& x) { return x.type == r.type; });
        if (t == types.end())
            t = types.insert(types.end(), TreeType{r.type, {}});
        const bool named = !r.name.empty();
        auto n = std::find_if(t->names.begin(), t->names.end(), [&](const TreeName& x) {
            return x.named == named && (named ? x.name == r.name : x.id == r.id);
        });
        if (n == t->names.end())
            n = t->names.insert(t->names.end(), TreeName{named, r.id, r.name, {}});
        n->languages.push_back(&r);
    }
    std::stable_sort(types.begin(), types.end(), [](const TreeType& a, const TreeType& b) { return a.type < b.type; });
    // Named entries must come before numbered ones, as the directory header gives a count for each
    // group and not a flag per entry. The partition is stable, so within a group the caller's
    // order decides the order in the file.
    for (TreeType& t : types)
        std::stable_partition(t.names.begin(), t.names.end(), [](const TreeName& n) { return n.named; });
    return types;
}

// Fills just the two counts of the 16-byte header; the other fields stay zero because the buffer
// starts out zeroed.
void DirectoryHeader(Bytes& out, size_t at, size_t named, size_t ids)
{
    Set16(out, at + 12, static_cast<uint32_t>(named));
    Set16(out, at + 14, static_cast<uint32_t>(ids));
}

// Lays out the whole tree in two passes. The first assigns offsets to flat lists, the second
// writes and walks those lists with running indices. Both must visit types, names and languages in
// the same order, or entries would point at another resource's data.
Bytes ResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva)
{
    const std::vector<TreeType> types = BuildTree(resources);
    // First pass: where every directory, data entry, string and blob goes.
    size_t at = 16 + 8 * types.size();
    std::vector<size_t> typeDirs, nameDirs, dataEntries, strings, blobs;
    for (const TreeType& t : types) {
        typeDirs.push_back(at);
        at += 16 + 8 * t.names.size();
    }
    for (const TreeType& t : types)
        for (const TreeName& n : t.names) {
            nameDirs.push_back(at);
            at += 16 + 8 * n.languages.size();
        }
    for (const TreeType& t : types)
        for (const TreeName& n : t.names)
            for (size_t l = 0; l < n.languages.size(); ++l) {
                dataEntries.push_back(at);
                at += 16;
            }
    for (const TreeType& t : types)
        for (const TreeName& n : t.names)
            if (n.named) {
                strings.push_back(at);
                at += 2 + 2 * n.name.size();
            }
    for (const TreeType& t : types)
        for (const TreeName& n : t.names)
            for (const Resource* r : n.languages) {
                at = AlignUp(at, 8);
                blobs.push_back(at);
                at += r->data.size();
            }
    Bytes out(AlignUp(at, 8), 0);

    DirectoryHeader(out, 0, 0, types.size());
    size_t nameIndex = 0, dataIndex = 0, stringIndex = 0;
    for (size_t ti = 0; ti < types.size(); ++ti) {
        const TreeType& t = types[ti];
        Set32(out, 16 + 8 * ti, t.type);
        // The high bit says that the offset leads to another directory. At the language level it
        // is left clear, which marks a data entry.
        Set32(out, 16 + 8 * ti + 4, 0x80000000u | static_cast<uint32_t>(typeDirs[ti]));
        const size_t named = static_cast<size_t>(std::count_if(t.names.begin(), t.names.end(), [](const TreeName& n) { return n.named; }));
        DirectoryHeader(out, typeDirs[ti], named, t.names.size() - named);
        for (size_t ni = 0; ni < t.names.size(); ++ni, ++nameIndex) {
            const TreeName& n = t.names[ni];
            const size_t entry = typeDirs[ti] + 16 + 8 * ni;
            if (n.named) {
                // Name strings hold a length in UTF-16 units and no terminator. Here the high bit
                // of the entry marks a string offset where a numbered entry has a plain id.
                const size_t s = strings[stringIndex++];
                Set16(out, s, static_cast<uint32_t>(n.name.size()));
                for (size_t c = 0; c < n.name.size(); ++c)
                    Set16(out, s + 2 + 2 * c, n.name[c]);
                Set32(out, entry, 0x80000000u | static_cast<uint32_t>(s));
            } else {
                Set32(out, entry, n.id);
            }
            Set32(out, entry + 4, 0x80000000u | static_cast<uint32_t>(nameDirs[nameIndex]));
            DirectoryHeader(out, nameDirs[nameIndex], 0, n.languages.size());
            for (size_t li = 0; li < n.languages.size(); ++li, ++dataIndex) {
                const size_t langEntry = nameDirs[nameIndex] + 16 + 8 * li;
                Set32(out, langEntry, n.languages[li]->language);
                Set32(out, langEntry + 4, static_cast<uint32_t>(dataEntries[dataIndex]));
                // The data entry is the one place that holds an address in the loaded image rather
                // than an offset in the section: data at 88 in a section at 0x1000 is recorded as
                // 0x1058.
                Set32(out, dataEntries[dataIndex], sectionRva + static_cast<uint32_t>(blobs[dataIndex]));
                Set32(out, dataEntries[dataIndex] + 4, static_cast<uint32_t>(n.languages[li]->data.size()));
                std::copy(n.languages[li]->data.begin(), n.languages[li]->data.end(),
                          out.begin() + static_cast<std::ptrdiff_t>(blobs[dataIndex]));
            }
        }
    }
    return out;
}

}  // namespace

// Produces a PE file with one section, the resources, and no code. The header area is allocated as
// zeros up to kPeResourceOffset and then patched, so that constant must lie past the end of the
// section header.
Bytes PeFile(const std::vector<Resource>& resources, PeKind kind)
{
    constexpr uint32_t kSectionRva = 0x1000;
    constexpr uint32_t kFileAlignment = 0x200;
    const bool plus = kind == PeKind::Pe32Plus;
    const Bytes section = ResourceSection(resources, kSectionRva);
    const size_t rawSize = AlignUp(section.size(), kFileAlignment);

    Bytes out(kPeResourceOffset, 0);
    out[0] = 'M';
    out[1] = 'Z';
    Set16(out, 2, 0x90);
    Set16(out, 4, 3);
    Set16(out, 8, 4);
    Set16(out, 0x18, 0x40);
    const size_t pe = 0x80;
    Set32(out, 0x3C, pe);
    out[pe] = 'P';
    out[pe + 1] = 'E';
    const size_t coff = pe + 4;
    // The fixed part plus 16 directories of 8 bytes: 112 + 128 = 240 for PE32+, 96 + 128 = 224 for
    // PE32. It also tells readers where the section header begins.
    const uint32_t optionalSize = plus ? 240 : 224;
    Set16(out, coff, plus ? 0x8664 : 0x014C);
    Set16(out, coff + 2, 1);
    Set16(out, coff + 16, optionalSize);
    Set16(out, coff + 18, plus ? 0x2022 : 0x2102);
    const size_t opt = coff + 20;
    Set16(out, opt, plus ? 0x20B : 0x10B);
    out[opt + 2] = 14;
    Set32(out, opt + 8, static_cast<uint32_t>(rawSize));
    // PE32+ has an 8-byte image base at 24, here 0x180000000 in two halves. PE32 has another field
    // at 24 and a 4-byte base at 28.
    if (plus) {
        Set32(out, opt + 24, 0x80000000u);
        Set32(out, opt + 28, 0x1);
    } else {
        Set32(out, opt + 28, 0x10000000u);
    }
    Set32(out, opt + 32, 0x1000);
    Set32(out, opt + 36, kFileAlignment);
    Set16(out, opt + 40, 6);
    Set16(out, opt + 48, 6);
    // The image size is rounded to memory pages, not file blocks: a section of 0x1234 bytes gives
    // 0x1000 + 0x2000 = 0x3000.
    Set32(out, opt + 56, static_cast<uint32_t>(kSectionRva + AlignUp(section.size(), 0x1000)));
    Set32(out, opt + 60, kFileAlignment);
    Set16(out, opt + 68, 2);
    Set16(out, opt + 70, 0x0140);
    // The stack and heap sizes are 8 bytes wide in PE32+ and 4 in PE32, so the fields lie at
    // different distances and the directories after them start at 112 or 96.
    const size_t sizes = 72;
    if (plus) {
        Set32(out, opt + sizes, 0x100000);
        Set32(out, opt + sizes + 8, 0x1000);
        Set32(out, opt + sizes + 16, 0x100000);
        Set32(out, opt + sizes + 24, 0x1000);
    } else {
        Set32(out, opt + sizes, 0x100000);
        Set32(out, opt + sizes + 4, 0x1000);
        Set32(out, opt + sizes + 8, 0x100000);
        Set32(out, opt + sizes + 12, 0x1000);
    }
    const size_t directories = plus ? 112 : 96;
    Set32(out, opt + directories - 4, 16);
    // The resource directory is the third entry, index 2, so it sits 2 * 8 = 16 bytes into the
    // table. The number of entries is the field just before the table.
    Set32(out, opt + directories + 16, kSectionRva);
    Set32(out, opt + directories + 20, static_cast<uint32_t>(section.size()));
    const size_t header = opt + optionalSize;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(name, name + 8, out.begin() + static_cast<std::ptrdiff_t>(header));
    // The virtual size is the exact length, the raw size the one padded to the file alignment; the
    // final resize adds that padding so the file holds as many bytes as the header promises.
    Set32(out, header + 8, static_cast<uint32_t>(section.size()));
    Set32(out, header + 12, kSectionRva);
    Set32(out, header + 16, static_cast<uint32_t>(rawSize));
    Set32(out, header + 20, static_cast<uint32_t>(kPeResourceOffset));
    Set32(out, header + 36, 0x40000040u);
    Append(out, section);
    out.resize(kPeResourceOffset + rawSize, 0);
    return out;
}

// Works like IconGroupResources, but each image is stored behind its 4-byte hotspot, and the
// length in the directory includes those bytes.
std::vector<Resource> CursorGroupResources(const std::vector<CursorGroup>& groups, uint16_t firstCursorId)
{
    std::vector<Resource> cursors, directories;
    uint16_t next = firstCursorId;
    for (const CursorGroup& group : groups) {
        Bytes directory;
        Put16(directory, 0);
        Put16(directory, 2);
        Put16(directory, static_cast<uint32_t>(group.images.size()));
        for (const CursorImage& cursor : group.images) {
            Bytes data;
            Put16(data, cursor.hotspotX);
            Put16(data, cursor.hotspotY);
            Append(data, cursor.image);
            const Hint hint = HintOf(cursor.image);
            // Cursor groups store 16-bit sizes, with the height doubled for colour and mask: a
            // 32x32 cursor is written as 32 and 64. A side of 256 therefore needs no special
            // spelling here.
            Put16(directory, hint.width);
            Put16(directory, hint.height * 2);
            Put16(directory, 1);
            Put16(directory, hint.bits);
            Put32(directory, static_cast<uint32_t>(data.size()));
            Put16(directory, next);
            cursors.push_back({kRtCursor, next, {}, 0x409, std::move(data)});
            ++next;
        }
        directories.push_back({kRtGroupCursor, group.id, {}, 0x409, std::move(directory)});
    }
    cursors.insert(cursors.end(), directories.begin(), directories.end());
    return cursors;
}

// Follows the header offset at 0x3C and skips the optional header by its stated size, so it works
// for both PE kinds, and changes the first section's name. Names over 8 characters are cut,
// shorter ones filled with zeros.
void RenamePeSection(Bytes& pe, const std::string& name)
{
    const size_t coff = Read32(pe, 0x3C) + 4;
    const size_t header = coff + 20 + (pe[coff + 16] | pe[coff + 17] << 8);
    for (size_t i = 0; i < 8; ++i)
        pe[header + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
}

Bytes ResFile(const std::vector<Resource>& resources)
{
    auto entry = [](Bytes& out, uint16_t type, uint16_t id, const std::u16string& name, uint16_t language,
                    const Bytes& data) {
        // The variable part is built separately because its length must be written ahead of it.
        // 0xFFFF announces a number; a name is written as zero-terminated UTF-16 instead.
        Bytes header;
        Put16(header, 0xFFFF);
        Put16(header, type);
        if (name.empty()) {
            Put16(header, 0xFFFF);
            Put16(header, id);
        } else {
            for (char16_t c : name)
                Put16(header, c);
            Put16(header, 0);
        }
        // The 8 accounts for the two length fields that will precede these bytes. The name "AB"
        // makes 10 bytes, 18 with the lengths, so 2 zeros bring the next field to a multiple of
        // four.
        while ((header.size() + 8) % 4)
            header.push_back(0);
        Put32(header, 0);           // data version
        Put16(header, 0x1030);      // memory flags
        Put16(header, language);
        Put32(header, 0);           // version
        Put32(header, 0);           // characteristics
        Put32(out, static_cast<uint32_t>(data.size()));
        Put32(out, static_cast<uint32_t>(header.size() + 8));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4)
            out.push_back(0);
    };
    Bytes out;
    // A 32-bit RES file opens with an empty entry, 32 bytes long, which sets it apart from the
    // 16-bit form.
    entry(out, 0, 0, {}, 0, {});
    for (const Resource& r : resources)
        entry(out, r.type, r.id, r.name, r.language, r.data);
    return out;
}

// The 16-bit form has one-byte markers, single-byte names, no language and no alignment.
// Characters of a name above 0xFF lose their high byte.
Bytes Res16File(const std::vector<Resource>& resources)
{
    Bytes out;
    for (const Resource& r : resources) {
        out.push_back(0xFF);
        Put16(out, r.type);
        if (r.name.empty()) {
            out.push_back(0xFF);
            Put16(out, r.id);
        } else {
            for (char16_t c : r.name)
                out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        }
        Put16(out, 0x1030);
        Put32(out, static_cast<uint32_t>(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

// Writes a 16-bit executable: a DOS header, the NE header at 0x40, the tables, then the data. The
// resource table is built first with zero offsets, since the place of the data depends on the
// length of the tables.
Bytes NeFile(const std::vector<Resource>& resources)
{
    constexpr uint16_t kShift = 4;
    constexpr size_t kNe = 0x40;
    std::vector<uint16_t> typeOrder;
    for (const Resource& r : resources)
        if (std::find(typeOrder.begin(), typeOrder.end(), r.type) == typeOrder.end())
            typeOrder.push_back(r.type);

    // Resource table: shift, type blocks, terminator, then names.
    Bytes table;
    Put16(table, kShift);
    std::vector<std::pair<size_t, const Resource*>> slots;   // where each offset/length goes
    std::vector<std::pair<size_t, const Resource*>> nameSlots;
    for (uint16_t type : typeOrder) {
        const auto count = std::count_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.type == type; });
        // The high bit marks a number for types and ids alike. Without it the value is an offset
        // to a name, counted from the start of the resource table.
        Put16(table, 0x8000u | type);
        Put16(table, static_cast<uint32_t>(count));
        Put32(table, 0);
        for (const Resource& r : resources) {
            if (r.type != type)
                continue;
            // Notes where this 12-byte entry begins, so its offset and length can be filled in
            // once the data is placed. A position is kept rather than a pointer, as the table
            // still grows and may move.
            slots.emplace_back(table.size(), &r);
            Put16(table, 0);
            Put16(table, 0);
            Put16(table, 0x0C30);
            if (r.name.empty())
                Put16(table, 0x8000u | r.id);
            else {
                nameSlots.emplace_back(table.size(), &r);
                Put16(table, 0);
            }
            Put16(table, 0);
            Put16(table, 0);
        }
    }
    Put16(table, 0);
    // Runs after the terminator because the names sit behind the type blocks. Each is a length
    // byte followed by its characters, so a name must fit in 255 characters.
    for (const auto& [slot, r] : nameSlots) {
        Set16(table, slot, static_cast<uint32_t>(table.size()));
        table.push_back(static_cast<uint8_t>(r->name.size()));
        for (char16_t c : r->name)
            table.push_back(static_cast<uint8_t>(c));
    }
    Bytes resident{6, 'S', 'A', 'M', 'P', 'L', 'E', 0, 0, 0};

    Bytes out(kNe, 0);
    out[0] = 'M';
    out[1] = 'Z';
    Set16(out, 0x18, 0x40);
    Set32(out, 0x3C, kNe);
    Bytes ne(0x40, 0);
    ne[0] = 'N';
    ne[1] = 'E';
    ne[2] = 5;
    const size_t tableAt = 0x40;
    const size_t residentAt = tableAt + table.size();
    const size_t afterResident = residentAt + resident.size();
    // The table's place is a 16-bit offset from the header.
    if (afterResident + 2 > 0xFFFF)
        throw std::length_error("NE resource table over 64 KiB");
    Set16(ne, 0x04, static_cast<uint32_t>(afterResident));
    Set16(ne, 0x06, 2);
    Set16(ne, 0x0C, 0x8001);
    Set16(ne, 0x22, static_cast<uint32_t>(tableAt));
    Set16(ne, 0x24, static_cast<uint32_t>(tableAt));
    Set16(ne, 0x26, static_cast<uint32_t>(residentAt));
    Set16(ne, 0x28, static_cast<uint32_t>(afterResident));
    Set16(ne, 0x2A, static_cast<uint32_t>(afterResident));
    // Unlike its neighbours, which count from the NE header, this field counts from the start of
    // the file, hence the added kNe. The 2 skips the empty entry table.
    Set32(ne, 0x2C, static_cast<uint32_t>(kNe + afterResident + 2));
    Set16(ne, 0x32, kShift);
    ne[0x36] = 2;
    Set16(ne, 0x3E, 0x030A);
    // Must be taken before the appends below, while out holds just the DOS header: 0x40 + 0x40 =
    // 0x80.
    const size_t tableFileOffset = out.size() + tableAt;
    Append(out, ne);
    Append(out, table);
    Append(out, resident);
    Put16(out, 0);   // empty entry table
    out.push_back(0);  // empty non-resident name table
    for (const auto& [slot, r] : slots) {
        PadTo(out, size_t{1} << kShift);
        if ((out.size() >> kShift) > 0xFFFF)
            throw std::length_error("NE resources past the 16-bit offset");
        // Offset and length are both in units of 16 bytes: data at 0x120 is recorded as 0x12, and
        // 100 bytes round up to 112 and are recorded as 7. The exact length is lost, so a reader
        // gets up to 15 extra zeros.
        Set16(out, tableFileOffset + slot, static_cast<uint32_t>(out.size() >> kShift));
        Set16(out, tableFileOffset + slot + 2, static_cast<uint32_t>(AlignUp(r->data.size(), size_t{1} << kShift) >> kShift));
        Append(out, r->data);
    }
    // The last resource's length was rounded up too, so the file must be padded to match or it
    // would end inside that resource.
    PadTo(out, size_t{1} << kShift);
    return out;
}

// Copies a decoded 32-bit bitmap into a Picture, so tests can compare pixels with what they
// encoded. Rows are taken from the last to the first, undoing the bottom-up order, and alpha is
// kept as found.
Picture PictureOf(const gfx::Dib& color)
{
    Picture p{color.width, color.height, std::vector<uint32_t>(static_cast<size_t>(color.width) * static_cast<size_t>(color.height))};
    if (color.bitCount != 32)
        throw std::invalid_argument("not a 32-bit bitmap");
    for (int y = 0; y < color.height; ++y) {
        const uint8_t* row = color.Row(color.height - 1 - y);
        for (int x = 0; x < color.width; ++x) {
            const uint8_t* px = row + 4 * static_cast<size_t>(x);
            p.argb[static_cast<size_t>(y) * static_cast<size_t>(color.width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(px[3]) << 24 | static_cast<uint32_t>(px[2]) << 16 |
                static_cast<uint32_t>(px[1]) << 8 | px[0];
        }
    }
    return p;
}

// Uses the same row flip as PictureOf. The leftmost pixel is the highest bit, so x = 10 reads byte
// 1 shifted right by 5. The coordinates are not checked.
bool MaskBit(const gfx::Dib& mask, int x, int y)
{
    const uint8_t* row = mask.Row(mask.height - 1 - y);
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state as well, so this one test covers opening
    // and writing.
    if (!f)
        throw std::runtime_error("cannot write fixture " + path.string());
}

namespace {

// Removes a folder a test may have locked down (no search or write bits)
// to show a refusal.
void RemoveAll(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because changing permissions follows them and would alter a folder
        // outside the tree. The bits are added before the iterator moves on, so it can enter the
        // folder it has just unlocked.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // If the top folder itself was locked, the first walk could not start. It is opened here, and
    // the second walk then reaches what the first one missed.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Once more, now that every folder can be searched.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors are dropped: this runs while the program is exiting, where an exception leaving the
    // destructor would end the process abnormally.
    fs::remove_all(dir, ec);
}

// The folders TempDir made, removed when the test program ends. A forked
// child (a death test) exits through the same handlers and must leave its
// parent's folders alone.
struct MadeFolders {
    std::mutex lock;
    std::vector<std::filesystem::path> folders;
    // Recorded when the list is first used. A forked child inherits this value with the list, so
    // its own id differs and the destructor does nothing there, also for folders the child added
    // itself.
    pid_t owner = getpid();
    ~MadeFolders()
    {
        if (getpid() != owner)
            return;
        for (const auto& dir : folders)
            RemoveAll(dir);
    }
};

MadeFolders& Made()
{
    // Created on the first call, so a program that makes no folder has nothing to clean up, and
    // destroyed during normal exit.
    static MadeFolders made;
    return made;
}

}  // namespace

std::filesystem::path TempDir(const std::string& tag)
{
    auto pattern = (std::filesystem::temp_directory_path() / ("sowilak-test-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder
    // name, which is what gets remembered and returned.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    MadeFolders& made = Made();
    std::lock_guard hold(made.lock);
    made.folders.emplace_back(pattern);
    return pattern;
}

// Describes a package in XML and has the wixl tool build it, so that program must be installed.
// Icon files are named by position, which keeps the ids in the XML independent of file names.
// p.wxs doubles as the one file the package installs.
std::filesystem::path InstallerPackage(const std::filesystem::path& dir,
                                       const std::vector<std::pair<std::string, Bytes>>& icons,
                                       const std::string& mainIcon, const std::string& name)
{
    std::ofstream wxs(dir / "p.wxs");
    wxs << R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
 <Product Id="*" Name="T" Language="1033" Version="1.0.0" Manufacturer="T" UpgradeCode="12345678-1234-1234-1234-123456789012">
  <Package InstallerVersion="200" Compressed="yes"/>
  <Media Id="1" Cabinet="p.cab" EmbedCab="yes"/>
)";
    for (size_t i = 0; i < icons.size(); ++i) {
        const std::string file = "icon" + std::to_string(i) + ".bin";
        WriteFile(dir / file, icons[i].second);
        wxs << "  <Icon Id=\"" << icons[i].first << "\" SourceFile=\"" << file << "\"/>\n";
    }
    if (!mainIcon.empty())
        wxs << "  <Property Id=\"ARPPRODUCTICON\" Value=\"" << mainIcon << "\"/>\n";
    wxs << R"(  <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder"><Directory Id="INSTALLDIR" Name="T">
   <Component Id="C" Guid="12345678-1234-1234-1234-123456789013"><File Id="F" Source="p.wxs"/></Component>
  </Directory></Directory></Directory>
  <Feature Id="Main" Level="1"><ComponentRef Id="C"/></Feature>
 </Product>
</Wix>
)";
    // Closing flushes the text to disk; otherwise wixl could read an incomplete description.
    wxs.close();
    // The command changes into the folder first, as the source names in the XML and the output
    // name are relative to it.
    const std::string command = "cd '" + dir.string() + "' && wixl -o '" + name + "' p.wxs 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("wixl failed: " + command);
    return dir / name;
}

// Caps address space at what the process uses now plus room, so later large allocations fail. The
// first number in statm is the total size in pages. Returns false if that cannot be read or the
// limit is refused.
bool LimitAddressSpaceTo(uint64_t room)
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (!(statm >> pages))
        return false;
    const rlim_t limit = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + room;
    // The hard limit is lowered along with the soft one, so an ordinary process cannot raise it
    // again; the cap lasts for the rest of its life.
    const rlimit value{limit, limit};
    return ::setrlimit(RLIMIT_AS, &value) == 0;
}

}  // namespace fixtures
