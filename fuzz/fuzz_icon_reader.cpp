// SPDX-License-Identifier: MIT
// libFuzzer target over the icon readers: container walking, image
// decoding, the choice and scaling. The input is a whole file.
#include <cstddef>
#include <cstdint>

#include "platform/shell/icon_containers.h"
#include "platform/shell/icon_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const shell::ByteView file(data, size);
    // The numbers and edges the program asks for: probes at 48, the
    // largest image at its own size, a group by ID, and a later number.
    (void)shell::ExtractFromBytes(file, 0, 48);
    (void)shell::ExtractFromBytes(file, 1, 0);
    (void)shell::ExtractFromBytes(file, -1, 20);
    (void)shell::DescribeFromBytes(file, 2);
    // An animated cursor's steps, rates and texts.
    (void)shell::ReadAniInfo(file);
    return 0;
}
