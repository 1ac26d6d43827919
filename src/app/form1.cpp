// SPDX-License-Identifier: MIT
#include "app/form1.h"

#include <QFile>
#include <QIcon>
#include <QMimeData>

#include "platform/shell/extract_icon_at.h"
#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/png_image.h"
#include "platform/graphics/ticon.h"
#include "platform/graphics/metrics.h"
#include "platform/shell/drop_files.h"
#include "platform/shell/instance_lock.h"
#include "platform/ui/native_path.h"

// Builds the main window and brings files into it by three routes: the first command-line
// argument, the open dialog and dropped files. Each route sets CurrentFile before it calls
// LoadIcons, because drawing, preview and saving all read the file named there. Icons are fetched
// through the form's ExtractIconAt, where a source given to the constructor takes the place of the
// real extractor. Controls must exist before a file is loaded, so the constructor creates them
// first and looks at the command line last.
TForm1* Form1 = nullptr;

namespace {

// The preview ends at 650 + 256 = 906 of these 918 pixels and the buttons at 366 + 25 = 391 of the
// 402, so moving a control may mean changing these too.
constexpr int kClientWidth = 918;
constexpr int kClientHeight = 402;
constexpr ui::TColor kFormColor = ui::RGB(195, 215, 235);

const char* const kCloseText = "Na pewno chcesz zamknąć program ?";
const char* const kCloseCaption = "Potwierdź zamknięcie programu";
const char* const kNotFoundText = "Wybrany plik nie został odnaleziony !";
const char* const kNotFoundCaption = "Błąd pliku";

QIcon WindowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString name = QStringLiteral(":/icons/sowilak-%1.png").arg(size);
        // Sizes absent from the program's resources are skipped; with none present the result is a
        // null QIcon.
        if (QFile::exists(name))
            icon.addFile(name);
    }
    return icon;
}

}  // namespace

TForm1::TForm1(ui::TApplication& Owner, IconSource source)
    : ui::TForm(Owner), iconSource_(std::move(source))
{
    CreateControls();

    CurrentFile.clear();
    CenterOnScreen();
    // Has to follow CreateControls, which sets clBtnFace: the later call decides the colour.
    SetColor(kFormColor);
    DragAcceptFiles(true);
    ExportBitmap = std::make_unique<encoders::TBitmap>();
    ExportJpeg = std::make_unique<encoders::TJPEGImage>();
    ListIcon = std::make_unique<gfx::TIcon>();
    ExportIcon = std::make_unique<gfx::TIcon>();
    ExportPng = std::make_unique<encoders::TPngImage>();
    // Last, because loading a file leads to drawing: ListBox1DrawItem uses ListIcon without
    // checking that it exists.
    OpenFromCommandLine();
}

TForm1::~TForm1()
{
    ListIcon.reset();
    ExportIcon.reset();
    ExportJpeg.reset();
    ExportBitmap.reset();
    ExportPng.reset();
    CurrentFile.clear();
    // The controls go with the members, before the window itself.
}

