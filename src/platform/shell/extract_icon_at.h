// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/graphics/icon_handle.h"

namespace shell {

// The one way the program obtains an icon: number `index` of the file at
// `path`, at an edge of `size` pixels (only its low 16 bits reach the
// extractor). An empty handle when there is none; never throws.
gfx::IconHandle ExtractIconAt(const std::string& path, int index, int size);

}  // namespace shell
