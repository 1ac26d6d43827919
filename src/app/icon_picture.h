// SPDX-License-Identifier: MIT
#pragma once
// An icon leaving the window as a picture, for the clipboard and for drags.

#include <optional>

#include <QByteArray>
#include <QImage>

#include "platform/graphics/ticon.h"

namespace app {

// An icon ready to leave the window: its pixels with straight alpha, as
// an image and as an 8-bit RGBA PNG file, rendered as every save renders
// it (an icon without alpha is opaque where its mask is clear). The same
// bytes as the command-line tool's RGBA PNG of that icon and edge.
struct IconPicture {
    QImage image;
    QByteArray png;
};

// Nothing for an empty icon; throws what the rendering or the writer
// throws.
std::optional<IconPicture> PictureOfIcon(const gfx::TIcon& icon);

}  // namespace app