// The handlers set here capture `this`. That holds because the form owns the controls, so they do
// not outlive it.
void TForm1::CreateControls()
{
    SetCaption("Sowilak");
    SetClientSize(kClientWidth, kClientHeight);
    SetFontSpec("Tahoma", -11);
    SetColor(ui::clBtnFace);
    setWindowIcon(WindowIcon());

    Image1 = std::make_unique<ui::TImage>(this);
    Image1->SetBounds(650, 97, 256, 256);
    Image1->Center = true;
    Image1->Proportional = true;
    Image1->Stretch = true;
    Image1->Transparent = true;

    ListBox1 = std::make_unique<ui::TListBox>(this);
    ListBox1->SetBounds(8, 16, 629, 337);
    ListBox1->SetColumns(7);
    ListBox1->SetItemHeight(60);
    ListBox1->OnClick = [this](ui::TObject* sender) { ListBox1Click(sender); };
    ListBox1->OnDrawItem = [this](ui::TObject* control, int index, const ui::TRect& rect,
                                  ui::TOwnerDrawState state) { ListBox1DrawItem(control, index, rect, state); };

    Button1 = std::make_unique<ui::TButton>(this);
    Button1->SetBounds(8, 366, 75, 25);
    Button1->SetCaption("Otwórz");
    Button1->OnClick = [this](ui::TObject* sender) { Button1Click(sender); };

    Button2 = std::make_unique<ui::TButton>(this);
    Button2->SetBounds(89, 366, 75, 25);
    Button2->SetCaption("Zapisz");
    Button2->OnClick = [this](ui::TObject* sender) { Button2Click(sender); };

    Edit1 = std::make_unique<ui::TEdit>(this);
    Edit1->SetBounds(192, 365, 89, 27);
    // GetIconSize reads this text for the preview as well as for copying and dragging; the
    // starting value equals the preview's edge of 256 pixels.
    Edit1->SetText("256");
    Edit1->SetAlignment(ui::TAlignment::taCenter);
    Edit1->SetFontSpec("Tahoma", -16);
    Edit1->SetHint("Rozmiar grafiki do zapisania");

    OpenDialog1 = std::make_unique<ui::TOpenDialog>();
    OpenDialog1->Filter = "Wszystkie pliki zawierające ikony|*.*";

    SaveDialog1 = std::make_unique<ui::TSaveDialog>();
    SaveDialog1->DefaultExt = "*.ico";
    // The four described types keep their places; the RGBA PNG comes after.
    SaveDialog1->Filter = "Plik ikony|*.ico|Plik bitmapy|*.bmp|Plik jpeg|*.jpg|Plik png|*.png"
                          "|Plik png z przezroczystością|*.png";

    // Tab order: list, open, save, size box; the preview takes no focus.
    Image1->setFocusPolicy(Qt::NoFocus);
    // Each call puts its second control right after its first, so the chain holds only when the
    // calls run in this order.
    setTabOrder(ListBox1.get(), Button1.get());
    setTabOrder(Button1.get(), Button2.get());
    setTabOrder(Button2.get(), Edit1.get());

    ListBox1->OnStartDrag = [this](ui::TObject* sender, int index) { return ListBox1StartDrag(sender, index); };
    ListBox1->OnItemHint = [this](ui::TObject* sender, int index) { return ListBox1ItemHint(sender, index); };
    // The menu is a temporary that lives to the end of this statement: it outlasts exec, which
    // returns once the menu closes, and is then destroyed.
    ListBox1->OnContextPopup = [this](ui::TObject*, QPoint global) { IconMenu()->exec(global); };
    Image1->OnContextPopup = [this](ui::TObject*, QPoint global) { IconMenu()->exec(global); };
    CreateShortcuts();

    OnCreate = [this](ui::TObject* sender) { FormCreate(sender); };
    OnCloseQuery = [this](ui::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

void TForm1::OpenFromCommandLine()
{
    const std::string first = Owner().ParamStr(1);
    // An argument that names no existing file is passed over without a message, which leaves
    // CurrentFile empty.
    if (ui::FileExists(first)) {
        CurrentFile = first;
        LoadIcons(first);
    }
}

void TForm1::CenterOnScreen()
{
    // Needs the client size set by CreateControls. On a 1920 × 1080 screen the window goes to 960
    // - 459 = 501 and 540 - 201 = 339; the frame is not counted.
    SetLeft(ui::GetSystemMetrics(gfx::SM_CXSCREEN) / 2 - ClientWidth() / 2);
    SetTop(ui::GetSystemMetrics(gfx::SM_CYSCREEN) / 2 - ClientHeight() / 2);
}

void TForm1::FormCreate(ui::TObject*)
{
    EnsureSingleInstance(Owner(), "SOWILAK");
}

void EnsureSingleInstance(ui::TApplication& app, const std::string& name)
{
    if (shell::AcquireInstanceLock(name) == shell::InstanceLockResult::HeldElsewhere)
        app.Terminate();
}

bool TForm1::ConfirmClose()
{
    // Only an explicit No keeps the window open; any other result lets it close.
    return Owner().MessageBox(kCloseText, kCloseCaption, ui::MB_YESNO | ui::MB_ICONINFORMATION) != ui::IDNO;
}

void TForm1::FormCloseQuery(ui::TObject*, bool& CanClose)
{
    CanClose = ConfirmClose();
}

void TForm1::Button1Click(ui::TObject*)
{
    if (!OpenDialog1->Execute())
        return;
    const std::string chosen = OpenDialog1->FileName;
    // Checked before CurrentFile is touched, so a refused name leaves the file shown so far in
    // place, as cancelling the dialog does.
    if (!ui::FileExists(chosen)) {
        Owner().MessageBox(kNotFoundText, kNotFoundCaption, ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    CurrentFile = chosen;
    LoadIcons(chosen);
}

// File drops are taken out here and handled by the form; other messages must reach the base class,
// or its own handling of them would stop.
void TForm1::Dispatch(ui::TMessage& Message)
{
    if (Message.Msg == ui::WM_DROPFILES)
        WMDropFiles(Message);
    else
        ui::TForm::Dispatch(Message);
}

void TForm1::WMDropFiles(ui::TMessage& Message)
{
    const auto drop = static_cast<shell::HDROP>(Message.WParam);
    // Finished once, after the last name, even when loading one fails.
    struct Finisher {
        shell::HDROP handle;
        ~Finisher() { shell::DragFinish(handle); }
    } finisher{drop};

    // The special index asks for the number of dropped names instead of a name, hence no string to
    // fill.
    const uint32_t count = shell::DragQueryFile(drop, shell::kDragQueryCount, nullptr);
    // Names are loaded in the order of the drop, so after three files CurrentFile holds the third.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        shell::DragQueryFile(drop, i, &name);
        CurrentFile = name;
        LoadIcons(name);
    }
}

gfx::IconHandle TForm1::ExtractIconAt(const std::string& path, int index, int size) const
{
    // An empty std::function tests as false, which selects the real extractor. ListedFileLost
    // looks at the same member and reports no loss while a replacement is set.
    if (iconSource_)
        return iconSource_(path, index, size);
    // The shell:: prefix is essential: without it the call would find this method and recurse
    // without end.
    return shell::ExtractIconAt(path, index, size);
}
