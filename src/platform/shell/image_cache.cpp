// SPDX-License-Identifier: MIT
#include "platform/shell/image_cache.h"
#include "platform/graphics/size_limits.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/shell/icon_image.h"
#include "platform/shell/icon_scaler.h"

namespace shell {

namespace {

// Counts colour and mask bits only, not the map entries that refer to them.
uint64_t BitmapBytes(const gfx::IconImage& icon) { return icon.color.bits.size() + icon.mask.bits.size(); }

}  // namespace

// Looks by place, then by bytes, and only then decodes. The mutex is let go while hashing and
// decoding, so other lookups need not wait for either.
Result<SharedIcon> ImageCache::Icon(ByteView image, int edge)
{
    // Changes work_, so mutex_ must be held. A remembered failure is returned without counting as
    // a hit.
    const auto answer = [this](const Made& made) -> Result<SharedIcon> {
        if (!made.icon)
            return made.reason;
        ++work_.hits;
        return made.icon;
    };
    const Place place{image.data(), image.size(), edge};
    const Place failedPlace{image.data(), image.size(), -1};
    {
        std::lock_guard lock(mutex_);
        for (const Place& p : {place, failedPlace})
            if (const auto found = byPlace_.find(p); found != byPlace_.end())
                return answer(found->second);
    }

    // Not asked for here before: the same bytes may have been elsewhere.
    const ByteView stored = image.Clip(0, StoredLength(image));
    const uint64_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    {
        std::lock_guard lock(mutex_);
        for (const int key : {edge, -1})
            if (const auto found = Find(stored, hash, key)) {
                // Recorded under this place too, so that the next request here is answered without
                // hashing.
                byPlace_.emplace(Place{image.data(), image.size(), key}, *found);
                return answer(*found);
            }
    }

    // Over the budget only images too small to cost more than their bytes
    // are decoded.
    const auto info = ProbeImage(image);
    // Widened before multiplying so that the product cannot overflow int. An unreadable header
    // counts as 0 pixels, which is never large, so DecodeImage still runs and gives the reason.
    const uint64_t pixels = info ? uint64_t{static_cast<uint32_t>(info->width)} * static_cast<uint32_t>(info->height) : 0;
    std::optional<ReadError> failed;
    {
        std::lock_guard lock(mutex_);
        const bool large = pixels > limits::kAlwaysDecodedPixels;
        // The first large image is let through even if it exceeds the budget alone. Small ones are
        // never refused, yet their pixels use up the budget for later large ones.
        if (large && largeDecodes_ > 0 && work_.decodedPixels + pixels > limits::kDecodeBudgetPixels) {
            failed = ReadError::OverDecodeBudget;
            ++work_.refused;
        } else {
            ++work_.decodes;
            // Charged before decoding and under the lock, so parallel requests see each other's
            // spending; a failed decode stays charged.
            work_.decodedPixels += pixels;
            largeDecodes_ += large ? 1 : 0;
        }
    }
    std::optional<Result<gfx::IconImage>> icon;
    if (!failed) {
        auto decoded = DecodeImage(image);
        if (decoded)
            icon = MakeIcon(std::move(*decoded), edge);
        else
            failed = decoded.error();  // a broken image: remembered like a decoded one
    }

    std::lock_guard lock(mutex_);
    if (failed) {
        // A refusal over the budget is kept here as well, so this image is then refused at every
        // edge not already cached.
        byPlace_.emplace(failedPlace, Made{nullptr, *failed});
        byBytes_.emplace(std::make_tuple(hash, stored.size(), -1), Same{stored.data(), Made{nullptr, *failed}});
        return *failed;
    }
    // Not remembered, unlike a decoding failure: it may hold for this edge only.
    if (!*icon)
        return icon->error();
    const Made made{std::make_shared<const gfx::IconImage>(std::move(**icon))};
    const uint64_t bytes = BitmapBytes(*made.icon);
    // An icon over either limit is still handed out, but asking again decodes and charges it
    // again.
    if (bytes <= limits::kMaxCachedIconBytes && cachedBytes_ + bytes <= limits::kMaxCachedBytes) {
        if (byBytes_.emplace(std::make_tuple(hash, stored.size(), edge), Same{stored.data(), made}).second)
            cachedBytes_ += bytes;
        byPlace_.emplace(place, made);
    }
    return made.icon;
}

// The caller holds mutex_. The entry's bytes pointer leads into the file's data, which must
// therefore outlive the cache entries.
std::optional<ImageCache::Made> ImageCache::Find(ByteView stored, uint64_t hash, int edge) const
{
    const auto found = byBytes_.find(std::make_tuple(hash, stored.size(), edge));
    if (found == byBytes_.end())
        return std::nullopt;
    // The key already matched the lengths, so one size serves both sides.
    if (!stored.empty() && std::memcmp(found->second.bytes, stored.data(), stored.size()) != 0)
        return std::nullopt;
    return found->second.made;
}

ImageWork ImageCache::Work() const
{
    std::lock_guard lock(mutex_);
    return work_;
}

}  // namespace shell
