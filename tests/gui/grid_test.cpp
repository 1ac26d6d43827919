// SPDX-License-Identifier: MIT
// The icon grid and the preview, read back pixel by pixel.
#include "grid_fixture.h"

#include <QApplication>

#include "system/errors.h"

namespace guitest {
namespace {

// Tests the icon list and the preview by comparing pixels, the selection and the icon requests
// that the fixture's fake records. A test opens a file with a given number of entries, clicks or
// presses keys, then grabs the list with Grid() or the picture with Preview(). Expected positions
// follow from cells 89 wide and 60 high, five to a column, and expected colours from the entry's
// index. Focus and selection must be set before the grab, since both change the pixels of a cell.
// A request holds file, index and size, which tells a cell's 48-pixel drawing from a preview
// request.
QRgb WindowFill()
{
    return ui::ToQColor(ui::clWindow).rgb();
}

TEST_F(GridTest, TheListsClientAreaHoldsSevenColumnsOfSixtyPixelRows)
{
    Open(3);
    // Seven columns of 89 take 623 of the 625 pixels, and five rows of 60 take 300 of the 333, so
    // a sixth row does not fit.
    EXPECT_EQ(form->ListBox1->viewport()->size(), QSize(625, 333));
    EXPECT_EQ(form->ListBox1->ColumnWidth(), 89);
    EXPECT_EQ(form->ListBox1->RowHeight(), 60);
    EXPECT_EQ(form->ListBox1->RowsPerColumn(), 5);
    // If both fills were the same colour, the tests that tell a selected cell from a plain one
    // would pass without proving anything.
    ASSERT_NE(WindowFill(), kSelectedFill);
}

TEST_F(GridTest, CellsAreFilledAndIconsSitAt18And6)
{
    Open(3);
    ClickEntry(1);
    ASSERT_EQ(form->ListBox1->ItemIndex(), 1);
    const QImage grid = Grid();
    for (int i = 0; i < 3; ++i) {
        const QRgb fill = i == 1 ? kSelectedFill : WindowFill();
        // Three entries fit in the first column, so left stays 0 and the tops are 0, 60 and 120.
        const int left = 0;
        const int top = i * 60;
        // (5, 3) and (87, 57) lie inside the cell's border, yet outside the icon, which covers x
        // 18 to 65 and y 6 to 53.
        EXPECT_EQ(grid.pixel(left + 5, top + 3), fill);
        EXPECT_EQ(grid.pixel(left + 87, top + 57), fill);
        ExpectIconAt(grid, i, left + 18, top + 6, fill);
    }
    // Below the last entry the list shows its own colour.
    EXPECT_EQ(grid.pixel(40, 200), WindowFill());
    // Every cell was drawn from the current file at 48 pixels.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(std::find(fake.requests.begin(), fake.requests.end(), Request{kFile, i, 48}), fake.requests.end());
}

TEST_F(GridTest, TheSelectedCellStaysLightBlueWithoutFocus)
{
    Open(2);
    ClickEntry(0);
    // Takes the focus away from the list while entry 0 stays selected.
    form->Edit1->setFocus();
    const QImage grid = Grid();
    EXPECT_FALSE(form->ListBox1->hasFocus());
    // The focus frame would invert this pixel, as its coordinates add up to an even number.
    EXPECT_EQ(grid.pixel(0, 0), kSelectedFill) << "no focus frame without focus";
    EXPECT_EQ(grid.pixel(5, 3), kSelectedFill);
    // y 63 is three pixels into cell 1, which is not selected.
    EXPECT_EQ(grid.pixel(5, 63), WindowFill());
}

TEST_F(GridTest, TheFocusedCellHasADottedInvertedFrame)
{
    Open(2);
    ClickEntry(1);
    ASSERT_TRUE(form->ListBox1->hasFocus());
    const QImage grid = Grid();
    // Cell 1 is (0, 60) to (89, 120); every other border pixel is inverted.
    auto expectBorder = [&](int x, int y) {
        // The parity is that of the list's coordinates: (0, 60) adds up to 60 and is inverted, (1,
        // 60) to 61 and is not.
        const QRgb expected = ((x + y) % 2 == 0) ? Inverted(kSelectedFill) : kSelectedFill;
        EXPECT_EQ(grid.pixel(x, y), expected) << "at " << x << "," << y;
    };
    for (int x = 0; x < 89; ++x) {
        expectBorder(x, 60);
        expectBorder(x, 119);
    }
    // The sides leave out rows 60 and 119, whose corners the loop above has already checked.
    for (int y = 61; y < 119; ++y) {
        expectBorder(0, y);
        expectBorder(88, y);
    }
    // 1 + 61 is even, so a frame two pixels thick would invert this one.
    EXPECT_EQ(grid.pixel(1, 61), kSelectedFill) << "inside the frame";
    EXPECT_EQ(grid.pixel(0, 0), WindowFill()) << "the unfocused cell has none";
}

TEST_F(GridTest, AFocusedEmptyListFramesItsFirstCell)
{
    // No file is opened here, so the frame has to appear without an entry to carry it.
    form->ListBox1->setFocus();
    const QImage grid = Grid();
    ASSERT_TRUE(form->ListBox1->hasFocus());
    EXPECT_EQ(grid.pixel(0, 0), Inverted(WindowFill()));
    EXPECT_EQ(grid.pixel(1, 0), WindowFill());
    // The right edge of the cell: 88 + 58 is even and inverted, 88 + 59 is odd and keeps the fill.
    EXPECT_EQ(grid.pixel(88, 58), Inverted(WindowFill()));
    EXPECT_EQ(grid.pixel(88, 59), WindowFill());
    EXPECT_EQ(grid.pixel(20, 20), WindowFill());
    // The frame alone must not cause an icon to be extracted.
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(GridTest, EntriesRunDownAColumnThenIntoTheNext)
{
    Open(8);
    // With the focus elsewhere no frame is drawn over the cells. Entry 7, for example, is in
    // column 1, row 2, so the next loop looks for its icon at (107, 126).
    form->Edit1->setFocus();
    const QImage grid = Grid();
    for (int i = 0; i < 8; ++i)
        ExpectIconAt(grid, i, (i / 5) * 89 + 18, (i % 5) * 60 + 6, WindowFill());
    // x 208, y 30 would fall within the icon of an entry at the top of a third column.
    EXPECT_EQ(grid.pixel(2 * 89 + 30, 30), WindowFill()) << "third column empty";
    EXPECT_FALSE(form->ListBox1->horizontalScrollBar()->isVisible());
}

TEST_F(GridTest, ScrollsSidewaysWhenTheEntriesDoNotFit)
{
    Open(40);  // eight columns of five
    QScrollBar* bar = form->ListBox1->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    // The bar counts columns: seven of the eight fit, so there is one step to scroll.
    EXPECT_EQ(bar->maximum(), 1);
    // The visible bar must not cost a row, or the entries would be spread over more columns.
    EXPECT_EQ(form->ListBox1->RowsPerColumn(), 5);

    form->ListBox1->setFocus();
    PressKey(form->ListBox1.get(), Qt::Key_End);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 39);
    EXPECT_EQ(bar->value(), 1);
    const QImage grid = Grid();
    // The first visible column now holds entries 5 to 9.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(grid.pixel(18 + 24, row * 60 + 6 + 24), IconColor(5 + row));
    // Entry 39 is in column 7, row 4. Scrolled by one column it shows in the seventh place, with
    // its icon at (552, 246).
    ExpectIconAt(grid, 39, 6 * 89 + 18, 4 * 60 + 6, kSelectedFill);

    bar->setValue(0);
    const QImage back = Grid();
    EXPECT_EQ(back.pixel(18 + 24, 6 + 24), IconColor(0));
}

TEST_F(GridTest, KeysMoveTheSelectionLikeAListBoxAndReportEachChange)
{
    // Twelve entries make columns of 5, 5 and 2, so the last one is shorter than a sideways step.
    Open(12);
    form->ListBox1->setFocus();
    struct Case {
        int start;
        int key;
        int expected;
    };
    // Left and Right move by a column of five and stop at the ends: 7 goes to 2, while 10 would
    // reach 15 and stops at 11. From -1, no selection, Down picks entry 0.
    const Case cases[] = {
        {0, Qt::Key_Down, 1},  {1, Qt::Key_Up, 0},      {0, Qt::Key_Right, 5}, {7, Qt::Key_Left, 2},
        {10, Qt::Key_Right, 11}, {5, Qt::Key_Home, 0},  {2, Qt::Key_End, 11},  {0, Qt::Key_Up, 0},
        {11, Qt::Key_Down, 11}, {-1, Qt::Key_Down, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << " key " << c.key);
        form->ListBox1->SetItemIndex(c.start);
        // Counted after the starting index is set, so that the difference comes from the key
        // alone.
        const size_t before = PreviewRequests().size();
        PressKey(form->ListBox1.get(), c.key);
        EXPECT_EQ(form->ListBox1->ItemIndex(), c.expected);
        const std::vector<Request> after = PreviewRequests();
        if (c.expected == c.start) {
            EXPECT_EQ(after.size(), before) << "no change, no click";
        } else {
            // Stops the test before back() is called on a list that may be empty.
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), (Request{kFile, c.expected, 256}));
        }
    }
}

