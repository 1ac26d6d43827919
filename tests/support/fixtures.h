#pragma once
// Builders for the files the tests read: icon images and the containers
// that hold them. Everything is made in memory from plain pixel values.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A 32-bit icon image as stored in ICO files and resources: a
// BITMAPINFOHEADER with doubled height, the BGRA rows bottom row first and
// the AND mask (set where alpha is 0).
Bytes Dib32Image(const Picture& picture);

// An ICO file (type 1) or cursor file (type 2) holding the given images
// (each a stored image: DIB or PNG bytes); directory fields come from the
// image's own header.
Bytes IcoFile(const std::vector<Bytes>& images, uint16_t type = 1);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh empty folder under the system's temporary folder.
std::filesystem::path TempDir(const std::string& tag);

}  // namespace fixtures
