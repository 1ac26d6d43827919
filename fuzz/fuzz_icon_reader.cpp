// SPDX-License-Identifier: MIT
// libFuzzer target over the icon readers: container walking, image
// decoding, the choice and scaling, and icons read as stored. The input is
// a whole file. An installer package's signature also sends the rest of the
// input to the reader of the rows stream, which otherwise only libmsi's
// child feeds.
#include <cstddef>
#include <cstdint>

#include "catalogue/stored_icons.h"
#include "catalogue/icon_containers.h"
#include "pixels/icon_reader.h"
#include "catalogue/package_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sys::ByteView file(data, size);
    if (catalogue::DetectContainer(file) == catalogue::ContainerKind::Package) {
        // libmsi runs in its own process; its answer and the rows it
        // hands back are what this process reads.
        const auto read = catalogue::ReadPackage(file);
        if (read)
            for (int64_t index : {0, 1, 2})
                if (const auto images = catalogue::FindPackageIcon(*read, index))
                    (void)pixels::ExtractFromImages(*images, 48);
        (void)catalogue::PackageFromStream(file.From(8));
        return 0;
    }
    // The numbers and edges the program asks for: probes at 48, the
    // largest image at its own size, a group by ID, and a later number.
    (void)pixels::ExtractFromBytes(file, 0, 48);
    (void)pixels::ExtractFromBytes(file, 1, 0);
    (void)pixels::ExtractFromBytes(file, -1, 20);
    (void)pixels::DescribeFromBytes(file, 2);
    // An animated cursor's steps, rates and texts.
    (void)catalogue::ReadAniInfo(file);
    // Every group as stored, and the files rebuilt from them.
    if (const auto stored = catalogue::ReadStoredIcons(file))
        for (const auto* groups : {&stored->icons, &stored->cursors})
            for (const auto& group : *groups)
                (void)catalogue::BuildIconFile(group);
    return 0;
}
