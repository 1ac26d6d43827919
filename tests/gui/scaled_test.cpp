// SPDX-License-Identifier: MIT
// The grid and the preview on a screen scaled to 200 %: the form and its
// cells scale, the icons keep their pixel sizes and offsets.
#include "grid_fixture.h"

#include <QtGlobal>

// Set before the application object exists, which reads it once.
static const bool kScaledScreen = qputenv("QT_SCALE_FACTOR", "2");

namespace guitest {
namespace {

TEST_F(GridTest, CellsScaleWhileIconsKeepTheirPixels)
{
    ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), 2.0) ;
    EXPECT_EQ(form->size(), QSize(918, 402));
    Open(7);
    EXPECT_EQ(form->ListBox1->ColumnWidth(), 1250 / 7);
    EXPECT_EQ(form->ListBox1->RowHeight(), 120);
    EXPECT_EQ(form->ListBox1->RowsPerColumn(), 5);
    ClickEntry(6);
    form->Edit1->setFocus();
    const QImage grid = Grid();
    ASSERT_EQ(grid.size(), QSize(1250, 666));
    const QRgb window = vcl::ToQColor(vcl::clWindow).rgb();
    for (int i = 0; i < 7; ++i)
        ExpectIconAt(grid, i, (i / 5) * 178 + 18, (i % 5) * 120 + 6, i == 6 ? kSelectedFill : window);
    for (const Request& r : fake.requests) {
        if (r.index < 6) {
            EXPECT_EQ(r.size, 48);
        }
    }
}

TEST_F(GridTest, ThePreviewShowsTheIconAtItsOwnDevicePixels)
{
    Open(1);
    form->Edit1->setText(QStringLiteral("32"));
    ClickEntry(0);
    const QImage preview = Preview();
    ASSERT_EQ(preview.size(), QSize(512, 512));
    EXPECT_EQ(preview.pixel(0, 0), CornerColor(0));
    EXPECT_EQ(preview.pixel(31, 31), IconColor(0));
    EXPECT_EQ(preview.pixel(32, 31), kFormBackground);
    EXPECT_EQ(preview.pixel(31, 32), kFormBackground);
    EXPECT_EQ(preview.pixel(511, 511), kFormBackground);
}

}  // namespace
}  // namespace guitest
