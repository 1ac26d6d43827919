// SPDX-License-Identifier: MIT
#pragma once
// A Windows cursor scheme's install.inf: the scheme's name and the file of
// each role, read from the bytes as Windows editors write them (UTF-8 or
// ANSI, UTF-16 with its byte-order mark; any line end). Depends on nothing
// but the limits, so that its fuzz target builds it alone.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

// The roles of a Windows cursor scheme, in the order its registry value
// lists them.
inline constexpr size_t kCursorRoles = 17;

// What an install.inf says: the scheme's name and, for each role, the file
// named (empty where it names none).
struct InstallInf {
    std::string name;
    std::array<std::string, kCursorRoles> files;
};

// Why an install.inf cannot be used.
struct InfProblem {
    enum class Kind {
        CannotRead,    // missing, no regular file, or unreadable
        TooLarge,      // more than limits::kMaxTextFileBytes
        NoScheme,      // no line that names a cursor scheme
        ValueTooLong,  // a value longer than limits::kMaxInfValueBytes once expanded
    } kind = Kind::CannotRead;
    size_t line = 0;     // of ValueTooLong, from 1
    std::string value;   // of ValueTooLong, as written, cut for printing
};
// The text that follows the file's name: "names no cursor scheme".
std::string Describe(const InfProblem& problem);

// The scheme `bytes` describe, or why there is none. Each %NAME% is
// replaced once from [Strings]; what a replacement brings is not expanded
// again.
std::variant<InstallInf, InfProblem> ParseInstallInf(std::string_view bytes);

// An install.inf in the form Windows' right-click Install takes: the files
// copied to %10%\Cursors\NAME and the scheme registered with each role's
// file (empty for none), in CRLF lines. `name` is used as it is: keep it to
// letters, digits, '-', '_' and '.'.
std::string InstallInfText(const std::string& name, const std::array<std::string, kCursorRoles>& files);

// `text` cut to limits::kMaxShownNameBytes for a message, "..." marking
// the cut; a cut never splits a UTF-8 sequence.
std::string ShownName(const std::string& text);

}  // namespace cli
