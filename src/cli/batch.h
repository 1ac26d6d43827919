// SPDX-License-Identifier: MIT
#pragma once
// list and all over many files and folders at once: the files are read in
// parallel and everything printed or written comes in the order of the
// walk, whatever the threads' order.

#include <cstddef>

#include "cli/common.h"

namespace cli {

// Whether `list`/`all` with these arguments is the form for many files:
// several inputs, a folder, or any of the options only that form takes.
// `inputs` counts the positional arguments that name files or folders.
bool IsBatch(const Arguments& args, size_t inputs);

int RunListBatch(const Arguments& args);
// The last positional argument is DIR.
int RunAllBatch(const Arguments& args);

}  // namespace cli
