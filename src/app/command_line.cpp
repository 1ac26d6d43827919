// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include "platform/ui/native_path.h"

namespace {

// Decides from the first argument alone whether the program answers with a text and ends or opens
// its window: a returned string is printed, an empty optional starts the window.
const char kUsage[] =
    "Użycie: sowilak [OPCJE QT] [PLIK]\n"
    "Pokazuje ikony zawarte w pliku (ICO, CUR, ANI, EXE, DLL i innych) i zapisuje\n"
    "wybraną jako ICO, BMP, JPEG lub PNG. Liczy się tylko pierwszy argument po\n"
    "opcjach Qt (np. -style fusion, -platform xcb); gdy nie jest istniejącym\n"
    "plikiem, okno otwiera się puste.\n"
    "\n"
    "  -h, --help  pokazuje ten opis i kończy\n"
    "  --version   podaje wersję i kończy\n";

}  // namespace

std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& arguments)
{
    // Element 0 is the program's own name, so an argument exists only from two elements up; this
    // also keeps arguments[1] in range.
    if (arguments.size() < 2)
        return std::nullopt;
    const std::string& first = arguments[1];
    const bool help = first == "--help" || first == "-h";
    if (!help && first != "--version")
        return std::nullopt;
    // The first argument names the file to open whenever it can.
    if (ui::FileExists(first))
        return std::nullopt;
    if (help)
        return std::string(kUsage);
    return std::string("sowilak ") + SOWILAK_VERSION + "\n";
}
