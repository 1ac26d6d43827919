// SPDX-License-Identifier: MIT
#include "pixels/icon_reader.h"

#include "system/limits.h"
#include "catalogue/icon_containers.h"
#include "pixels/icon_scaler.h"

namespace pixels {

namespace {

// True when a should be preferred over b for edge S (b already a candidate).
bool Better(const catalogue::ImageInfo& a, const catalogue::ImageInfo& b, int edge)
{
    const int ea = a.Edge();
    const int eb = b.Edge();
    const bool exactA = edge > 0 && ea == edge;
    const bool exactB = edge > 0 && eb == edge;
    if (exactA != exactB)
        return exactA;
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

std::optional<size_t> ChooseImage(const std::vector<std::optional<catalogue::ImageInfo>>& images,
                                  const std::vector<bool>& unusable, int edge)
{
    std::optional<size_t> best;
    for (size_t i = 0; i < images.size(); ++i) {
        if (!images[i] || (i < unusable.size() && unusable[i]))
            continue;
        if (!best || Better(*images[i], *images[*best], edge))
            best = i;
    }
    return best;
}

catalogue::Result<SharedIcon> ExtractFromBytes(sys::ByteView file, int64_t index, int edge, ImageCache& cache)
{
    if (edge < 0 || edge > sys::limits::kMaxImageEdge)
        return catalogue::ReadError::SizeTooLarge;
    const auto stored = catalogue::FindIcon(file, index);
    if (!stored)
        return stored.error();
    return ExtractFromImages(*stored, edge, cache);
}

catalogue::Result<SharedIcon> ExtractFromImages(const std::vector<sys::ByteView>& stored, int edge, ImageCache& cache,
                                     bool ownSize)
{
    if (edge < 0 || edge > sys::limits::kMaxImageEdge)
        return catalogue::ReadError::SizeTooLarge;
    std::vector<std::optional<catalogue::ImageInfo>> infos;
    infos.reserve(stored.size());
    // The first image's reason stands for all when none can be read.
    std::optional<catalogue::Reason> reason;
    for (const sys::ByteView& image : stored) {
        auto info = catalogue::ProbeImage(image);
        if (info) {
            infos.push_back(*info);
        } else {
            infos.push_back(std::nullopt);
            reason = reason.value_or(catalogue::Reason(info.error()));
        }
    }
    // Every remaining image is tried in turn, down to one that decodes; the
    // cache remembers each failure and bounds the decoding, so a file of
    // broken or huge images costs little however often it is asked. An
    // image the budget refuses may be good: the icon is refused with it,
    // never made of another image as if it were the one chosen; so is one
    // the process has no memory for.
    std::vector<bool> unusable(infos.size(), false);
    while (const auto chosen = ChooseImage(infos, unusable, edge)) {
        auto icon = cache.Icon(stored[*chosen], edge, ownSize);
        // A decompression bomb is a damaged image like any other: the
        // choice goes on to the next.
        if (icon || icon.error() == catalogue::ReadError::OutOfMemory)
            return icon;
        // A decode failure explains more than the probe failures before it.
        reason = icon.reason();
        unusable[*chosen] = true;
    }
    return reason.value_or(catalogue::Reason(catalogue::ReadError::NoImages));
}

PlainPng PlainPngFor(const std::vector<sys::ByteView>& stored, int edge, ImageCache& cache,
                     const DeclaredSizeOf& declared)
{
    if (edge < 0 || edge > sys::limits::kMaxImageEdge)
        return PlainPng::Refused("no such size");
    std::vector<std::optional<catalogue::ImageInfo>> infos;
    infos.reserve(stored.size());
    for (const sys::ByteView& image : stored) {
        const auto info = catalogue::ProbeImage(image);
        infos.push_back(info ? std::optional<catalogue::ImageInfo>(*info) : std::nullopt);
    }
    const auto chosen = ChooseImage(infos, {}, edge);
    if (!chosen)
        return PlainPng::Refused("no image can be read");
    if (!infos[*chosen]->png)
        return PlainPng::Refused("the image chosen is a bitmap");
    // Checked only where it can be the picture: at its own edge.
    if (edge > 0 && infos[*chosen]->Edge() != edge)
        return PlainPng::Refused("the image chosen is of another edge");
    PlainPng plain = cache.Plain(stored[*chosen]);
    // A directory that states another size than the image's own would
    // make the written file disagree with what the program shows.
    if (plain.png && declared)
        if (const auto size = declared(stored[*chosen]);
            size && !catalogue::DeclaredSizeAgrees(*size, plain.width, plain.height))
            return PlainPng::Refused("its directory states another size");
    return plain;
}

catalogue::Result<SharedIcon> ExtractFromBytes(sys::ByteView file, int64_t index, int edge)
{
    ImageCache cache;
    return ExtractFromBytes(file, index, edge, cache);
}

catalogue::Result<SharedIcon> ExtractFromImages(const std::vector<sys::ByteView>& stored, int edge, bool ownSize)
{
    ImageCache cache;
    return ExtractFromImages(stored, edge, cache, ownSize);
}

catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeFromBytes(sys::ByteView file, int64_t index)
{
    const auto stored = catalogue::FindIcon(file, index);
    if (!stored)
        return stored.error();
    return DescribeImages(*stored);
}

catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeImages(const std::vector<sys::ByteView>& stored)
{
    std::vector<catalogue::ImageInfo> out;
    std::optional<catalogue::ReadError> reason;
    for (const sys::ByteView& image : stored) {
        auto info = catalogue::ProbeImage(image);
        if (info)
            out.push_back(*info);
        else
            reason = reason.value_or(info.error());
    }
    if (out.empty())
        return reason.value_or(catalogue::ReadError::NoImages);
    return out;
}

}  // namespace pixels
