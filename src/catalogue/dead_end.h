// SPDX-License-Identifier: MIT
#pragma once
// Why a file holds no icon, in words a user can act on: what the file is
// when it is no icon container (told by its first bytes), or what the
// container lacks.

#include <optional>
#include <string>

#include "catalogue/stored_icons.h"
#include "system/byte_view.h"

namespace catalogue {

// What a file that is no icon container is, from its magic bytes ("a PNG
// image", "a ZIP archive", ...); nothing when not recognised.
std::optional<std::string> NameByMagic(sys::ByteView file);

// One sentence (no file name, no full stop) saying why the file at `path`
// with these bytes and this reading holds no icon.
std::string WhyNoIcons(const std::string& path, sys::ByteView file, const std::optional<StoredIcons>& read);

// Why a file that holds cursors and no icons gives no icon, and what takes
// its cursors.
std::string CursorsOnly();

}  // namespace catalogue
