// SPDX-License-Identifier: MIT
#pragma once
// How the files made from an icon file are named, by the window's drag and
// save-all and by every command of the tool: BASE-PART-...-PART.EXT, where
// BASE comes from the icon file's name and the parts are the icon's
// reference, its edge or its shape.

#include <initializer_list>
#include <string>
#include <string_view>

namespace encoders {

// Bytes of BASE kept, so that the parts and the extension still fit in a
// file name's 255 bytes however long the icon file's name is.
inline constexpr size_t kMaxBaseNameBytes = 200;

enum class BaseFrom {
    Stem,       // the name without its last extension
    WholeName,  // the whole name: game.exe and game.dll never share files
};

// The BASE for files made from `path`, cut to kMaxBaseNameBytes without
// splitting a character; `unnamed` when nothing is left.
std::string OutputBase(const std::string& path, BaseFrom from, const std::string& unnamed);

// BASE-PART-...-PART.EXT, or without ".EXT" when `extension` is empty.
std::string OutputName(const std::string& base, std::initializer_list<std::string_view> parts,
                       std::string_view extension = {});

}  // namespace encoders
