// SPDX-License-Identifier: MIT
// The grid and the preview on a screen scaled to 200 %: the form, its
// cells and the icons in them scale together, each icon extracted at its
// scaled edge and drawn at its own size, so it stays crisp.
#include "grid_fixture.h"

#include <QtGlobal>

// Set before the application object exists, which reads it once.
static const bool kScaledScreen = qputenv("QT_SCALE_FACTOR", "2");

namespace guitest {
namespace {

TEST_F(GridTest, CellsAndTheirIconsScaleTogether)
{
    ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), 2.0);
    EXPECT_EQ(form->size(), QSize(918, 402));
    Open(7);
    EXPECT_EQ(form->ListBox1->ColumnWidth(), 1250 / 7);
    EXPECT_EQ(form->ListBox1->RowHeight(), 120);
    EXPECT_EQ(form->ListBox1->RowsPerColumn(), 5);
    ClickEntry(6);
    form->Edit1->setFocus();
    const QImage grid = Grid();
    ASSERT_EQ(grid.size(), QSize(1250, 666));
    const QRgb window = ui::ToQColor(ui::clWindow).rgb();
    for (int i = 0; i < 7; ++i)
        ExpectIconAt(grid, i, (i / 5) * 178 + 36, (i % 5) * 120 + 12, i == 6 ? kSelectedFill : window, 96);
    // Loading probes at 48 whatever the screen; every paint asks for 96,
    // the preview of the selection for 256 x 2.
    int paints = 0;
    int previews = 0;
    for (const Request& r : fake.requests) {
        if (r.size == 96)
            ++paints;
        else if (r.size == 512 && r.index == 6)
            ++previews;
        else
            EXPECT_EQ(r.size, 48) << "icon " << r.index;
    }
    EXPECT_GE(paints, 7);
    EXPECT_EQ(previews, 1);
}

TEST_F(GridTest, ThePreviewShowsTheIconAtTheScaledSize)
{
    Open(1);
    form->Edit1->setText(QStringLiteral("32"));
    ClickEntry(0);
    EXPECT_EQ(PreviewRequests().back(), (Request{kFile, 0, 64})) << "32 logical pixels are 64 device pixels";
    const QImage preview = Preview();
    ASSERT_EQ(preview.size(), QSize(512, 512));
    EXPECT_EQ(preview.pixel(0, 0), CornerColor(0));
    EXPECT_EQ(preview.pixel(63, 63), IconColor(0));
    EXPECT_EQ(preview.pixel(64, 63), kFormBackground);
    EXPECT_EQ(preview.pixel(63, 64), kFormBackground);
    EXPECT_EQ(preview.pixel(511, 511), kFormBackground);

    // The preview's cap scales too: 256 logical pixels fill the square.
    form->Edit1->setText(QStringLiteral("1000"));
    ClickEntry(0);
    EXPECT_EQ(PreviewRequests().back(), (Request{kFile, 0, 512}));
    EXPECT_EQ(Preview().pixel(511, 511), IconColor(0));
}

}  // namespace
}  // namespace guitest
