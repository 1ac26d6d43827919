// SPDX-License-Identifier: MIT
#pragma once
// A shown main form listing icons made in memory, with helpers to read
// back what the grid and the preview painted (device pixels).

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QScrollBar>

#include "fake_icons.h"
#include "modal_helper.h"

namespace guitest {

inline constexpr QRgb kSelectedFill = 0xFFDCEEF6;   // 220, 238, 246
inline constexpr QRgb kFormBackground = 0xFFC3D7EB;  // 195, 215, 235

inline QRgb Inverted(QRgb c)
{
    return c ^ 0x00FFFFFFu;
}

class GridTest : public testing::Test {
protected:
    static constexpr const char* kFile = "/grid/icons.dll";

    void SetUp() override
    {
        form = std::make_unique<TForm1>(*ui::Application(), fake.Source());
        form->show();
        form->activateWindow();
        ProcessEvents();
    }

    // Opens a file holding `count` icons (by dropping it).
    void Open(int count)
    {
        std::set<int>& icons = fake.files[kFile];
        icons.clear();
        for (int i = 0; i < count; ++i)
            icons.insert(i);
        DropFiles(form.get(), {kFile});
        ASSERT_EQ(form->ListBox1->Items().Count(), count);
    }

    QImage Grid()
    {
        ProcessEvents();
        return form->ListBox1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QImage Preview()
    {
        ProcessEvents();
        return form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void ClickEntry(int index)
    {
        const ui::TRect r = form->ListBox1->ItemRect(index);
        const double ratio = form->ListBox1->viewport()->devicePixelRatioF();
        Click(form->ListBox1->viewport(), QPointF((r.Left + r.Width() / 2) / ratio, (r.Top + r.Height() / 2) / ratio));
    }

    // Preview requests: every request not at the grid's edge (48 pixels
    // scaled with the screen) nor at the probes' 48.
    std::vector<Request> PreviewRequests() const
    {
        const int cell = static_cast<int>(std::lround(48 * form->ListBox1->viewport()->devicePixelRatioF()));
        std::vector<Request> out;
        for (const Request& r : fake.requests)
            if (r.size != 48 && r.size != cell)
                out.push_back(r);
        return out;
    }

    // Checks the icon of entry `index` drawn with its top-left corner at
    // (x, y) in `grid`, `edge` device pixels wide, over `fill`.
    static void ExpectIconAt(const QImage& grid, int index, int x, int y, QRgb fill, int edge = 48)
    {
        SCOPED_TRACE(testing::Message() << "icon " << index << " at " << x << "," << y);
        EXPECT_EQ(grid.pixel(x, y), CornerColor(index));
        EXPECT_EQ(grid.pixel(x + 1, y), fill) << "transparent pixel shows the fill";
        EXPECT_EQ(grid.pixel(x + 2, y), IconColor(index));
        EXPECT_EQ(grid.pixel(x + edge - 1, y + edge - 1), IconColor(index));
        EXPECT_EQ(grid.pixel(x - 1, y), fill);
        EXPECT_EQ(grid.pixel(x, y - 1), fill);
        EXPECT_EQ(grid.pixel(x + edge, y + edge - 1), fill);
        EXPECT_EQ(grid.pixel(x + edge - 1, y + edge), fill);
    }

    FakeExtractor fake;
    std::unique_ptr<TForm1> form;
};

}  // namespace guitest
