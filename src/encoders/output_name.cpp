// SPDX-License-Identifier: MIT
#include "encoders/output_name.h"

#include <filesystem>

#include "system/file_name.h"

namespace encoders {

// Names output files in two steps: OutputBase reduces the icon file's path to a base of bounded
// length, and OutputName joins the parts and the extension to it.
static_assert(kMaxBaseNameBytes < sys::kMaxNameBytes);

std::string OutputBase(const std::string& path, BaseFrom from, const std::string& unnamed)
{
    const std::filesystem::path p(path);
    // For "a/game.tar.gz", Stem gives "game.tar" and WholeName "game.tar.gz"; a path ending in a
    // slash gives an empty name.
    const std::string name = from == BaseFrom::Stem ? p.stem().string() : p.filename().string();
    const std::string base = sys::CutUtf8(name, kMaxBaseNameBytes);
    return base.empty() ? unnamed : base;
}

std::string OutputName(const std::string& base, std::initializer_list<std::string_view> parts,
                       std::string_view extension)
{
    std::string name = base;
    for (const std::string_view part : parts) {
        name += '-';
        name += part;
    }
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

}  // namespace encoders
