// SPDX-License-Identifier: MIT
#pragma once
// Installer packages (.msi, .msm, .msp): the rows of the package's Icon
// table, each an ICO file or an executable. The package is read by a child
// process, which hands the rows back as a stream of tagged records; the
// stream is checked like any other input before the rows are used.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/read_error.h"
#include "catalogue/icon_containers.h"

namespace catalogue {

// Its limits are in platform/graphics/size_limits.h.

// The records of the child's stream: a tag byte, a 32-bit length and that
// many bytes. The stream ends with an end record and nothing after it.
enum class PackageTag : uint8_t {
    MainIcon = 'M',  // the name ARPPRODUCTICON gives, at most once
    RowName = 'N',   // a row's name, followed by its data
    RowData = 'D',
    End = 'E',
};

// Writes every byte to `fd` (the package into the reader's memory file,
// the records onto its output), going on after interrupted writes.
inline bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct PackageRow {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t icons = 0;  // icons this row holds: 0 when it is unreadable
    // The row's icons, found in one walk of `data` (which it points into,
    // so a row is moved, never copied).
    std::unique_ptr<const IconTable> table;
};

// The rows in icon order: the main icon's row first, the rest in the
// table's order.
struct Package {
    std::vector<PackageRow> rows;
    // The number of each row's first icon, so that an icon's row is found
    // by a binary search.
    std::vector<uint64_t> firstIcons;
};

// The package, or why it cannot be read.
using PackageResult = Result<Package>;

// Reads the package in `file` in a child process with limited time and
// memory, so that a damaged package cannot take this process down.
PackageResult ReadPackage(sys::ByteView file);

// Builds the package from the child's stream.
PackageResult PackageFromStream(sys::ByteView stream);

// The stored images of icon `index`, and the name of the row holding it.
// The reason when there is no such icon; negative numbers name none.
Result<std::vector<sys::ByteView>> FindPackageIcon(const Package& package, int64_t index,
                                              std::string* rowName = nullptr);

}  // namespace catalogue
