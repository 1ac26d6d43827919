// SPDX-License-Identifier: MIT
#include "platform/ui/list_box.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include "platform/ui/application.h"

namespace ui {
namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;
// Largest edge of the picture that follows the mouse during a drag.
constexpr int kDragPictureEdge = 64;

}  // namespace

// The vector changes before ItemsChanged runs, here and in Add and Delete, because the owner works
// out its scroll range from the new count.
void TListItems::Clear()
{
    items_.clear();
    owner_.ItemsChanged(TListBox::ItemsChange::Cleared);
}

int TListItems::Add(const std::string& text)
{
    items_.push_back(text);
    owner_.ItemsChanged(TListBox::ItemsChange::Added);
    return Count() - 1;
}

// An index out of range is ignored without a notice. Otherwise the old index goes along, so that
// the owner can shift its selection.
void TListItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    owner_.ItemsChanged(TListBox::ItemsChange::Deleted, index);
}

// Entries run down a column and then on into the next one, and the horizontal bar counts whole
// columns, not pixels. Layout and hit tests work in device pixels of the viewport, while Qt's
// events and tips use logical units, so each handler converts at its border.
TListBox::TListBox(QWidget* parent)
    : QAbstractScrollArea(parent), items_(*this)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::StrongFocus);
    // Columns hold only the rows that fit, so there is nothing to scroll to vertically.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(1);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateScrollRange();
}

double TListBox::Ratio() const
{
    return viewport()->devicePixelRatioF();
}

// The division drops the remainder: 302 pixels in 4 columns give 75 each and a 2-pixel strip at
// the right. The lower limit of 1 keeps the callers' divisions from dividing by zero.
int TListBox::ColumnWidth() const
{
    const int width = static_cast<int>(std::floor(viewport()->width() * Ratio()));
    return std::max(1, width / std::max(1, columns_));
}

int TListBox::RowHeight() const
{
    return std::max(1, static_cast<int>(std::lround(itemHeight_ * Ratio())));
}

// Only whole rows count: 100 pixels with rows of 16 give 6 rows and leave 4 pixels empty at the
// bottom. A viewport lower than one row still has one.
int TListBox::RowsPerColumn() const
{
    const int height = static_cast<int>(std::floor(viewport()->height() * Ratio()));
    return std::max(1, height / RowHeight());
}

// This can exceed columns_ when the viewport is very narrow: 11 pixels in 4 columns give a width
// of 2, and 5 of those fit.
int TListBox::FullColumns() const
{
    const int width = static_cast<int>(std::floor(viewport()->width() * Ratio()));
    return std::max(1, width / ColumnWidth());
}

int TListBox::FirstColumn() const
{
    return horizontalScrollBar()->value();
}

// The cell in device pixels relative to the viewport, without a range check; a column scrolled off
// to the left has a negative Left. With 6 rows of 16, a width of 75 and first column 1, index 14
// is in column 2, row 2, so Left is 75 and Top is 32.
TRect TListBox::ItemRect(int index) const
{
    const int rows = RowsPerColumn();
    const int column = index / rows - FirstColumn();
    const int row = index % rows;
    TRect r;
    r.Left = column * ColumnWidth();
    r.Top = row * RowHeight();
    r.Right = r.Left + ColumnWidth();
    r.Bottom = r.Top + RowHeight();
    return r;
}

// The inverse of ItemRect: with the same sizes, point (80, 40) is row 2 of the second shown
// column, (1 + 1) * 6 + 2 = 14. Empty cells after the last entry give -1.
int TListBox::ItemAtDevicePoint(int x, int y) const
{
    if (x < 0 || y < 0)
        return -1;
    const int row = y / RowHeight();
    // The strip below the last whole row belongs to no entry; without this test it would count as
    // the top of the next column.
    if (row >= RowsPerColumn())
        return -1;
    const int index = (FirstColumn() + x / ColumnWidth()) * RowsPerColumn() + row;
    return index < items_.Count() ? index : -1;
}

// An index out of range clears the selection. Unlike SelectByUser, this does not call OnClick.
void TListBox::SetItemIndex(int index)
{
    if (index < -1 || index >= items_.Count())
        index = -1;
    if (index == itemIndex_)
        return;
    itemIndex_ = index;
    if (index >= 0)
        EnsureVisible(index);
    viewport()->update();
}

