// SPDX-License-Identifier: MIT
// thumbnail: a file's main icon as an RGBA PNG, run by file managers
// through the thumbnailer entry, inside their sandbox or not: it reads FILE
// by content whatever its name and writes nothing but OUTPUT, in place, so
// that a service holding OUTPUT open reads the picture through its handle.
#include <charconv>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/rgba_icon.h"
#include "export/icon_edges.h"
#include "export/safe_file.h"
#include "platform/graphics/errors.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

namespace {

// The desktop's %s: a plain decimal edge.
int ThumbnailSize(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < 1 || value > pictures::kMaxThumbnailSize)
        throw UsageError{"SIZE must be a whole number from 1 to " + std::to_string(pictures::kMaxThumbnailSize) +
                         ": " + text};
    return value;
}

}  // namespace

int RunThumbnail(int argc, char** argv)
{
    // No options: the desktop passes paths that may begin with anything.
    if (argc != 5)
        throw UsageError{"thumbnail takes FILE OUTPUT SIZE"};
    const std::string file = argv[2];
    const std::string output = argv[3];
    const int size = ThumbnailSize(argv[4]);
    RequireFile(file);
    // The main icon is number 0: the one the file's own system shows for it.
    const auto images = shell::DescribeIconOrReason(file, 0);
    if (!images)
        throw Failure{WhyNot(file, 0, images.error())};
    RgbaPictures pics;
    // The file manager moves the thumbnail into its own cache at once: no
    // need to squeeze the last bytes out of it.
    const auto bytes =
        EncodeRgbaIcon(pics, file, 0, pictures::ThumbnailEdge(*images, size), pictures::Compression::Quick);
    try {
        pictures::WriteFileInPlace(output, bytes);
    } catch (const gfx::Exception& e) {
        throw Failure{e.what()};
    }
    return kExitOk;
}

}  // namespace cli
