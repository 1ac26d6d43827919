// SPDX-License-Identifier: MIT
#include "app/icon_picture.h"

#include <cstring>
#include <vector>

#include "encoders/bitmap.h"
#include "encoders/rgba_png.h"

namespace app {

// Renders an icon once and packs the same rows twice, as a PNG file and as a QImage, so both show
// identical pixels. The result is empty for an empty icon and also when Qt cannot create the
// image.
std::optional<IconPicture> PictureOfIcon(const gfx::TIcon& icon)
{
    if (icon.Empty())
        return std::nullopt;
    encoders::TBitmap bitmap;
    bitmap.Assign(icon);
    const encoders::RgbaRows rows = encoders::StraightRgba(bitmap);
    std::vector<uint8_t> file;
    encoders::WriteRgbaPng(rows, file);

    // Bytes R, G, B, A in this order whatever the machine's byte order.
    IconPicture picture;
    picture.image = QImage(static_cast<int>(rows.width), static_cast<int>(rows.height), QImage::Format_RGBA8888);
    if (picture.image.isNull())
        return std::nullopt;
    const size_t rowBytes = static_cast<size_t>(rows.width) * 4;
    // Source rows lie width * 4 bytes apart: at 48 pixels wide, row 2 starts at byte 384.
    for (uint32_t y = 0; y < rows.height; ++y)
        std::memcpy(picture.image.scanLine(static_cast<int>(y)), rows.bytes.data() + y * rowBytes, rowBytes);
    picture.png = QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    return picture;
}

}  // namespace app
