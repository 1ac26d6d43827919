// SPDX-License-Identifier: MIT
#pragma once
// What a save does once the icon is chosen: render it into every export
// picture and encode the one of the chosen type. Shared by the window's
// save button and the command-line tool, so both write the same bytes.

#include <cstdint>
#include <optional>
#include <vector>

#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/png_image.h"
#include "platform/graphics/ticon.h"

namespace encoders {

// The save dialog's type entries, by their 1-based position.
enum class FileType { Ico = 1, Bmp = 2, Jpeg = 3, Png = 4 };

// The type of the save dialog's entry `filterIndex`; nothing for an index
// that names none.
std::optional<FileType> FileTypeOfFilter(int filterIndex);

struct ExportPictures {
    gfx::TIcon& icon;
    TBitmap& bitmap;
    TJPEGImage& jpeg;
    TPngImage& png;
};

// Whether a save can be made at `size` pixels: up to sys::limits::kMaxImageEdge,
// the largest icon the extractor makes and so the largest file the program
// reads back.
bool ExportSizeFits(int size);

// Throws sys::EInvalidGraphic, naming the size and the largest one, when
// `size` does not fit.
void CheckExportSize(int size);

// Hands `icon` to the icon picture, renders it into the bitmap, converts
// the bitmap into the JPEG and PNG pictures (black transparent), and
// returns the encoded file of `type`; nothing without a type. Throws
// sys::EInvalidGraphic when there is no icon or it is not `edge` pixels
// square, and whatever a conversion throws.
std::vector<uint8_t> EncodeExport(const ExportPictures& pictures, gfx::IconHandle icon,
                                  int edge, std::optional<FileType> type);

}  // namespace encoders
