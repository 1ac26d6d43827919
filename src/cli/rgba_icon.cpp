// SPDX-License-Identifier: MIT
#include "cli/rgba_icon.h"

#include "cli/common.h"
#include "export/rgba_png.h"
#include "platform/graphics/errors.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

void WriteRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge,
                   const std::string& output, pictures::Flush flush, pictures::Compression compression)
{
    auto handle = shell::ExtractIconOrReason(file, number, edge);
    if (!handle)
        throw Failure{WhyNot(file, number, handle.error())};
    try {
        pictures::WriteFileReplacing(output,
                                     pictures::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(*handle), edge,
                                                                compression),
                                     flush);
    } catch (const gfx::Exception& e) {
        throw Failure{file + ": icon " + std::to_string(number) + ": " + e.what()};
    }
}

}  // namespace cli
