// SPDX-License-Identifier: MIT
// The save button end to end: real window, real extractor, the real save
// dialog answered by the test, files read back from disk.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>

#include "app/form1.h"
#include "modal_helper.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

// Drives the window's save path through its widgets and checks the files and message boxes that
// result. The fixture writes a library with two icons and shows a new window; a test typically
// drops that file, clicks a list entry, sets the edge in Edit1 and calls Save(). Save() lets a
// ModalAnswerer fill in the file dialog, and the same answerer records the boxes shown. Messages
// are compared literally, so a change to their wording in the program has to be made here too.
const std::string kNoPreviewText = "Brak Brak obrazka ikony. Należy myszką zaznaczyć wybraną ikonę.";
const std::string kNoPreviewCaption = "Brak obrazka ikony";

Bytes ReadAll(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so a missing result shows up as a wrong
    // type or size instead of an exception.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The values are the one-based positions in the dialog's type list. SniffType() returns the same
// numbers, so its result compares directly with a filter index, except that kRgbaPng is sniffed as
// kPng.
enum Type { kIco = 1, kBmp = 2, kJpeg = 3, kPng = 4, kRgbaPng = 5 };

// What the file's first bytes say it is.
int SniffType(const Bytes& b)
{
    // Two zero bytes, then the little-endian type 1 for icons; a cursor file has 2 there and is
    // not matched.
    if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) return kIco;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return kBmp;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return kJpeg;
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return kPng;
    return 0;
}

QSize PictureSize(const fs::path& path)
{
    QImage image;
    // A picture that cannot be loaded gives the invalid size -1 x -1, which equals none of the
    // expected sizes.
    return image.load(QString::fromStdString(path.string())) ? image.size() : QSize();
}

// Each test gets its own fixture object, hence its own window and an empty output folder, so
// Entries() can be compared with an exact list.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two icons: a 48 and a 256 image each, the second icon blue.
        auto group = [](uint32_t colour) {
            // Colours are 0xAARRGGBB: 0xFFC02020 is opaque red, and 0xFF2020C0 is opaque blue with
            // red 0x20 and blue 0xC0.
            return std::vector<Bytes>{fixtures::Dib32Image(fixtures::SolidPicture(48, 48, colour)),
                                      fixtures::PngImage(fixtures::SolidPicture(256, 256, colour))};
        };
        library = dir / "icons.dll";
        // The groups appear in the list in this order: entry 0 is the red icon and entry 1 the
        // blue one.
        fixtures::WriteFile(library, fixtures::PeFile(fixtures::IconGroupResources(
                                         {{1, u"", group(0xFFC02020)}, {2, u"", group(0xFF2020C0)}})));
        form = std::make_unique<TForm1>(*ui::Application());
        form->show();
        guitest::ProcessEvents();
    }
    void TearDown() override
    {
        // The window goes first, so it no longer exists when the folder with its opened file is
        // deleted.
        form.reset();
        fs::remove_all(dir);
    }

    // Opens by a drop and selects by a mouse click, so the window's own handlers load the list and
    // fill the preview. Entries count from 0.
    void OpenAndSelect(const fs::path& file, int entry)
    {
        guitest::DropFiles(form.get(), {file.string()});
        ASSERT_GT(form->ListBox1->Items().Count(), entry);
        const ui::TRect r = form->ListBox1->ItemRect(entry);
        // ItemRect() is in device pixels while Click() takes logical units. At a ratio of 2, an
        // item with Left 0 and Width 100 has its centre at 50, which is clicked at 25.
        const double ratio = form->ListBox1->viewport()->devicePixelRatioF();
        guitest::Click(form->ListBox1->viewport(),
                       QPointF((r.Left + r.Width() / 2) / ratio, (r.Top + r.Height() / 2) / ratio));
        ASSERT_EQ(form->ListBox1->ItemIndex(), entry);
        ASSERT_TRUE(form->Image1->Picture().HasGraphic());
    }

    // Presses the save button; the dialog gets the type and the name, or is
    // cancelled when `name` is empty.
    void Save(int filterIndex, const fs::path& name, guitest::ModalAnswerer& answerer)
    {
        // The callback refers to Save()'s own arguments, so it is valid only until Save() returns;
        // the next Save() on the same answerer replaces it.
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            if (name.empty()) {
                dialog->reject();
                return;
            }
            // Filter indexes start at 1 and the list at 0, so kPng (4) picks element 3. The name
            // is filled in after the type, so it is what the box holds when the dialog is
            // accepted.
            dialog->selectNameFilter(dialog->nameFilters().at(filterIndex - 1));
            guitest::ChooseInDialog(dialog, QString::fromStdString(name.string()));
        };
        // The click handler runs inside this call, dialogs included, so the save is over when it
        // returns.
        form->Button2->click();
        guitest::ProcessEvents();
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare with a fixed list. Any stray
        // file in the folder shows up here as well.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir = fixtures::TempDir("save");
    // Must stay declared after dir, since members are initialised in declaration order and this
    // one uses dir. It is separate from the library's folder so that Entries() lists saved files
    // alone.
    fs::path out = [this] {
        fs::create_directory(dir / "out");
        return dir / "out";
    }();
    fs::path library;
    std::unique_ptr<TForm1> form;
};

