// SPDX-License-Identifier: MIT
#include "cli/commands.h"

#include <array>

namespace cli {

namespace {

// Holds the program's commands in one table and builds everything that depends on it: the lookup
// by name, the help of a single command and the full usage text. Each entry joins a name, the
// synopsis of its arguments, a block of help and the function that runs it, so a new command needs
// just one more entry to be found and documented. The order of the entries is the order in which
// the usage text shows them. Help blocks are joined as they stand, so each must end with its own
// line break.
const std::array kCommands{
    Command{"list", "FILE [--json] [--language ID]",
            "  list   one line per icon: NUMBER, a tab, then its images as WxH/BPP\n"
            "         (with /png for PNG-compressed images); cursor groups of\n"
            "         executables follow as c0, c1, ...; --json prints one JSON document\n",
            RunList},
    Command{"save", "FILE NUMBER SIZE OUTPUT [--type ico|bmp|jpg|png|png32|apng] [--language ID]",
            "  save   extracts icon NUMBER (or cursor cNUMBER) at SIZE pixels and writes\n"
            "         OUTPUT; the type comes from --type or OUTPUT's extension (.ico .bmp\n"
            "         .jpg .jpeg .png); --type apng: an animated cursor (0) as an animation\n",
            RunSave},
    Command{"extract", "FILE NUMBER OUTPUT [--language ID]",
            "  extract writes icon NUMBER (or cursor cNUMBER) exactly as stored: an ICO\n"
            "         file of its images, unchanged, or a CUR file for cursors\n",
            RunExtract},
    Command{"all", "FILE DIR [--type png32|png|ico|bmp|jpg] [--size SIZE] [--original] [--language ID]",
            "  all    writes every icon into DIR (made when missing) as\n"
            "         BASE-NUMBER-EDGE.TYPE, at SIZE or at each image size the icon\n"
            "         holds (default type png32); with --original every icon and\n"
            "         cursor as stored, as BASE-NUMBER.ico, BASE-NUMBER.cur and\n"
            "         BASE-cNUMBER.cur\n",
            RunAll},
    Command{"thumbnail", "FILE OUTPUT SIZE",
            "  thumbnail  writes the main icon (number 0) as an RGBA PNG of SIZE\n"
            "         pixels (1 to 1024), never enlarged; for file managers\n",
            RunThumbnail},
    Command{"icons", "FILE DIR [--number N] [--name NAME] [--product-name] [--install] [--json] | --remove NAME DIR [--install]",
            "  icons  writes icon N (default 0) as DIR/hicolor/EDGExEDGE/apps/NAME.png\n"
            "         for the standard edges up to its largest image and prints each\n"
            "         file, then Icon=NAME (--json: one document of both); NAME\n"
            "         (lower-case letters, digits, - _ .) defaults to\n"
            "         sowilak-FILE-HASH, which no theme ships; --product-name makes it\n"
            "         sowilak-PRODUCT from FILE's version information, the same on\n"
            "         every build; --install writes into\n"
            "         ~/.local/share/icons when DIR is left out; --remove NAME removes\n"
            "         that set and refreshes the icon cache\n",
            RunIcons},
    Command{"xcursor", "SOURCE DIR [--name NAME] [--sizes LIST] [--install] [--preview FILE.png]\n"
                       "                  [--format xcursor|hyprcursor]",
            "  xcursor makes an X cursor theme in DIR from a Windows cursor theme (a\n"
            "         folder or its install.inf), one .cur or .ani, or FILE cN: an\n"
            "         Xcursor file per role under its X name, its other names linked;\n"
            "         --sizes 24,32,48 (default: the stored edges, and of 24 32 48 64\n"
            "         96 the whole multiples of a crisp cursor or those a smooth one is\n"
            "         as large as); --install writes ~/.local/share/icons/NAME linked\n"
            "         from ~/.icons/NAME; --preview draws every role at its sizes with\n"
            "         its hotspot marked (DIR may then be left out); --format\n"
            "         hyprcursor writes hyprcursor's manifest.hl and .hlc archives\n",
            RunXcursor},
    Command{"wincursor", "XTHEME DIR [--name NAME]",
            "  wincursor makes a Windows cursor theme in DIR (new or empty) from an X\n"
            "         cursor theme (a folder with cursors/, or an installed theme's\n"
            "         name): a .cur or .ani per role at 32 48 64 96 128 256 where the\n"
            "         theme has them, and an install.inf to install it with\n",
            RunWincursor},
};

}  // namespace

// The span looks straight into the table, which lives as long as the program, so callers may keep
// it.
std::span<const Command> Commands()
{
    return kCommands;
}

// Compares the whole name, case included: "list" is found, "List" and "lis" are not. The pointer
// leads into the static table, so it stays valid and must not be freed.
const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    // No match is an ordinary result, so the caller has to check for null before running anything.
    return nullptr;
}