TEST_F(GridTest, ThePreviewDrawsTheIconAtItsOwnSizeInTheCorner)
{
    Open(3);
    // The second round clicks entry 2 again, so clicking an entry that is already selected must
    // still request it at the new size.
    for (const int size : {32, 256}) {
        SCOPED_TRACE(size);
        form->Edit1->setText(QString::number(size));
        ClickEntry(2);
        ASSERT_EQ(PreviewRequests().back(), (Request{kFile, 2, size}));
        const QImage preview = Preview();
        ASSERT_EQ(preview.size(), QSize(256, 256));
        EXPECT_EQ(preview.pixel(0, 0), CornerColor(2));
        EXPECT_EQ(preview.pixel(1, 0), kFormBackground) << "transparent pixels show the window";
        EXPECT_EQ(preview.pixel(size - 1, size - 1), IconColor(2));
        // At 256 the icon fills the picture, and x or y 256 would lie outside the image.
        if (size < 256) {
            EXPECT_EQ(preview.pixel(size, 0), kFormBackground);
            EXPECT_EQ(preview.pixel(0, size), kFormBackground);
            EXPECT_EQ(preview.pixel(255, 255), kFormBackground);
        }
    }
}

TEST_F(GridTest, ThePreviewSizeComesFromTheSizeBoxWithTheCap)
{
    Open(1);
    struct Case {
        const char* text;
        int size;
    };
    // 300 is cut to 256, 8 and -5 are raised to 16, and text that is no number gives 128. A
    // leading space is accepted, and "$40" is read as hexadecimal 64.
    const Case cases[] = {{"300", 256}, {"8", 16}, {"-5", 16}, {"abc", 128}, {"", 128}, {" 64", 64}, {"$40", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->Edit1->setText(QString::fromUtf8(c.text));
        ClickEntry(0);
        EXPECT_EQ(PreviewRequests().back(), (Request{kFile, 0, c.size}));
        // GetIconSize(false) gives the size before the upper cap, so "300" stays 300 here although
        // the preview was requested at 256.
        EXPECT_EQ(form->GetIconSize(false), c.size == 256 ? 300 : c.size);
        EXPECT_EQ(form->Edit1->text(), QString::fromUtf8(c.text)) << "the box keeps its text";
    }
}

TEST_F(GridTest, ClickingAnEmptyListDoesNothing)
{
    ClickEntry(0);
    // A point well away from the first cell, in what would be column 3, row 3.
    Click(form->ListBox1->viewport(), QPointF(300, 200));
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);
    EXPECT_TRUE(fake.requests.empty());
    EXPECT_FALSE(form->Image1->Picture().HasGraphic());
    EXPECT_EQ(Preview().pixel(128, 128), kFormBackground);
}

