// SPDX-License-Identifier: MIT
// The window layer's own rules: message-box styles and answers, the error
// box, file-dialog filters and names resolved back to their bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>

#include "modal_helper.h"
#include "system/errors.h"
#include "platform/ui/application.h"
#include "system/safe_file.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icon_transfer.h"
#include "platform/ui/native_path.h"
#include "platform/ui/std_controls.h"
#include "private_home.h"
#include "support/fixtures.h"

namespace {

using ui::Application;

// Tests the layer between the program and Qt: message and error boxes, file dialogs, names on
// disk, command-line options and the private folder for dragged files. A dialog blocks its caller,
// so a ModalAnswerer is set up beforehand; it records the box, or hands the file dialog to a
// callback, and closes it. Tables of cases cover the pure conversions. Where a rule concerns other
// processes, such as an open of a file or an end by a signal, the test forks a child and talks to
// it through pipes.
TEST(MessageBox, StylesPickButtonsAndIconsAndAnswersMapBack)
{
    // The answerer presses the button in press; answer is the number MessageBox must then return
    // for it.
    struct Case {
        unsigned flags;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    // Flags without a button style give a single OK button, as MB_OK does, and flags without an
    // icon style give no icon.
    const Case cases[] = {
        {ui::MB_YESNO | ui::MB_ICONINFORMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information,
         QMessageBox::No, ui::IDNO},
        {ui::MB_YESNO | ui::MB_ICONINFORMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information,
         QMessageBox::Yes, ui::IDYES},
        {ui::MB_OK | ui::MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, ui::IDOK},
        {ui::MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, ui::IDOK},
        {ui::MB_OK | ui::MB_ICONWARNING, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, ui::IDOK},
        {ui::MB_OKCANCEL | ui::MB_ICONQUESTION, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question,
         QMessageBox::Cancel, ui::IDCANCEL},
        {ui::MB_YESNOCANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Cancel, ui::IDCANCEL},
        {ui::MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Retry,
         ui::IDRETRY},
        {ui::MB_ABORTRETRYIGNORE, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::NoIcon, QMessageBox::Ignore, ui::IDIGNORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " press " << c.press);
        // Made anew for each case, before the box opens, so the count of boxes starts from zero.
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
    // The rule compares the last byte with the full stop, 46: a quotation mark or "!" is below it
    // and gets nothing, "1" is above and gets one. "ę" ends in the byte 0x99, which is above 46
    // only when read as unsigned. An empty message stays empty.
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
        EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, AnExceptionFromAHandlerIsShownAndTheProgramCarriesOn)
{
    ui::TButton button(nullptr);
    int clicks = 0;
    // Throws an error object on the first click, a plain int on the second and nothing on the
    // third.
    button.OnClick = [&](ui::TObject*) {
        ++clicks;
        if (clicks == 1)
            throw sys::EFCreateError("Cannot create file \"/nie/ma.png\". Brak dostępu");
        if (clicks == 2)
            throw 42;  // not an error object: an empty message
    };
    guitest::ModalAnswerer answerer;
    button.click();
    button.click();
    button.click();
    // The third click still reaches the handler, so the two exceptions neither ended the program
    // nor disconnected the button.
    EXPECT_EQ(clicks, 3);
    // Two boxes for three clicks: the click that threw nothing showed nothing.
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
    // Texts and masks alternate between the bars. Several masks are split by semicolons and joined
    // by spaces for Qt, and a text without a mask gives no filter at all. "*.*" becomes "*", since
    // a literal "*.*" would leave out names without a dot.
    const Case cases[] = {
        {"Wszystkie pliki zawierające ikony|*.*", {"Wszystkie pliki zawierające ikony (*)"}},
        {"Plik ikony|*.ico|Plik bitmapy|*.bmp|Plik jpeg|*.jpg|Plik png|*.png",
         {"Plik ikony (*.ico)", "Plik bitmapy (*.bmp)", "Plik jpeg (*.jpg)", "Plik png (*.png)"}},
        {"Obrazy|*.bmp;*.png", {"Obrazy (*.bmp *.png)"}},
        {"Bez maski", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::NameFiltersFromFilter(c.filter), c.expected) << c.filter;
}

TEST(SaveDialog, KeepsTheChosenTypeAndNameAndGivesABareNameTheTypesExtension)
{
    const auto dir = fixtures::TempDir("save-dialog");
    ui::TSaveDialog dialog;
    dialog.Filter = "Plik ikony|*.ico|Plik png|*.png|Wszystko|*.*";
    // Given as a mask, yet the last part of the test expects plain ".ico" to be added.
    dialog.DefaultExt = "*.ico";
    guitest::ModalAnswerer answerer;
    bool confirmsOverwrite = true;
    // Runs while Execute() waits for the dialog, so it may use the locals it captures by
    // reference.
    answerer.onFileDialog = [&](QFileDialog* d) {
        confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
        // Qt's list counts from 0 and FilterIndex from 1, so at(1) is the png type and must come
        // back as 2.
        d->selectNameFilter(d->nameFilters().at(1));
        guitest::ChooseInDialog(d, QString::fromStdString((dir / "wynik").string()));
    };
    ASSERT_TRUE(dialog.Execute());
    // The dialog itself must not ask about overwriting a file.
    EXPECT_FALSE(confirmsOverwrite);
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(dialog.FileName, (dir / "wynik.png").string());

    // The next use starts from the type chosen last.
    QString startFilter;
    answerer.onFileDialog = [&](QFileDialog* d) {
        startFilter = d->selectedNameFilter();
        d->reject();
    };
    // A cancelled dialog gives false and leaves FilterIndex at the earlier choice.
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
    // Six types, each there for one form of mask: plain, match-all, a list, a wildcard inside, no
    // "*." at all, and an extension with two parts.
    const std::string filter = "Ikona|*.ico|Wszystko|*.*|Obrazy|*.png;*.bmp|Wzorzec|*.p?g|Bez|x|Nazwa|*.tar.gz";
    // The index counts from 1, and 0, 7 and -1 lie outside the list and give an empty text. For
    // type 3 the first mask counts, "png"; for type 6 the whole "tar.gz" is the extension.
    const struct {
        int index;
        const char* extension;
    } cases[] = {{1, "ico"}, {2, ""}, {3, "png"}, {4, ""}, {5, ""}, {6, "tar.gz"}, {0, ""}, {7, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::FilterExtension(filter, c.index).toStdString(), c.extension) << c.index;
}

TEST(NativePath, ShownNamesResolveToTheirBytes)
{
    const auto base = fixtures::TempDir("native");
    const std::string folder = base.string() + "/\xb1\xea";  // Latin-2 bytes, not UTF-8
    std::filesystem::create_directories(folder);
    // The literal is split because the "b" would otherwise be read as another digit of the
    // hexadecimal escape.
    const std::string file = folder + "/a\xff" "b.ico";
    fixtures::WriteFile(file, {1});

    // Decoding loses the odd bytes in both the folder's and the file's name, so the original path
    // can be found again only by looking at what is on disk, step by step.
    EXPECT_EQ(ui::ResolveNativePath(QFile::decodeName(QByteArray::fromStdString(file))), file);
    EXPECT_EQ(ui::ResolveNativePath(QString::fromStdString(base.string() + "/zażółć")),
              base.string() + "/zażółć") << "a missing name stays encoded";
    EXPECT_TRUE(ui::FileExists(file));
    // A folder does not count as a file.
    EXPECT_FALSE(ui::FileExists(folder));
    EXPECT_FALSE(ui::FileExists(""));

    const std::string link = base.string() + "/link.ico";
    std::filesystem::create_symlink(file, link);
    EXPECT_TRUE(ui::FileExists(link)) << "links are followed";
    const std::string dangling = base.string() + "/dangling.ico";
    std::filesystem::create_symlink(base.string() + "/none", dangling);
    // The link itself is there, but its target is not, and the target decides.
    EXPECT_FALSE(ui::FileExists(dangling));
}

TEST(NativePath, NamesThatShowAlikeAreRefusedNotGuessed)
{
    const auto base = fixtures::TempDir("native-alike");
    const std::string b = base.string();
    // A byte that is not UTF-8 is shown as U+FFFD, so "a\xff" and "a\xfe" look the same. The bytes
    // ef bf bd are U+FFFD itself in UTF-8, so that name looks just like "c\xff".
    for (const char* name : {"a\xff.ico", "a\xfe.ico", "b\xff.ico", "c\xef\xbf\xbd.ico", "c\xff.ico"})
        fixtures::WriteFile(b + "/" + name, {1});
    // Two folders that look alike make a path through them just as unclear as two files do.
    std::filesystem::create_directories(b + "/d\xff");
    std::filesystem::create_directories(b + "/d\xfe");
    const auto shown = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };

    EXPECT_EQ(ui::ResolveNativePath(shown(b + "/b\xff.ico")), b + "/b\xff.ico") << "one match: its own bytes";
    // No file of that look exists, so there is nothing to confuse it with, and the shown character
    // is stored as its three UTF-8 bytes.
    EXPECT_EQ(ui::ResolveNativePath(shown(b + "/new\xff.ico")), b + "/new\xef\xbf\xbd.ico")
        << "a new name is written as shown";
    // The second pair: one name is the shown text itself, stored as valid
    // UTF-8, which the encoded form would find first.
    for (const std::string& path : {b + "/a\xff.ico", b + "/c\xff.ico", b + "/d\xff/x.ico"}) {
        try {
            // Reaching the next line means a file was picked by guessing, so it is reported as a
            // failure; the expected way out is the exception.
            const std::string resolved = ui::ResolveNativePath(shown(path));
            ADD_FAILURE() << "resolved to " << resolved;
        } catch (const sys::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot tell which file"), std::string::npos) << e.what();
        }
    }
}

// --- what the file dialogs read and write -----------------------------------

namespace fs = std::filesystem;

// Every file under the folders a program keeps its settings in, with its
// bytes.
std::map<fs::path, std::string> ConfigurationFiles()
{
    std::map<fs::path, std::string> files;
    for (const fs::path& root : {guitest::Home().config, guitest::Home().home / ".config"}) {
        std::error_code ec;
        // The error code keeps a missing folder from throwing: it simply adds nothing to the map.
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
            std::ifstream in(it->path(), std::ios::binary);
            files[it->path()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

TEST(FileDialogs, NeitherReadNorWriteTheUsersConfiguration)
{
    // What Qt's dialog would have kept from an earlier run that failed to
    // save into /proc.
    const fs::path remembered = fixtures::TempDir("remembered");
    // Put in the folder that XDG_CONFIG_HOME names for this run, where Qt looks for its dialog
    // settings.
    const fs::path planted = guitest::Home().config / "QtProject.conf";
    fixtures::WriteFile(planted, [&] {
        const std::string text = "[FileDialog]\nhistory=file:///proc, file://" + remembered.string() +
                                 "\nlastVisited=file:///proc\nqtVersion=6.4.2\nviewMode=Detail\n";
        return fixtures::Bytes(text.begin(), text.end());
    }());
    // Taken after the file is planted, so that a change to the planted file shows as well as a new
    // or removed one.
    const auto before = ConfigurationFiles();
    const fs::path elsewhere = fixtures::TempDir("elsewhere");

    guitest::ModalAnswerer answerer;
    std::vector<QString> startedIn;
    std::vector<QStringList> histories;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        // Noted before the callback changes the folder, so it is where the dialog opened by
        // itself.
        startedIn.push_back(dialog->directory().absolutePath());
        histories.push_back(dialog->history());
        // Where this run went must not reach the next one.
        dialog->setDirectory(QString::fromStdString(elsewhere.string()));
        dialog->reject();
    };
    ui::TOpenDialog open;
    open.Filter = "Wszystkie pliki|*.*";
    EXPECT_FALSE(open.Execute());
    ui::TSaveDialog save;
    save.Filter = "Plik ikony|*.ico";
    EXPECT_FALSE(save.Execute());

    // Also makes sure that the callback ran for both dialogs; otherwise the loop below would check
    // too little and pass.
    ASSERT_EQ(answerer.fileDialogs, 2);
    for (size_t i = 0; i < startedIn.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "open" : "save");
        EXPECT_NE(startedIn[i].toStdString(), "/proc");
        EXPECT_FALSE(histories[i].contains(QStringLiteral("/proc")));
        EXPECT_FALSE(histories[i].contains(QString::fromStdString(remembered.string())));
    }
    EXPECT_EQ(ConfigurationFiles(), before) << "nothing written, changed or added";
    // Removed so that dialogs in later tests do not start with these settings.
    fs::remove(planted);
    fs::remove_all(remembered);
    fs::remove_all(elsewhere);
}

// A child process that holds a write lease on `path`: any open of the file
// by another process breaks it, and the child tells so through a pipe. The
// open would block until the lease is given up, as a read of a file on a
// stalled mount blocks; here the child gives it up at once.
class LeaseHolder {
public:
    // Sets up three pipes: ready and report carry answers from the child, and done tells it to
    // finish when its writing end is closed. When a pipe cannot be made, it returns early and
    // Leased() stays false.
    explicit LeaseHolder(const fs::path& path)
    {
        int ready[2], report[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(report) != 0 || ::pipe(done) != 0)
            return;
        // The child must not keep the writing end of done, or it would never see that pipe end.
        // The parent closes the ends it does not use too, so that its reads end if the child dies.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(report[0]);
            ::close(done[1]);
            RunChild(path.c_str(), ready[1], report[1], done[0]);
        }
        ::close(ready[1]);
        ::close(report[1]);
        ::close(done[0]);
        report_ = report[0];
        done_ = done[1];
        char answer = 0;
        // Waits until the child has tried to take the lease, so the caller can rely on Leased() at
        // once. A child that died gives no byte and counts as not leased.
        leased_ = ::read(ready[0], &answer, 1) == 1 && answer == 'l';
        ::close(ready[0]);
    }

    // Closes done before waiting, because the child stays in its read until then and waitpid would
    // block. After WasOpened() the members hold -1 and those steps are skipped.
    ~LeaseHolder()
    {
        if (done_ >= 0)
            ::close(done_);
        if (report_ >= 0)
            ::close(report_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

    bool Leased() const { return leased_; }

    // Ends the child; true when someone opened the file meanwhile.
    bool WasOpened()
    {
        ::close(done_);
        // Marked as closed, so that the destructor does not close a number that may meanwhile
        // belong to another file.
        done_ = -1;
        char answer = 0;
        // Waits for the child's last byte, which it sends after done has ended.
        const bool opened = ::read(report_, &answer, 1) == 1 && answer == 'o';
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return opened;
    }

private:
    // Static because a signal handler gets no object to work on, and of the type that a handler
    // may write to. After the fork the child changes its own copy, so the result has to come back
    // through a pipe.
    static inline volatile sig_atomic_t broken = 0;
    static inline int leaseFd = -1;

    // The child's whole life: take the lease, say whether it worked, wait for done to close,
    // report and exit. It must not return, or the child would go on running the tests.
    [[noreturn]] static void RunChild(const char* path, int ready, int report, int done)
    {
        // The flags are zero, so without SA_RESTART a lease break interrupts the read below with
        // EINTR.
        struct sigaction onBreak {};
        // The kernel sends SIGIO when another process opens the file, and that open waits until
        // the lease is given up here.
        onBreak.sa_handler = [](int) {
            broken = 1;
            ::fcntl(leaseFd, F_SETLEASE, F_UNLCK);
        };
        sigemptyset(&onBreak.sa_mask);
        ::sigaction(SIGIO, &onBreak, nullptr);
        // Opened after the handler is in place, since an unhandled SIGIO would end the child.
        leaseFd = ::open(path, O_RDWR | O_CLOEXEC);
        // A write lease is granted only while nobody else has the file open, so a caller must have
        // closed it by now.
        const bool leased = leaseFd >= 0 && ::fcntl(leaseFd, F_SETLEASE, F_WRLCK) == 0;
        [[maybe_unused]] const ssize_t told = ::write(ready, leased ? "l" : "-", 1);
        char ignored;
        // Goes on waiting after the signal and ends when read returns 0, which happens once the
        // parent has closed its end of done.
        while (::read(done, &ignored, 1) < 0 && errno == EINTR) {
        }
        [[maybe_unused]] const ssize_t reported = ::write(report, broken ? "o" : "n", 1);
        ::_exit(0);
    }

    // -1 before the fork and again once the child has been waited for, so it is not waited for
    // twice.
    pid_t pid_ = -1;
    int report_ = -1;
    int done_ = -1;
    bool leased_ = false;
};

TEST(FileDialogs, TypeFilesByNameWithoutOpeningThem)
{
    // A name that says nothing, over bytes that would say PNG: Qt's own
    // typing would open it to look.
    const fs::path dir = fixtures::TempDir("blocking");
    const fs::path blocking = dir / "kmsg";
    fixtures::WriteFile(blocking, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});
    fixtures::WriteFile(dir / "inna.ico", fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(16, 16, 0xFF00FF00))}));
    // Taken after the file is written, because writing it would itself have broken the lease.
    LeaseHolder lease(blocking);
    ASSERT_TRUE(lease.Leased());

    guitest::ModalAnswerer answerer;
    QString shownType;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString path = QString::fromStdString(blocking.string());
        // Until the folder is listed and the file has a type.
        for (int round = 0; round < 500 && shownType.isEmpty(); ++round) {
            // The model lists folders in the background and delivers the result through the event
            // loop, so without this the index would stay invalid.
            guitest::ProcessEvents(1);
            const QModelIndex index = model->index(path);
            if (index.isValid())
                shownType = model->type(index);
        }
        dialog->reject();
    };
    ui::TOpenDialog open;
    open.Filter = "Wszystkie pliki|*.*";
    // Makes the dialog start in the folder of the leased file; the name itself need not exist.
    open.FileName = (dir / "nowy.ico").string();
    EXPECT_FALSE(open.Execute());
    ASSERT_EQ(answerer.fileDialogs, 1);
    // Asked after the dialog has closed, because the call ends the child and later opens would go
    // unnoticed.
    EXPECT_FALSE(lease.WasOpened()) << "the dialog opened the file";
    EXPECT_FALSE(shownType.isEmpty());
    // Compared with the description from Qt's own type database, so the check holds in whichever
    // language it is given. The PNG type could come only from the file's bytes.
    EXPECT_NE(shownType.toStdString(),
              QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")).comment().toStdString());
    fs::remove_all(dir);
}

// --- the platform's own texts --------------------------------------------------

// The texts of a dialog's labels and buttons, by the object name Qt gives
// them, with the accelerator marks taken out.
std::map<std::string, std::string> ShownTexts(QWidget* dialog)
{
    std::map<std::string, std::string> texts;
    texts["title"] = dialog->windowTitle().toStdString();
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        texts["header"] = model->headerData(0, Qt::Horizontal).toString().toStdString();
        // Asks for the type of a folder directly, without waiting for the dialog to list one.
        texts["folder type"] = model->iconProvider()->type(QFileInfo(QDir::rootPath() + QStringLiteral("tmp"))).toStdString();
    }
    // Labels without an object name are left out, as they would share one empty key.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->objectName().isEmpty())
            texts[label->objectName().toStdString()] = label->text().remove(QLatin1Char('&')).toStdString();
    // Keyed by the number of the standard button, so the expected text can be named by its role
    // whatever the order on screen.
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* button : box->buttons())
            texts["button " + std::to_string(box->standardButton(button))] =
                button->text().remove(QLatin1Char('&')).toStdString();
    return texts;
}

