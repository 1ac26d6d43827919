// SPDX-License-Identifier: MIT
// The main form: layout, centring, closing, the three ways of opening a
// file and the loading of a file's icons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMimeData>

#include "fake_icons.h"
#include "modal_helper.h"
#include "system/errors.h"
#include "system/limits.h"
#include "platform/shell/drop_files.h"
#include "support/fixtures.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using guitest::DropFiles;
using guitest::FakeExtractor;
using guitest::ModalAnswerer;

namespace {

// Text and caption of the box LoadIcons raises when icon number 0 yields nothing. They are
// compared as whole strings, so a change of wording in the form has to be made here too.
const std::string kNoIconsText = "Wybrany plik nie zawiera ikon !";
const std::string kNoIconsCaption = "Plik nie zawiera ikon";

// With a FakeExtractor's source the icons come from its table; with no argument the form reads
// real files from disk, which the tests built on fixture files rely on. The form comes back
// hidden, so a test that needs it visible calls show() itself.
std::unique_ptr<TForm1> MakeForm(TForm1::IconSource source = {})
{
    return std::make_unique<TForm1>(*ui::Application(), std::move(source));
}

// A real ICO file with one icon in two sizes.
fixtures::Bytes OneIconFile()
{
    // Two images of one icon, 16 and 48 pixels wide, must give a single list entry: tests that
    // load this file expect 1, not 2.
    return fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(16, 16, 0xFF2060C0)),
                              fixtures::Dib32Image(fixtures::SolidPicture(48, 48, 0xFF2060C0))});
}

// Returns the path as a plain string because that is the form in which FakeExtractor's table,
// LoadIcons and CurrentFileName are keyed and compared.
std::string WriteBytes(const fs::path& path, const fixtures::Bytes& bytes)
{
    fixtures::WriteFile(path, bytes);
    return path.string();
}

// The single byte is no icon. It only makes the path exist, which the open button insists on,
// while FakeExtractor answers by path and not by content.
std::string Touch(const fs::path& path)
{
    return WriteBytes(path, {'x'});
}

int Entries(const TForm1& form)
{
    return form.ListBox1->Items().Count();
}

// --- layout ---------------------------------------------------------------

// What a user sees of the layout, against numbers of its own: every
// control inside the window and clear of the others, each big enough for
// its text in its font, the preview as large as the size the box offers,
// and a window that fits a small screen.
TEST(MainForm, ControlsFitInsideTheWindowWithoutOverlapAndHoldTheirText)
{
    auto form = MakeForm();
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the frame is fixed";
    EXPECT_LE(form->width(), 1024);
    EXPECT_LE(form->height(), 768 - 48) << "room for a panel on a 1024x768 screen";

    struct Control {
        const char* name;
        QWidget* widget;
    };
    const Control controls[] = {
        {"Image1", form->Image1.get()},   {"ListBox1", form->ListBox1.get()}, {"Button1", form->Button1.get()},
        {"Button2", form->Button2.get()}, {"Edit1", form->Edit1.get()},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->parentWidget(), form.get());
        // The form is not shown in this test, so isVisible() would be false for each child;
        // isVisibleTo() asks whether the child would appear once the form does.
        EXPECT_TRUE(c.widget->isVisibleTo(form.get()));
        EXPECT_TRUE(form->rect().contains(c.widget->geometry())) << "inside the window";
        for (const Control& other : controls) {
            // A control intersects itself, so it is skipped by address. Every other pair is tested
            // twice, once from each side, which costs nothing and names both controls in a
            // failure.
            if (&other == &c)
                continue;
            EXPECT_FALSE(c.widget->geometry().intersects(other.widget->geometry())) << "overlaps " << other.name;
        }
    }

    // Buttons and the size box hold their text in their own fonts.
    for (const ui::TButton* button : {form->Button1.get(), form->Button2.get()}) {
        // Measured with the button's own font, since a button may use another font than the form.
        // The 8 and 4 added below are the least slack in pixels around the text.
        const QFontMetrics metrics(button->font());
        EXPECT_GE(button->width(), metrics.horizontalAdvance(button->text()) + 8) << button->text().toStdString();
        EXPECT_GE(button->height(), metrics.height() + 4) << button->text().toStdString();
    }
    const QFontMetrics editMetrics(form->Edit1->font());
    EXPECT_GE(form->Edit1->height(), editMetrics.height());
    // The width is measured on the limit's own digits, so raising the limit to a longer number
    // fails here until the box is widened.
    EXPECT_GE(form->Edit1->width(), editMetrics.horizontalAdvance(QString::number(sys::limits::kMaxImageEdge)))
        << "the largest size fits in the box";
    EXPECT_GE(form->Edit1->font().pixelSize(), form->font().pixelSize()) << "the size box is no smaller to read";

    // The preview shows the size the box offers at first, pixel for pixel.
    const int offered = form->Edit1->text().toInt();
    // The next test fixes the offered text at 256, which makes the preview 256 by 256.
    EXPECT_EQ(form->Image1->width(), offered);
    EXPECT_EQ(form->Image1->height(), offered);

    // The list fills the left, the preview stands right of it, and the
    // buttons and the size box sit in one row below it, in that order.
    const QRect list = form->ListBox1->geometry();
    // QRect::right() and bottom() are the last column and row inside the rectangle. Equality here
    // would still share one column, which the intersection loop above rules out; the strict
    // comparison with bottom() below already means fully beneath the list.
    EXPECT_GE(form->Image1->x(), list.right());
    for (QWidget* below : {static_cast<QWidget*>(form->Button1.get()), static_cast<QWidget*>(form->Button2.get()),
                           static_cast<QWidget*>(form->Edit1.get())})
        EXPECT_GT(below->y(), list.bottom());
    EXPECT_LT(form->Button1->x(), form->Button2->x());
    EXPECT_LT(form->Button2->x(), form->Edit1->x());
    EXPECT_GE(form->ListBox1->ItemHeight(), 48) << "an icon shown at 48 pixels fits a row";
}

