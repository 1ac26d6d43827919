/*
 * Turns stored images into one icon at the requested edge. FindIcon supplies an icon's images,
 * ProbeImage reads their headers, and ChooseImage ranks those headers so that only the winner's
 * pixels are decoded and scaled. An image that fails to decode is flagged and the choice runs
 * again. Headers, flags and stored images share one index.
 */
#include "platform/shell/icon_reader.h"

#include "platform/shell/icon_containers.h"
#include "platform/shell/icon_scaler.h"

namespace shell {

namespace {

// Stored images tried in turn when the chosen one's data turns out to be
// broken beyond its header; keeps a hostile file's cost bounded.
constexpr int kMaxDecodeAttempts = 8;

// True when a should be preferred over b for edge S (b already a candidate).
bool Better(const ImageInfo& a, const ImageInfo& b, int edge)
{
    const int ea = a.Edge();
    const int eb = b.Edge();
    const bool exactA = edge > 0 && ea == edge;
    const bool exactB = edge > 0 && eb == edge;
    if (exactA != exactB)
        return exactA;
    // Neither image has the edge here. For edge 48, 64 beats both 32 (too small) and 256 (further
    // above); between 16 and 32, 32 wins.
    if (!exactA && edge > 0) {
        const bool largerA = ea > edge;
        const bool largerB = eb > edge;
        if (largerA != largerB)
            return largerA;
        if (ea != eb)
            return largerA ? ea < eb : ea > eb;
    } else if (edge == 0 && ea != eb) {
        return ea > eb;
    }
    return a.ChoiceDepth() > b.ChoiceDepth();
}

}  // namespace

std::optional<size_t> ChooseImage(const std::vector<std::optional<ImageInfo>>& images,
                                  const std::vector<bool>& unusable, int edge)
{
    std::optional<size_t> best;
    for (size_t i = 0; i < images.size(); ++i) {
        // A flag list shorter than the images is allowed: those past its end count as usable.
        if (!images[i] || (i < unusable.size() && unusable[i]))
            continue;
        // Better is false for equals, so the earlier image stays.
        if (!best || Better(*images[i], *images[*best], edge))
            best = i;
    }
    return best;
}

std::optional<gfx::IconImage> ExtractFromBytes(ByteView file, int64_t index, int edge)
{
    const auto stored = FindIcon(file, index);
    if (!stored)
        return std::nullopt;
    return ExtractFromImages(*stored, edge);
}

std::optional<gfx::IconImage> ExtractFromImages(const std::vector<ByteView>& stored, int edge)
{
    if (stored.empty())
        return std::nullopt;
    std::vector<std::optional<ImageInfo>> infos;
    // A header that cannot be read still takes a slot, or the chosen index would point at the
    // wrong stored image.
    infos.reserve(stored.size());
    for (const ByteView& image : stored)
        infos.push_back(ProbeImage(image));
    std::vector<bool> unusable(infos.size(), false);
    for (int attempt = 0; attempt < kMaxDecodeAttempts; ++attempt) {
        const auto chosen = ChooseImage(infos, unusable, edge);
        if (!chosen)
            return std::nullopt;
        // Only a decoding failure moves on to another image; what MakeIcon gives, even nothing, is
        // the final answer.
        if (auto pixels = DecodeImage(stored[*chosen]))
            return MakeIcon(*pixels, edge);
        unusable[*chosen] = true;
    }
    return std::nullopt;
}

std::optional<std::vector<ImageInfo>> DescribeFromBytes(ByteView file, int64_t index)
{
    const auto stored = FindIcon(file, index);
    if (!stored)
        return std::nullopt;
    return DescribeImages(*stored);
}

std::vector<ImageInfo> DescribeImages(const std::vector<ByteView>& stored)
{
    std::vector<ImageInfo> out;
    for (const ByteView& image : stored)
        if (auto info = ProbeImage(image))
            out.push_back(*info);
    return out;
}

}  // namespace shell