TEST_F(GridTest, AFailingExtractionLeavesTheFillAndBlanksThePreview)
{
    Open(2);
    ClickEntry(0);
    // The preview must show an icon first, or finding it blank later would prove nothing.
    ASSERT_EQ(Preview().pixel(100, 100), IconColor(0));

    fake.failAll = true;
    // Asks for a repaint, so that the cells are drawn again now that extraction fails.
    form->ListBox1->viewport()->update();
    const QImage grid = Grid();
    // Both the corner and the centre of the icon's place show the fill: nothing is left of the
    // earlier drawing.
    EXPECT_EQ(grid.pixel(18, 6), kSelectedFill);
    EXPECT_EQ(grid.pixel(18 + 24, 6 + 24), kSelectedFill);
    EXPECT_EQ(grid.pixel(18 + 24, 60 + 6 + 24), WindowFill());

    ClickEntry(1);
    EXPECT_TRUE(form->Image1->Picture().HasGraphic()) << "an empty icon is still a graphic";
    const QImage preview = Preview();
    EXPECT_EQ(preview.pixel(0, 0), kFormBackground);
    EXPECT_EQ(preview.pixel(100, 100), kFormBackground);
}

TEST_F(GridTest, OpeningAnotherFileKeepsThePreview)
{
    Open(2);
    ClickEntry(1);
    fake.files["/other"] = {0};
    DropFiles(form.get(), {"/other"});
    // The new file clears the selection, but the preview still holds entry 1 of the old one.
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);
    EXPECT_EQ(Preview().pixel(100, 100), IconColor(1));
}

TEST_F(GridTest, AFailureWhileDrawingACellIsShownOnceAndTheListCarriesOn)
{
    Open(2);
    ModalAnswerer answerer;
    form->ListBox1->OnDrawItem = [](ui::TObject*, int index, const ui::TRect&, ui::TOwnerDrawState) {
        if (index == 1)
            throw sys::Exception("Zły obrazek");
    };
    form->ListBox1->viewport()->update();
    // update() merely schedules the painting; the handler runs and throws while these events are
    // processed.
    ProcessEvents(10);
    ASSERT_GE(answerer.boxes.size(), 1u);
    // The handler's message has no full stop; the error box adds it.
    EXPECT_EQ(answerer.boxes[0].text, "Zły obrazek.");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace guitest
