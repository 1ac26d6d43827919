// SPDX-License-Identifier: MIT
// Scratch pages: as large as asked, zeroed, owned by one buffer at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

#include "system/page_buffer.h"

namespace {

// Checks the buffer's size, zeroed contents, moves and failures. Sizes around one 4096-byte page
// and far above it are asked for, and every byte of the size reported, not just of the size asked,
// must be zero.
TEST(PageBuffer, HoldsAtLeastTheBytesAskedAllZeroAndWritable)
{
    for (size_t asked : {size_t{1}, size_t{4095}, size_t{4096}, size_t{266240}, size_t{3} << 20}) {
        sys::PageBuffer buffer = sys::PageBuffer::Make(asked);
        ASSERT_NE(buffer.data(), nullptr) << asked;
        EXPECT_GE(buffer.size(), asked);
        size_t nonZero = 0;
        for (size_t i = 0; i < buffer.size(); ++i)
            nonZero += buffer.data()[i] != 0;
        EXPECT_EQ(nonZero, 0u) << asked;
        buffer.data()[0] = 1;
        // The last byte of the reported size must be writable too, even where that exceeds the
        // request.
        buffer.data()[buffer.size() - 1] = 2;
        EXPECT_EQ(buffer.data()[buffer.size() - 1], 2);
    }
    EXPECT_EQ(sys::PageBuffer::Make(0).size(), 0u);
}

TEST(PageBuffer, MovingHandsOverThePagesAndEmptiesTheSource)
{
    sys::PageBuffer first = sys::PageBuffer::Make(100);
    first.data()[7] = 42;
    uint8_t* pages = first.data();
    sys::PageBuffer second(std::move(first));
    // The source is read after the move on purpose: being empty is part of its contract, and the
    // pointer must be the same, not a copy.
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), pages);
    EXPECT_EQ(second.data()[7], 42);
    sys::PageBuffer third = sys::PageBuffer::Make(8192);
    third = std::move(second);
    EXPECT_EQ(third.data(), pages);
    EXPECT_EQ(second.data(), nullptr);
}

TEST(PageBuffer, SizesTheSystemCannotGiveAreBadAlloc)
{
    // Rounding SIZE_MAX up to whole pages would wrap to 0; half of it does not wrap but is still
    // more than can be mapped.
    EXPECT_THROW(sys::PageBuffer::Make(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(sys::PageBuffer::Make(SIZE_MAX / 2), std::bad_alloc);
}

}  // namespace
