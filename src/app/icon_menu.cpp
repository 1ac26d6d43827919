// SPDX-License-Identifier: MIT
// The context menu of the grid and the preview: what the keys and buttons
// do, and more from one click.
#include "app/form1.h"

#include <filesystem>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QProgressDialog>
#include <QUrl>

#include <set>

#include "catalogue/stored_icons.h"
#include "encoders/memory_budget.h"
#include "encoders/output_name.h"
#include "encoders/rgba_png.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "platform/shell/icon_extractor.h"
#include "system/mapped_file.h"

namespace {

// Builds the context menu and carries out the actions that have no button: saving an icon as
// stored, saving every icon and showing the file's folder. Copying and plain saving are passed on
// to CopyIcon and Button2, so menu, keys and buttons share one path. Both saves work on a copy of
// CurrentFile taken at the start. Failures are thrown as sys::Exception out of the action, which
// the menu runs through ui::CallHandler.
const char* const kCopyText = "Kopiuj";
const char* const kSaveText = "Zapisz…";
const char* const kSaveStoredText = "Zapisz ikonę w postaci z pliku…";
const char* const kSaveEveryText = "Zapisz wszystkie ikony pliku…";
const char* const kOpenFolderText = "Otwórz folder z plikiem";
const char* const kEveryFolderTitle = "Folder na ikony";
const char* const kEveryProgressTitle = "Zapisywanie ikon";
const char* const kEveryProgressText =
    "Zapisywanie ikon…\nPliki pojawią się w folderze razem, gdy wszystkie będą gotowe;\n"
    "przerwanie lub błąd nie zostawi żadnego pliku z tego zapisu.";
const char* const kCancelText = "Anuluj";
const char* const kIconFilter = "Plik ikony|*.ico";
const char* const kCursorFilter = "Plik kursora|*.cur";

// Does not return, which is why the switch cases that call it need no break and cannot fall into
// the next one.
[[noreturn]] void CannotSaveStored(const std::string& path, int number, const std::string& why)
{
    throw sys::Exception("Nie można zapisać ikony " + std::to_string(number) + " z pliku \"" + path + "\": " + why);
}

}  // namespace

std::unique_ptr<QMenu> TForm1::IconMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    // A negative index means that no cell is selected. The answer is fixed when the menu is built,
    // so a menu kept for later could enable the wrong entries.
    const bool selected = ListBox1->ItemIndex() >= 0;
    const auto add = [&](const char* text, QKeySequence keys, bool enabled, std::function<void()> action) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        // Shown beside the entry; the window's own shortcuts do the work.
        item->setShortcut(keys);
        // Limits the key to the menu itself. With a window-wide context, Ctrl+C and Ctrl+S would
        // clash with those from CreateShortcuts, and Qt activates neither of two ambiguous
        // shortcuts.
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(enabled);
        // The lambda copies `action`, since the parameter is gone by the time the entry is chosen.
        QObject::connect(item, &QAction::triggered, this, [action] { ui::CallHandler(action); });
    };
    add(kCopyText, QKeySequence::Copy, selected, [this] { CopyIcon(); });
    add(kSaveText, QKeySequence::Save, true, [this] { Button2->click(); });
    add(kSaveStoredText, QKeySequence(), selected, [this] { SaveStoredIcon(); });
    // The same condition that SaveEveryIcon tests again on entry; keep the two in step, or an
    // enabled entry would do nothing.
    add(kSaveEveryText, QKeySequence(), !CurrentFile.empty() && ListBox1->Items().Count() > 0,
        [this] { SaveEveryIcon(); });
    menu->addSeparator();
    add(kOpenFolderText, QKeySequence(), !CurrentFile.empty(), [this] { OpenContainingFolder(); });
    return menu;
}

void TForm1::SaveStoredIcon()
{
    const int number = ListBox1->ItemIndex();
    if (number < 0)
        return;
    // A copy, so that messages and the offered name stay with one file even if CurrentFile changes
    // while the dialog is open.
    const std::string path = CurrentFile;
    // Read before the dialog, to offer the right type, from the version of
    // the file the list shows: refused when the file is another one now.
    std::vector<uint8_t> bytes;
    bool cursor = false;
    {
        auto stored = Listed.StoredIconFile(number);
        if (!stored) {
            switch (stored.error()) {
            case catalogue::ReadError::Changed:
                CannotSaveStored(path, number, "plik zmienił się od wczytania listy; otwórz go ponownie");
            case catalogue::ReadError::NoImages:
                CannotSaveStored(path, number, "żaden jej obraz nie jest zapisany w całości");
            case catalogue::ReadError::TooManyImages:
                CannotSaveStored(path, number, "jej obrazy są razem zbyt duże na jeden plik");
            default:
                CannotSaveStored(path, number, "nie można go odczytać");
            }
        }
        bytes = std::move(stored->bytes);
        cursor = stored->cursor;
    }

    ui::TSaveDialog dialog;
    dialog.Filter = cursor ? kCursorFilter : kIconFilter;
    dialog.DefaultExt = cursor ? "*.cur" : "*.ico";
    // BASE-NUMBER.ico beside nothing: the dialog's own folder.
    dialog.FileName = encoders::OutputName(encoders::OutputBase(path, encoders::BaseFrom::Stem, "ikona"),
                                           {std::to_string(number)}, cursor ? "cur" : "ico");
    if (!dialog.Execute())
        return;
    // Writes the bytes read before the dialog, so a change to the source file in the meantime does
    // not reach the saved one.
    sys::WriteFileReplacing(dialog.FileName, bytes);
}

