// SPDX-License-Identifier: MIT
#include "catalogue/read_error.h"

#include "system/limits.h"

namespace catalogue {

// The texts spell the limits out; these keep them true.
static_assert(sys::limits::kMaxPeSections == 96);
static_assert(sys::limits::kMaxImagesPerIcon == 256);
static_assert(sys::limits::kMaxPaletteEntries == 256);
static_assert(sys::limits::kMaxImageEdge == 16384);
static_assert(sys::limits::kMaxNeAlignShift == 16);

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
    case ReadError::OverDecodeBudget: return "has more large images than are decoded from one file";
    case ReadError::PackageTooLarge: return "is an installer package whose icons are too large";
    case ReadError::PackageUnreadable: return "is not a readable installer package";
    case ReadError::PackageReaderCrashed: return "is a damaged installer package (its reader stopped)";
    case ReadError::PackageReaderTimedOut: return "is an installer package that takes too long to read";
    case ReadError::PackageBadStream: return "is an installer package whose rows could not be passed on";
    }
    return "cannot be read";
}

}  // namespace catalogue
