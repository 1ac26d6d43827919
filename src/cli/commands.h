// SPDX-License-Identifier: MIT
#pragma once
// The commands of sowilak-extract. A new command is one source file with
// its Run function and one row in the table in commands.cpp.

#include <span>
#include <string>

namespace cli {

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, for the usage lines
    const char* help;      // indented lines explaining it
    int (*run)(int argc, char** argv);  // argv[1] is the command's name
};

// Every command, in the order the usage text lists them.
std::span<const Command> Commands();

// The whole --help text.
std::string Usage();
// One command's --help text: its usage line and what it does.
std::string CommandUsage(const Command& command);
// The command called `name`; null when there is none.
const Command* FindCommand(const std::string& name);
// Whether the arguments after the command's name, up to "--", ask for
// its help (--help or -h).
bool AsksForHelp(int argc, char** argv);

int RunList(int argc, char** argv);
int RunSave(int argc, char** argv);
int RunAll(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunThumbnail(int argc, char** argv);
int RunIcons(int argc, char** argv);
int RunXcursor(int argc, char** argv);
int RunWincursor(int argc, char** argv);

}  // namespace cli
