// SPDX-License-Identifier: MIT
#include "platform/shell/icon_containers.h"

#include "platform/shell/container_parts.h"

namespace shell {

// Tells a file's kind from its leading bytes and sends an icon request to the reader for that
// kind. DetectContainer tries the signatures in turn and the first match decides; FindIcon
// switches on its answer, and IconExists interprets FindIcon's result.
ContainerKind DetectContainer(ByteView file)
{
    if (file.Equals(0, "MZ", 2)) {
        const auto next = file.U32(0x3C);
        if (next && file.Equals(*next, "PE\0\0", 4))
            return ContainerKind::Pe;
        if (next && file.Equals(*next, "NE", 2))
            return ContainerKind::Ne;
        // A file starting with "MZ" is not tried as any other kind.
        return ContainerKind::None;
    }
    if (file.Equals(0, "RIFF", 4) && file.Equals(8, "ACON", 4))
        return ContainerKind::Ani;
    if (containers::IcoImageCount(file))
        return ContainerKind::Ico;
    if (file.Equals(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return ContainerKind::Package;
    if (containers::LooksLikeRes(file))
        return ContainerKind::Res;
    return ContainerKind::None;
}

Result<std::vector<ByteView>> FindIcon(ByteView file, int64_t index)
{
    switch (DetectContainer(file)) {
    case ContainerKind::Ico:
        // The whole file is one icon, so negative numbers are refused too.
        if (index != 0)
            return ReadError::NoSuchIcon;
        return containers::IcoImages(file);
    case ContainerKind::Ani:
        return containers::AniFrame(file, index);
    case ContainerKind::Pe:
        return containers::PeIcon(file, index);
    case ContainerKind::Ne:
        return containers::NeIcon(file, index);
    case ContainerKind::Res:
        return containers::ResIcon(file, index);
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return ReadError::NotIconContainer;
}

bool IconExists(const Result<std::vector<ByteView>>& found)
{
    // These two errors mean the icon was found but gave no usable images; other errors count as
    // absent.
    return found || found.error() == ReadError::NoImages || found.error() == ReadError::TooManyImages;
}

}  // namespace shell
