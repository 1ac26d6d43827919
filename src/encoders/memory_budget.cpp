// SPDX-License-Identifier: MIT
#include "encoders/memory_budget.h"

#include "system/errors.h"
#include "system/limits.h"

namespace encoders {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// The program itself, its libraries and the encoders' working memory.
constexpr uint64_t kBaseBytes = 64 * kMiB;

}  // namespace

uint64_t SaveMemoryNeeded(int edge, FileType type, bool rgba)
{
    const uint64_t e = edge > 0 ? static_cast<uint64_t>(edge) : 0;
    const uint64_t picture = e * e * 4;
    // In pictures' worth, measured: the icon with its mask, the bitmap and
    // its drawing copy, the JPEG copy, the PNG rows; then the file. The
    // RGBA PNG streams the icon's rows to the encoder: the icon, and room
    // for a file half its size (a picture scaled up packs far smaller);
    // one compressed whole also holds its filtered rows and room for the
    // compressed bound.
    const bool whole = e * e <= sys::limits::kMaxWholeDeflatePixels;
    uint64_t quarters = 16;
    switch (type) {
    case FileType::Ico: quarters = 25; break;
    case FileType::Bmp: quarters = 21; break;
    case FileType::Jpeg: quarters = 17; break;
    case FileType::Png: quarters = !rgba ? 17 : whole ? 13 : 6; break;
    }
    return kBaseBytes + picture / 4 * quarters;
}

std::string Describe(const MemoryShortage& shortage, Language language)
{
    const std::string edge = std::to_string(shortage.edge);
    if (language == Language::Polish)
        return "Za mało pamięci, by zapisać ikonę w rozmiarze " + edge + " pikseli: potrzeba " +
               sys::MiB(shortage.needed) + ", a dostępne jest " + sys::MiB(shortage.available);
    return "not enough memory to save the icon at " + edge + " pixels: it needs " + sys::MiB(shortage.needed) +
           " and " + sys::MiB(shortage.available) + " is available";
}

void CheckSaveMemory(int edge, FileType type, const MemoryRoom& room, bool rgba)
{
    const uint64_t needed = SaveMemoryNeeded(edge, type, rgba);
    const auto least = room.Least();
    if (!least || needed <= *least)
        return;
    throw ENotEnoughMemory({edge, needed, *least});
}

void CheckSaveMemory(int edge, FileType type, bool rgba)
{
    // Reading the system's figures costs more than a small save.
    if (SaveMemoryNeeded(edge, type, rgba) <= sys::limits::kUncheckedSaveBytes)
        return;
    CheckSaveMemory(edge, type, CurrentMemoryRoom(), rgba);
}

}  // namespace encoders