TEST_F(SaveTest, EachTypeWritesItsFormatWhateverTheNamesExtension)
{
    OpenAndSelect(library, 1);
    form->Edit1->SetText("48");
    struct Case {
        int filterIndex;
        const char* name;
    };
    // Each name carries another format's extension, so a save that went by the name would fail the
    // sniff. kRgbaPng has to stay last for the FilterIndex check after the loop.
    const Case cases[] = {{kIco, "a.png"}, {kBmp, "b.jpg"}, {kJpeg, "c.ico"}, {kPng, "a.bmp"}, {kRgbaPng, "e.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::ModalAnswerer answerer;
        Save(c.filterIndex, out / c.name, answerer);
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(answerer.boxes.empty()) << answerer.boxes.front().text;
        const Bytes bytes = ReadAll(out / c.name);
        EXPECT_EQ(SniffType(bytes), c.filterIndex == kRgbaPng ? kPng : c.filterIndex);
        // Colour type byte of the PNG header: truecolour, with alpha or not.
        if (c.filterIndex == kPng || c.filterIndex == kRgbaPng) {
            // The colour type sits at offset 25: 8 signature bytes, 4 of chunk length, 4 of
            // "IHDR", 4 each of width and height, and 1 of bit depth.
            ASSERT_GT(bytes.size(), 25u);
            EXPECT_EQ(bytes[25], c.filterIndex == kPng ? 2 : 6);
        }
        if (c.filterIndex != kIco) {
            QImage image;
            ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size())));
            EXPECT_EQ(image.size(), QSize(48, 48));
            const QColor centre = image.pixelColor(24, 24);
            // The tolerance leaves room for JPEG, which does not keep colours exactly.
            EXPECT_NEAR(centre.blue(), 0xC0, 4) << "the selected (blue) icon was saved";
            EXPECT_NEAR(centre.red(), 0x20, 4);
        }
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.bmp", "a.png", "b.jpg", "c.ico", "e.jpg"}));
    EXPECT_EQ(form->SaveDialog1->FilterIndex, kRgbaPng) << "the type chosen last is kept";
}

