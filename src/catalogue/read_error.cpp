// SPDX-License-Identifier: MIT
#include "catalogue/read_error.h"

#include "system/limits.h"
#include "system/memory_room.h"

namespace catalogue {

// The texts spell the limits out; these keep them true.
static_assert(sys::limits::kMaxPeSections == 96);
// Quoted in the text for TooManyImages.
static_assert(sys::limits::kMaxImagesPerIcon == 256);
// Quoted in the text for TooManyColours.
static_assert(sys::limits::kMaxPaletteEntries == 256);
// Quoted in the texts for EdgeTooLarge and SizeTooLarge.
static_assert(sys::limits::kMaxImageEdge == 16384);
// The shift is a power of two: 1 << 16 is 65536 bytes, the 64 KiB in the text for
// AlignmentTooLarge.
static_assert(sys::limits::kMaxNeAlignShift == 16);

// Returns string literals, so the pointer stays valid and nobody frees it. A text that spells out
// a number needs an assertion above; one without a number, as for TooManyImagesInFile, does not.
// The switch has no default, which lets a compiler warn when a new reason has no text.
const char* Describe(ReadError error)
{
    switch (error) {
    case ReadError::NotRegularFile: return "is not a regular file";
    case ReadError::CannotRead: return "cannot be read";
    case ReadError::Changed: return "changed while it was read";
    case ReadError::NotIconContainer: return "is not an icon, cursor or Windows executable file";
    case ReadError::Truncated: return "is cut short";
    case ReadError::OutsideFile: return "has a directory or table that points outside the file";
    case ReadError::ResourceLoop: return "has resource directories that loop";
    case ReadError::AlignmentTooLarge: return "has a resource alignment of more than 64 KiB";
    case ReadError::NoResources: return "holds no resources";
    case ReadError::NoIcons: return "holds resources but no icons";
    case ReadError::NoSuchIcon: return "has no icon with that number";
    case ReadError::TooManyImages: return "has an icon of more than 256 images";
    case ReadError::TooManyImagesInFile: return "holds more images than are read from one file";
    case ReadError::NoImages: return "has an icon none of whose images can be found";
    case ReadError::BadImageHeader: return "has an image whose header is not valid";
    case ReadError::UnsupportedDepth: return "has an image of an unsupported colour depth";
    case ReadError::UnsupportedCompression: return "has an image with an unsupported compression";
    case ReadError::TooManyColours: return "has an image with more than 256 palette colours";
    case ReadError::EdgeTooLarge: return "has an image larger than 16384 pixels";
    case ReadError::PngDoesNotDecode: return "has a PNG image that does not decode";
    case ReadError::SizeTooLarge: return "cannot make an icon larger than 16384 pixels";
    case ReadError::OutOfMemory: return "needs more memory than is available";
    case ReadError::ReadFailed: return "cannot be read (input/output error)";
    case ReadError::OverDecodeBudget: return "has more large images than are decoded from one file";
    case ReadError::DecompressionBomb: return "has an image that is a decompression bomb";
    case ReadError::PackageTooLarge: return "is an installer package whose icons are too large";
    case ReadError::PackageUnreadable: return "is not a readable installer package";
    case ReadError::PackageReaderCrashed: return "is a damaged installer package (its reader stopped)";
    case ReadError::PackageReaderTimedOut: return "is an installer package that takes too long to read";
    case ReadError::PackageBadStream: return "is an installer package whose rows could not be passed on";
    case ReadError::PackageOutOfMemory: return "is an installer package that needs more memory than is available";
    }
    // Reached only by a value that is none of the enumerators.
    return "cannot be read";
}

std::string Describe(const Reason& reason)
{
    // Passing the bare ReadError picks the overload above; passing `reason` itself would call this
    // function again without end.
    std::string text = Describe(reason.error);
    // Must come before the memory wording, because a bomb uses the same two fields for other
    // things: `needed` is its pixels and `available` its stored bytes. With 90000000 and 500 the
    // text goes on ": 90000000 pixels from 500 stored bytes".
    if (reason.error == ReadError::DecompressionBomb)
        return text + ": " + std::to_string(reason.needed) + " pixels from " + std::to_string(reason.available) +
               " stored bytes, more than " + std::to_string(sys::limits::kMaxPixelsPerStoredByte) + " a byte";
    // A Reason made from a ReadError alone has zero here and keeps the short text. Any other error
    // that carries a need gets the memory wording, so only memory refusals should fill it in.
    if (reason.needed > 0)
        text += ": it needs " + sys::MiB(reason.needed) + " and " + sys::MiB(reason.available) + " is available";
    return text;
}

// What `count` and `other` mean depends on the reason, so whoever fills a LeftOut must follow the
// case used here. Texts that begin with the subject need it set: "image ID 7" gives "image ID 7 is
// missing", while an empty one would leave the sentence without its start.
std::string Describe(const LeftOut& leftOut)
{
    using R = LeftOut::Reason;
    const std::string& what = leftOut.subject;
    const std::string count = std::to_string(leftOut.count);
    switch (leftOut.reason) {
    // `count` is the number of entries beyond the limit, not the directory's total: 300 entries
    // against a limit of 256 are reported as 44.
    case R::EntriesPastLimit:
        return count + " entries past the limit of " + std::to_string(sys::limits::kMaxImagesPerIcon) + " images";
    case R::PointsOutside: return what + " points outside the file";
    // `other` is the number of the earlier image, printed as it is given.
    case R::Repeats: return what + " repeats image " + std::to_string(leftOut.other);
    case R::UnsupportedCompression: return what + " uses an unsupported compression";
    case R::UnsupportedDepth: return what + " has an unsupported colour depth";
    case R::Damaged: return what + " is damaged or cut short";
    case R::CutShort: return what + " is cut short";
    case R::NoDirectory: return "the group has no directory";
    case R::DirectoryOutside: return "the group's directory lies outside the file";
    case R::DirectoryCutShort: return "the group's directory is cut short";
    // Both numbers are used: a `count` of 5 and an `other` of 3 give "the directory names 5 images
    // but holds 3".
    case R::DirectoryCut:
        return "the directory names " + count + " images but holds " + std::to_string(leftOut.other);
    case R::ListedTwice: return what + " is listed twice";
    case R::Missing: return what + " is missing";
    case R::LiesOutside: return what + " lies outside the file";
    case R::RowUnreadable: return "the row's icon cannot be read";
    case R::PastImageBound:
        return "not read: the file holds more than " + std::to_string(sys::limits::kMaxImagesPerFile) + " images";
    // Here `count` is the byte bound itself, not how much was left out; the image bound just above
    // comes from the limits instead.
    case R::PastByteBound: return "not read: the file's icons name more than " + count + " bytes of images";
    // Stands for reasons that were not kept one by one, so it names no image.
    case R::AndMore: return "and " + count + " more";
    }
    return "left out";
}

}  // namespace catalogue
