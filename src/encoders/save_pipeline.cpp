// SPDX-License-Identifier: MIT
#include "encoders/save_pipeline.h"

#include <string>

#include "encoders/icon_writer.h"
#include "system/errors.h"
#include "system/limits.h"

namespace encoders {

// Checks the sizes and types a save may ask for, and encodes an icon as file bytes. EncodeExport
// fills a chain of pictures, icon to bitmap and bitmap to JPEG and PNG, then writes the one
// requested. It does not call the size checks itself, only compares the icon with `edge`.
bool ExportSizeFits(int size)
{
    return size >= 0 && size <= sys::limits::kMaxImageEdge;
}

void CheckExportSize(int size)
{
    if (!ExportSizeFits(size))
        throw sys::EInvalidGraphic("Nie można zapisać ikony w rozmiarze " + std::to_string(size) +
                                   " pikseli (największy to " + std::to_string(sys::limits::kMaxImageEdge) + ")");
}

std::optional<FileType> FileTypeOfFilter(int filterIndex)
{
    // The index is the enum's own value, so the range test has to come before the cast.
    if (filterIndex < static_cast<int>(FileType::Ico) || filterIndex > static_cast<int>(FileType::Png))
        return std::nullopt;
    return static_cast<FileType>(filterIndex);
}

std::vector<uint8_t> EncodeExport(const ExportPictures& pictures, gfx::IconHandle icon,
                                  int edge, std::optional<FileType> type)
{
    // An empty icon would render as a blank square that looks like a
    // successful save; refuse it for every type alike.
    if (!icon)
        throw sys::EInvalidGraphic("Icon image is not valid");
    pictures.icon.SetHandle(std::move(icon));
    // The size is read from the picture, so on a mismatch it already holds the new icon.
    if (pictures.icon.Width() != edge || pictures.icon.Height() != edge)
        throw sys::EInvalidGraphic("Icon image is not valid");

    pictures.bitmap.Assign(pictures.icon);
    pictures.jpeg.Assign(pictures.bitmap);
    pictures.png.Assign(pictures.bitmap);
    // Has to follow Assign, which rebuilds the chunk list; black replaces any transparent colour
    // taken from the bitmap.
    pictures.png.SetTransparentColor(clBlack);

    std::vector<uint8_t> bytes;
    // Without a type the four pictures are still refreshed, and the result is empty.
    if (!type)
        return bytes;
    switch (*type) {
    case FileType::Ico:
        SaveIconToStream(pictures.icon, bytes);
        break;
    case FileType::Bmp:
        pictures.bitmap.SaveToStream(bytes);
        break;
    case FileType::Jpeg:
        pictures.jpeg.SaveToStream(bytes);
        break;
    case FileType::Png:
        pictures.png.SaveToStream(bytes);
        break;
    }
    return bytes;
}

}  // namespace encoders
