// SPDX-License-Identifier: MIT
// The window layer's own rules: message-box styles and answers, the error
// box, file-dialog filters and names resolved back to their bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include <QFile>
#include <QFileDialog>

#include "modal_helper.h"
#include "platform/graphics/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/native_path.h"
#include "platform/ui/std_controls.h"
#include "support/fixtures.h"

namespace {

using vcl::Application;

TEST(MessageBox, StylesPickButtonsAndIconsAndAnswersMapBack)
{
    struct Case {
        unsigned flags;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {vcl::MB_YESNO | vcl::MB_ICONINFORMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information,
         QMessageBox::No, vcl::IDNO},
        {vcl::MB_YESNO | vcl::MB_ICONINFORMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information,
         QMessageBox::Yes, vcl::IDYES},
        {vcl::MB_OK | vcl::MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, vcl::IDOK},
        {vcl::MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, vcl::IDOK},
        {vcl::MB_OK | vcl::MB_ICONWARNING, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, vcl::IDOK},
        {vcl::MB_OKCANCEL | vcl::MB_ICONQUESTION, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question,
         QMessageBox::Cancel, vcl::IDCANCEL},
        {vcl::MB_YESNOCANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Cancel, vcl::IDCANCEL},
        {vcl::MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Retry,
         vcl::IDRETRY},
        {vcl::MB_ABORTRETRYIGNORE, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::NoIcon, QMessageBox::Ignore, vcl::IDIGNORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " press " << c.press);
        guitest::ModalAnswerer answerer(c.press);
        EXPECT_EQ(Application()->MessageBox("Treść ąę", "Tytuł", c.flags), c.answer);
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].text, "Treść ąę");
        EXPECT_EQ(answerer.boxes[0].caption, "Tytuł");
        EXPECT_EQ(answerer.boxes[0].buttons, c.buttons);
        EXPECT_EQ(answerer.boxes[0].icon, c.icon);
    }
}

TEST(ErrorBox, AddsAFullStopAfterACharacterBeyondTheFullStop)
{
    struct Case {
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"Icon image is not valid", "Icon image is not valid."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Cannot create file \"/x/a.png\"", "Cannot create file \"/x/a.png\""},
        {"Path /", "Path /."},   // "/" is 47
        {"Ends in -", "Ends in -"},  // "-" is 45
        {"ratio 1", "ratio 1."},
        {"Błąd ę", "Błąd ę."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, AnExceptionFromAHandlerIsShownAndTheProgramCarriesOn)
{
    vcl::TButton button(nullptr);
    int clicks = 0;
    button.OnClick = [&](vcl::TObject*) {
        ++clicks;
        if (clicks == 1)
            throw gfx::EFCreateError("Cannot create file \"/nie/ma.png\". Brak dostępu");
        if (clicks == 2)
            throw 42;  // not an error object: an empty message
    };
    guitest::ModalAnswerer answerer;
    button.click();
    button.click();
    button.click();
    EXPECT_EQ(clicks, 3);
    ASSERT_EQ(answerer.boxes.size(), 2u);
    EXPECT_EQ(answerer.boxes[0].text, "Cannot create file \"/nie/ma.png\". Brak dostępu.");
    EXPECT_EQ(answerer.boxes[0].caption, Application()->Title());
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(answerer.boxes[1].text, "");
    EXPECT_FALSE(Application()->Title().empty());
}

TEST(FileDialogFilter, PairsBecomeQtNameFiltersAndStarDotStarMatchesAll)
{
    struct Case {
        std::string filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"Wszystkie pliki zawierające ikony|*.*", {"Wszystkie pliki zawierające ikony (*)"}},
        {"Plik ikony|*.ico|Plik bitmapy|*.bmp|Plik jpeg|*.jpg|Plik png|*.png",
         {"Plik ikony (*.ico)", "Plik bitmapy (*.bmp)", "Plik jpeg (*.jpg)", "Plik png (*.png)"}},
        {"Obrazy|*.bmp;*.png", {"Obrazy (*.bmp *.png)"}},
        {"Bez maski", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::NameFiltersFromFilter(c.filter), c.expected) << c.filter;
}

TEST(SaveDialog, KeepsTheChosenTypeAndNameAndGivesABareNameTheTypesExtension)
{
    const auto dir = fixtures::TempDir("save-dialog");
    vcl::TSaveDialog dialog;
    dialog.Filter = "Plik ikony|*.ico|Plik png|*.png|Wszystko|*.*";
    dialog.DefaultExt = "*.ico";
    guitest::ModalAnswerer answerer;
    bool confirmsOverwrite = true;
    answerer.onFileDialog = [&](QFileDialog* d) {
        confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
        d->selectNameFilter(d->nameFilters().at(1));
        guitest::ChooseInDialog(d, QString::fromStdString((dir / "wynik").string()));
    };
    ASSERT_TRUE(dialog.Execute());
    EXPECT_FALSE(confirmsOverwrite);
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(dialog.FileName, (dir / "wynik.png").string());

    // The next use starts from the type chosen last.
    QString startFilter;
    answerer.onFileDialog = [&](QFileDialog* d) {
        startFilter = d->selectedNameFilter();
        d->reject();
    };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(startFilter.startsWith(QStringLiteral("Plik png"))) << startFilter.toStdString();
    EXPECT_EQ(dialog.FilterIndex, 2);

    // A type that names no one extension falls back to the default one.
    answerer.onFileDialog = [&](QFileDialog* d) {
        d->selectNameFilter(d->nameFilters().at(2));
        guitest::ChooseInDialog(d, QString::fromStdString((dir / "inny").string()));
    };
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FilterIndex, 3);
    EXPECT_EQ(dialog.FileName, (dir / "inny.ico").string());
}