void TListBox::SetColumns(int columns)
{
    columns_ = std::max(1, columns);
    UpdateScrollRange();
    viewport()->update();
}

void TListBox::SetItemHeight(int height)
{
    itemHeight_ = std::max(1, height);
    UpdateScrollRange();
    viewport()->update();
}

void TListBox::SetColor(TColor color)
{
    color_ = color;
    viewport()->update();
}

void TListBox::ItemsChanged(ItemsChange change, int index)
{
    // Keeps the selection on the same entry: with 5 selected, deleting 2 makes it 4, while
    // deleting 5 itself clears it. OnClick is not called for either.
    if (change == ItemsChange::Cleared) {
        itemIndex_ = -1;
        horizontalScrollBar()->setValue(0);
    } else if (change == ItemsChange::Deleted) {
        if (index == itemIndex_)
            itemIndex_ = -1;
        else if (index < itemIndex_)
            --itemIndex_;
    }
    UpdateScrollRange();
    viewport()->update();
}

// The column count is rounded up: 14 entries in 6 rows use (14 + 5) / 6 = 3 columns, and with 2
// full columns the bar runs from 0 to 1. Setting the range also pulls a value that is now too
// large back into it.
void TListBox::UpdateScrollRange()
{
    const int rows = RowsPerColumn();
    const int columnsUsed = (items_.Count() + rows - 1) / rows;
    const int full = FullColumns();
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, columnsUsed - full));
    bar->setPageStep(full);
}

// Scrolls no further than needed. With 3 full columns from 0, column 5 sets the bar to 3, so that
// columns 3 to 5 show.
void TListBox::EnsureVisible(int index)
{
    const int column = index / RowsPerColumn();
    QScrollBar* bar = horizontalScrollBar();
    if (column < bar->value())
        bar->setValue(column);
    else if (column >= bar->value() + FullColumns())
        bar->setValue(column - FullColumns() + 1);
}

void TListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the rows per column, which moves entries to other columns.
    UpdateScrollRange();
}

void TListBox::scrollContentsBy(int, int)
{
    // The bar's value counts columns, so the pixels cannot simply be shifted by the difference;
    // the whole viewport is drawn again.
    viewport()->update();
}

void TListBox::ReportPaintFailure(const std::string& message)
{
    // Shown once, after the paint: a box inside a paint would repaint the
    // list again and again.
    if (paintFailurePending_)
        return;
    paintFailurePending_ = true;
    // With the list as context object, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, [this, message] {
        if (TApplication* app = Application())
            app->ShowException(message);
        // Cleared only after ShowException returns, so failures from paints during it are not
        // queued as well.
        paintFailurePending_ = false;
    });
}

// Draws the visible cells into a kept device-pixel image and then shows that. canvas_ has a target
// only while the cells are drawn, so OnDrawItem is the time to use it.
void TListBox::paintEvent(QPaintEvent*)
{
    const double ratio = Ratio();
    const QSize size(static_cast<int>(std::ceil(viewport()->width() * ratio)),
                     static_cast<int>(std::ceil(viewport()->height() * ratio)));
    if (surface_.size() != size)
        surface_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    surface_.setDevicePixelRatio(1.0);
    QImage& surface = surface_;
    canvas_.SetTarget(&surface);
    canvas_.Brush.Color = color_;
    canvas_.FillRect({0, 0, surface.width(), surface.height()});

    const bool focused = hasFocus();
    // With nothing selected, the focus frame sits on the first entry.
    const int caret = itemIndex_ >= 0 ? itemIndex_ : 0;
    const int rows = RowsPerColumn();
    const int first = FirstColumn() * rows;
    // The extra column covers the partly visible one at the right edge: 302 / 75 + 1 = 5.
    const int shownColumns = surface.width() / ColumnWidth() + 1;
    const int last = std::min(items_.Count(), first + shownColumns * rows);

    if (items_.Count() == 0 && focused) {
        // Focus in an empty list: the list fills the first cell itself.
        const TRect rect = ItemRect(0);
        canvas_.Brush.Color = color_;
        canvas_.FillRect(rect);
        canvas_.DrawFocusRect(rect);
    }
    for (int index = first; index < last; ++index) {
        TOwnerDrawState state = 0;
        if (index == itemIndex_)
            state |= odSelected;
        if (focused && index == caret)
            state |= odFocused;
        const TRect rect = ItemRect(index);
        canvas_.Brush.Color = (state & odSelected) ? clHighlight : color_;
        canvas_.Font.Color = (state & odSelected) ? clHighlightText : clWindowText;
        // Exceptions must not pass through Qt's event delivery. Catching them per entry also lets
        // the remaining entries be drawn.
        try {
            if (OnDrawItem)
                OnDrawItem(this, index, rect, state);
            else
                canvas_.FillRect(rect);
        } catch (const std::exception& error) {
            ReportPaintFailure(error.what());
        } catch (...) {
            ReportPaintFailure(std::string());
        }
        // Drawn after the handler, which would otherwise paint over the frame.
        if (state & odFocused)
            canvas_.DrawFocusRect(rect);
    }
    canvas_.SetTarget(nullptr);

    surface.setDevicePixelRatio(ratio);
    QPainter painter(viewport());
    painter.drawImage(QPointF(0, 0), surface);
}

