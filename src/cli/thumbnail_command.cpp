// SPDX-License-Identifier: MIT
// thumbnail: a file's main icon as an RGBA PNG, run by file managers
// through the thumbnailer entry, inside their sandbox or not: it reads FILE
// by content whatever its name and writes nothing but OUTPUT, in place, so
// that a service holding OUTPUT open reads the picture through its handle.
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/rgba_icon.h"
#include "cli/stored_file.h"
#include "encoders/fitted_icon.h"
#include "encoders/rgba_png.h"
#include "encoders/icon_edges.h"
#include "system/safe_file.h"
#include "system/errors.h"
#include "system/number_text.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

namespace {

// The desktop's %s: a plain decimal edge.
int ThumbnailSize(const std::string& text)
{
    const auto value = sys::ParseDigits(text, 10, static_cast<uint64_t>(encoders::kMaxThumbnailSize));
    if (!value || *value < 1)
        throw UsageError{"SIZE must be a whole number from 1 to " + std::to_string(encoders::kMaxThumbnailSize) +
                         ": " + text};
    return static_cast<int>(*value);
}

}  // namespace

int RunThumbnail(int argc, char** argv)
{
    // No options: the desktop passes paths that may begin with anything.
    // A leading -- is allowed, as everywhere.
    const int at = argc == 6 && std::string(argv[2]) == "--" ? 3 : 2;
    if (argc - at != 3)
        throw UsageError{"thumbnail takes FILE OUTPUT SIZE"};
    const std::string file = argv[at];
    const std::string output = argv[at + 1];
    const int size = ThumbnailSize(argv[at + 2]);
    RequireFile(file);
    // The main icon is number 0: the one the file's own system shows for it.
    const auto images = shell::DescribeIconOrReason(file, 0);
    RgbaPictures pics;
    std::vector<uint8_t> bytes;
    if (images) {
        // The file manager moves the thumbnail into its own cache at once:
        // no need to squeeze the last bytes out of it.
        bytes = EncodeRgbaIcon(pics, file, 0, encoders::ThumbnailEdge(*images, size), encoders::Compression::Quick);
    } else {
        // A file of cursors alone shows its first cursor.
        NotStored why;
        const auto stored = TryOpenStored(file, std::nullopt, why);
        if (!stored || !stored->icons.icons.empty() || stored->icons.cursors.empty())
            throw Failure{WhyNot(file, 0, images.reason())};
        const catalogue::StoredGroup& first = stored->icons.cursors.front();
        std::vector<catalogue::ImageInfo> described;
        for (const auto& image : first.images)
            described.push_back({image.info.width, image.info.height, image.info.bitCount, image.info.png});
        const int edge = encoders::ThumbnailEdge(described, size);
        const gfx::IconHandle own = StoredPicture(*stored, GroupRef{true, first.number}, edge, true);
        try {
            bytes = encoders::EncodeRgbaExport(pics.icon, pics.bitmap, encoders::FitInSquare(own, edge), edge,
                                               encoders::Compression::Quick);
        } catch (const sys::Exception& e) {
            throw Failure{file + ": cursor c" + std::to_string(first.number) + ": " + e.what()};
        }
    }
    try {
        // No thread waits for signals here (see main): a stop request
        // waits until the picture is whole.
        const sys::StopSignalsHeld held;
        sys::WriteFileInPlace(output, bytes);
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }
    return kExitOk;
}

}  // namespace cli