TEST(MainForm, OpensWithItsCaptionsAnEmptyListAndItsTabOrder)
{
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Sowilak"));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(195, 215, 235));
    EXPECT_TRUE(form->acceptDrops());

    EXPECT_EQ(form->Button1->text(), QStringLiteral("Otwórz"));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("256"));
    // The mask drops the vertical alignment bits, so only the horizontal part is compared.
    EXPECT_EQ(form->Edit1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(form->Edit1->toolTip(), QStringLiteral("Rozmiar grafiki do zapisania"));
    EXPECT_TRUE(form->Image1->Center && form->Image1->Proportional && form->Image1->Stretch &&
                form->Image1->Transparent);
    EXPECT_FALSE(form->Image1->Picture().HasGraphic());

    EXPECT_EQ(form->OpenDialog1->Filter, "Wszystkie pliki zawierające ikony|*.*");
    // Descriptions and patterns alternate between the bars, five pairs in all. The last two share
    // *.png, so the pattern alone cannot tell plain from transparent PNG; the position in the list
    // does.
    EXPECT_EQ(form->SaveDialog1->Filter, "Plik ikony|*.ico|Plik bitmapy|*.bmp|Plik jpeg|*.jpg|Plik png|*.png"
                                         "|Plik png z przezroczystością|*.png");
    EXPECT_EQ(form->SaveDialog1->DefaultExt, "*.ico");
    EXPECT_EQ(form->SaveDialog1->FilterIndex, 1);

    // Tab order: list, open, save, size box, and round again.
    QWidget* expected[] = {form->Button1.get(), form->Button2.get(), form->Edit1.get(), form->ListBox1.get()};
    // The walk starts at the list and the expected row ends with it, so the last step also proves
    // that the order closes into a ring.
    QWidget* at = form->ListBox1.get();
    for (QWidget* next : expected) {
        // The focus chain also holds widgets that Tab skips and children inside the controls, such
        // as a viewport; both are passed over. The step comes before the test, otherwise the
        // search would stop at the widget it started from. The chain is circular, so the loop ends
        // as long as one direct child takes Tab.
        do
            at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus) || at->parentWidget() != form.get());
        EXPECT_EQ(at, next);
    }
    EXPECT_TRUE(form->CurrentFileName().empty());
    EXPECT_EQ(Entries(*form), 0);
}

TEST(MainForm, CentresItsFrameByTheClientSizeOnThePrimaryScreen)
{
    struct Case {
        QSize screen;
        QPoint frame;
    };
    // Each frame is half the screen less (459, 201): for 1024x768 that is 512 - 459 = 53 and 384 -
    // 201 = 183. The odd screen fixes the rounding: 801 / 2 gives 400 and 400 - 459 = -59, whereas
    // (801 - 918) / 2 would give -58.
    const Case cases[] = {
        {{1024, 768}, {53, 183}},
        {{1280, 1024}, {181, 311}},
        {{1920, 1080}, {501, 339}},
        {{801, 601}, {400 - 459, 300 - 201}},  // halves truncate before subtracting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        // Set before the form is made, because the position is read straight after construction,
        // with no show() and no events in between.
        ui::SetScreenSizeOverride(c.screen);
        auto form = MakeForm();
        EXPECT_EQ(form->pos(), c.frame);
    }
    // The override lies outside any form and would outlast this test, so it is taken back. The
    // loop uses EXPECT only, so a failed case still reaches this line.
    ui::SetScreenSizeOverride(std::nullopt);
}

// --- closing ----------------------------------------------------------------

