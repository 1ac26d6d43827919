// SPDX-License-Identifier: MIT
// libFuzzer target over the icon readers: container walking, image
// decoding, the choice and scaling, and icons read as stored. The input is
// a whole file. An installer package's signature also sends the rest of the
// input to the reader of the rows stream, which otherwise only libmsi's
// child feeds.
#include <cstddef>
#include <cstdint>

#include "catalogue/stored_icons.h"
#include "platform/shell/icon_containers.h"
#include "platform/shell/icon_reader.h"
#include "platform/shell/package_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const shell::ByteView file(data, size);
    if (shell::DetectContainer(file) == shell::ContainerKind::Package) {
        // libmsi runs in its own process; its answer and the rows it
        // hands back are what this process reads.
        const auto read = shell::ReadPackage(file);
        if (read)
            for (int64_t index : {0, 1, 2})
                if (const auto images = shell::FindPackageIcon(*read, index))
                    (void)shell::ExtractFromImages(*images, 48);
        (void)shell::PackageFromStream(file.From(8));
        return 0;
    }
    // The numbers and edges the program asks for: probes at 48, the
    // largest image at its own size, a group by ID, and a later number.
    (void)shell::ExtractFromBytes(file, 0, 48);
    (void)shell::ExtractFromBytes(file, 1, 0);
    (void)shell::ExtractFromBytes(file, -1, 20);
    (void)shell::DescribeFromBytes(file, 2);
    // An animated cursor's steps, rates and texts.
    (void)shell::ReadAniInfo(file);
    // Every group as stored, and the files rebuilt from them.
    if (const auto stored = catalogue::ReadStoredIcons(file))
        for (const auto* groups : {&stored->icons, &stored->cursors})
            for (const auto& group : *groups)
                (void)catalogue::BuildIconFile(group);
    return 0;
}
