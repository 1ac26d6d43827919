// SPDX-License-Identifier: MIT
#pragma once
// A picture control. Its picture holds at most an icon; an icon is drawn
// at its own size (device pixels) at the top-left corner, over the
// background of the window behind it when transparent.

#include <functional>
#include <optional>

#include <QImage>
#include <QWidget>

#include "platform/graphics/ticon.h"
#include "platform/ui/types.h"

namespace ui {

class TPicture {
public:
    // True once a graphic has been given, even an empty icon.
    bool HasGraphic() const { return icon_.has_value(); }
    const gfx::TIcon* Icon() const { return icon_ ? &*icon_ : nullptr; }

    // Gives the picture's icon a handle, creating the icon first when the
    // picture holds none; the previous handle is destroyed.
    void SetIconHandle(gfx::IconHandle handle);

    std::function<void()> OnChange;

private:
    std::optional<gfx::TIcon> icon_;
};

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

    // Kept for what they mean to other graphics; an icon is always drawn
    // at its own size from the top-left corner.
    bool Center = false;
    bool Proportional = false;
    bool Stretch = false;
    bool Transparent = false;
    TColor Color = clBtnFace;

    // A context menu asked for at `global` (screen, logical units).
    std::function<void(TObject* control, QPoint global)> OnContextPopup;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TPicture picture_;
    QImage surface_;  // kept between paints
};

}  // namespace ui