TEST(MainForm, CloseQuestionAnsweredNoKeepsEverything)
{
    FakeExtractor fake;
    const fs::path dir = fixtures::TempDir("close-no");
    const std::string file = Touch(dir / "three.dll");
    fake.files[file] = {0, 1, 2};
    auto form = MakeForm(fake.Source());
    form->show();
    form->LoadIcons(file);

    // Has to exist before close(), which asks its question in a modal box and returns only once
    // that is answered. It is created after LoadIcons, so the box counted below can only come from
    // closing.
    ModalAnswerer answerer(QMessageBox::No);
    EXPECT_FALSE(form->close());
    // ASSERT rather than EXPECT, because the lines after it index boxes[0] and would read past the
    // end of an empty vector.
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Na pewno chcesz zamknąć program ?");
    EXPECT_EQ(answerer.boxes[0].caption, "Potwierdź zamknięcie programu");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Entries(*form), 3);
    // Terminated() belongs to the shared application, not to this form.
    // CloseQuestionAnsweredYesEndsTheProgram ends with it set.
    EXPECT_FALSE(ui::Application()->Terminated());
}

TEST(MainForm, TheCloseQuestionIsWideEnoughForItsWholeCaption)
{
    auto form = MakeForm();
    form->show();
    ModalAnswerer answerer(QMessageBox::No);
    EXPECT_FALSE(form->close());
    ASSERT_EQ(answerer.boxes.size(), 1u);
    // Its text is shorter than its caption; the title bar also holds the
    // window manager's icon and three buttons with their gaps, about eight
    // lines' height in all (openbox cuts the caption of a box sized for its
    // text alone).
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    // Bold glyphs are usually wider, so the estimate leans towards demanding more room.
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int caption = metrics.horizontalAdvance(QStringLiteral("Potwierdź zamknięcie programu"));
    // With a line height of 16 pixels, for example, the box must be at least 128 pixels wider than
    // the caption text.
    EXPECT_GE(answerer.boxes[0].width, caption + 8 * metrics.height());
}

TEST(MainForm, CloseQuestionAnsweredYesEndsTheProgram)
{
    // The main form, created as at start; its instance lock goes to a
    // private folder.
    const fs::path runtime = fixtures::TempDir("close-yes");
    // Replacing the mode clears the group and other bits. The XDG base directory standard asks for
    // a runtime folder that only its owner can enter.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Must come before CreateForm, which is where the instance lock is taken. The variable stays
    // set for the rest of the process.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Fills the global Form1 through the application instead of using MakeForm, because closing
    // this form is expected to end the program.
    ui::Application()->CreateForm(Form1);
    ASSERT_FALSE(ui::Application()->Terminated());
    Form1->show();
    {
        // The session ending asks the same question; No refuses it.
        ModalAnswerer no(QMessageBox::No);
        EXPECT_FALSE(ui::Application()->SessionEndQuery());
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].text, "Na pewno chcesz zamknąć program ?");
        EXPECT_TRUE(Form1->isVisible());
    }
    // The No answerer went out of scope with the block above, so only this one is there to reply
    // and its count starts at zero.
    ModalAnswerer answerer(QMessageBox::Yes);
    EXPECT_TRUE(Form1->close());
    // One box exactly: a confirmed close does not ask a second time on its way to ending the
    // program.
    EXPECT_EQ(answerer.boxes.size(), 1u);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(ui::Application()->Terminated());
}

// --- loading icons ----------------------------------------------------------

TEST(LoadIcons, ProbesAt48UntilTheFirstMissingNumber)
{
    struct Case {
        const char* name;
        std::set<int> icons;
        int entries;
        int probes;
        bool warning;
    };
    // Probing stops at the first number that yields nothing, and that failed probe is counted too,
    // so probes is entries + 1. For {0, 1, 3} the numbers 0, 1 and 2 are asked and 3 is not,
    // leaving two entries. For {1, 2} the very first probe fails, so the file counts as having no
    // icons although it holds two.
    const Case cases[] = {
        {"no icons", {}, 0, 1, true},
        {"one icon", {0}, 1, 2, false},
        {"three icons", {0, 1, 2}, 3, 4, false},
        {"gap after two", {0, 1, 3}, 2, 3, false},
        {"first missing", {1, 2}, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeExtractor fake;
        // No such file exists on disk. LoadIcons leaves the question of what a path holds to its
        // source.
        fake.files["/icons/file"] = c.icons;
        auto form = MakeForm(fake.Source());
        ModalAnswerer answerer;
        // The form stays hidden here: painting a visible list or preview may ask the source for
        // icons too, and those requests would mix with the probes counted below.
        form->LoadIcons("/icons/file");
        EXPECT_EQ(Entries(*form), c.entries);
        // Guards the loop below, which indexes requests up to the expected number of probes.
        ASSERT_EQ(static_cast<int>(fake.requests.size()), c.probes);
        for (int k = 0; k < c.probes; ++k)
            EXPECT_EQ(fake.requests[static_cast<size_t>(k)], (guitest::Request{"/icons/file", k, 48}));
        if (c.warning) {
            ASSERT_EQ(answerer.boxes.size(), 1u);
            EXPECT_EQ(answerer.boxes[0].text, kNoIconsText);
            EXPECT_EQ(answerer.boxes[0].caption, kNoIconsCaption);
            EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
            EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Ok);
        } else {
            EXPECT_TRUE(answerer.boxes.empty());
        }
        // LoadIcons works on the path it is given, nothing else.
        EXPECT_TRUE(form->CurrentFileName().empty());
    }
}

