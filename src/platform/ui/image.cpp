// SPDX-License-Identifier: MIT
#include "platform/ui/image.h"

#include <cmath>

#include <QContextMenuEvent>
#include <QPainter>

#include "platform/ui/application.h"
#include "platform/ui/canvas.h"

namespace ui {

// Holds an icon and shows it in a widget. A new handle calls the picture's OnChange, which TImage
// ties to update(), so the repaint follows later from the event loop; replacing OnChange would cut
// that tie. A paint composes background and icon in a device-pixel image and then draws it in one
// piece.
void TPicture::SetIconHandle(gfx::IconHandle handle)
{
    if (!icon_)
        icon_.emplace();
    icon_->SetHandle(std::move(handle));
    if (OnChange)
        OnChange();
}

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_.OnChange = [this] { update(); };
}

void TImage::paintEvent(QPaintEvent*)
{
    const double ratio = devicePixelRatioF();
    // Rounded up so a fractional ratio leaves no bare edge: 101 units at 1.25 give 127 pixels.
    const QSize size(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (surface_.size() != size)
        surface_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    surface_.setDevicePixelRatio(1.0);
    QImage& surface = surface_;
    TCanvas canvas(&surface);
    // An icon has transparent parts, so the window behind shows through.
    if (Transparent && parentWidget())
        surface.fill(parentWidget()->palette().color(QPalette::Window));
    else
        surface.fill(ToQColor(Color));
    if (const gfx::TIcon* icon = picture_.Icon())
        canvas.Draw(0, 0, *icon);
    surface.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), surface);
}

void TImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (!OnContextPopup) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint global = event->globalPos();
    CallHandler([&] { OnContextPopup(this, global); });
}

}  // namespace ui
