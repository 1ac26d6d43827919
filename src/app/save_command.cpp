// SPDX-License-Identifier: MIT
// The save button: the selected icon, extracted afresh at the size in the
// size box, written in the type chosen in the save dialog.
#include "app/form1.h"

#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/memory_budget.h"
#include "encoders/png_image.h"
#include "encoders/rgba_png.h"
#include "system/safe_file.h"
#include "encoders/save_pipeline.h"
#include "system/errors.h"
#include "platform/graphics/ticon.h"

#include <QApplication>
#include <QCoreApplication>

#include "catalogue/read_error.h"
#include "platform/shell/icon_extractor.h"

#include <new>
#include <optional>
#include <string>

namespace {

// The wait cursor while a handler works, whatever way it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

const char kNoPreviewText[] = "Brak Brak obrazka ikony. Należy myszką zaznaczyć wybraną ikonę.";
const char kNoPreviewCaption[] = "Brak obrazka ikony";
// The save dialog's entry after the four described ones: a PNG with the
// icon's own alpha, the command-line tool's png32.
constexpr int kRgbaPngFilter = 5;

}  // namespace

void TForm1::Button2Click(ui::TObject*)
{
    if (!SaveDialog1->Execute())
        return;
    // Without a selection (another file opened since the preview was
    // filled) there is no icon to save: the same message as no preview.
    const int index = ListBox1->ItemIndex();
    if (!Image1->Picture().HasGraphic() || index < 0) {
        Owner().MessageBox(kNoPreviewText, kNoPreviewCaption, ui::MB_ICONERROR);
        return;
    }
    const int size = GetIconSize(false);
    encoders::CheckExportSize(size);
    // Refused with the size and the memory it needs, before the icon is
    // made at that size, rather than ended by the system.
    const bool rgba = SaveDialog1->FilterIndex == kRgbaPngFilter;
    const std::optional<encoders::FileType> type =
        rgba ? encoders::FileType::Png : encoders::FileTypeOfFilter(SaveDialog1->FilterIndex);
    if (type)
        encoders::CheckSaveMemory(size, *type);

    // A large save takes seconds on this thread: the closed dialog is
    // painted away and the busy cursor shown before it starts.
    const BusyCursor busy;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    gfx::IconHandle icon;
    if (!rgba)
        icon = ExtractIconAt(CurrentFile, index, size);
    if (!rgba && !icon && ListedFileLost()) {
        LostTold = true;
        Owner().MessageBox(LostFileText(), "Błąd pliku", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }

    // For the described types every conversion runs whatever the type, so
    // a failure in any of them stops the save before the file is touched.
    try {
        const std::vector<uint8_t> bytes =
            rgba ? RgbaPngBytes(false, index, size, *ExportIcon, *ExportBitmap)
                 : encoders::EncodeExport({*ExportIcon, *ExportBitmap, *ExportJpeg, *ExportPng}, std::move(icon),
                                          size, type);
        if (type)
            sys::WriteFileReplacing(SaveDialog1->FileName, bytes);
    } catch (const std::bad_alloc&) {
        throw sys::EOutOfResources("Za mało pamięci, by zapisać ikonę w rozmiarze " + std::to_string(size) +
                                   " pikseli do pliku \"" + SaveDialog1->FileName + "\"");
    }
}

std::vector<uint8_t> TForm1::RgbaPngBytes(bool cursor, int number, int edge, gfx::TIcon& picture,
                                          encoders::TBitmap& bitmap)
{
    const std::optional<shell::StoredPng> png = cursor ? shell::PlainStoredCursorPng(CurrentFile, number, edge)
                                                       : shell::PlainStoredPng(CurrentFile, number, edge);
    if (png && png->width == edge && png->height == edge)
        return png->bytes;
    gfx::IconHandle icon;
    if (cursor) {
        auto made = shell::ExtractCursorOrReason(CurrentFile, number, edge);
        if (!made)
            throw sys::Exception("Nie można zapisać kursora c" + std::to_string(number) + " (" +
                                 std::to_string(edge) + "): " + catalogue::Describe(made.reason()));
        icon = std::move(*made);
    } else {
        icon = ExtractIconAt(CurrentFile, number, edge);
        if (!icon && ListedFileLost()) {
            LostTold = true;
            throw sys::Exception(LostFileText());
        }
    }
    return encoders::EncodeRgbaExport(picture, bitmap, std::move(icon), edge);
}