TEST(LoadIcons, ReplacesThePreviousFileAndDropsTheSelection)
{
    FakeExtractor fake;
    fake.files["/a"] = {0, 1, 2, 3};
    fake.files["/b"] = {0, 1};
    auto form = MakeForm(fake.Source());
    form->LoadIcons("/a");
    // Entry 3 exists in /a but would lie past the end of /b, which has entries 0 and 1. A
    // selection carried over would point at nothing; -1 means none is selected.
    form->ListBox1->SetItemIndex(3);
    form->LoadIcons("/b");
    EXPECT_EQ(Entries(*form), 2);
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);
    form->LoadIcons("/b");
    EXPECT_EQ(Entries(*form), 2) << "loading the same file twice gives the same entries";
}

TEST(LoadIcons, ReadsRealFilesThroughTheExtractor)
{
    const fs::path dir = fixtures::TempDir("load-real");
    const std::string ico = WriteBytes(dir / "one.ico", OneIconFile());
    // A file of zero bytes must end in the ordinary warning about missing icons, like any file
    // without them, and not in an error box.
    const std::string empty = WriteBytes(dir / "empty.bin", {});
    auto form = MakeForm();
    ModalAnswerer answerer;
    form->LoadIcons(ico);
    EXPECT_EQ(Entries(*form), 1);
    EXPECT_TRUE(answerer.boxes.empty());
    form->LoadIcons(empty);
    EXPECT_EQ(Entries(*form), 0);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, kNoIconsText);
}

TEST(LoadIcons, CountsTheIconGroupsOfARealLibrary)
{
    using fixtures::IconGroup;
    const auto image = [](uint32_t argb) { return fixtures::Dib32Image(fixtures::SolidPicture(32, 32, argb)); };
    const fs::path dir = fixtures::TempDir("load-library");
    const std::string three = WriteBytes(
        dir / "three.dll",
        fixtures::PeFile(fixtures::IconGroupResources(
            {IconGroup{1, {}, {image(0xFFFF0000)}}, IconGroup{2, {}, {image(0xFF00FF00)}},
             IconGroup{3, {}, {image(0xFF0000FF)}}})));
    // The same three groups in the 64-bit form of the file, numbered 7 to 9. Since probing starts
    // at 0 and stops at the first gap, a count of 3 shows that icons are numbered by position and
    // not by resource id.
    const std::string sixtyFour = WriteBytes(
        dir / "three64.dll",
        fixtures::PeFile(fixtures::IconGroupResources({IconGroup{7, {}, {image(0xFFFF0000)}},
                                                       IconGroup{8, {}, {image(0xFF00FF00)}},
                                                       IconGroup{9, {}, {image(0xFF0000FF)}}}),
                         fixtures::PeKind::Pe32Plus));
    auto form = MakeForm();
    ModalAnswerer answerer;
    // One form loads both files in turn, so the second count of 3 also shows that the list was
    // replaced; adding to it would give 6.
    for (const std::string& file : {three, sixtyFour}) {
        SCOPED_TRACE(file);
        form->LoadIcons(file);
        EXPECT_EQ(Entries(*form), 3);
    }
    EXPECT_TRUE(answerer.boxes.empty());
}

