// SPDX-License-Identifier: MIT
#include "cli/stored_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "catalogue/dead_end.h"
#include "cli/common.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

std::optional<StoredFile> TryOpenStored(const std::string& path, std::optional<uint16_t> language, NotStored& why)
{
    // The file is read again when it changed while it was read, as the
    // window does, so that a listing comes from one version of it.
    for (int attempt = 0; attempt < shell::kChangedFileAttempts; ++attempt) {
        StoredFile stored;
        stored.path = path;
        stored.language = language;
        stored.mapping = std::make_unique<sys::MappedFile>(sys::MappedFile::Open(path));
        if (!stored.mapping->IsOpen()) {
            why.unreadable = true;
            // The mapping does not say why; opening it again does.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            why.reason = fd < 0 ? std::strerror(errno) : "not a readable regular file";
            if (fd >= 0)
                ::close(fd);
            return std::nullopt;
        }
        const sys::ByteView view = stored.mapping->View();
        auto walked = std::make_shared<const catalogue::Catalogue>(view);
        auto read = catalogue::ReadStoredIcons(*walked, language);
        shell::RunAfterReadHook(path);
        if (const auto check = stored.mapping->Check()) {
            if (*check == sys::MappedFile::Trouble::Changed)
                continue;
            why.reason = catalogue::Describe(catalogue::ReadError::ReadFailed);
            return std::nullopt;
        }
        bool whole = false;
        if (read)
            for (const auto* groups : {&read->icons, &read->cursors})
                for (const auto& group : *groups)
                    whole = whole || !group.images.empty();
        if (!whole) {
            why.reason = catalogue::WhyNoIcons(path, view, read);
            return std::nullopt;
        }
        stored.icons = std::move(*read);
        stored.window = std::make_unique<const catalogue::IconTable>(std::move(walked));
        stored.images = std::make_unique<pixels::ImageCache>();
        return stored;
    }
    why.reason = catalogue::Describe(catalogue::ReadError::Changed);
    return std::nullopt;
}

void StoredFile::CheckUnchanged() const
{
    if (const auto check = mapping ? mapping->Check() : std::nullopt)
        throw Failure{path + ": " + catalogue::Describe(*check == sys::MappedFile::Trouble::ReadFailed
                                                           ? catalogue::ReadError::ReadFailed
                                                           : catalogue::ReadError::Changed)};
}

StoredFile OpenStored(const std::string& path, std::optional<uint16_t> language)
{
    RequireFile(path);
    NotStored why;
    auto stored = TryOpenStored(path, language, why);
    if (stored)
        return std::move(*stored);
    if (why.unreadable) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            throw Failure{path + ": " + std::strerror(EISDIR)};
        throw Failure{path + ": cannot be read (not a readable regular file)"};
    }
    throw Failure{path + ": " + why.reason};
}

uint16_t ParseLanguage(const std::string& text)
{
    const bool hex = text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0);
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 5)
        throw UsageError{"--language takes a language ID such as 1033 or 0x409: " + text};
    unsigned value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            throw UsageError{"--language takes a language ID such as 1033 or 0x409: " + text};
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(digit);
    }
    if (value > 0xFFFF)
        throw UsageError{"--language takes a language ID from 0 to 65535: " + text};
    return static_cast<uint16_t>(value);
}

std::optional<GroupRef> ParseGroupRef(const std::string& text)
{
    GroupRef ref;
    std::string digits = text;
    if (!digits.empty() && (digits[0] == 'c' || digits[0] == 'C')) {
        ref.cursorGroup = true;
        digits.erase(0, 1);
    }
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        ref.number = ref.number * 10 + (c - '0');
    }
    return ref;
}

std::string GroupRefText(const catalogue::StoredGroup& group, bool cursorGroup)
{
    return (cursorGroup ? "c" : "") + std::to_string(group.number);
}

const catalogue::StoredGroup* FindGroup(const catalogue::StoredIcons& icons, GroupRef ref)
{
    const auto& groups = ref.cursorGroup ? icons.cursors : icons.icons;
    if (ref.number < 0 || static_cast<size_t>(ref.number) >= groups.size())
        return nullptr;
    return &groups[static_cast<size_t>(ref.number)];
}

int ListedDepth(const catalogue::StoredImage& image)
{
    return image.info.png ? 32 : image.info.bitCount;
}

std::string DescribeImages(const std::vector<catalogue::StoredImage>& images)
{
    std::string line;
    for (const auto& image : images) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(image.info.width) + "x" + std::to_string(image.info.height) + "/" +
                std::to_string(ListedDepth(image));
        if (image.info.png)
            line += "/png";
    }
    return line;
}

}  // namespace cli
