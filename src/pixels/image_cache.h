// SPDX-License-Identifier: MIT
#pragma once
// What one file's images have cost and given: each stored image decoded
// (or failed) once, the icons made from it at each edge, and the decoding
// spent so far. Kept with the file's mapping, so that the same stored
// bytes (at one place or copied elsewhere in the file) are decoded once
// however many icons, edges and threads ask, a failed image is never
// retried, a decompression bomb is refused before it is inflated, and the
// large images held at once are bounded (the bounds are in
// system/limits.h): more wait their turn. An image refused stays refused:
// its icons say so and are never another image's.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/graphics/icon_handle.h"
#include "system/byte_view.h"
#include "pixels/icon_image.h"
#include "catalogue/read_error.h"

namespace pixels {

// Work done for one file, for benchmarks and tests.
struct ImageWork {
    uint64_t decodes = 0;         // images decoded (or tried)
    uint64_t decodedPixels = 0;   // their pixels
    uint64_t refused = 0;         // images refused as decompression bombs
    uint64_t hits = 0;            // icons given from the cache
    uint64_t plainChecks = 0;     // stored PNGs checked for writing as they are
};

// An icon as the cache hands it out: shared, never copied.
using SharedIcon = std::shared_ptr<const gfx::IconImage>;

class ImageCache {
public:
    // The icon made from the stored image at `edge` x `edge` (0: its own
    // size); with `ownShape`, at its own size fitted into `edge` when it
    // is larger (FitInto). Or why not: it cannot be decoded, is a
    // decompression bomb, or the icon cannot be made.
    catalogue::Result<SharedIcon> Icon(sys::ByteView image, int edge, bool ownShape = false);
    // Whether the stored image may be written as it is (CheckPlainPng),
    // checked once per stored bytes and within the same budget as the
    // decoding, since the check inflates it.
    PlainPng Plain(sys::ByteView image);
    ImageWork Work() const;

private:
    // One stored image, told apart from others by its bytes.
    struct Stored {
        const uint8_t* bytes = nullptr;
        uint64_t size = 0;
        bool decoding = false;           // a thread is decoding it now
        bool counted = false;            // its pixels count against the budget
        std::optional<catalogue::Reason> failed;  // why it cannot be had
        // The decoded pixels while they are held (see kMaxHeldDecodedPixels).
        std::shared_ptr<const RgbaImage> pixels;
        std::map<int, SharedIcon> icons;  // by edge; own shape fitted into E at -E
        std::optional<PlainPng> plain;    // once checked
    };

    // The entry for these stored bytes of this hash, made when new (`made`
    // then says it is new). Called with the lock held.
    Stored& Find(sys::ByteView stored, uint64_t hash, bool& made);
    // The entry of the image at the start of `image` by its place alone;
    // null when not placed yet. Called with the lock held.
    Stored* Known(sys::ByteView image);
    // The entry of the image at the start of `image`, found by its place
    // or its bytes. Called with `lock` held; released while a new place
    // is hashed.
    Stored& EntryOf(std::unique_lock<std::mutex>& lock, sys::ByteView image);
    // Why an image of `pixels` may not be decoded (or checked): a
    // decompression bomb. Otherwise waits until a large one fits beside the
    // large images held now and counts it held, to be given back with
    // Release. Called with `lock` held, on an entry marked decoding.
    std::optional<catalogue::Reason> Admit(std::unique_lock<std::mutex>& lock, Stored& entry, uint64_t pixels);
    void Release(uint64_t pixels);

    mutable std::mutex mutex_;
    std::condition_variable decoded_;
    // Where an image starts, the view it was found in and its length there.
    struct Place {
        uint64_t viewSize = 0;
        uint64_t length = 0;
        Stored* entry = nullptr;
    };
    // By where an image is (no hashing, so asking again costs a lookup),
    // and by hash and length (compared byte for byte, so that a collision
    // is a miss, never another image).
    std::map<const uint8_t*, Place> byPlace_;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<std::unique_ptr<Stored>>> byBytes_;
    uint64_t cachedBytes_ = 0;
    uint64_t heldPixels_ = 0;
    uint64_t largeNow_ = 0;  // pixels of large images being decoded or made now
    ImageWork work_;
};

}  // namespace pixels
