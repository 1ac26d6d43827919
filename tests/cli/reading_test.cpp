// SPDX-License-Identifier: MIT
// How the tool reads a file: one version of it for a listing and what is
// made from it, each stored image decoded once, and work bounded by what
// the file holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/stored_icons.h"
#include "cli/unique_icons.h"
#include "cli/common.h"
#include "cli/json_listing.h"
#include "cli/original_files.h"
#include "cli/stored_file.h"
#include "system/safe_file.h"
#include "system/limits.h"
#include "platform/shell/icon_extractor.h"
#include "support/fixtures.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

// The file the hook cuts and how often it was called.
std::string g_cutPath;
int g_hookCalls = 0;
int g_cutsLeft = 0;

// Cuts the file to a third of its size, as another program shrinking it
// right after it was read would.
void CutAfterRead(const std::string& path)
{
    ++g_hookCalls;
    if (path != g_cutPath || g_cutsLeft == 0)
        return;
    --g_cutsLeft;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 3)), 0);
}

// Appends a byte after every read: a file that never settles.
void GrowAfterRead(const std::string& path)
{
    ++g_hookCalls;
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputc(0, f);
    std::fclose(f);
}

// Sets the file's times to a moment of their own for every call, so that
// they move however coarse the file system's clock is.
void MoveTimes(const std::string& path)
{
    const timespec moment{::time(nullptr) + 100 + g_hookCalls, 0};
    const timespec times[2] = {moment, moment};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Moves the file's times after every read, its bytes untouched.
void TouchAfterRead(const std::string& path)
{
    ++g_hookCalls;
    MoveTimes(path);
}

// Writes the file's last byte anew after every read, in place: the same
// size and file, other content.
void RewriteAfterRead(const std::string& path)
{
    ++g_hookCalls;
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, -1, SEEK_END);
    const int last = std::fgetc(f);
    std::fseek(f, -1, SEEK_END);
    std::fputc(last ^ 0x5A, f);
    std::fclose(f);
    MoveTimes(path);
}

class ReadingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        shell::SetAfterReadHookForTests(nullptr);
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir / name;
        fixtures::WriteFile(path, bytes);
        return path.string();
    }

    // Cuts `path` to a third after its next `cuts` reads.
    void CutAfterNextReads(const std::string& path, int cuts)
    {
        g_cutPath = path;
        g_cutsLeft = cuts;
        g_hookCalls = 0;
        shell::SetAfterReadHookForTests(CutAfterRead);
    }

    fs::path dir = fixtures::TempDir("reading");
};

const Bytes kSmall = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 32);
const Bytes kLarge = fixtures::DibImage(fixtures::SolidPicture(256, 256, 0xFF0000FF), 32);

// The images of an ICO file, each as its directory entry gives it.
std::vector<Bytes> ImagesOf(const Bytes& ico)
{
    std::vector<Bytes> images;
    const size_t count = ico[4] | ico[5] << 8;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t size = fixtures::Read32(ico, 6 + 16 * i + 8);
        const uint32_t offset = fixtures::Read32(ico, 6 + 16 * i + 12);
        images.emplace_back(ico.begin() + offset, ico.begin() + offset + size);
    }
    return images;
}

TEST_F(ReadingTest, AFileCutShortWhileItIsReadIsReadAgain)
{
    // Cut right after the listing read it: the copy, the listing with a
    // language and the copies of every group come from the file as it is
    // now, the large image left out as cut short, never zeros.
    const std::string path = Write("two.ico", fixtures::IcoFile({kSmall, kLarge}));
    const Bytes original = fixtures::IcoFile({kSmall, kLarge});
    for (const std::optional<uint16_t> language : {std::optional<uint16_t>{}, std::optional<uint16_t>{0x409}}) {
        fixtures::WriteFile(path, original);
        CutAfterNextReads(path, 1);
        const cli::StoredFile file = cli::OpenStored(path, language);
        EXPECT_EQ(g_hookCalls, 2) << "read, cut, read again";
        ASSERT_EQ(file.icons.icons.size(), 1u);
        std::vector<std::string> warnings;
        const Bytes copy = cli::OriginalBytes(file, file.icons.icons[0], false, warnings);
        EXPECT_EQ(ImagesOf(copy), std::vector<Bytes>{kSmall});
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("image 1 "), std::string::npos) << warnings[0];
    }

    fixtures::WriteFile(path, original);
    CutAfterNextReads(path, 1);
    const fs::path out = dir / "originals";
    fs::create_directory(out);
    const cli::OriginalsResult written = cli::WriteOriginals(path, out.string(), std::nullopt);
    ASSERT_EQ(written.written.size(), 1u);
    std::ifstream in(written.written[0], std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ImagesOf(bytes), std::vector<Bytes>{kSmall});
}

