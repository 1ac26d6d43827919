// SPDX-License-Identifier: MIT
#pragma once
// Why a file or one of its images cannot be read: one value per reason,
// each with a short English text, handed from the readers to whoever
// reports it. Results carry either the value read or the reason.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace catalogue {

enum class ReadError {
    NotRegularFile,
    CannotRead,
    Changed,
    NotIconContainer,
    Truncated,
    OutsideFile,
    ResourceLoop,
    AlignmentTooLarge,
    NoResources,
    NoIcons,
    NoSuchIcon,
    TooManyImages,
    TooManyImagesInFile,
    NoImages,
    BadImageHeader,
    UnsupportedDepth,
    UnsupportedCompression,
    TooManyColours,
    EdgeTooLarge,
    PngDoesNotDecode,
    SizeTooLarge,
    OutOfMemory,
    ReadFailed,
    OverDecodeBudget,
    DecompressionBomb,
    PackageTooLarge,
    PackageUnreadable,
    PackageReaderCrashed,
    PackageReaderTimedOut,
    PackageBadStream,
    PackageOutOfMemory,
};

// The reason as it follows a file's name: "holds resources but no icons".
const char* Describe(ReadError error);

// The reason with what makes it plain: for a memory refusal, the bytes
// needed and the bytes there were; for a decompression bomb, its pixels
// and its stored bytes.
struct Reason {
    ReadError error = ReadError::CannotRead;
    uint64_t needed = 0;
    uint64_t available = 0;

    Reason(ReadError e) : error(e) {}
    Reason(ReadError e, uint64_t neededBytes, uint64_t availableBytes)
        : error(e), needed(neededBytes), available(availableBytes)
    {
    }
};

// Describe(error), and for a memory refusal what it needs and what there
// is: "needs more memory than is available: it needs 1089 MiB and 612 MiB
// is available".
std::string Describe(const Reason& reason);

// A value or the reason there is none. Reading the value of a failed
// result throws std::bad_variant_access rather than reading garbage.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ReadError error) : state_(std::in_place_index<1>, error) {}
    Result(Reason reason) : state_(std::in_place_index<1>, reason) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    ReadError error() const { return std::get<1>(state_).error; }
    const Reason& reason() const { return std::get<1>(state_); }

    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

private:
    std::variant<T, Reason> state_;
};

// Why an image, or a run of a directory's entries, is left out of the
// listing of a group's whole images: one value per reason, with what it
// names. Its text, for the listing and the tool's warnings, is made by
// Describe below.
struct LeftOut {
    enum class Reason {
        EntriesPastLimit,        // `count` entries past the per-icon limit
        PointsOutside,           // the entry points outside the file
        Repeats,                 // the entry repeats image `other`
        UnsupportedCompression,  // the image, as stored
        UnsupportedDepth,
        Damaged,
        CutShort,
        NoDirectory,             // the group's own directory
        DirectoryOutside,
        DirectoryCutShort,
        DirectoryCut,            // it names `count` images but holds `other`
        ListedTwice,             // a group's image ID
        Missing,
        LiesOutside,
        RowUnreadable,           // an installer package's row
        PastImageBound,          // the file holds more images than are read
        PastByteBound,           // its icons name more than `count` bytes
        AndMore,                 // `count` more reasons not kept
    };
    Reason reason;
    std::string subject = {};   // "image 3", "image ID 7", "its image"; empty where nothing is named
    uint64_t count = 0;
    uint64_t other = 0;

    bool operator==(const LeftOut&) const = default;
};

// "image 3 points outside the file".
std::string Describe(const LeftOut& leftOut);

}  // namespace catalogue
