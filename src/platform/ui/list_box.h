// SPDX-License-Identifier: MIT
#pragma once
// An owner-drawn multi-column list: fixed-height rows, entries running
// down a column and on into the next, sideways scrolling by columns,
// single selection by mouse and keyboard. Geometry and drawing are in
// device pixels; the row height scales with the screen like the form.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPoint>

class QMimeData;

#include "platform/ui/canvas.h"
#include "platform/ui/types.h"

namespace ui {

class TListBox;

// The list's entries as a string list.
class TListItems {
public:
    explicit TListItems(TListBox& owner) : owner_(owner) {}

    void Clear();
    int Add(const std::string& text);
    void Delete(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }

private:
    TListBox& owner_;
    std::vector<std::string> items_;
};

class TListBox : public QAbstractScrollArea {
public:
    explicit TListBox(QWidget* parent);

    using DrawItemHandler = std::function<void(TObject* control, int index, const TRect& rect, TOwnerDrawState state)>;

    TListItems& Items() { return items_; }
    const TListItems& Items() const { return items_; }

    // -1 when nothing is selected. Setting it does not raise OnClick.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

    void SetColumns(int columns);
    int Columns() const { return columns_; }
    // Row height in 96-dpi units.
    void SetItemHeight(int height);
    int ItemHeight() const { return itemHeight_; }
    void SetColor(TColor color);
    TColor Color() const { return color_; }

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

    // Valid inside OnDrawItem: the cell's surface, in device pixels.
    TCanvas& Canvas() { return canvas_; }

    // Geometry in device pixels of the client area.
    int ColumnWidth() const;
    int RowHeight() const;
    int RowsPerColumn() const;
    int FirstColumn() const;
    TRect ItemRect(int index) const;
    // The entry under a point of the client area (device pixels), or -1.
    int ItemAtDevicePoint(int x, int y) const;

    std::function<void(TObject*)> OnClick;
    DrawItemHandler OnDrawItem;
    // What dragging entry `index` out of the list carries; nothing: no
    // drag, and moving the pressed mouse selects as it does without this.
    std::function<std::unique_ptr<QMimeData>(TObject* control, int index)> OnStartDrag;
    // The tool tip over entry `index`; empty: none.
    std::function<std::string(TObject* control, int index)> OnItemHint;
    // A context menu asked for at `global` (screen, logical units), by the
    // mouse over an entry, which is selected first as a click would, or by
    // the keyboard for the selected entry.
    std::function<void(TObject* control, QPoint global)> OnContextPopup;

    // One notch of the vertical wheel scrolls this many columns.
    static constexpr int kColumnsPerNotch = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TListItems;
    // What changed in the items: all cleared, one added at the end, or the
    // one at `index` deleted.
    enum class ItemsChange { Cleared, Added, Deleted };
    void ItemsChanged(ItemsChange change, int index = -1);
    void UpdateScrollRange();
    void EnsureVisible(int index);
    double Ratio() const;
    int FullColumns() const;
    // Selects by user action: scrolls to it, repaints, raises OnClick.
    void SelectByUser(int index);
    void ReportPaintFailure(const std::string& message);
    void StartDrag(int index);

    TListItems items_;
    TCanvas canvas_;
    // Kept between paints: a fresh image each time costs page faults.
    QImage surface_;
    int itemIndex_ = -1;
    int columns_ = 1;
    int itemHeight_ = 16;
    TColor color_ = clWindow;
    bool paintFailurePending_ = false;
    // Wheel turns smaller than a notch (fine-grained wheels, touchpads)
    // add up until they make one.
    int wheelRemainder_ = 0;
    // The entry the left button went down on, and where (logical units).
    int pressIndex_ = -1;
    QPoint pressPos_;
};

}  // namespace ui
