#pragma once
// A regular file mapped read-only into memory, so a reader touches only the
// pages it looks at. Move-only; unmaps and closes on destruction.

#include <string>

#include "platform/shell/byte_view.h"

namespace shell {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Nothing mapped when the path is not a readable regular file. An empty
    // file opens with an empty view.
    static MappedFile Open(const std::string& path);

    bool IsOpen() const { return open_; }
    ByteView View() const { return ByteView(static_cast<const uint8_t*>(address_), size_); }

private:
    void Release() noexcept;

    void* address_ = nullptr;
    uint64_t size_ = 0;
    bool open_ = false;
};

}  // namespace shell