TEST(LoadIcons, ShowsEveryLargeIconAndSaysWhenALimitRefusesOne)
{
    // Five distinct 4096-pixel icons: more than are decoded at once, all
    // listed, nothing said.
    using fixtures::IconGroup;
    // One image of 4096 x 4096 has 16777216 pixels, or 64 MiB at four bytes each, so all five
    // together would take 320 MiB. The id passed to VariedPng makes each picture differ from the
    // others.
    std::vector<IconGroup> five;
    for (uint16_t id = 1; id <= 5; ++id)
        five.push_back({id, {}, {hostile::VariedPng(hostile::BigPng(4096), id, false)}});
    const fs::path dir = fixtures::TempDir("load-large");
    const std::string large = WriteBytes(dir / "five.dll", fixtures::PeFile(fixtures::IconGroupResources(five)));
    // A small icon, then one whose image is a decompression bomb.
    const std::string bomb = WriteBytes(
        dir / "bomb.dll",
        fixtures::PeFile(fixtures::IconGroupResources(
            {IconGroup{1, {}, {fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF2060C0))}},
             IconGroup{2, {}, {hostile::PngBomb(8192, 0, 1)}}})));
    auto form = MakeForm();
    ModalAnswerer answerer;
    form->LoadIcons(large);
    EXPECT_EQ(Entries(*form), 5);
    EXPECT_TRUE(answerer.boxes.empty());
    // Number 0 decodes and stays listed while number 1 is refused, so loading ends with one entry
    // and a box that says why the rest is absent.
    form->LoadIcons(bomb);
    EXPECT_EQ(Entries(*form), 1);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "Nie wszystkie ikony pokazano");
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the end
    // of the message open. The number in the text counts from 0, and 8192 x 8192 gives the
    // 67108864 pixels it names.
    EXPECT_EQ(answerer.boxes[0].text.rfind("Ikony nr 1 i dalszych nie pokazano: jej obraz to bomba dekompresyjna (67108864 pikseli z ", 0), 0u)
        << answerer.boxes[0].text;
}

TEST(LoadIcons, ShowsTheIconsOfAnInstallerPackage)
{
    // The rows of a package's Icon table are ICO files and executables; an
    // executable's row gives one icon per group.
    using fixtures::IconGroup;
    const auto image = [](uint32_t argb) { return fixtures::Dib32Image(fixtures::SolidPicture(32, 32, argb)); };
    const fs::path dir = fixtures::TempDir("load-package");
    const auto library = fixtures::PeFile(fixtures::IconGroupResources(
        {IconGroup{1, {}, {image(0xFF00FF00)}}, IconGroup{2, {}, {image(0xFF0000FF)}}}));
    const std::string package =
        fixtures::InstallerPackage(dir, {{"app.ico", OneIconFile()}, {"tool.exe", library}}, "").string();
    auto form = MakeForm();
    ModalAnswerer answerer;
    form->LoadIcons(package);
    // One entry from app.ico, whose two sizes are one icon, plus two from the groups of tool.exe.
    EXPECT_EQ(Entries(*form), 3);
    EXPECT_TRUE(answerer.boxes.empty());
}

// --- the open button --------------------------------------------------------

TEST(FileDialogs, ANameThatShowsAlikeForTwoFilesIsRefusedNotGuessed)
{
    // "a\xff.ico" and "a\xfe.ico" both show as "a\uFFFD.ico": the dialogs
    // cannot say which one was chosen, so neither is opened or overwritten.
    FakeExtractor fake;
    const fs::path dir = fixtures::TempDir("alike-names");
    const std::string first = WriteBytes(dir / "a\xff.ico", {1});
    const std::string second = WriteBytes(dir / "a\xfe.ico", {2});
    // The two files hold different numbers of icons, so a wrong guess would show up as one or two
    // entries instead of none.
    fake.files[first] = {0};
    fake.files[second] = {0, 1};
    auto form = MakeForm(fake.Source());
    form->show();
    const QString shown = QFile::decodeName(QByteArray::fromStdString(first));
    // The rest of the test means something only if both names really decode to the same text, so
    // it stops here if they do not.
    ASSERT_EQ(shown, QFile::decodeName(QByteArray::fromStdString(second)));

    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* dialog) { guitest::ChooseInDialog(dialog, shown); };
    for (ui::TButton* button : {form->Button1.get(), form->Button2.get()}) {
        SCOPED_TRACE(button->text().toStdString());
        // Emptied for each button, so that the count of 1 holds for the save button on its own as
        // well.
        answerer.boxes.clear();
        button->click();
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_NE(answerer.boxes[0].text.find("Cannot tell which file"), std::string::npos) << answerer.boxes[0].text;
        EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    }
    // One dialog for each button: after a refusal the dialog is not opened again.
    EXPECT_EQ(answerer.fileDialogs, 2);
    EXPECT_EQ(form->CurrentFileName(), "");
    EXPECT_EQ(Entries(*form), 0);
    // Each file still starts with the byte written above, 1 and 2, so the save button wrote to
    // neither.
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(b.get(), 2);
}

