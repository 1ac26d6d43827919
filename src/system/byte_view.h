// SPDX-License-Identifier: MIT
#pragma once
// A read-only window on untrusted bytes. Every read is bounds-checked with
// 64-bit arithmetic; a read that does not fit yields nothing. Fields are
// little-endian unless their name ends in BE.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sys {

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, uint64_t size) : data_(data), size_(data ? size : 0) {}

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // True when [offset, offset + length) lies inside the view.
    bool Has(uint64_t offset, uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    std::optional<uint8_t> U8(uint64_t offset) const
    {
        if (!Has(offset, 1))
            return std::nullopt;
        return data_[offset];
    }
    std::optional<uint16_t> U16(uint64_t offset) const
    {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    std::optional<uint32_t> U32(uint64_t offset) const
    {
        if (!Has(offset, 4))
            return std::nullopt;
        return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
               static_cast<uint32_t>(data_[offset + 2]) << 16 |
               static_cast<uint32_t>(data_[offset + 3]) << 24;
    }
    // Big-endian fields, as in PNG streams.
    std::optional<uint16_t> U16BE(uint64_t offset) const
    {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    std::optional<uint32_t> U32BE(uint64_t offset) const
    {
        if (!Has(offset, 4))
            return std::nullopt;
        return static_cast<uint32_t>(data_[offset]) << 24 | static_cast<uint32_t>(data_[offset + 1]) << 16 |
               static_cast<uint32_t>(data_[offset + 2]) << 8 | static_cast<uint32_t>(data_[offset + 3]);
    }
    std::optional<int32_t> I32(uint64_t offset) const
    {
        const auto v = U32(offset);
        if (!v)
            return std::nullopt;
        return static_cast<int32_t>(*v);
    }

    // The bytes [offset, offset + length), or nothing when they do not fit.
    std::optional<ByteView> Sub(uint64_t offset, uint64_t length) const
    {
        if (!Has(offset, length))
            return std::nullopt;
        return ByteView(data_ + offset, length);
    }
    // Everything from offset to the end (empty view when offset is past it).
    ByteView From(uint64_t offset) const
    {
        if (offset >= size_)
            return {};
        return ByteView(data_ + offset, size_ - offset);
    }
    // At most `length` bytes from offset, clipped to the end.
    ByteView Clip(uint64_t offset, uint64_t length) const
    {
        const ByteView rest = From(offset);
        return ByteView(rest.data(), length < rest.size() ? length : rest.size());
    }

    bool Equals(uint64_t offset, const char* text, size_t length) const
    {
        if (!Has(offset, length))
            return false;
        for (size_t i = 0; i < length; ++i)
            if (data_[offset + i] != static_cast<uint8_t>(text[i]))
                return false;
        return true;
    }

private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace sys