TEST_F(SaveTest, TheChosenTypeGivesABareNameItsExtension)
{
    OpenAndSelect(library, 0);
    form->Edit1->SetText("32");
    struct Case {
        int filterIndex;
        const char* typed;
        const char* written;
    };
    // An extension is added only to a name that has none. "kept.ico" stays although PNG data goes
    // into it, and "v1.2" stays because ".2" already counts as an extension.
    const Case cases[] = {
        {kPng, "noext", "noext.png"},  {kBmp, "bare", "bare.bmp"},  {kJpeg, "photo", "photo.jpg"},
        {kIco, "icon", "icon.ico"},    {kPng, "kept.ico", "kept.ico"}, {kBmp, "v1.2", "v1.2"},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        guitest::ModalAnswerer answerer;
        Save(c.filterIndex, out / c.typed, answerer);
        EXPECT_TRUE(answerer.boxes.empty());
        EXPECT_EQ(SniffType(ReadAll(out / c.written)), c.filterIndex);
        // The dialog object must hold the completed name, not the one typed.
        EXPECT_EQ(form->SaveDialog1->FileName, (out / c.written).string());
        written.push_back(c.written);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(Entries(), written) << "no file under the bare names";
}

TEST_F(SaveTest, ChangingTheTypeInTheDialogChangesTheSuggestedExtension)
{
    OpenAndSelect(library, 0);
    form->SaveDialog1->FileName = (out / "pic.ico").string();
    form->SaveDialog1->FilterIndex = kIco;
    std::vector<std::string> shown;
    guitest::ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        // Lets the dialog finish selecting its initial name before the box is read.
        QApplication::processEvents();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // Without these child widgets the dialog is rejected, so the test fails on `shown` below
        // instead of waiting on an open dialog.
        if (!edit || !types) {
            dialog->reject();
            return;
        }
        shown.push_back(edit->text().toStdString());
        // As a user picks an entry of the type list.
        for (const int type : {kPng, kJpeg}) {
            types->setCurrentIndex(type - 1);
            // setCurrentIndex() does not emit activated() or textActivated(), which Qt keeps for a
            // user's choice, so both are emitted by hand.
            emit types->activated(type - 1);
            emit types->textActivated(types->itemText(type - 1));
            shown.push_back(edit->text().toStdString());
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    };
    form->Button2->click();
    guitest::ProcessEvents();
    // One entry as opened, then one after each type change: the stem stays and only the extension
    // follows the type.
    EXPECT_EQ(shown, (std::vector<std::string>{"pic.ico", "pic.png", "pic.jpg"}));
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"pic.jpg"}));
    EXPECT_EQ(SniffType(ReadAll(out / "pic.jpg")), kJpeg);
    EXPECT_EQ(form->SaveDialog1->FilterIndex, kJpeg);
}

TEST_F(SaveTest, CancellingTheDialogChangesNothing)
{
    OpenAndSelect(library, 0);
    guitest::ModalAnswerer answerer;
    // The empty name makes Save() reject the dialog; the type is then not used.
    Save(kPng, {}, answerer);
    EXPECT_EQ(answerer.fileDialogs, 1);
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveTest, WithoutAPreviewTheDialogComesFirstThenTheMessage)
{
    // The file is opened but no entry is clicked, so there is no preview. The dialog still appears
    // and is accepted, and the error box follows.
    guitest::DropFiles(form.get(), {library.string()});
    guitest::ModalAnswerer answerer;
    Save(kPng, out / "x.png", answerer);
    EXPECT_EQ(answerer.fileDialogs, 1);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, kNoPreviewText);
    EXPECT_EQ(answerer.boxes[0].caption, kNoPreviewCaption);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveTest, NothingSelectedAfterOpeningAnotherFileGivesTheSameMessage)
{
    OpenAndSelect(library, 1);
    guitest::DropFiles(form.get(), {library.string()});
    // Reopening clears the selection but leaves the old preview, so this shows that saving depends
    // on the selected entry and not on the picture still on view.
    ASSERT_EQ(form->ListBox1->ItemIndex(), -1);
    ASSERT_TRUE(form->Image1->Picture().HasGraphic()) << "the preview keeps the earlier icon";
    guitest::ModalAnswerer answerer;
    Save(kBmp, out / "x.bmp", answerer);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, kNoPreviewText);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveTest, TheSizeBoxSetsTheSavedEdgeWithoutThePreviewsCap)
{
    struct Case {
        const char* text;
        int edge;
    };
    // "512" is saved in full although the preview stops at 256, "abc" is no number and gives 128,
    // "8" is raised to 16, and "0x40" is read as hexadecimal 64.
    const Case cases[] = {{"512", 512}, {"abc", 128}, {"8", 16}, {"0x40", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->Edit1->SetText(c.text);
        OpenAndSelect(library, 0);
        const QSize preview(form->Image1->Picture().Icon()->Width(), form->Image1->Picture().Icon()->Height());
        EXPECT_LE(preview.width(), 256);
        guitest::ModalAnswerer answerer;
        const fs::path name = out / (std::string(c.text) + ".png");
        Save(kPng, name, answerer);
        EXPECT_TRUE(answerer.boxes.empty());
        EXPECT_EQ(PictureSize(name), QSize(c.edge, c.edge));
    }
}

TEST_F(SaveTest, SavingTwiceReplacesTheFile)
{
    OpenAndSelect(library, 0);
    const fs::path name = out / "same.bmp";
    guitest::ModalAnswerer answerer;
    form->Edit1->SetText("32");
    Save(kBmp, name, answerer);
    const auto first = ReadAll(name).size();
    form->Edit1->SetText("64");
    Save(kBmp, name, answerer);
    EXPECT_TRUE(answerer.boxes.empty());
    // A BMP has 54 header bytes (14 + 40) and here 4 bytes per pixel: 4150 bytes for edge 32 and
    // 16438 for 64. The exact second size rules out both appending and keeping the old file.
    EXPECT_EQ(first, 54u + 32 * 32 * 4);
    EXPECT_EQ(ReadAll(name).size(), 54u + 64 * 64 * 4);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"same.bmp"}));
}

