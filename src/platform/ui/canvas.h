// SPDX-License-Identifier: MIT
#pragma once
// A drawing surface in device pixels over a 32-bit image: the brush fill,
// icons at their own size with mask and alpha, and the dotted focus frame.

#include <QImage>

#include "platform/graphics/ticon.h"
#include "platform/ui/types.h"

namespace ui {

struct TBrush {
    TColor Color = clWindow;
};

struct TFont {
    TColor Color = clWindowText;
};

class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(QImage* target) : target_(target) {}

    TBrush Brush;
    TFont Font;

    // The image drawn on (premultiplied ARGB, opaque); nullptr outside
    // painting, when every operation does nothing.
    void SetTarget(QImage* target) { target_ = target; }
    QImage* Target() const { return target_; }

    void FillRect(const TRect& rect);

    // The icon at its own size (in device pixels) with its top-left corner
    // at (x, y); an empty icon draws nothing.
    void Draw(int x, int y, const gfx::TIcon& icon);

    // Inverts every other pixel of the rectangle's one-pixel border.
    void DrawFocusRect(const TRect& rect);

private:
    QImage* target_ = nullptr;
};

// The own size of an icon's picture; (0, 0) for an empty icon.
QSize IconOwnSize(const gfx::IconHandle& icon);

}  // namespace ui