// Looks through the raw arguments, without knowing which options take a value: a help flag counts
// wherever it stands before "--".
bool AsksForHelp(int argc, char** argv)
{
    // Starts at 2 because argv[0] is the program and argv[1] the command; with fewer arguments the
    // loop doesn't run and the answer is no.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // What follows is a name, so `list -- --help` means a file called "--help" and does not
        // ask for help.
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

std::string CommandUsage(const Command& command)
{
    const std::string name = command.name;
    std::string text = "Usage: sowilak-extract " + name + " " + command.synopsis + "\n";
    // These two commands have a second form for many files, which the table's synopsis doesn't
    // show; only `all` ends it with DIR. A change to the batch options has to be made here and in
    // the full usage text, as each spells them out.
    if (name == "list" || name == "all")
        text += "       sowilak-extract " + name + " [-r] [--follow] [--unique] [--verbose] [--jobs N] FILE|FOLDER..." +
                (name == "all" ? " DIR" : "") + "\n";
    text += "\n";
    text += command.help;
    // Added to every command's help, since the meaning of "--" and the exit statuses are the same
    // for all of them.
    text += "\n"
            "-- ends the options: every argument after it is a name, even one that\n"
            "starts with a dash. Exit status: 0 success, 1 failure, 2 usage error.\n";
    return text;
}

// Goes through the table twice, first for the synopsis lines and then for the help blocks, so that
// all the forms stand together at the top. The fixed text between and after them is written by
// hand and doesn't follow changes to the table.
std::string Usage()
{
    std::string text = "Usage:\n";
    for (const Command& command : kCommands)
        text += std::string("  sowilak-extract ") + command.name + " " + command.synopsis + "\n";
    text +=
        "  sowilak-extract list|all [-r] [--follow] [--unique] [--verbose] [--jobs N]\n"
        "                  FILE|FOLDER... [DIR]\n"
        "  sowilak-extract COMMAND --help\n"
        "  sowilak-extract --help | --version\n"
        "\n"
        "Lists the icons held in ICO and cursor files, animated cursors, Windows\n"
        "executables and libraries, 16-bit icon libraries, compiled resource\n"
        "files and Windows Installer packages, and saves them as ICO, BMP, JPEG\n"
        "or PNG.\n"
        "\n";
    for (const Command& command : kCommands)
        text += command.help;
    // Rules shared by several commands, such as how SIZE and --language are read and how the form
    // for many files behaves, stand here once instead of in each command's block. The help of a
    // single command doesn't include them.
    text +=
        "\n"
        "png    the window's PNG: no alpha channel, black is the transparent colour\n"
        "png32  8-bit RGBA PNG with the icon's own straight alpha; soft edges kept\n"
        "\n"
        "SIZE is read like the window's size box: decimal or $, 0x, x hexadecimal;\n"
        "text that is not a number means 128; below 16 means 16.\n"
        "--language ID (decimal or 0x hexadecimal) takes that language where an\n"
        "icon exists in several; without it, the first stored language, as the\n"
        "window does.\n"
        "\n"
        "list and all take several FILEs and FOLDERs (all: then DIR). A folder gives\n"
        "its files, with -r its subfolders' too; links inside folders are followed\n"
        "only with --follow. Files without icons, unreadable and special files are\n"
        "skipped and counted (--verbose names them). Output keeps the inputs' order\n"
        "and each folder's by name, whatever --jobs N (threads) is. --unique writes\n"
        "each distinct icon once and list marks repeats with the first place seen.\n"
        "all mirrors the folders under DIR and names files by their whole name.\n"
        "Exit status: 0 success, 1 failure, 2 usage error.\n";
    return text;
}

}  // namespace cli
