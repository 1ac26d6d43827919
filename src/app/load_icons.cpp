// SPDX-License-Identifier: MIT
// Filling the list: one entry per icon of the file.
#include "app/form1.h"

namespace {

constexpr int kProbeSize = 48;
const char* const kNoIconsText = "Wybrany plik nie zawiera ikon !";
const char* const kNoIconsCaption = "Plik nie zawiera ikon";

}  // namespace

void TForm1::LoadIcons(const std::string& path)
{
    ui::TListItems& items = ListBox1->Items();
    items.Clear();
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
    if (probes == 1) {
        Owner().MessageBox(kNoIconsText, kNoIconsCaption, ui::MB_OK | ui::MB_ICONWARNING);
    }
}
