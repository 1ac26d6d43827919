// SPDX-License-Identifier: MIT
#pragma once
// A shared library opened when the program first calls it rather than at
// every start: the command-line tool starts once per thumbnail, and most
// of its commands never write a JPEG or hash an icon.

#include <mutex>
#include <string>

namespace sys {

class LazyLibrary {
public:
    // `soname` as the build linked it, e.g. "libjpeg.so.62".
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Function `name` of the library, opened at the first call and kept
    // open. Throws std::runtime_error naming the library when it or the
    // function cannot be had.
    template <typename Function>
    Function* Get(const char* name)
    {
        return reinterpret_cast<Function*>(Symbol(name));
    }

private:
    void* Symbol(const char* name);

    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace sys
