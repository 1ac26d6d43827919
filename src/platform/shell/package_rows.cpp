// SPDX-License-Identifier: MIT
#include "platform/shell/package_rows.h"

#include <algorithm>

#include "platform/shell/icon_containers.h"

namespace shell {

namespace {

constexpr uint64_t kRecordHeaderBytes = 5;

// How many icons a row's bytes hold as a file of their own. A row holding
// another package holds none: packages do not nest.
uint32_t CountIcons(ByteView data)
{
    if (DetectContainer(data) == ContainerKind::Package)
        return 0;
    uint32_t count = 0;
    while (count < kMaxIconsPerRow && FindIcon(data, count))
        ++count;
    return count;
}

}  // namespace

const char* Describe(PackageError error)
{
    switch (error) {
    case PackageError::None:
        return "no error";
    case PackageError::TooLarge:
        return "the installer package or its icons are too large";
    case PackageError::ReaderFailed:
        return "is not a readable installer package";
    case PackageError::ReaderCrashed:
        return "is a damaged installer package (its reader stopped)";
    case PackageError::ReaderTimedOut:
        return "is an installer package that takes too long to read";
    case PackageError::BadStream:
        return "is an installer package whose rows could not be passed on";
    }
    return "cannot be read";
}

PackageResult PackageFromStream(ByteView stream)
{
    Package package;
    std::optional<std::string> mainName;
    std::optional<std::string> pendingName;
    uint64_t at = 0;
    bool ended = false;
    while (!ended) {
        const auto tag = stream.U8(at);
        const auto length = stream.U32(at + 1);
        if (!tag || !length)
            return {std::nullopt, PackageError::BadStream};
        const auto body = stream.Sub(at + kRecordHeaderBytes, *length);
        if (!body)
            return {std::nullopt, PackageError::BadStream};
        at += kRecordHeaderBytes + *length;
        const std::string text(reinterpret_cast<const char*>(body->data()), body->size());
        switch (static_cast<PackageTag>(*tag)) {
        case PackageTag::MainIcon:
            if (mainName || pendingName || body->size() > kMaxPackageNameBytes)
                return {std::nullopt, PackageError::BadStream};
            mainName = text;
            break;
        case PackageTag::RowName:
            if (pendingName || body->size() > kMaxPackageNameBytes)
                return {std::nullopt, PackageError::BadStream};
            if (package.rows.size() >= kMaxPackageRows)
                return {std::nullopt, PackageError::TooLarge};
            pendingName = text;
            break;
        case PackageTag::RowData: {
            if (!pendingName)
                return {std::nullopt, PackageError::BadStream};
            if (body->size() > kMaxPackageRowBytes)
                return {std::nullopt, PackageError::TooLarge};
            PackageRow row;
            row.name = std::move(*pendingName);
            pendingName.reset();
            row.data.assign(body->data(), body->data() + body->size());
            row.icons = CountIcons(ByteView(row.data.data(), row.data.size()));
            package.rows.push_back(std::move(row));
            break;
        }
        case PackageTag::End:
            if (pendingName || body->size() != 0 || at != stream.size())
                return {std::nullopt, PackageError::BadStream};
            ended = true;
            break;
        default:
            return {std::nullopt, PackageError::BadStream};
        }
    }
    if (mainName) {
        // The first row of that name moves to the front; the rest keep
        // their order.
        const auto it = std::find_if(package.rows.begin(), package.rows.end(),
                                     [&](const PackageRow& r) { return r.name == *mainName; });
        if (it != package.rows.end())
            std::rotate(package.rows.begin(), it, it + 1);
    }
    return {std::move(package), PackageError::None};
}

std::optional<std::vector<ByteView>> FindPackageIcon(const Package& package, int64_t index,
                                                     std::string* rowName)
{
    if (index < 0)
        return std::nullopt;
    uint64_t rest = static_cast<uint64_t>(index);
    for (const PackageRow& row : package.rows) {
        if (rest < row.icons) {
            if (rowName)
                *rowName = row.name;
            return FindIcon(ByteView(row.data.data(), row.data.size()), static_cast<int64_t>(rest));
        }
        rest -= row.icons;
    }
    return std::nullopt;
}

}  // namespace shell
