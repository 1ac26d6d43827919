// SPDX-License-Identifier: MIT
// The context menu of the grid and the preview: what the keys and buttons
// do, and more from one click.
#include "app/form1.h"

#include <filesystem>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QUrl>

#include "catalogue/stored_icons.h"
#include "export/safe_file.h"
#include "platform/graphics/errors.h"
#include "platform/shell/mapped_file.h"

namespace {

const char* const kCopyText = "Kopiuj";
const char* const kSaveText = "Zapisz…";
const char* const kSaveStoredText = "Zapisz ikonę w postaci z pliku…";
const char* const kOpenFolderText = "Otwórz folder z plikiem";
const char* const kIconFilter = "Plik ikony|*.ico";
const char* const kCursorFilter = "Plik kursora|*.cur";

[[noreturn]] void CannotSaveStored(const std::string& path, int number, const std::string& why)
{
    throw gfx::Exception("Nie można zapisać ikony " + std::to_string(number) + " z pliku \"" + path + "\": " + why);
}

}  // namespace

std::unique_ptr<QMenu> TForm1::IconMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const bool selected = ListBox1->ItemIndex() >= 0;
    const auto add = [&](const char* text, QKeySequence keys, bool enabled, std::function<void()> action) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        // Shown beside the entry; the window's own shortcuts do the work.
        item->setShortcut(keys);
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, this, [action] { vcl::CallHandler(action); });
    };
    add(kCopyText, QKeySequence::Copy, selected, [this] { CopyIcon(); });
    add(kSaveText, QKeySequence::Save, true, [this] { Button2->click(); });
    add(kSaveStoredText, QKeySequence(), selected, [this] { SaveStoredIcon(); });
    menu->addSeparator();
    add(kOpenFolderText, QKeySequence(), !CurrentFile.empty(), [this] { OpenContainingFolder(); });
    return menu;
}

void TForm1::SaveStoredIcon()
{
    const int number = ListBox1->ItemIndex();
    if (number < 0)
        return;
    const std::string path = CurrentFile;
    // Read before the dialog, to offer the right type; nothing of the
    // mapping is kept once the bytes are built.
    std::vector<uint8_t> bytes;
    bool cursor = false;
    {
        const shell::MappedFile mapping = shell::MappedFile::Open(path);
        if (!mapping.IsOpen())
            CannotSaveStored(path, number, "nie można go odczytać");
        const auto stored = catalogue::ReadStoredIcons(mapping.View());
        const catalogue::StoredGroup* group = nullptr;
        if (stored)
            for (const catalogue::StoredGroup& candidate : stored->icons)
                if (candidate.number == number)
                    group = &candidate;
        if (!group || group->images.empty())
            CannotSaveStored(path, number, "żaden jej obraz nie jest zapisany w całości");
        auto built = catalogue::BuildIconFile(*group);
        if (!built)
            CannotSaveStored(path, number, "jej obrazy są razem zbyt duże na jeden plik");
        bytes = std::move(*built);
        cursor = group->cursor;
    }

    vcl::TSaveDialog dialog;
    dialog.Filter = cursor ? kCursorFilter : kIconFilter;
    dialog.DefaultExt = cursor ? "*.cur" : "*.ico";
    // BASE-NUMBER.ico beside nothing: the dialog's own folder.
    dialog.FileName = std::filesystem::path(path).stem().string() + "-" + std::to_string(number) +
                      (cursor ? ".cur" : ".ico");
    if (!dialog.Execute())
        return;
    pictures::WriteFileReplacing(dialog.FileName, bytes);
}

void TForm1::OpenContainingFolder()
{
    if (CurrentFile.empty())
        return;
    const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(CurrentFile)).parent_path();
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder.string())));
    const bool shown = OpenUrl ? OpenUrl(url) : QDesktopServices::openUrl(url);
    if (!shown)
        throw gfx::Exception("Nie można pokazać folderu \"" + folder.string() + "\"");
}
