// SPDX-License-Identifier: MIT
// Drawing the grid's cells, the preview and reading the size box.
#include "app/form1.h"

#include "catalogue/icon_size.h"
#include "platform/graphics/ticon.h"

namespace {

constexpr vcl::TColor kSelectedCell = vcl::RGB(220, 238, 246);
constexpr int kCellIconSize = 48;
// Device pixels: the icon keeps its pixel size whatever the scaling.
constexpr int kIconOffsetX = 18;
constexpr int kIconOffsetY = 6;

}  // namespace

void TForm1::ListBox1DrawItem(vcl::TObject*, int Index, const vcl::TRect& Rect, vcl::TOwnerDrawState State)
{
    vcl::TCanvas& canvas = ListBox1->Canvas();
    if (State & vcl::odSelected)
        canvas.Brush.Color = kSelectedCell;
    canvas.FillRect(Rect);
    ListIcon->SetHandle(ExtractIconAt(CurrentFile, Index, kCellIconSize));
    canvas.Draw(Rect.Left + kIconOffsetX, Rect.Top + kIconOffsetY, *ListIcon);
}

void TForm1::ListBox1Click(vcl::TObject*)
{
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    const int size = GetIconSize(true);
    Image1->Picture().SetIconHandle(ExtractIconAt(CurrentFile, index, size));
}

int TForm1::GetIconSize(bool cap)
{
    return catalogue::IconSizeFromText(Edit1->Text(), cap);
}