TEST_F(SaveTest, AFolderThatCannotBeWrittenIsReportedWithPathAndReason)
{
    OpenAndSelect(library, 0);
    // Root writes into any folder of its own; /sys refuses it all the same.
    fs::path locked = dir / "locked";
    if (::geteuid() == 0) {
        locked = "/sys";
    } else {
        fs::create_directory(locked);
        // The folder can be listed and entered, but nothing can be created in it. It stays empty,
        // so TearDown() can still remove it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const fs::path name = locked / "sowilak-test.png";
    guitest::ModalAnswerer answerer;
    Save(kPng, name, answerer);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    const std::string prefix = "Cannot create file \"" + name.string() + "\". ";
    EXPECT_EQ(answerer.boxes[0].text.substr(0, prefix.size()), prefix);
    // More than one character has to follow the prefix, so a lone full stop does not pass as a
    // reason.
    EXPECT_GT(answerer.boxes[0].text.size(), prefix.size() + 1) << "the system's reason";
    EXPECT_EQ(answerer.boxes[0].text.back(), '.');
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(form->isVisible()) << "the program carries on";
}

TEST_F(SaveTest, AWriteThatFailsMidwayLeavesTheEarlierFileByteIdentical)
{
    OpenAndSelect(library, 0);
    const fs::path name = out / "kept.bmp";
    guitest::ModalAnswerer answerer;
    form->Edit1->SetText("16");
    Save(kBmp, name, answerer);
    const Bytes before = ReadAll(name);
    ASSERT_EQ(before.size(), 54u + 16 * 16 * 4);

    // A real failure: the file-size limit stops the write of a 512-pixel
    // bitmap after 64 KiB.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose text
    // "File too large" is expected in the box.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. Edge 512 needs
    // 54 + 512 * 512 * 4 = 1048630 bytes, far past 65536, while the first save took 1078.
    limited.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    form->Edit1->SetText("512");
    Save(kBmp, name, answerer);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are restored before the assertions below, because a failed ASSERT returns
    // at once and would leave them in force for later tests.
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Cannot write file \"" + name.string() + "\". File too large.");
    EXPECT_EQ(ReadAll(name), before);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.bmp"})) << "no temporary file is left";
}

