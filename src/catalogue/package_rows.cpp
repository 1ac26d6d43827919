// SPDX-License-Identifier: MIT
#include "catalogue/package_rows.h"

#include <algorithm>

#include "system/limits.h"
#include "catalogue/icon_containers.h"

namespace catalogue {

namespace {

// Turns the package reader's answer into a Package and finds icons in it by one number running
// across all rows. PackageFromStream pairs each row name with the data record after it, moves the
// main icon's row to the front and only then fills firstIcons. FindPackageIcon searches those
// starts and passes the remainder to the row's own table, so rows and firstIcons must keep the
// same length and order.
constexpr uint64_t kRecordHeaderBytes = 5;

// How many icons a row's bytes hold as a file of their own. A row holding
// another package holds none: packages do not nest.
uint32_t CountIcons(const IconTable& table)
{
    return static_cast<uint32_t>(std::min<uint64_t>(table.Count(), sys::limits::kMaxIconsPerRow));
}

}  // namespace

PackageResult PackageFromStream(sys::ByteView stream)
{
    Package package;
    std::optional<std::string> mainName;
    std::optional<std::string> pendingName;
    uint64_t at = 0;
    bool ended = false;
    // Only an End record leaves the loop normally, so a stream cut off even between two records is
    // refused.
    while (!ended) {
        const auto tag = stream.U8(at);
        const auto length = stream.U32(at + 1);
        if (!tag || !length)
            return ReadError::PackageBadStream;
        const auto body = stream.Sub(at + kRecordHeaderBytes, *length);
        if (!body)
            return ReadError::PackageBadStream;
        at += kRecordHeaderBytes + *length;
        const std::string text(reinterpret_cast<const char*>(body->data()), body->size());
        switch (static_cast<PackageTag>(*tag)) {
        case PackageTag::MainIcon:
            if (mainName || pendingName || body->size() > sys::limits::kMaxPackageNameBytes)
                return ReadError::PackageBadStream;
            mainName = text;
            break;
        case PackageTag::RowName:
            if (pendingName || body->size() > sys::limits::kMaxPackageNameBytes)
                return ReadError::PackageBadStream;
            if (package.rows.size() >= sys::limits::kMaxPackageRows)
                return ReadError::PackageTooLarge;
            pendingName = text;
            break;
        case PackageTag::RowData: {
            if (!pendingName)
                return ReadError::PackageBadStream;
            if (body->size() > sys::limits::kMaxPackageRowBytes)
                return ReadError::PackageTooLarge;
            PackageRow row;
            row.name = std::move(*pendingName);
            // A moved-from optional still holds a value; without the reset the next row name would
            // be refused.
            pendingName.reset();
            row.data.assign(body->data(), body->data() + body->size());
            // The table is built over the row's own buffer. Moving a vector hands that buffer on
            // unchanged, so the view stays valid when the row moves into package.rows or is
            // rotated there; changing row.data afterwards could invalidate it.
            row.table = std::make_unique<const IconTable>(sys::ByteView(row.data.data(), row.data.size()));
            row.icons = CountIcons(*row.table);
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
        // With rows A, B, C and main name C the order becomes C, A, B; when no row matches, it
        // stays as it was.
        if (it != package.rows.end())
            std::rotate(package.rows.begin(), it, it + 1);
    }
    // Rows with 3, 0 and 2 icons start at 0, 3 and 3. This has to follow the rotation, or the
    // starts would belong to other rows.
    uint64_t first = 0;
    for (const PackageRow& row : package.rows) {
        package.firstIcons.push_back(first);
        first += row.icons;
    }
    return package;
}

Result<std::vector<sys::ByteView>> FindPackageIcon(const Package& package, int64_t index, std::string* rowName)
{
    if (index < 0 || package.firstIcons.size() != package.rows.size())
        return ReadError::NoSuchIcon;
    const auto wanted = static_cast<uint64_t>(index);
    // The last row starting at or before the icon: rows without icons
    // share their number with the next row and are passed over.
    const auto after = std::upper_bound(package.firstIcons.begin(), package.firstIcons.end(), wanted);
    if (after == package.firstIcons.begin())
        return ReadError::NoSuchIcon;
    const auto at = static_cast<size_t>(after - package.firstIcons.begin() - 1);
    const PackageRow& row = package.rows[at];
    // With starts 0, 3, 3, icon 4 falls in the third row with a remainder of 1.
    const uint64_t rest = wanted - package.firstIcons[at];
    // The last start plus the last row's count is the package's total, so a sum of zero tells a
    // package without icons from a number that is too high.
    if (rest >= row.icons || !row.table)
        return package.firstIcons.empty() || package.firstIcons.back() + package.rows.back().icons == 0
                   ? ReadError::NoIcons
                   : ReadError::NoSuchIcon;
    if (rowName)
        *rowName = row.name;
    return row.table->Find(static_cast<int64_t>(rest));
}

}  // namespace catalogue