// The common path for mouse and keyboard. It does not compare with the current selection, so
// pressing the selected entry calls OnClick again; callers that want changes only must compare
// first. The index is set before the handler runs, so the handler sees the new selection.
void TListBox::SelectByUser(int index)
{
    if (index < 0 || index >= items_.Count())
        return;
    itemIndex_ = index;
    EnsureVisible(index);
    viewport()->update();
    CallHandler([this] {
        if (OnClick)
            OnClick(this);
    });
}

void TListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF p = event->position() * Ratio();
    const int index = ItemAtDevicePoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
    // A press on empty space stores -1, which keeps mouseMoveEvent from starting a drag.
    pressIndex_ = index;
    pressPos_ = event->position().toPoint();
    SelectByUser(index);
}

// Moving with the left button down has two meanings: a drag when OnStartDrag is set and the press
// hit an entry, otherwise the selection follows the mouse.
void TListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (OnStartDrag && pressIndex_ >= 0) {
        // A press on an entry that moves far enough drags that entry out.
        if ((event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            const int dragged = pressIndex_;
            // Cleared before the drag starts, since the drag runs its own event loop and the
            // release may not reach this widget.
            pressIndex_ = -1;
            StartDrag(dragged);
        }
        return;
    }
    const QPointF p = event->position() * Ratio();
    const int index = ItemAtDevicePoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
    if (index >= 0 && index != itemIndex_)
        SelectByUser(index);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressIndex_ = -1;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TListBox::StartDrag(int index)
{
    std::unique_ptr<QMimeData> carried;
    CallHandler([&] {
        if (OnStartDrag)
            carried = OnStartDrag(this, index);
    });
    // Without data there is no drag, so a handler can decline by returning null.
    if (!carried)
        return;
    // Not deleted here: Qt disposes of a QDrag itself once the drag is over.
    auto* drag = new QDrag(this);
    if (carried->hasImage()) {
        const QImage image = qvariant_cast<QImage>(carried->imageData());
        if (!image.isNull()) {
            const QImage shown = image.width() > kDragPictureEdge || image.height() > kDragPictureEdge
                                     ? image.scaled(kDragPictureEdge, kDragPictureEdge, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation)
                                     : image;
            drag->setPixmap(QPixmap::fromImage(shown));
            drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
        }
    }
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(carried.release());
    // Blocks until the drop or cancel. Copy is the only action offered, so a target cannot ask for
    // a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TListBox::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // A sideways turn or swipe goes to the scroll bar as before.
    if (angle.y() == 0 || std::abs(angle.x()) > std::abs(angle.y())) {
        wheelRemainder_ = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The list only scrolls sideways: each notch of the vertical wheel
    // moves by columns, turning down going right.
    // Turning back drops what was turned the other way.
    if ((wheelRemainder_ < 0) != (angle.y() < 0))
        wheelRemainder_ = 0;
    // Fine-grained wheels send parts of a notch, which add up here: three turns of 50 make 150,
    // which is one notch with 30 left over. Division truncates toward zero, so negative turns
    // behave alike.
    wheelRemainder_ += angle.y();
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    QScrollBar* bar = horizontalScrollBar();
    // A positive angle means turning up, hence the minus; the bar limits the value to its range.
    bar->setValue(bar->value() - notches * kColumnsPerNotch);
    event->accept();
}

bool TListBox::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const double ratio = Ratio();
    const int index = ItemAtDevicePoint(static_cast<int>(help->pos().x() * ratio),
                                        static_cast<int>(help->pos().y() * ratio));
    std::string hint;
    if (index >= 0 && OnItemHint)
        CallHandler([&] { hint = OnItemHint(this, index); });
    if (hint.empty()) {
        QToolTip::hideText();
        // Returning true keeps the base class from handling the event too, even though it is
        // marked as ignored.
        event->ignore();
        return true;
    }
    // The tip goes once the mouse leaves the cell it describes.
    const TRect r = ItemRect(index);
    // Back from device pixels to the logical units that showText expects.
    const QRect cell(static_cast<int>(r.Left / ratio), static_cast<int>(r.Top / ratio),
                     static_cast<int>(std::ceil(r.Width() / ratio)), static_cast<int>(std::ceil(r.Height() / ratio)));
    QToolTip::showText(help->globalPos(), QString::fromUtf8(hint), viewport(), cell);
    return true;
}

// Up and Down move by one entry, Left and Right by a column, and the page keys by all full
// columns.
void TListBox::keyPressEvent(QKeyEvent* event)
{
    const int count = items_.Count();
    const int rows = RowsPerColumn();
    const int page = rows * FullColumns();
    // With nothing selected, a step goes to the first entry.
    const int from = itemIndex_;
    int target = from;
    bool step = true;
    switch (event->key()) {
    case Qt::Key_Up:
        target = itemIndex_ - 1;
        break;
    case Qt::Key_Down:
        target = itemIndex_ + 1;
        break;
    case Qt::Key_Left:
        target = itemIndex_ - rows;
        break;
    case Qt::Key_Right:
        target = itemIndex_ + rows;
        break;
    case Qt::Key_PageUp:
        target = itemIndex_ - page;
        break;
    case Qt::Key_PageDown:
        target = itemIndex_ + page;
        break;
    case Qt::Key_Home:
        target = 0;
        step = false;
        break;
    case Qt::Key_End:
        target = count - 1;
        step = false;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // std::clamp below needs an upper limit that is not under the lower one, and count - 1 would
    // be -1.
    if (count == 0)
        return;
    // Without this, Right from -1 with 6 rows would land on entry 5.
    if (from < 0 && step)
        target = 0;
    // Steps past an end stop there: with 14 entries and 6 rows, Right from 10 gives 16 and lands
    // on 13.
    target = std::clamp(target, 0, count - 1);
    // Pressing on at either end does not call OnClick again.
    if (target != itemIndex_)
        SelectByUser(target);
}

// From the keyboard with nothing selected, the menu keeps the position the event brought.
void TListBox::contextMenuEvent(QContextMenuEvent* event)
{
    if (!OnContextPopup) {
        event->ignore();
        return;
    }
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        // The mouse's comes through the viewport, in its coordinates.
        const QPoint at = event->pos();
        const double ratio = Ratio();
        const int index =
            ItemAtDevicePoint(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
        // A right click selects the entry under it first, so OnClick runs before OnContextPopup
        // and the menu applies to that entry.
        if (index >= 0 && index != itemIndex_)
            SelectByUser(index);
    } else if (itemIndex_ >= 0) {
        // From the keyboard: beside the selected cell.
        const TRect r = ItemRect(itemIndex_);
        global = viewport()->mapToGlobal(
            QPoint(static_cast<int>(r.Left / Ratio()), static_cast<int>(r.Bottom / Ratio())));
    }
    event->accept();
    CallHandler([&] { OnContextPopup(this, global); });
}

void TListBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame depends on hasFocus(), so gaining or losing focus needs a repaint.
    viewport()->update();
}

void TListBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace ui