TEST(PlatformTexts, DialogsAndStandardButtonsSpeakPolish)
{
    guitest::ModalAnswerer answerer(QMessageBox::No);
    std::vector<std::map<std::string, std::string>> shown;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        // Read before reject(), while the dialog is still open with its texts in place.
        shown.push_back(ShownTexts(dialog));
        dialog->reject();
    };
    ui::TOpenDialog open;
    open.Filter = "Wszystkie pliki|*.*";
    EXPECT_FALSE(open.Execute());
    ui::TSaveDialog save;
    save.Filter = "Plik ikony|*.ico";
    EXPECT_FALSE(save.Execute());
    QStringList answers;
    answerer.onBox = [&](guitest::BoxRecord&) {
        // The box is reached as the active modal window, because MessageBox() makes it itself and
        // returns just a number.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QAbstractButton* button : box->buttons())
            answers << button->text().remove(QLatin1Char('&'));
    };
    Application()->MessageBox("Na pewno?", "Pytanie", ui::MB_YESNO | ui::MB_ICONINFORMATION);
    ASSERT_EQ(shown.size(), 2u);
    // Whole maps are compared below, so an additional named label or button would fail the test as
    // well as a wrong text.
    const std::map<std::string, std::string> common = {
        {"lookInLabel", "Szukaj w:"},
        {"fileNameLabel", "Nazwa pliku:"},
        {"fileTypeLabel", "Pliki rodzaju:"},
        {"button " + std::to_string(QDialogButtonBox::Cancel), "Anuluj"},
        {"header", "Nazwa"},
        {"folder type", "Katalog"},
    };
    auto expected = common;
    expected["title"] = "Otwórz";
    expected["button " + std::to_string(QDialogButtonBox::Open)] = "Otwórz";
    EXPECT_EQ(shown[0], expected);
    // Starts again from the common texts, so the "Otwórz" button of the first dialog is not
    // expected in the second.
    expected = common;
    expected["title"] = "Zachowaj jako";
    expected["button " + std::to_string(QDialogButtonBox::Save)] = "Zachowaj";
    EXPECT_EQ(shown[1], expected);
    EXPECT_EQ(answers, (QStringList{QStringLiteral("Tak"), QStringLiteral("Nie")}));
}