TEST_F(SaveTest, AnIconGoneWithAChangedFileIsReportedAsTheChangeForEveryType)
{
    // The selected entry's file changes under the window: the icon is gone,
    // and the user is told why rather than that an empty icon was refused.
    OpenAndSelect(library, 1);
    // The library becomes an icon file with a single 16-pixel image, so the selected entry 1 has
    // no counterpart in it.
    fixtures::WriteFile(library, fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(16, 16, 0xFF000080))}));
    const std::string lost = "Plik \"" + library.string() +
                             "\" został usunięty lub zmieniony po wczytaniu listy. Pokazane ikony pochodzą z "
                             "wczytanej wersji; otwórz plik ponownie, by zobaczyć obecną.";
    for (int type : {kIco, kBmp, kJpeg, kPng}) {
        SCOPED_TRACE(type);
        guitest::ModalAnswerer answerer;
        Save(type, out / "gone", answerer);
        ASSERT_FALSE(answerer.boxes.empty());
        // The last box is the one that counts; others may come before it.
        EXPECT_EQ(answerer.boxes.back().text, lost);
        EXPECT_EQ(answerer.boxes.back().caption, "Błąd pliku");
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveTest, ASizePastTheLargestIconIsRefusedWithItsOwnMessage)
{
    OpenAndSelect(library, 0);
    // One past the largest icon, a 16-bit size, and one that would reach
    // the extractor as 48.
    for (const char* size : {"16385", "65535", "65584"}) {
        SCOPED_TRACE(size);
        form->Edit1->SetText(size);
        guitest::ModalAnswerer answerer;
        Save(kPng, out / "big.png", answerer);
        ASSERT_EQ(answerer.boxes.size(), 1u);
        const std::string expected =
            std::string("Nie można zapisać ikony w rozmiarze ") + size + " pikseli (największy to 16384)";
        EXPECT_EQ(answerer.boxes[0].text.substr(0, expected.size()), expected) << answerer.boxes[0].text;
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveTest, ASaveTheMemoryLimitCannotHoldIsRefusedWithSizeAndNeed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#else
    OpenAndSelect(library, 0);
    // Room for the dialog and the box, nowhere near 16384 pixels.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    rlimit limited = saved;
    // The first field of statm is the address space in use, in pages. The limit leaves 512 MiB
    // above that, while one 32-bit picture of edge 16384 takes 16384 * 16384 * 4 bytes, or 1 GiB.
    limited.rlim_cur = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + (512ull << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    form->Edit1->SetText("16384");
    guitest::ModalAnswerer answerer;
    Save(kIco, out / "huge.ico", answerer);
    ::setrlimit(RLIMIT_AS, &saved);

    ASSERT_EQ(answerer.boxes.size(), 1u);
    // The amounts needed and available vary from run to run, so only the fixed text around them is
    // compared.
    const std::string expected = "Za mało pamięci, by zapisać ikonę w rozmiarze 16384 pikseli: potrzeba ";
    EXPECT_EQ(answerer.boxes[0].text.substr(0, expected.size()), expected) << answerer.boxes[0].text;
    EXPECT_NE(answerer.boxes[0].text.find(" MiB, a dostępne jest "), std::string::npos);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(Entries().empty());
#endif
}

#ifdef SOWILAK_EXTRACT
TEST_F(SaveTest, TheCommandLineToolWritesTheSameBytesAsTheWindow)
{
    OpenAndSelect(library, 1);
    form->Edit1->SetText("100");
    for (int type : {kIco, kBmp, kJpeg, kPng, kRgbaPng}) {
        SCOPED_TRACE(type);
        guitest::ModalAnswerer answerer;
        // Both tables are indexed by Type, which starts at 1, so element 0 is a filler. The two
        // PNG types share an extension but differ in the tool's type name.
        const char* names[] = {"", "ico", "bmp", "jpg", "png", "png"};
        const char* toolTypes[] = {"", "ico", "bmp", "jpg", "png", "png32"};
        const fs::path window = out / ("window-" + std::to_string(type) + "." + names[type]);
        Save(type, window, answerer);
        ASSERT_TRUE(fs::exists(window));
        // Both PNG types write tool.png, the second over the first; each is compared within its
        // own round, so nothing is lost.
        const fs::path tool = out / ("tool." + std::string(names[type]));
        // Entry 1 and edge 100 repeat the window's selection and Edit1, and must change together
        // with them. The single quotes keep the shell from splitting the paths.
        const std::string command = std::string(SOWILAK_EXTRACT) + " save '" + library.string() + "' 1 100 '" +
                                    tool.string() + "' --type " + toolTypes[type];
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadAll(tool), ReadAll(window));
    }
}
#endif

}  // namespace
