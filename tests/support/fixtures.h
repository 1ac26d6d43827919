// SPDX-License-Identifier: MIT
#pragma once
// Builders for the files the tests read: icon images and the containers
// that hold them. Everything is made in memory from plain pixel values.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/dib.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// A square-or-not picture, top row first, pixels as 0xAARRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A picture filled with one colour, with a transparent one-pixel border so
// that masks have something to show.
Picture SolidPicture(int width, int height, uint32_t argb);

// Little-endian writers used by every builder.
void Put16(Bytes& out, uint32_t value);
void Put32(Bytes& out, uint32_t value);
// Little-endian fields overwritten or read in place, for patching files.
void Set16(Bytes& out, size_t at, uint32_t value);
void Set32(Bytes& out, size_t at, uint32_t value);
uint32_t Read32(const Bytes& b, size_t at);

// A 32-bit icon image as stored in ICO files and resources: a
// BITMAPINFOHEADER with doubled height, the BGRA rows bottom row first and
// the AND mask (set where alpha is 0).
Bytes Dib32Image(const Picture& picture);

// An ICO file (type 1) or cursor file (type 2) holding the given images
// (each a stored image: DIB or PNG bytes); directory fields come from the
// image's own header.
Bytes IcoFile(const std::vector<Bytes>& images, uint16_t type = 1);

// How a bitmap image is stored beyond its depth.
struct DibOptions {
    bool bitfields = false;   // 16 bits: 5-6-5 masks; 32 bits: explicit masks
    bool alpha = true;        // 32 bits: false writes alpha 0 (the mask rules)
    bool shortPalette = false;  // up to 8 bits: only the colours used, counted in the header
};

// An icon image as stored: a bitmap at 1, 4, 8, 16, 24 or 32 bits per pixel
// with doubled height and an AND mask set where alpha is 0. Up to 8 bits the
// palette holds the picture's opaque colours in order of first use (they
// must fit); 16 bits keeps the top 5 (or 6) bits of each channel.
Bytes DibImage(const Picture& picture, int bitCount, DibOptions options = {});

enum class PngColor { Rgba, Rgb, GrayAlpha };
// A PNG stream of the picture (8 bits per channel).
Bytes PngImage(const Picture& picture, PngColor color = PngColor::Rgba);

// What an animated cursor carries besides its frames, and the slips some
// writers make.
struct AniOptions {
    std::string title;             // INAM in a leading LIST INFO when either is set
    std::string author;            // IART
    std::vector<uint32_t> rates;   // a rate chunk when not empty
    int infoSizeError = 0;         // added to the INFO list's declared size
    bool padOddChunks = true;      // pad byte after an odd-sized INFO text
};

// An animated cursor: RIFF ACON with an anih header, an optional seq chunk
// and a LIST fram of icon chunks, each one whole ICO or cursor file.
Bytes AniFile(const std::vector<Bytes>& frames, const std::vector<uint32_t>& sequence = {},
              const AniOptions& options = {});

inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtGroupCursor = 12;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;

// One resource of an executable: by numeric ID, or by name when `name` is
// not empty.
struct Resource {
    uint16_t type = 0;
    uint16_t id = 0;
    std::u16string name;
    uint16_t language = 0x409;
    Bytes data;
};

// A group icon directory naming the given icon IDs; its hints (size,
// colours, bytes) come from each image's header.
Bytes GroupDirectory(const std::vector<Bytes>& images, const std::vector<uint16_t>& iconIds);

struct IconGroup {
    uint16_t id = 0;
    std::u16string name;   // named group when not empty
    std::vector<Bytes> images;
};
// The icon resources (IDs counted up from firstIconId) followed by one
// group resource per group.
std::vector<Resource> IconGroupResources(const std::vector<IconGroup>& groups, uint16_t firstIconId = 1);

// Cursor resources (hotspot, then the image) with IDs counted up from
// firstCursorId, followed by one cursor group resource per group.
struct CursorImage {
    Bytes image;
    uint16_t hotspotX = 0;
    uint16_t hotspotY = 0;
};
struct CursorGroup {
    uint16_t id = 0;
    std::vector<CursorImage> images;
};
std::vector<Resource> CursorGroupResources(const std::vector<CursorGroup>& groups, uint16_t firstCursorId = 1);

enum class PeKind { Pe32, Pe32Plus };
// A resource-only DLL. Types are sorted by ID; within a type, named entries
// come first, then numeric ones, each in the order given; languages of one
// name in the order given. The resource section starts at file offset
// kPeResourceOffset, its root directory first.
inline constexpr size_t kPeResourceOffset = 0x200;
Bytes PeFile(const std::vector<Resource>& resources, PeKind kind = PeKind::Pe32);

// Gives the PE file's only section another name (at most eight bytes), as
// packers name theirs.
void RenamePeSection(Bytes& pe, const std::string& name);

// A 16-bit icon library (NE) with the given resources, types in order of
// first appearance. Languages are ignored.
Bytes NeFile(const std::vector<Resource>& resources);

// A 32-bit compiled resource file: the empty first entry, then each
// resource in the order given (names as UTF-16, languages as given).
Bytes ResFile(const std::vector<Resource>& resources);
// A 16-bit compiled resource file; names must be ASCII.
Bytes Res16File(const std::vector<Resource>& resources);

// The colour bitmap of an extracted icon (32 bits, bottom-up) as a picture,
// top row first.
Picture PictureOf(const gfx::Dib& color);
// Whether the 1-bit mask marks pixel (x, y), y counted from the top.
bool MaskBit(const gfx::Dib& mask, int x, int y);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the test program ends.
std::filesystem::path TempDir(const std::string& tag);

// Limits this process's address space to what it uses now and `room`
// more (for a forked child); false when it cannot.
bool LimitAddressSpaceTo(uint64_t room);

// An installer package built by wixl in `dir` from Icon rows (id, bytes),
// optionally naming one of them in ARPPRODUCTICON. Fails the test when wixl
// does.
std::filesystem::path InstallerPackage(const std::filesystem::path& dir,
                                       const std::vector<std::pair<std::string, Bytes>>& icons,
                                       const std::string& mainIcon, const std::string& name = "p.msi");

}  // namespace fixtures