TEST(OpenButton, OpensTheChosenFileAndKeepsTheListForAMissingOne)
{
    FakeExtractor fake;
    const fs::path dir = fixtures::TempDir("open-button");
    const std::string three = Touch(dir / "three.dll");
    fake.files[three] = {0, 1, 2};
    auto form = MakeForm(fake.Source());
    form->show();

    ModalAnswerer answerer;
    // Runs while click() is still inside the modal dialog. It captures by reference, so the path
    // has to outlive the click.
    answerer.onFileDialog = [&](QFileDialog* dialog) { guitest::ChooseInDialog(dialog, QString::fromStdString(three)); };
    form->Button1->click();
    EXPECT_EQ(answerer.fileDialogs, 1);
    EXPECT_EQ(form->CurrentFileName(), three);
    EXPECT_EQ(Entries(*form), 3);
    EXPECT_TRUE(answerer.boxes.empty());

    const std::string missing = (dir / "gone.ico").string();
    answerer.onFileDialog = [&](QFileDialog* dialog) { guitest::ChooseInDialog(dialog, QString::fromStdString(missing)); };
    form->Button1->click();
    EXPECT_EQ(answerer.fileDialogs, 2);
    // The dialog keeps the name that was chosen even though opening it failed; the form's current
    // file and list, checked below, stay with the earlier file.
    EXPECT_EQ(form->OpenDialog1->FileName, missing);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Wybrany plik nie został odnaleziony !");
    EXPECT_EQ(answerer.boxes[0].caption, "Błąd pliku");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(form->CurrentFileName(), three);
    EXPECT_EQ(Entries(*form), 3);

    // Cancelling changes nothing and says nothing.
    const size_t boxesBefore = answerer.boxes.size();
    // Replaces the callback for the next dialog only in effect, not in the boxes recorded so far,
    // which is why the count is compared with the one taken before.
    answerer.onFileDialog = [](QFileDialog* dialog) { dialog->reject(); };
    form->Button1->click();
    EXPECT_EQ(answerer.boxes.size(), boxesBefore);
    EXPECT_EQ(form->CurrentFileName(), three);
    EXPECT_EQ(Entries(*form), 3);
}

TEST(OpenButton, TheDialogShowsEveryFileAndRemembersTheName)
{
    const fs::path dir = fixtures::TempDir("open-filter");
    const std::string plain = WriteBytes(dir / "README", OneIconFile());
    auto form = MakeForm();
    form->show();
    ModalAnswerer answerer;
    QStringList shownFilters;
    // The filters are copied out here because the dialog is at hand only while it is open; after
    // click() the pointer must not be used.
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        shownFilters = dialog->nameFilters();
        guitest::ChooseInDialog(dialog, QString::fromStdString(plain));
    };
    form->Button1->click();
    // The form's own filter says *.*, which read as a plain pattern demands a dot. README has
    // none, so the dialog has to be given * instead.
    EXPECT_EQ(shownFilters, QStringList{QStringLiteral("Wszystkie pliki zawierające ikony (*)")});
    EXPECT_EQ(form->OpenDialog1->FileName, plain);
    EXPECT_EQ(Entries(*form), 1) << "a name without a dot opens too";
}

// --- dropping files -----------------------------------------------------------

TEST(DroppedFiles, OpenOneAfterAnotherAndTheLastStays)
{
    FakeExtractor fake;
    const fs::path dir = fixtures::TempDir("drop");
    const std::string a = Touch(dir / "a-none.txt");
    const std::string b = Touch(dir / "b one.ico");
    const std::string c = Touch(dir / "c-none.txt");
    const std::string d = Touch(dir / "d-three.dll");
    fake.files[b] = {0};
    fake.files[d] = {0, 1, 2};
    auto form = MakeForm(fake.Source());  // hidden: no paints mix into the probes

    ModalAnswerer answerer;
    // Stores which file was current at the moment each box appeared. After the drop only the last
    // file could be read, so this is what proves that a file becomes current before its icons are
    // looked for.
    answerer.onBox = [&](guitest::BoxRecord& box) { box.note = form->CurrentFileName(); };
    // The counters run on through the whole process, so tests compare the difference around a drop
    // and not the plain values.
    const shell::DropCounters before = shell::GetDropCounters();
    DropFiles(form.get(), {a, b, c, d});
    const shell::DropCounters after = shell::GetDropCounters();

    EXPECT_EQ(form->CurrentFileName(), d);
    EXPECT_EQ(Entries(*form), 3);
    ASSERT_EQ(answerer.boxes.size(), 2u);
    EXPECT_EQ(answerer.boxes[0].note, a);
    EXPECT_EQ(answerer.boxes[1].note, c);
    EXPECT_EQ(answerer.boxes[0].text, kNoIconsText);

    // Each load asks for number 0 once, so the requests with index 0 list the files in the order
    // they were opened.
    std::vector<std::string> firstProbes;
    for (const guitest::Request& r : fake.requests)
        if (r.index == 0)
            firstProbes.push_back(r.path);
    EXPECT_EQ(firstProbes, (std::vector<std::string>{a, b, c, d}));

    // Four files in one drop count as a single drop, created once and finished once.
    EXPECT_EQ(after.created - before.created, 1u);
    EXPECT_EQ(after.finished - before.finished, 1u) << "finished exactly once";
    EXPECT_EQ(after.finishRejected, before.finishRejected);
    EXPECT_EQ(after.abandoned, before.abandoned);
    EXPECT_EQ(shell::OpenDropCount(), 0u);
}

