// SPDX-License-Identifier: MIT
#pragma once
// The product name a Windows executable gives itself in its version
// resource (VS_VERSIONINFO, StringFileInfo, "ProductName"): the same on
// every build of a program, wherever the file lies.

#include <optional>
#include <string>

#include "system/byte_view.h"

namespace catalogue {

// The first non-empty ProductName of the first version resource of a
// PE32/PE32+ file, as UTF-8; nothing when the file has none or it cannot
// be read. Never throws.
std::optional<std::string> ReadProductName(sys::ByteView file);

}  // namespace catalogue
