// SPDX-License-Identifier: MIT
#include "system/lazy_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace sys {

void* LazyLibrary::Symbol(const char* name)
{
    std::call_once(opened_, [this] {
        // Bound at once, as the program's own links are.
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            error_ = why ? why : soname_;
        }
    });
    if (!handle_)
        throw std::runtime_error(std::string(soname_) + " cannot be loaded: " + error_);
    void* symbol = ::dlsym(handle_, name);
    if (!symbol)
        throw std::runtime_error(std::string(soname_) + " has no " + name);
    return symbol;
}

}  // namespace sys
