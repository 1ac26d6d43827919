// SPDX-License-Identifier: MIT
#pragma once
// What one file's images have cost and given: the icons made from them at
// each edge, the images that failed, and the decoding spent so far. Kept
// with the file's mapping, so that an image whose stored bytes were decoded
// before (at the same place, or the same bytes elsewhere in the file) is
// never decoded again for the same edge, a failed one is never retried, and
// the total decoding one file can demand is bounded (the bounds are in
// platform/graphics/size_limits.h).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/graphics/icon_handle.h"
#include "platform/shell/byte_view.h"
#include "platform/shell/read_error.h"

namespace shell {


// Work done for one file, for benchmarks and tests.
struct ImageWork {
    uint64_t decodes = 0;         // images decoded (or tried)
    uint64_t decodedPixels = 0;   // their pixels
    uint64_t refused = 0;         // large images refused over the budget
    uint64_t hits = 0;            // icons given from the cache
};

// An icon as the cache hands it out: shared, never copied.
using SharedIcon = std::shared_ptr<const gfx::IconImage>;

class ImageCache {
public:
    // The icon made from the stored image at `edge` (0: its own size), or
    // why not: it cannot be decoded, is refused over the budget, or the
    // icon cannot be made.
    Result<SharedIcon> Icon(ByteView image, int edge);
    ImageWork Work() const;

private:
    // An icon, or (null) the reason the image failed.
    struct Made {
        std::shared_ptr<const gfx::IconImage> icon;
        ReadError reason = ReadError::CannotRead;
    };
    using Place = std::tuple<const uint8_t*, uint64_t, int>;
    // Stored bytes are told apart by hash and length, then compared, so
    // that a collision is a miss, never another image's icon.
    struct Same {
        const uint8_t* bytes;
        Made made;
    };

    // Found by where the image is (no hashing, so asking again costs a
    // lookup), then by its bytes.
    std::optional<Made> Find(ByteView stored, uint64_t hash, int edge) const;

    mutable std::mutex mutex_;
    std::map<Place, Made> byPlace_;  // edge -1: failed whatever the edge
    std::map<std::tuple<uint64_t, uint64_t, int>, Same> byBytes_;
    uint64_t cachedBytes_ = 0;
    uint64_t largeDecodes_ = 0;
    ImageWork work_;
};

}  // namespace shell
