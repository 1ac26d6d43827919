// SPDX-License-Identifier: MIT
#pragma once
// The main window: the icon grid, the preview, the open and save buttons
// and the size box, with the state they share.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QUrl>

#include "platform/graphics/icon_handle.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "app/icon_picture.h"
#include "platform/ui/icon_transfer.h"
#include "platform/ui/image.h"
#include "platform/ui/list_box.h"
#include "platform/ui/std_controls.h"
#include "platform/shell/icon_extractor.h"


namespace gfx {
class TIcon;
}
namespace encoders {
class TBitmap;
class TJPEGImage;
class TPngImage;
}  // namespace encoders

class TForm1 : public ui::TForm {
public:
    // Where icons come from: path, icon number, edge in pixels.
    using IconSource = std::function<gfx::IconHandle(const std::string&, int, int)>;

    // Controls, owned by the form.
    std::unique_ptr<ui::TListBox> ListBox1;
    std::unique_ptr<ui::TImage> Image1;
    std::unique_ptr<ui::TButton> Button1;
    std::unique_ptr<ui::TButton> Button2;
    std::unique_ptr<ui::TOpenDialog> OpenDialog1;
    std::unique_ptr<ui::TSaveDialog> SaveDialog1;
    std::unique_ptr<ui::TEdit> Edit1;

    void FormCreate(ui::TObject* Sender);
    void FormCloseQuery(ui::TObject* Sender, bool& CanClose);
    void Button1Click(ui::TObject* Sender);
    void ListBox1DrawItem(ui::TObject* Control, int Index, const ui::TRect& Rect, ui::TOwnerDrawState State);
    void ListBox1Click(ui::TObject* Sender);
    void Button2Click(ui::TObject* Sender);

    // What desktop users expect of any window besides its controls.
    std::unique_ptr<QMimeData> ListBox1StartDrag(ui::TObject* Sender, int Index);
    std::string ListBox1ItemHint(ui::TObject* Sender, int Index);
    // Ctrl+C: the selected icon at the preview's edge, as an image.
    void CopyIcon();

    // The context menu of the grid and the preview, built afresh for the
    // current selection; the caller shows it.
    std::unique_ptr<QMenu> IconMenu();
    // The selected icon as the file stores it (every image, byte for byte)
    // into an ICO file, or a CUR file for a cursor, named in a save dialog.
    void SaveStoredIcon();
    // Every icon of the current file at each edge it holds, as RGBA PNGs
    // named as dragged icons are, into a folder the user chooses: what the
    // tool's `all` writes. A progress box can cancel it; the files appear
    // together at the end, or none.
    void SaveEveryIcon();
    // Shows the folder holding the current file in the desktop's file
    // manager.
    void OpenContainingFolder();
    // How a folder is shown (tests replace it); false when it was not.
    std::function<bool(const QUrl&)> OpenUrl;

private:
    std::unique_ptr<encoders::TBitmap> ExportBitmap;
    std::unique_ptr<encoders::TPngImage> ExportPng;
    std::unique_ptr<encoders::TJPEGImage> ExportJpeg;
    std::unique_ptr<gfx::TIcon> ListIcon;
    std::unique_ptr<gfx::TIcon> ExportIcon;
    std::string CurrentFile;  // native bytes
    // The version of the current file the list shows.
    shell::ListedFile Listed;

public:
    // `source` replaces the extractor (tests); nothing: the real one.
    explicit TForm1(ui::TApplication& Owner, IconSource source = {});
    ~TForm1() override;

    void Dispatch(ui::TMessage& Message) override;
    virtual void WMDropFiles(ui::TMessage& Message);

    void LoadIcons(const std::string& path);
    int GetIconSize(bool cap);
    void CenterOnScreen();
    bool ConfirmClose();

    const std::string& CurrentFileName() const { return CurrentFile; }

private:
    gfx::IconHandle ExtractIconAt(const std::string& path, int index, int size) const;
    void CreateControls();
    void CreateShortcuts();
    // Icon `index` at the preview's edge, ready to leave the window;
    // nothing when there is none.
    std::optional<app::IconPicture> PictureAtPreviewEdge(int index);
    void OpenFromCommandLine();
    // Whether the listed file is gone or another file now; says so once
    // per listing (after the current event, never from inside a paint).
    bool ListedFileLost();
    std::string LostFileText() const;
    // Icon `number` of the current file as a square RGBA PNG of `edge`
    // (a cursor group's with `cursor`): its stored PNG when that already
    // is the picture, as the tool's png32 and `all` write it.
    std::vector<uint8_t> RgbaPngBytes(bool cursor, int number, int edge, gfx::TIcon& icon,
                                      encoders::TBitmap& bitmap);

    IconSource iconSource_;
    // What each cell last showed, kept for when the file goes away.
    std::map<int, gfx::IconHandle> DrawnCells;
    bool LostTold = false;
    // Where dragged icons become files; removed with the form.
    ui::TPrivateFolder DragFolder;
};

// The one main form, owned by the application.
extern TForm1* Form1;

// BASE-NUMBER-EDGE.png for icon `number` (a cursor group's REF is cNUMBER)
// of the file at `path`, in the bytes of its name, as the command-line
// tool names its files; a long base is shortened.
std::string IconFileName(const std::string& path, const std::string& ref, int edge);

// Ends `app` when another instance of this user already holds `name`; any
// failure to tell lets this instance run.
void EnsureSingleInstance(ui::TApplication& app, const std::string& name);
