// SPDX-License-Identifier: MIT
#include "cli/rgba_icon.h"

#include "catalogue/extract_icon_at.h"
#include "cli/common.h"
#include "export/rgba_png.h"
#include "platform/graphics/errors.h"

namespace cli {

void WriteRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge,
                   const std::string& output, pictures::Flush flush, pictures::Compression compression)
{
    gfx::IconHandle handle = catalogue::ExtractIconAt(file, number, edge);
    if (!handle)
        throw Failure{file + ": no icon number " + std::to_string(number) + " at " + std::to_string(edge) +
                      " pixels"};
    try {
        pictures::WriteFileReplacing(output,
                                     pictures::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(handle), edge, compression),
                                     flush);
    } catch (const gfx::Exception& e) {
        throw Failure{file + ": icon " + std::to_string(number) + ": " + e.what()};
    }
}

}  // namespace cli
