// SPDX-License-Identifier: MIT
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/draw.h"
#include "platform/ui/application.h"

namespace ui {

// Paints straight into the pixels of a 32-bit image: solid fills, icons and a dotted focus frame.
// Each operation returns at once when there is no target and clips to the image's edges, so a
// caller may pass positions that stick out. The target is borrowed, not owned, and a fill takes
// its colour from Brush at the time of the call. An icon is composed in a scratch bitmap, and just
// its visible part is copied back.
QSize IconOwnSize(const gfx::IconHandle& icon)
{
    const gfx::IconImage* image = icon.get();
    if (!image)
        return {0, 0};
    if (image->hasColor)
        return {image->color.width, image->color.height};
    // A monochrome icon's mask holds the AND and XOR halves.
    return {image->mask.width, image->mask.height / 2};
}

void TCanvas::FillRect(const TRect& rect)
{
    if (!target_)
        return;
    // Alpha is forced to 0xFF to keep the target opaque.
    const QRgb colour = ToQColor(Brush.Color).rgb() | 0xFF000000u;
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, target_->width());
    const int bottom = std::min(rect.Bottom, target_->height());
    for (int y = top; y < bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(target_->scanLine(y));
        // A rectangle wholly off the left edge leaves right below left; the max makes that an
        // empty run. With left 0 and right -5, both ends are line + 0.
        std::fill(line + left, line + std::max(left, right), colour);
    }
}

void TCanvas::Draw(int x, int y, const gfx::TIcon& icon)
{
    if (!target_ || icon.Empty())
        return;
    const QSize size = IconOwnSize(icon.Handle());
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + size.width(), target_->width());
    const int bottom = std::min(y + size.height(), target_->height());
    if (left >= right || top >= bottom)
        return;

    // The icon is composed by the graphics layer over a copy of the pixels
    // below it (bottom-up B,G,R,A, the byte order of premultiplied ARGB32).
    std::optional<gfx::Dib> area = gfx::Dib::Create(size.width(), size.height(), 32);
    if (!area)
        return;
    const int h = size.height();
    const auto bytes = static_cast<size_t>(right - left) * 4;
    // Target row ty is icon row ty - y from the top. A 32-row icon at y = -8 starts at ty = 0 with
    // Row(23).
    for (int ty = top; ty < bottom; ++ty)
        std::memcpy(area->Row(h - 1 - (ty - y)) + static_cast<size_t>(left - x) * 4,
                    target_->constScanLine(ty) + static_cast<size_t>(left) * 4, bytes);
    gfx::DrawIconEx(*area, 0, 0, icon.Handle(), 0, 0, gfx::DI_NORMAL);
    for (int ty = top; ty < bottom; ++ty) {
        uint8_t* out = target_->scanLine(ty) + static_cast<size_t>(left) * 4;
        std::memcpy(out, area->Row(h - 1 - (ty - y)) + static_cast<size_t>(left - x) * 4, bytes);
        // A window surface has no alpha of its own.
        for (size_t i = 3; i < bytes; i += 4)
            out[i] = 0xFF;
    }
}

void TCanvas::DrawFocusRect(const TRect& rect)
{
    if (!target_ || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    auto invert = [this](int px, int py) {
        if (px < 0 || py < 0 || px >= target_->width() || py >= target_->height())
            return;
        // The parity test depends on the position in the image, so the dots stay in step around
        // the corners.
        if (((px + py) & 1) != 0)
            return;
        auto* line = reinterpret_cast<QRgb*>(target_->scanLine(py));
        // XOR leaves alpha alone, and a second call with the same rectangle restores the pixels.
        line[px] ^= 0x00FFFFFFu;
    };
    const int right = rect.Right - 1;
    const int bottom = rect.Bottom - 1;
    for (int px = rect.Left; px <= right; ++px) {
        invert(px, rect.Top);
        // In a one-row rectangle a second pass would undo the first.
        if (bottom != rect.Top)
            invert(px, bottom);
    }
    // The corners belong to the horizontal edges, so the sides leave them out.
    for (int py = rect.Top + 1; py < bottom; ++py) {
        invert(rect.Left, py);
        if (right != rect.Left)
            invert(right, py);
    }
}

}  // namespace ui