TEST(DroppedFiles, AFolderOrAMissingNameStillBecomesTheCurrentFile)
{
    FakeExtractor fake;
    const fs::path dir = fixtures::TempDir("drop-folder");
    auto form = MakeForm(fake.Source());
    form->show();
    ModalAnswerer answerer;
    // The open button turns a missing name away and keeps the old file. A drop does not: the name
    // becomes current, and one box follows because the extractor holds no icons for it.
    for (const std::string& name : {dir.string(), (dir / "missing.ico").string()}) {
        SCOPED_TRACE(name);
        const size_t boxes = answerer.boxes.size();
        DropFiles(form.get(), {name});
        EXPECT_EQ(form->CurrentFileName(), name);
        EXPECT_EQ(answerer.boxes.size(), boxes + 1);
    }
}

TEST(DroppedFiles, ReleasesTheDropWhenAHandlerFails)
{
    FakeExtractor fake;
    // Fails on the first request for any path, so the exception leaves the handler while the drop
    // is still being worked through.
    auto form = MakeForm([](const std::string&, int, int) -> gfx::IconHandle {
        throw sys::Exception("Brak pamięci");
    });
    form->show();
    ModalAnswerer answerer;
    const shell::DropCounters before = shell::GetDropCounters();
    DropFiles(form.get(), {"/x/a", "/x/b"});
    const shell::DropCounters after = shell::GetDropCounters();
    ASSERT_EQ(answerer.boxes.size(), 1u) << "the error box, once";
    // The exception's text comes without a full stop and the box adds one. One box for two files
    // means that the second was not tried.
    EXPECT_EQ(answerer.boxes[0].text, "Brak pamięci.");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].caption, ui::Application()->Title());
    EXPECT_EQ(after.finished - before.finished, 1u);
    EXPECT_EQ(shell::OpenDropCount(), 0u);
    // The first file was already current when its loading failed, and it stays so; the failure
    // ends the drop before /x/b is reached.
    EXPECT_EQ(form->CurrentFileName(), "/x/a");
}

TEST(DroppedFiles, ADropTheFormNeverReadIsReleasedWithIt)
{
    FakeExtractor fake;
    const shell::DropCounters before = shell::GetDropCounters();
    {
        auto form = MakeForm(fake.Source());
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QByteArray("file:///x/a.ico\r\n"));
        // Taking the data only queues a message. The drop is therefore still open on the next
        // line, and stays open until the message is handled or the form goes.
        ASSERT_TRUE(form->DropMimeData(data));
        EXPECT_EQ(shell::OpenDropCount(), 1u);
    }  // gone before the drop message arrives
    // Gives a message still waiting for the destroyed form its chance to arrive; it must neither
    // reach the extractor nor release the drop a second time.
    guitest::ProcessEvents();
    const shell::DropCounters after = shell::GetDropCounters();
    EXPECT_EQ(shell::OpenDropCount(), 0u);
    // A drop released by the form's end counts as abandoned, one whose handler ran counts as
    // finished, and a single drop must not count as both.
    EXPECT_EQ(after.abandoned - before.abandoned, 1u);
    EXPECT_EQ(after.finished, before.finished);
    EXPECT_TRUE(fake.requests.empty());

    // Data naming no local file is not a drop at all.
    auto form = MakeForm(fake.Source());
    QMimeData remote;
    remote.setData(QStringLiteral("text/uri-list"), QByteArray("https://example.org/a.ico\r\n"));
    // The list is well formed but its one entry is a web address, so the data is refused before
    // any drop is created.
    EXPECT_FALSE(form->DropMimeData(remote));
    EXPECT_EQ(shell::GetDropCounters().created, after.created);
}