// Works in three stages: list every picture as a job, render each job into the batch, then commit
// the batch. The full list comes first because the progress box needs its length as the maximum.
void TForm1::SaveEveryIcon()
{
    if (CurrentFile.empty() || ListBox1->Items().Count() == 0)
        return;
    const std::string path = CurrentFile;
    ui::TFolderDialog chooser;
    chooser.Title = kEveryFolderTitle;
    if (!chooser.Execute())
        return;

    // Each icon at each edge its images have, then each cursor group's
    // pictures as cN, as the tool's `all` does.
    struct Job {
        bool cursor;
        int number;
        int edge;
    };
    std::vector<Job> jobs;
    const auto addJobs = [&](bool cursor, int number, const std::vector<catalogue::ImageInfo>& images) {
        // The set drops repeated edges and sorts them: images of 48 × 48, 32 × 32 and 32 × 32 at
        // another depth give two jobs, 32 and then 48. An image that is not square counts by its
        // longer side.
        std::set<int> edges;
        for (const catalogue::ImageInfo& image : images)
            edges.insert(std::max(image.width, image.height));
        for (const int edge : edges)
            jobs.push_back({cursor, number, edge});
    };
    // No count is asked for: numbers rise from 0 until one cannot be described, and that ends the
    // list.
    for (int number = 0;; ++number) {
        const auto images = shell::DescribeIconOrReason(path, number);
        if (!images)
            break;
        addJobs(false, number, *images);
    }
    for (const shell::CursorGroupInfo& group : shell::DescribeCursorGroups(path))
        addJobs(true, group.number, group.images);
    if (jobs.empty())
        throw sys::Exception("Plik \"" + path + "\" nie zawiera ikon");

    QProgressDialog progress(QString::fromUtf8(kEveryProgressText), QString::fromUtf8(kCancelText), 0,
                             static_cast<int>(jobs.size()), this);
    progress.setWindowTitle(QString::fromUtf8(kEveryProgressTitle));
    progress.setWindowModality(Qt::WindowModal);
    // Qt otherwise holds the box back until the work has proved long.
    progress.setMinimumDuration(0);
    progress.show();
    // Every file stays a hidden temporary until the last is made, and
    // the set then appears together: a cancel, a failure or a stop
    // signal leaves no file of this run, whole or partial.
    sys::SafeBatch batch(sys::SafeBatch::Held::Whole);
    // Shared by all jobs: RgbaPngBytes takes both by reference.
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    for (size_t i = 0; i < jobs.size(); ++i) {
        progress.setValue(static_cast<int>(i));
        // Lets a click on the cancel button arrive before the test below. Cancelling therefore
        // takes effect between two pictures, not in the middle of one.
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            return;
        const Job& job = jobs[i];
        // Comes before RgbaPngBytes, which is where the memory for this edge would be used.
        encoders::CheckSaveMemory(job.edge, encoders::FileType::Png, true);
        // The prefix keeps the names apart: at edge 32, icon 2 becomes BASE-2-32.png and cursor
        // group 2 becomes BASE-c2-32.png.
        const std::string ref = (job.cursor ? "c" : "") + std::to_string(job.number);
        const std::string output = chooser.FolderName + "/" + IconFileName(path, ref, job.edge);
        batch.Add(output, RgbaPngBytes(job.cursor, job.number, job.edge, icon, bitmap));
    }
    // Reaching the maximum resets and hides the box, so cancelling is no longer offered once the
    // commit begins.
    progress.setValue(static_cast<int>(jobs.size()));
    std::string failed;
    // Entries without a value are passed over; the other messages are joined one per line, so a
    // single exception reports them all.
    for (const std::optional<std::string>& error : batch.Commit())
        if (error)
            failed += (failed.empty() ? "" : "\n") + *error;
    if (!failed.empty())
        throw sys::Exception(failed);
}

void TForm1::OpenContainingFolder()
{
    if (CurrentFile.empty())
        return;
    // Made absolute first, because a bare name such as a.ico has an empty parent path; from /tmp
    // it becomes /tmp/a.ico, whose parent is /tmp.
    const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(CurrentFile)).parent_path();
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder.string())));
    const bool shown = OpenUrl ? OpenUrl(url) : QDesktopServices::openUrl(url);
    if (!shown)
        throw sys::Exception("Nie można pokazać folderu \"" + folder.string() + "\"");
}