// --- the command line ----------------------------------------------------------

TEST(CommandLine, QtTakesItsOwnOptionsWhereverTheyStand)
{
    using Args = std::vector<std::string>;
    // Qt takes an option together with its value, written as one argument or two. With nothing
    // after it, "-style" stays in the list while "-platform" goes.
    const struct {
        Args given;
        Args left;
    } cases[] = {
        {{"-style", "fusion", "a.ico"}, {"a.ico"}},
        {{"--style=fusion", "a.ico", "b"}, {"a.ico", "b"}},
        {{"a.ico", "-stylesheet", "x.qss", "-reverse"}, {"a.ico"}},
        {{"-platform", "offscreen", "-platformtheme", "gtk3", "--help"}, {"--help"}},
        {{"-qwindowgeometry", "100x100", "-qwindowtitle", "T", "-qwindowicon", "i.png", "a"}, {"a"}},
        {{"-plugin", "evdev", "-plugin=tslib", "-widgetcount", "a"}, {"a"}},
        // Not Qt's: stays the first argument.
        {{"-styl", "a"}, {"-styl", "a"}},
        {{"-", "a"}, {"-", "a"}},
        {{"", "a"}, {"", "a"}},
        // A value-taking option with nothing after it.
        {{"a", "-style"}, {"a", "-style"}},
        {{"a", "-platform"}, {"a"}},
        // X11's own options only where X11 is the platform.
        {{"-platform", "offscreen", "-display", ":1", "a"}, {"-display", ":1", "a"}},
        {{"-platform", "xcb", "-display", ":1", "-title", "T", "a"}, {"a"}},
    };
    for (const auto& c : cases) {
        // The pointers lead into c.given, which outlives the call, so nothing is copied.
        std::vector<const char*> argv{"sowilak"};
        for (const std::string& arg : c.given)
            argv.push_back(arg.c_str());
        // The program's own name stays first whatever is taken out.
        Args expected{"sowilak"};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(ui::ArgumentsQtLeaves(static_cast<int>(argv.size()), argv.data()), expected)
            << testing::PrintToString(c.given);
    }
}