TEST(DroppedFiles, AreTakenAsACopyNeverAsAMove)
{
    FakeExtractor fake;
    fake.files["/x/a.ico"] = {0, 1};
    auto form = MakeForm(fake.Source());
    form->show();
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), QByteArray("file:///x/a.ico\r\n"));
    const QPointF at(100, 100);
    struct Case {
        const char* name;
        Qt::DropActions offered;
        bool taken;
        Qt::DropAction action;
    };
    // Every case proposes a move. Copy is taken if offered, then link, and a drop that allows
    // nothing but moving is refused, because after a move the source may delete its file.
    const Case cases[] = {
        {"copy or move, move proposed", Qt::CopyAction | Qt::MoveAction, true, Qt::CopyAction},
        {"link or move", Qt::LinkAction | Qt::MoveAction, true, Qt::LinkAction},
        {"move only", Qt::MoveAction, false, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalAnswerer answerer;
        // Empties the list left by the case before, so that the two entries counted at the end can
        // only come from this drop. The warning it raises is taken by the answerer.
        form->LoadIcons("/none");
        QDragEnterEvent enter(at.toPoint(), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(form.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        if (c.taken) {
            EXPECT_EQ(enter.dropAction(), c.action);
        }
        QDropEvent drop(at, c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(form.get(), &drop);
        // The files are opened from a queued message and not inside the drop event, so the list
        // fills only once events have run.
        guitest::ProcessEvents();
        EXPECT_EQ(drop.isAccepted(), c.taken);
        if (c.taken) {
            EXPECT_EQ(drop.dropAction(), c.action) << "the source must not delete the file";
        }
        EXPECT_EQ(Entries(*form), c.taken ? 2 : 0);
    }
}

// --- command line -------------------------------------------------------------

TEST(CommandLine, OnlyAnExistingFirstArgumentIsOpened)
{
    const fs::path dir = fixtures::TempDir("command line");
    fs::create_directories(dir / "folder with blanks");
    const std::string spaced = WriteBytes(dir / "folder with blanks" / "my icon.ico", OneIconFile());
    const std::string other = WriteBytes(dir / "other.ico", OneIconFile());
    const std::string missing = (dir / "missing.ico").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string opened;
        int entries;
    };
    // Only the first argument counts: a missing first one is not made up for by a good second one.
    // Unlike a failed choice with the open button, an argument that cannot be used is passed over
    // without a box.
    const Case cases[] = {
        {"quoted path with blanks", {spaced}, spaced, 1},
        {"missing file", {missing}, "", 0},
        {"two arguments, first counts", {other, missing}, other, 1},
        {"two arguments, first missing", {missing, other}, "", 0},
        {"a folder", {dir.string()}, "", 0},
        {"no argument", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the form is made, since the form opens its argument while it is being
        // constructed. The answerer is in place by then as well, so that any box raised during
        // construction would be recorded.
        ui::Application()->SetParams(c.args);
        ModalAnswerer answerer;
        auto form = MakeForm();
        EXPECT_EQ(form->CurrentFileName(), c.opened);
        EXPECT_EQ(Entries(*form), c.entries);
        EXPECT_TRUE(answerer.boxes.empty());
    }
    // The arguments belong to the shared application; left in place, they would be opened by the
    // next form any test makes.
    ui::Application()->SetParams({});
}

// --- names that are not UTF-8 -------------------------------------------------

TEST(FileNames, AnyNameTheSystemAllowsOpensByAllThreeRoutes)
{
    const fs::path base = fixtures::TempDir("names");
    // The last name has parts of 240 and 204 bytes, each below the usual limit of 255 for one
    // name, while the whole is over 440. In the byte escapes the character that follows is no hex
    // digit, so each escape ends where it should.
    const std::string names[] = {
        "plain.ico",
        "zażółć gęślą.ico",
        std::string("latin1-\xe9t\xe9.ico"),
        std::string("bytes-\xff\xfe\x80.ico"),
        std::string("\xc3(\xa0\xa1/inside.ico"),  // a folder that is not UTF-8 either
        std::string(240, 'n') + "/" + std::string(200, 'm') + ".ico",  // longer than 259
    };
    for (const std::string& name : names) {
        const std::string path = base.string() + "/" + name;
        // PrintToString escapes bytes that are not printable text, so a failure message can still
        // tell the names apart.
        SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(name));
        fs::create_directories(fs::path(path).parent_path());
        WriteBytes(path, OneIconFile());

        ui::Application()->SetParams({path});
        auto fromArgs = MakeForm();
        // Cleared before the second form is made, which would otherwise open the file by itself
        // and hide a failure of the other two routes.
        ui::Application()->SetParams({});
        EXPECT_EQ(fromArgs->CurrentFileName(), path);
        EXPECT_EQ(Entries(*fromArgs), 1);

        auto form = MakeForm();
        form->show();
        ModalAnswerer answerer;
        DropFiles(form.get(), {path});
        EXPECT_EQ(form->CurrentFileName(), path);
        EXPECT_EQ(Entries(*form), 1);

        // LoadIcons leaves CurrentFileName alone, so after this the name still stands from the
        // drop. Only the entry count going from 0 back to 1 shows that the dialog route worked.
        form->LoadIcons("/nonexistent");  // empty the list again
        ASSERT_EQ(Entries(*form), 0);
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            // The dialog deals in decoded text, where bytes that are not UTF-8 turn into
            // replacement characters. The form has to get from there back to the real bytes, which
            // works here because no other file in the folder shows the same name.
            guitest::ChooseInDialog(dialog, QFile::decodeName(QByteArray::fromStdString(path)));
        };
        form->Button1->click();
        EXPECT_EQ(form->CurrentFileName(), path);
        EXPECT_EQ(Entries(*form), 1);
        EXPECT_EQ(answerer.boxes.size(), 1u) << "only the warning for /nonexistent";
    }
}

}  // namespace
