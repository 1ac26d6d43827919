// SPDX-License-Identifier: MIT
#include "cli/rgba_icon.h"

#include <new>

#include "cli/common.h"
#include "encoders/fitted_icon.h"
#include "encoders/rgba_png.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

std::vector<uint8_t> EncodeRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge,
                                    encoders::Compression compression)
{
    // A stored PNG that already is the picture is written as it is.
    if (auto png = shell::PlainStoredPng(file, number, edge); png && png->width == edge && png->height == edge)
        return std::move(png->bytes);
    auto handle = shell::ExtractImageOrReason(file, number, edge, true);
    if (!handle)
        throw Failure{WhyNot(file, number, handle.reason())};
    try {
        const gfx::Dib& own = handle->get()->color;
        gfx::IconHandle square = own.width == edge && own.height == edge
                                     ? std::move(*handle)
                                     : encoders::FitInSquare(*handle, edge);
        return encoders::EncodeRgbaExport(pics.icon, pics.bitmap, std::move(square), edge, compression);
    } catch (const sys::Exception& e) {
        throw Failure{file + ": icon " + std::to_string(number) + ": " + e.what()};
    } catch (const std::bad_alloc&) {
        throw Failure{file + ": icon " + std::to_string(number) + ": not enough memory for " +
                      std::to_string(edge) + " pixels"};
    }
}

void WriteRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge, const std::string& output)
{
    const auto bytes = EncodeRgbaIcon(pics, file, number, edge);
    try {
        sys::WriteFileReplacing(output, bytes);
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }
}

}  // namespace cli
