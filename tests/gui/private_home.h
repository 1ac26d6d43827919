// SPDX-License-Identifier: MIT
#pragma once
// The folders the window tests run in instead of the user's own.

#include <filesystem>

namespace guitest {

struct PrivateHome {
    std::filesystem::path root;    // removed when the tests end
    std::filesystem::path home;    // HOME
    std::filesystem::path config;  // XDG_CONFIG_HOME
    std::filesystem::path temp;    // TMPDIR
    std::filesystem::path runtime; // XDG_RUNTIME_DIR
};

// Made at first use, under the temporary folder the tests were started with.
const PrivateHome& Home();

}  // namespace guitest
