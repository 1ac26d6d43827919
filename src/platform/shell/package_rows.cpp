// SPDX-License-Identifier: MIT
#include "platform/shell/package_rows.h"
#include "platform/graphics/size_limits.h"

#include <algorithm>

#include "platform/shell/icon_containers.h"

namespace shell {

namespace {

// Parses a package stream into named rows, counts the icons in each row, and later maps one index
// running across the rows to an icon of one row. The stream is a run of records, each a tag byte,
// a 32-bit length and a body, closed by an End record. A RowName must be followed directly by its
// RowData. The counts stored while parsing are what FindPackageIcon subtracts, so a row's data
// must not change without a new count.
constexpr uint64_t kRecordHeaderBytes = 5;

// How many icons a row's bytes hold as a file of their own. A row holding
// another package holds none: packages do not nest.
uint32_t CountIcons(ByteView data)
{
    if (DetectContainer(data) == ContainerKind::Package)
        return 0;
    uint32_t count = 0;
    // Indexes are probed upward from 0 and the first missing one ends the count, so the count is
    // also the first index not usable.
    while (count < limits::kMaxIconsPerRow && IconExists(FindIcon(data, count)))
        ++count;
    return count;
}

}  // namespace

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
            return ReadError::PackageBadStream;
        const auto body = stream.Sub(at + kRecordHeaderBytes, *length);
        if (!body)
            return ReadError::PackageBadStream;
        // Moves past the record before its tag is handled: a 3-byte body at offset 0 leaves 8
        // here. End relies on this to see whether bytes follow it.
        at += kRecordHeaderBytes + *length;
        const std::string text(reinterpret_cast<const char*>(body->data()), body->size());
        switch (static_cast<PackageTag>(*tag)) {
        case PackageTag::MainIcon:
            if (mainName || pendingName || body->size() > limits::kMaxPackageNameBytes)
                return ReadError::PackageBadStream;
            mainName = text;
            break;
        case PackageTag::RowName:
            if (pendingName || body->size() > limits::kMaxPackageNameBytes)
                return ReadError::PackageBadStream;
            // Checked at the name, so a row over the limit is refused before its data is copied.
            if (package.rows.size() >= limits::kMaxPackageRows)
                return ReadError::PackageTooLarge;
            pendingName = text;
            break;
        case PackageTag::RowData: {
            if (!pendingName)
                return ReadError::PackageBadStream;
            if (body->size() > limits::kMaxPackageRowBytes)
                return ReadError::PackageTooLarge;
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
                return ReadError::PackageBadStream;
            ended = true;
            break;
        default:
            return ReadError::PackageBadStream;
        }
    }
    if (mainName) {
        // The first row of that name moves to the front; the rest keep
        // their order.
        const auto it = std::find_if(package.rows.begin(), package.rows.end(),
                                     [&](const PackageRow& r) { return r.name == *mainName; });
        // Rotating only up to the match keeps the others in order: A, B, C with main name C
        // becomes C, A, B. Icon indexes follow this final order.
        if (it != package.rows.end())
            std::rotate(package.rows.begin(), it, it + 1);
    }
    return package;
}

Result<std::vector<ByteView>> FindPackageIcon(const Package& package, int64_t index, std::string* rowName)
{
    if (index < 0)
        return ReadError::NoSuchIcon;
    uint64_t rest = static_cast<uint64_t>(index);
    for (const PackageRow& row : package.rows) {
        if (rest < row.icons) {
            if (rowName)
                *rowName = row.name;
            // With rows of 2 and 3 icons, index 3 passes the first row and arrives here as icon 1
            // of the second.
            return FindIcon(ByteView(row.data.data(), row.data.size()), static_cast<int64_t>(rest));
        }
        rest -= row.icons;
    }
    return package.rows.empty() ? ReadError::NoIcons : ReadError::NoSuchIcon;
}

}  // namespace shell
