// SPDX-License-Identifier: MIT
#include "platform/shell/package_rows.h"

#include <algorithm>

#include "platform/shell/icon_containers.h"

namespace shell {

namespace {

constexpr uint64_t kRecordHeaderBytes = 5;

// How many icons a row's bytes hold as a file of their own. A row holding
// another package holds none: packages do not nest.
uint32_t CountIcons(const IconTable& table)
{
    return static_cast<uint32_t>(std::min<uint64_t>(table.Count(), kMaxIconsPerRow));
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
            row.table = std::make_unique<const IconTable>(ByteView(row.data.data(), row.data.size()));
            row.icons = CountIcons(*row.table);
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
    uint64_t first = 0;
    for (const PackageRow& row : package.rows) {
        package.firstIcons.push_back(first);
        first += row.icons;
    }
    return {std::move(package), PackageError::None};
}

std::optional<std::vector<ByteView>> FindPackageIcon(const Package& package, int64_t index,
                                                     std::string* rowName)
{
    if (index < 0 || package.firstIcons.size() != package.rows.size())
        return std::nullopt;
    const auto wanted = static_cast<uint64_t>(index);
    // The last row starting at or before the icon: rows without icons
    // share their number with the next row and are passed over.
    const auto after = std::upper_bound(package.firstIcons.begin(), package.firstIcons.end(), wanted);
    if (after == package.firstIcons.begin())
        return std::nullopt;
    const auto at = static_cast<size_t>(after - package.firstIcons.begin() - 1);
    const PackageRow& row = package.rows[at];
    const uint64_t rest = wanted - package.firstIcons[at];
    if (rest >= row.icons || !row.table)
        return std::nullopt;
    if (rowName)
        *rowName = row.name;
    return row.table->Find(static_cast<int64_t>(rest));
}

}  // namespace shell
