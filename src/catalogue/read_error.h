// SPDX-License-Identifier: MIT
#pragma once
// Why a file or one of its images cannot be read: one value per reason,
// each with a short English text, handed from the readers to whoever
// reports it. Results carry either the value read or the reason.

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
    OverDecodeBudget,
    PackageTooLarge,
    PackageUnreadable,
    PackageReaderCrashed,
    PackageReaderTimedOut,
    PackageBadStream,
};

// The reason as it follows a file's name: "holds resources but no icons".
const char* Describe(ReadError error);

// A value or the reason there is none. Reading the value of a failed
// result throws std::bad_variant_access rather than reading garbage.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ReadError error) : state_(std::in_place_index<1>, error) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    ReadError error() const { return std::get<1>(state_); }

    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

private:
    std::variant<T, ReadError> state_;
};

}  // namespace catalogue
