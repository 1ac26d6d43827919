// SPDX-License-Identifier: MIT
// libFuzzer target over a cursor scheme's install.inf: decoding (UTF-8,
// ANSI, UTF-16 either way), line ends, sections, quoting and the one pass
// of %NAME% expansion. The input is the whole file. What it gives must
// stay within the bounds the command relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/install_inf.h"
#include "system/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = cli::ParseInstallInf(bytes);
    if (const auto* inf = std::get_if<cli::InstallInf>(&read)) {
        // A value is at most the bound once expanded; a role's file is a
        // part of one.
        if (inf->name.size() > sys::limits::kMaxInfValueBytes)
            std::abort();
        for (const auto& file : inf->files)
            if (file.size() > sys::limits::kMaxInfValueBytes)
                std::abort();
    } else {
        const auto& problem = std::get<cli::InfProblem>(read);
        if (cli::Describe(problem).size() > sys::limits::kMaxShownNameBytes + 64)
            std::abort();
    }
    return 0;
}