TEST(SaveDialog, TheExtensionOfATypeIsItsFirstPlainMask)
{
    const std::string filter = "Ikona|*.ico|Wszystko|*.*|Obrazy|*.png;*.bmp|Wzorzec|*.p?g|Bez|x|Nazwa|*.tar.gz";
    const struct {
        int index;
        const char* extension;
    } cases[] = {{1, "ico"}, {2, ""}, {3, "png"}, {4, ""}, {5, ""}, {6, "tar.gz"}, {0, ""}, {7, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(vcl::FilterExtension(filter, c.index).toStdString(), c.extension) << c.index;
}

TEST(NativePath, ShownNamesResolveToTheirBytes)
{
    const auto base = fixtures::TempDir("native");
    const std::string folder = base.string() + "/\xb1\xea";  // Latin-2 bytes, not UTF-8
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/a\xff" "b.ico";
    fixtures::WriteFile(file, {1});

    EXPECT_EQ(vcl::ResolveNativePath(QFile::decodeName(QByteArray::fromStdString(file))), file);
    EXPECT_EQ(vcl::ResolveNativePath(QString::fromStdString(base.string() + "/zażółć")),
              base.string() + "/zażółć") << "a missing name stays encoded";
    EXPECT_TRUE(vcl::FileExists(file));
    EXPECT_FALSE(vcl::FileExists(folder));
    EXPECT_FALSE(vcl::FileExists(""));

    const std::string link = base.string() + "/link.ico";
    std::filesystem::create_symlink(file, link);
    EXPECT_TRUE(vcl::FileExists(link)) << "links are followed";
    const std::string dangling = base.string() + "/dangling.ico";
    std::filesystem::create_symlink(base.string() + "/none", dangling);
    EXPECT_FALSE(vcl::FileExists(dangling));
}

TEST(NativePath, NamesThatShowAlikeAreRefusedNotGuessed)
{
    const auto base = fixtures::TempDir("native-alike");
    const std::string b = base.string();
    for (const char* name : {"a\xff.ico", "a\xfe.ico", "b\xff.ico", "c\xef\xbf\xbd.ico", "c\xff.ico"})
        fixtures::WriteFile(b + "/" + name, {1});
    std::filesystem::create_directories(b + "/d\xff");
    std::filesystem::create_directories(b + "/d\xfe");
    const auto shown = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };

    EXPECT_EQ(vcl::ResolveNativePath(shown(b + "/b\xff.ico")), b + "/b\xff.ico") << "one match: its own bytes";
    EXPECT_EQ(vcl::ResolveNativePath(shown(b + "/new\xff.ico")), b + "/new\xef\xbf\xbd.ico")
        << "a new name is written as shown";
    // The second pair: one name is the shown text itself, stored as valid
    // UTF-8, which the encoded form would find first.
    for (const std::string& path : {b + "/a\xff.ico", b + "/c\xff.ico", b + "/d\xff/x.ico"}) {
        try {
            const std::string resolved = vcl::ResolveNativePath(shown(path));
            ADD_FAILURE() << "resolved to " << resolved;
        } catch (const gfx::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot tell which file"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
