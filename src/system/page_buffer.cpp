// SPDX-License-Identifier: MIT
#include "system/page_buffer.h"

#include <new>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

// Hands out private anonymous mappings rounded up to whole pages, each owned by one PageBuffer
// that unmaps it with the rounded size; zero bytes give an empty buffer without a mapping.
PageBuffer PageBuffer::Make(size_t bytes)
{
    PageBuffer buffer;
    if (bytes == 0)
        return buffer;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Keeps the rounding below from wrapping. With 4096-byte pages, 5000 bytes become 8192.
    if (bytes > SIZE_MAX - page)
        throw std::bad_alloc();
    const size_t rounded = (bytes + page - 1) / page * page;
    void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    buffer.data_ = static_cast<uint8_t*>(p);
    buffer.size_ = rounded;
    return buffer;
}

PageBuffer::~PageBuffer()
{
    if (data_)
        ::munmap(data_, size_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        // The mapping held so far would leak if its address were overwritten first.
        if (data_)
            ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace sys