// --- the folder of dragged files ------------------------------------------------

TEST(PrivateFolder, GoesOnAStopRequestAsOnAnOrdinaryEnd)
{
    fs::path made;
    {
        ui::TPrivateFolder folder;
        ASSERT_TRUE(folder.WriteFile(QStringLiteral("a.png"), QByteArray("x")));
        // Copied out, because the folder object is gone when the path is checked after the block.
        made = folder.Path().toStdString();
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
        // A removal that followed this link would empty the tests' own home folder.
        fs::create_symlink(guitest::Home().home, made / "link");
        ASSERT_TRUE(fs::exists(made / "a.png"));
    }
    EXPECT_FALSE(fs::exists(made)) << "removed at an ordinary end";
    EXPECT_TRUE(fs::exists(guitest::Home().home)) << "a link inside is not followed";

    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // The child sends the folder's path through this pipe. Reading it also makes the parent
        // wait until the folder exists before it sends the signal.
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(told[0]);
            ::signal(sig, SIG_DFL);
            // Installed after the signal is back at its default action and before the folder is
            // made, so the folder is covered from its start.
            sys::RemoveTemporariesOnSignals();
            // The child loops in pause() for good, so this object's destructor does not run; what
            // removes the folder must be the signal handling.
            ui::TPrivateFolder folder;
            const bool written = folder.WriteFile(QStringLiteral("a.png"), QByteArray("x")).has_value();
            const std::string path = written ? folder.Path().toStdString() : std::string();
            // One byte more than the text, so the closing zero marks the end for the reader. If
            // the file could not be written, the zero comes alone and the parent stops at the
            // empty path.
            [[maybe_unused]] const ssize_t sent = ::write(told[1], path.c_str(), path.size() + 1);
            for (;;)
                ::pause();
        }
        ::close(told[1]);
        std::string path;
        char c = 0;
        while (::read(told[0], &c, 1) == 1 && c != 0)
            path.push_back(c);
        ::close(told[0]);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(fs::exists(fs::path(path) / "a.png"));
        ::kill(child, sig);
        int status = 0;
        // The child must have ended before its folder is looked for, or the check could come too
        // early.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child has to die of the signal itself rather than exit with a code, so that whoever
        // started it can see why it ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ends as the signal would";
        EXPECT_FALSE(fs::exists(path));
    }
}

}  // namespace
