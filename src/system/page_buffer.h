// SPDX-License-Identifier: MIT
#pragma once
// Scratch memory of whole pages, mapped with every page in place at once.
// Fresh pages taken one fault at a time are dear on virtual machines (a
// 256-pixel icon's rows are 65 of them): one call that maps them all costs
// about half as much, and the pages come zeroed with no pass of our own.
// Move-only; unmapped on destruction.

#include <cstddef>
#include <cstdint>

namespace sys {

class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least `bytes` of zeroed memory; throws std::bad_alloc when the
    // system has none to give.
    static PageBuffer Make(size_t bytes);

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace sys