TEST_F(ReadingTest, AFileCutShortAfterItWasReadGivesNoCopyAndNoPicture)
{
    const std::string path = Write("two.ico", fixtures::IcoFile({kSmall, kLarge}));
    for (const std::optional<uint16_t> language : {std::optional<uint16_t>{}, std::optional<uint16_t>{0x409}}) {
        SCOPED_TRACE(language.has_value());
        fixtures::WriteFile(path, fixtures::IcoFile({kSmall, kLarge}));
        const cli::StoredFile file = cli::OpenStored(path, language);
        ASSERT_EQ(file.icons.icons.at(0).images.size(), 2u);
        // Cut between the listing and what is made from it: the pages of
        // the large image are gone.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 3)), 0);
        std::vector<std::string> warnings;
        try {
            (void)cli::OriginalBytes(file, file.icons.icons[0], false, warnings);
            ADD_FAILURE() << "a copy of a file cut short was made";
        } catch (const cli::Failure& f) {
            EXPECT_EQ(std::string(f.what()), path + ": changed while it was read");
        }
        cli::Pictures pics;
        const auto type = cli::TypeFromName("png32");
        ASSERT_TRUE(type);
        const std::string output = (dir / "256.png").string();
        try {
            cli::SaveStored(pics, file, 0, 256, *type, output);
            ADD_FAILURE() << "a picture of a file cut short was made";
        } catch (const cli::Failure& f) {
            EXPECT_EQ(std::string(f.what()), path + ": changed while it was read");
        }
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(ReadingTest, AFileThatNeverSettlesIsRefusedAfterAFewReads)
{
    const std::string path = Write("growing.ico", fixtures::IcoFile({kSmall}));
    g_hookCalls = 0;
    shell::SetAfterReadHookForTests(GrowAfterRead);
    cli::NotStored why;
    EXPECT_FALSE(cli::TryOpenStored(path, std::nullopt, why));
    EXPECT_FALSE(why.unreadable);
    EXPECT_EQ(why.reason, "changed while it was read");
    EXPECT_EQ(g_hookCalls, shell::kChangedFileAttempts);
}

TEST_F(ReadingTest, TimesMovingAloneAreNoChangeButContentRewrittenInPlaceIs)
{
    // Times move after each read (a touch, or a file system reporting the
    // clock): the content says the file is the same, for a file written
    // just now and for one whose times were old when it was first mapped
    // (read again, then judged by its content). The same size with other
    // bytes is a change.
    struct Case {
        const char* what;
        shell::AfterReadHook hook;
        bool old;
        bool read;
    };
    const Case cases[] = {
        {"touched, new", TouchAfterRead, false, true},
        {"touched, old", TouchAfterRead, true, true},
        {"rewritten, new", RewriteAfterRead, false, false},
        {"rewritten, old", RewriteAfterRead, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("times.ico", fixtures::IcoFile({kSmall, kLarge}));
        if (c.old) {
            const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);
        }
        g_hookCalls = 0;
        shell::SetAfterReadHookForTests(c.hook);
        cli::NotStored why;
        const auto stored = cli::TryOpenStored(path, std::nullopt, why);
        EXPECT_EQ(stored.has_value(), c.read) << why.reason;
        if (!c.read) {
            EXPECT_EQ(why.reason, "changed while it was read");
        }
        // The window's reading of the same file agrees.
        const auto icon = shell::ExtractIconOrReason(path, 0, 32);
        EXPECT_EQ(icon.ok(), c.read);
        if (!c.read) {
            EXPECT_EQ(icon.error(), catalogue::ReadError::Changed);
        }
        shell::SetAfterReadHookForTests(nullptr);
        fs::remove(path);
    }
}

TEST_F(ReadingTest, PicturesOfOneFileDecodeEachStoredImageOnceWithOrWithoutALanguage)
{
    // Twenty groups naming one image: every picture of every group, with a
    // language or not, comes from one decode through the file's cache.
    const Bytes image = fixtures::PngImage(fixtures::SolidPicture(512, 512, 0xFF2040C0));
    std::vector<fixtures::Resource> resources = {{fixtures::kRtIcon, 1, {}, 0x409, image}};
    for (uint16_t g = 1; g <= 20; ++g)
        resources.push_back({fixtures::kRtGroupIcon, g, {}, 0x409, fixtures::GroupDirectory({image}, {1})});
    const std::string path = Write("shared.dll", fixtures::PeFile(resources));
    const auto type = cli::TypeFromName("png32");
    ASSERT_TRUE(type);
    for (const std::optional<uint16_t> language : {std::optional<uint16_t>{}, std::optional<uint16_t>{0x409}}) {
        SCOPED_TRACE(language.has_value());
        const cli::StoredFile file = cli::OpenStored(path, language);
        ASSERT_EQ(file.icons.icons.size(), 20u);
        cli::Pictures pics;
        sys::SafeBatch batch;
        for (int number = 0; number < 20; ++number)
            for (const int edge : {512, 48})
                cli::SaveStored(pics, file, number, edge, *type,
                                (dir / ("g" + std::to_string(number) + "-" + std::to_string(edge) + ".png")).string(),
                                &batch);
        EXPECT_EQ(file.images->Work().decodes, 1u);
        EXPECT_EQ(file.images->Work().refused, 0u);
        for (const std::optional<std::string>& error : batch.Commit())
            EXPECT_EQ(error, std::nullopt);
    }
}

TEST_F(ReadingTest, AStoredRangeNamedByEveryGroupIsCheckedAndHashedOnceAndCopiesAreBounded)
{
    const Bytes image = fixtures::Dib32Image(fixtures::SolidPicture(128, 128, 0xFF336699));
    const Bytes file = hostile::SharedRangeLibrary(8, image);
    const std::string path = Write("shared-range.dll", file);
    const cli::StoredFile stored = cli::OpenStored(path, std::nullopt);
    EXPECT_EQ(stored.icons.rangesChecked, 1u);

    // The range is listed once however many groups name it: every group
    // keeps its images, as the window and `save` give them.
    const uint64_t bound = sys::limits::MaxCopiedBytes(file.size());
    EXPECT_EQ(stored.icons.icons.size(), 8u);
    for (const catalogue::StoredGroup& group : stored.icons.icons) {
        EXPECT_EQ(group.images.size(), 256u);
        EXPECT_EQ(group.leftOut.size(), 0u);
    }
    const uint64_t copy = catalogue::IconFileBytes(stored.icons.icons[0]);
    ASSERT_LT(copy, bound);
    ASSERT_GT(8 * copy, bound) << "the fixture's copies must pass the bound";
    const size_t full = static_cast<size_t>(bound / copy);

    // --unique hashes the range once for all the groups.
    cli::ImageDigests digests;
    for (const catalogue::StoredGroup& group : stored.icons.icons)
        (void)cli::DigestOf(group, digests);
    EXPECT_EQ(digests.size(), 1u);

    // all --original writes no more than the bound and the directories.
    const fs::path out = dir / "originals";
    fs::create_directory(out);
    const cli::OriginalsResult written = cli::WriteOriginals(path, out.string(), std::nullopt);
    EXPECT_EQ(written.written.size(), full);
    uint64_t total = 0;
    for (const std::string& name : written.written)
        total += fs::file_size(name);
    EXPECT_LE(total, bound);
    ASSERT_EQ(written.errors.size(), 8 - full);
    EXPECT_NE(written.errors[0].find("not copied: the copies of the file's icons would pass " + std::to_string(bound) +
                                     " bytes"),
              std::string::npos)
        << written.errors[0];
}

TEST_F(ReadingTest, ADirectoryNamingOneIdManyTimesIsCheckedOnce)
{
    // 300 groups whose directories name icon 1 256 times each.
    const Bytes image = fixtures::Dib32Image(fixtures::SolidPicture(64, 64, 0xFF336699));
    const std::vector<uint16_t> ids(256, 1);
    std::vector<fixtures::Resource> resources = {{fixtures::kRtIcon, 1, {}, 0x409, image}};
    for (uint16_t g = 1; g <= 300; ++g)
        resources.push_back({fixtures::kRtGroupIcon, g, {}, 0x409,
                             fixtures::GroupDirectory(std::vector<Bytes>(ids.size(), image), ids)});
    const Bytes file = fixtures::PeFile(resources);
    const auto stored = catalogue::ReadStoredIcons(sys::ByteView(file.data(), file.size()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->icons.size(), 300u);
    EXPECT_EQ(stored->rangesChecked, 1u);
    for (const catalogue::StoredGroup& group : stored->icons) {
        EXPECT_EQ(group.images.size(), 1u);
        EXPECT_EQ(group.leftOut.size(), sys::limits::kMaxLeftOutNotes + 1) << "the repeats' notes are capped";
    }
}

TEST_F(ReadingTest, APngClaimingNoDepthIsLeftOutByEveryReader)
{
    // A PNG whose header claims depth 0 is no PNG: the listing leaves it
    // out (never "bits": 0) and the window passes it over alike.
    Bytes png = fixtures::PngImage(fixtures::SolidPicture(32, 32, 0xFF2040C0));
    png[24] = 0;  // IHDR bit depth
    const Bytes file = fixtures::IcoFile({png, kSmall});
    const std::string path = Write("depth0.ico", file);
    const nlohmann::json listing = cli::ListingJson(path, std::nullopt);
    const auto& images = listing["icons"][0]["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["bits"], 32);
    EXPECT_EQ(listing["icons"][0]["left_out"], nlohmann::json::array({"image 0 is damaged or cut short"}));
    const auto described = shell::DescribeIconOrReason(path, 0);
    ASSERT_TRUE(described);
    ASSERT_EQ(described->size(), 1u);
    EXPECT_EQ((*described)[0].bitCount, 32);
}

}  // namespace
