// SPDX-License-Identifier: MIT
// Drawing the grid's cells, the preview and reading the size box.
#include "app/form1.h"

#include <cmath>

#include <QTimer>

#include "system/icon_size.h"
#include "platform/graphics/ticon.h"

namespace {

constexpr ui::TColor kSelectedCell = ui::RGB(220, 238, 246);
// In pixels at 96 dpi, scaled with the screen like the cells: a 96-pixel
// cell at 200 % takes an icon extracted at 96 from the file's best image,
// drawn crisp at its own size, not a 48-pixel one in its corner.
constexpr int kCellIconSize = 48;
constexpr int kIconOffsetX = 18;
constexpr int kIconOffsetY = 6;

int Scaled(int pixels, double ratio)
{
    return static_cast<int>(std::lround(pixels * ratio));
}

}  // namespace

void TForm1::ListBox1DrawItem(ui::TObject*, int Index, const ui::TRect& Rect, ui::TOwnerDrawState State)
{
    ui::TCanvas& canvas = ListBox1->Canvas();
    if (State & ui::odSelected)
        canvas.Brush.Color = kSelectedCell;
    canvas.FillRect(Rect);
    const double ratio = ListBox1->viewport()->devicePixelRatioF();
    gfx::IconHandle icon = ExtractIconAt(CurrentFile, Index, Scaled(kCellIconSize, ratio));
    if (icon) {
        DrawnCells[Index] = icon.Share();
    } else if (ListedFileLost()) {
        // What the cell showed stays until the user opens the file again.
        if (const auto kept = DrawnCells.find(Index); kept != DrawnCells.end())
            icon = kept->second.Share();
    }
    ListIcon->SetHandle(std::move(icon));
    canvas.Draw(Rect.Left + Scaled(kIconOffsetX, ratio), Rect.Top + Scaled(kIconOffsetY, ratio), *ListIcon);
}

void TForm1::ListBox1Click(ui::TObject*)
{
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    // The preview square scales with the screen, and the icon with it.
    const int size = Scaled(GetIconSize(true), Image1->devicePixelRatioF());
    gfx::IconHandle icon = ExtractIconAt(CurrentFile, index, size);
    // A file gone since it was listed keeps the preview it gave.
    if (!icon && ListedFileLost())
        return;
    Image1->Picture().SetIconHandle(std::move(icon));
}

namespace {

const char* const kLostCaption = "Błąd pliku";

}  // namespace

std::string TForm1::LostFileText() const
{
    return "Plik \"" + CurrentFile +
           "\" został usunięty lub zmieniony po wczytaniu listy. Pokazane ikony pochodzą z wczytanej "
           "wersji; otwórz plik ponownie, by zobaczyć obecną.";
}

bool TForm1::ListedFileLost()
{
    if (iconSource_ || CurrentFile.empty() || ListBox1->Items().Count() == 0)
        return false;
    const auto why = Listed.Check();
    if (!why || (*why != catalogue::ReadError::CannotRead && *why != catalogue::ReadError::Changed))
        return false;
    if (!LostTold) {
        LostTold = true;
        QTimer::singleShot(0, this, [this, text = LostFileText()] {
            ui::CallHandler([&] { Owner().MessageBox(text, kLostCaption, ui::MB_OK | ui::MB_ICONWARNING); });
        });
    }
    return true;
}

int TForm1::GetIconSize(bool cap)
{
    return sys::IconSizeFromText(Edit1->Text(), cap);
}
