// SPDX-License-Identifier: MIT
#pragma once
// What the program answers on the command line without opening a window.

#include <optional>
#include <string>
#include <vector>

// The text to print and end with (exit code 0) for the arguments the
// program was left with (argv[0] first): the usage for --help, the version
// for --version, unless a file of that name exists, which is opened as any
// other first argument. Nothing: start the window.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& arguments);
