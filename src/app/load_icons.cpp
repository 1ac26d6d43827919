// SPDX-License-Identifier: MIT
// Filling the list: one entry per icon of the file.
#include "app/form1.h"

#include "platform/shell/icon_extractor.h"
#include "system/limits.h"
#include "system/memory_room.h"

namespace {

constexpr int kProbeSize = 48;
const char* const kNoIconsText = "Wybrany plik nie zawiera ikon !";
const char* const kNoIconsCaption = "Plik nie zawiera ikon";
const char* const kRefusedCaption = "Nie wszystkie ikony pokazano";

// Why icon `number` was refused, in the window's words; nothing when it
// was not refused by a limit (the file simply has no more icons).
std::optional<std::string> RefusalText(int number, const catalogue::Reason& why)
{
    std::string text = "Ikony nr " + std::to_string(number) + " i dalszych nie pokazano: ";
    switch (why.error) {
    case catalogue::ReadError::DecompressionBomb:
        return text + "jej obraz to bomba dekompresyjna (" + std::to_string(why.needed) + " pikseli z " +
               std::to_string(why.available) + " bajtów, więcej niż " +
               std::to_string(sys::limits::kMaxPixelsPerStoredByte) + " na bajt).";
    case catalogue::ReadError::OutOfMemory:
        return text + "brakuje pamięci na jej obraz (potrzeba " + sys::MiB(why.needed) + ", dostępne " +
               sys::MiB(why.available) + ").";
    case catalogue::ReadError::OverDecodeBudget:
        return text + "plik ma więcej dużych obrazów, niż można odczytać.";
    default:
        return std::nullopt;
    }
}

}  // namespace

void TForm1::LoadIcons(const std::string& path)
{
    ui::TListItems& items = ListBox1->Items();
    items.Clear();
    DrawnCells.clear();
    // There is no way to ask for the count: probe numbers until one fails.
    int probes = 0;
    bool found = true;
    while (found) {
        gfx::IconHandle icon = ExtractIconAt(path, probes, kProbeSize);
        items.Add("");
        found = static_cast<bool>(icon);
        ++probes;
    }
    // The failed probe's entry stands for no icon: it always goes, so a
    // file without icons leaves an empty list.
    items.Delete(items.Count() - 1);
    Listed = shell::ListedFile::Of(path);
    LostTold = false;
    // A probe refused by a limit is not the end of the file: say so.
    if (!iconSource_) {
        const auto last = shell::ExtractIconOrReason(path, probes - 1, kProbeSize);
        if (!last)
            if (const auto text = RefusalText(probes - 1, last.reason())) {
                Owner().MessageBox(*text, kRefusedCaption, ui::MB_OK | ui::MB_ICONWARNING);
                return;
            }
    }
    if (probes == 1) {
        Owner().MessageBox(kNoIconsText, kNoIconsCaption, ui::MB_OK | ui::MB_ICONWARNING);
    }
}
