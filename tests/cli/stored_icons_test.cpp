// SPDX-License-Identifier: MIT
// Icons and cursors as stored: extract, all --original, list --json,
// --language and the messages for files that hold no icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "catalogue/stored_icons.h"
#include "system/limits.h"
#include "cli/json_listing.h"
#include "run_tool.h"
#include "platform/shell/icon_extractor.h"
#include "pixels/icon_reader.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::Bytes;
using namespace cli_test;

namespace {

// One directory entry of an ICO or CUR file, read independently of the
// program's reader.
struct Entry {
    // The raw directory bytes: a width or height of 0 stands for 256. In a cursor file, planes and
    // bits hold the hotspot's x and y instead.
    int width, height, colors, planes, bits;
    uint32_t size, offset;
    Bytes image;
};

// Checks the layout while reading it; expectedType is 1 for icons and 2 for cursors. Problems are
// reported as non-fatal failures and the entries read so far come back, so a damaged file gives a
// short vector: assert its size before indexing past the first entries.
std::vector<Entry> ParseIconFile(const Bytes& file, uint16_t expectedType)
{
    std::vector<Entry> entries;
    EXPECT_GE(file.size(), 6u);
    // EXPECT_GE does not stop the function, so the short file has to be turned away here before
    // its header bytes are read.
    if (file.size() < 6)
        return entries;
    EXPECT_EQ(file[0] | file[1] << 8, 0);
    EXPECT_EQ(file[2] | file[3] << 8, expectedType);
    const size_t count = file[4] | file[5] << 8;
    // The first image must start right behind the directory: with 7 entries at 6 + 16 * 7 = 118.
    // From there `end` moves along with each image.
    size_t end = 6 + 16 * count;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = file.data() + 6 + 16 * i;
        Entry entry{e[0], e[1], e[2], e[4] | e[5] << 8, e[6] | e[7] << 8,
                    fixtures::Read32(file, 6 + 16 * i + 8), fixtures::Read32(file, 6 + 16 * i + 12), {}};
        EXPECT_EQ(entry.offset, end) << "images follow each other without gaps";
        // The sum is made in 64 bits: offset and size are 32-bit values, and a wrapped sum could
        // come out small and pass the test.
        if (uint64_t{entry.offset} + entry.size > file.size()) {
            ADD_FAILURE() << "entry " << i << " runs past the file";
            break;
        }
        entry.image.assign(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
        end = entry.offset + entry.size;
        entries.push_back(std::move(entry));
    }
    // After the last image `end` must be the file size, so trailing bytes fail here just as gaps
    // fail in the loop.
    EXPECT_EQ(end, file.size());
    return entries;
}

// Lines an external command prints, or -1 when it fails.
int CountLines(const std::string& command)
{
    // Standard error is dropped so that a tool's warnings do not count as lines. If the tool is
    // not installed, the shell exits with an error and the result is -1, which equals no image
    // count.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    int lines = 0;
    // Lines are counted by their newline, so text after the last newline adds nothing. Reading to
    // the end comes before pclose, so that the command is not cut off while it still prints.
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        lines += c == '\n';
    return ::pclose(pipe) == 0 ? lines : -1;
}

class StoredIconsTest : public ::testing::Test {
protected:
    // Runs after failed assertions too, so the files a test wrote go away whether it passed or
    // not.
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir / name;
        fixtures::WriteFile(path, bytes);
        return path;
    }

    // Extracts `number` of `file`, expecting success.
    Bytes Extract(const fs::path& file, const std::string& number, const std::vector<std::string>& extra = {})
    {
        // The name depends on the number alone: a second call with the same number writes to the
        // same path, but each caller holds its own copy of the bytes. Cursors get the .ico name as
        // well; callers tell the type from the header, through ParseIconFile.
        const fs::path out = dir / ("out-" + number + ".ico");
        std::vector<std::string> args{"extract", file.string(), number, out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = RunTool(args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAll(out);
    }

    // GoogleTest builds a new fixture object for each test, so this initializer runs once per test
    // and TearDown removes what it made.
    fs::path dir = fixtures::TempDir("stored");
};

// Every depth the format stores, as bitmaps and PNG.
std::vector<Bytes> EveryDepth()
{
    // The order of the list matters to its users: the 16-bit bitmap is at index 3, where two tests
    // erase it, and the PNG is last. The pictures are square, which lets a test compare the height
    // with the stored width.
    const auto picture = [](int edge) { return fixtures::SolidPicture(edge, edge, 0xFF3366CC); };
    return {fixtures::DibImage(picture(16), 1),  fixtures::DibImage(picture(16), 4),
            fixtures::DibImage(picture(24), 8),  fixtures::DibImage(picture(32), 16),
            fixtures::DibImage(picture(40), 24), fixtures::DibImage(picture(48), 32),
            fixtures::PngImage(picture(256))};
}

TEST_F(StoredIconsTest, ExtractKeepsEveryImageByteForByteInEveryContainer)
{
    // icotool and ImageMagick read no 16-bit icon bitmaps: they check a set
    // without one.
    std::vector<Bytes> withoutSixteen = EveryDepth();
    // Takes out the 32x32 bitmap at 16 bits and leaves six images. The PNG keeps its place at the
    // end, which the checks below count on.
    withoutSixteen.erase(withoutSixteen.begin() + 3);
    for (const auto& images : {EveryDepth(), withoutSixteen}) {
        // The two sets are told apart by their size, 7 images against 6.
        const bool independent = images.size() == withoutSixteen.size();
        SCOPED_TRACE(independent ? "without 16 bits" : "every depth");
        // One unnamed group with ID 7. The same resources go into both PE kinds and the NE file,
        // while the ICO file is built straight from the images, so all four must give the same
        // result.
        const auto resources = fixtures::IconGroupResources({{7, u"", images}});
        const std::vector<std::pair<std::string, Bytes>> containers = {
            {"pe32.dll", fixtures::PeFile(resources)},
            {"pe64.dll", fixtures::PeFile(resources, fixtures::PeKind::Pe32Plus)},
            {"ne.icl", fixtures::NeFile(resources)},
            {"file.ico", fixtures::IcoFile(images)},
        };
        for (const auto& [name, bytes] : containers) {
            SCOPED_TRACE(name);
            // The 0 is the group's position in the file, not its resource ID, which is 7 here.
            const Bytes ico = Extract(Write(name, bytes), "0");
            const auto entries = ParseIconFile(ico, 1);
            ASSERT_EQ(entries.size(), images.size());
            for (size_t i = 0; i < images.size(); ++i) {
                SCOPED_TRACE(i);
                // Compares the whole image data, header, palette and mask included, so decoding
                // and writing anew with any changed byte would fail.
                EXPECT_EQ(entries[i].image, images[i]);
                const bool png = i + 1 == images.size();
                // Byte 14 of a bitmap image is the low byte of the bit count in its info header,
                // and byte 4 the low byte of the width. The header's own height is no use for
                // comparing: in icons it counts picture and mask together, twice the real height.
                const int bits = png ? 32 : images[i][14];
                // The PNG is 256 pixels wide and high, which one byte cannot hold, so the
                // directory stores 0.
                EXPECT_EQ(entries[i].width, png ? 0 : images[i][4]);
                EXPECT_EQ(entries[i].height, png ? 0 : images[i][4]);
                // The colour count is also one byte: 1 bit gives 2 and 4 bits give 16, but 8 bits
                // would give 256, which is stored as 0 like the higher depths.
                EXPECT_EQ(entries[i].colors, bits < 8 ? 1 << bits : 0);
                EXPECT_EQ(entries[i].planes, 1);
                EXPECT_EQ(entries[i].bits, bits);
            }
            // Read back by the program's own reader and by independent ones.
            const auto described = pixels::DescribeFromBytes(sys::ByteView(ico.data(), ico.size()), 0);
            ASSERT_TRUE(described);
            EXPECT_EQ(described->size(), images.size());
            if (!independent)
                continue;
            // The prefix keeps this copy from overwriting the container written under the same
            // name above.
            const fs::path out = Write("back-" + name + ".ico", ico);
            // Both tools print one line per image, so the line count is the number of images they
            // could read.
            EXPECT_EQ(CountLines("icotool -l " + Quote(out.string())), static_cast<int>(images.size()));
            EXPECT_EQ(CountLines("identify " + Quote(out.string())), static_cast<int>(images.size()));
        }
    }
}

TEST_F(StoredIconsTest, APngImageKeepsItsStoredDirectoryValuesAndListsAs32Bits)
{
    // Grey with alpha (16 bits per pixel in its own header) and a palette
    // PNG, stored by their writers as 32-bit entries: other readers rank
    // the images of a group by these values.
    const fixtures::Picture picture = fixtures::SolidPicture(48, 48, 0xFF808080);
    const Bytes grey = fixtures::PngImage(picture, fixtures::PngColor::GrayAlpha);
    const Bytes bmp = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF112233), 4);
    Bytes ico = fixtures::IcoFile({grey, bmp});
    // In the first 16-byte entry, the PNG's, the planes are at offset 4 and the bit count at
    // offset 6, both behind the 6-byte file header.
    fixtures::Set16(ico, 6 + 4, 1);
    fixtures::Set16(ico, 6 + 6, 32);
    auto resources = fixtures::IconGroupResources({{1, u"", {grey, bmp}}});
    for (auto& resource : resources)
        if (resource.type == 14) {
            // A group directory has 14-byte entries, but these differ from the file's 16-byte ones
            // only in their last field, so planes and bit count are at the same offsets as above.
            fixtures::Set16(resource.data, 6 + 4, 1);
            fixtures::Set16(resource.data, 6 + 6, 32);
        }
    const fs::path icoPath = Write("grey.ico", ico);
    const fs::path exePath = Write("grey.exe", fixtures::PeFile(resources));
    // Both containers carry the same changed values, so one set of expectations serves for the
    // file entry and the group entry.
    for (const fs::path& file : {icoPath, exePath}) {
        SCOPED_TRACE(file.filename().string());
        const auto entries = ParseIconFile(Extract(file, "0"), 1);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].image, grey);
        EXPECT_EQ(entries[0].bits, 32);
        EXPECT_EQ(entries[0].planes, 1);
        EXPECT_EQ(entries[0].width, 48);
        // A bitmap's entry is still made from its own header.
        EXPECT_EQ(entries[1].bits, 4);
        // Four bits per pixel give 1 << 4 = 16 colours. The entry's planes and bit count were not
        // changed above, unlike the PNG's.
        EXPECT_EQ(entries[1].colors, 16);

        const Result list = RunTool({"list", file.string()}, dir);
        ASSERT_EQ(list.status, 0) << list.err;
        // The PNG is listed with 32 bits although its own header makes it 16 bits per pixel. Its
        // format is named; a bitmap's is not.
        EXPECT_EQ(list.out, "0\t48x48/32/png 16x16/4\n");
        const Result json = RunTool({"list", file.string(), "--json"}, dir);
        ASSERT_EQ(json.status, 0) << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["icons"][0]["images"][0]["bits"], 32);
        EXPECT_EQ(doc["icons"][0]["images"][0]["format"], "png");
    }
}

TEST_F(StoredIconsTest, AGroupDirectoryThatLiesAboutSizesStillGivesAValidIcon)
{
    std::vector<Bytes> images = EveryDepth();
    images.erase(images.begin() + 3);  // no 16 bits: the independent readers read none
    auto resources = fixtures::IconGroupResources({{1, u"", images}});
    for (auto& resource : resources) {
        // Only the directory is changed. The image resources stay whole, so the right values can
        // still be had from them.
        if (resource.type != fixtures::kRtGroupIcon)
            continue;
        for (size_t i = 0; i < images.size(); ++i) {
            // Entry i starts at 6 + 14 * i. The values contradict the images on purpose: no
            // picture is 99 by 3, none has 2 bits per pixel, and a byte count of 0x7FFFFFF0 is far
            // larger than the file.
            resource.data[6 + 14 * i] = 99;                             // width
            resource.data[6 + 14 * i + 1] = 3;                          // height
            fixtures::Set16(resource.data, 6 + 14 * i + 6, 2);          // bit count
            fixtures::Set32(resource.data, 6 + 14 * i + 8, 0x7FFFFFF0); // byte count
        }
    }
    Bytes ico = fixtures::IcoFile(images);
    // Even entries claim 4294967295 bytes, far past the end of the file, and odd ones a single
    // byte, less than any image header. The offsets stay right, so the images can still be found,
    // but their lengths must come from somewhere other than this field.
    for (size_t i = 0; i < images.size(); ++i)
        fixtures::Set32(ico, 6 + 16 * i + 8, i % 2 ? 1 : 0xFFFFFFFFu);

    for (const auto& [name, bytes] : {std::pair{"lying.dll", fixtures::PeFile(resources)},
                                      std::pair{"lying.ico", ico}}) {
        SCOPED_TRACE(name);
        const Bytes out = Extract(Write(name, bytes), "0");
        // ParseIconFile checks that the offsets and sizes add up to the length of the output, so a
        // wrong size copied from the source would fail here before the images are compared.
        const auto entries = ParseIconFile(out, 1);
        ASSERT_EQ(entries.size(), images.size());
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(entries[i].image, images[i]);
        // `name` is a plain character pointer here, as std::pair deduces it from the literal, so
        // one side of the first + has to be a std::string.
        const fs::path path = Write(std::string("fixed-") + name + ".ico", out);
        EXPECT_EQ(CountLines("icotool -l " + Quote(path.string())), static_cast<int>(images.size()));
        EXPECT_EQ(CountLines("identify " + Quote(path.string())), static_cast<int>(images.size()));
    }
}

TEST_F(StoredIconsTest, CursorsKeepTheirHotspots)
{
    const Bytes small = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF000000), 1);
    const Bytes large = fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFFFF0000));
    // The executable gets an icon group as well as a cursor group, to show that the two are
    // numbered apart.
    auto resources = fixtures::IconGroupResources({{1, u"", {large}}});
    const auto cursors = fixtures::CursorGroupResources({{5, {{large, 9, 11}, {small, 1, 2}}}}, 100);
    resources.insert(resources.end(), cursors.begin(), cursors.end());
    const fs::path exe = Write("app.exe", fixtures::PeFile(resources));

    const Result list = RunTool({"list", exe.string()}, dir);
    EXPECT_EQ(list.status, 0) << list.err;
    // Icons count from 0 and cursors from c0, each in their own row of numbers, so adding an icon
    // does not shift a cursor's number.
    EXPECT_EQ(list.out, "0\t32x32/32\nc0\t32x32/32 16x16/1\n");

    // A type 2 file whose entries carry the hotspot where an icon has planes and bit count: x at
    // offset 4 and y at 6. The second entry starts at 6 + 16 = 22. The values are the same as in
    // the executable's cursor group.
    Bytes cur = fixtures::IcoFile({large, small}, 2);
    fixtures::Set16(cur, 6 + 4, 9);
    fixtures::Set16(cur, 6 + 6, 11);
    fixtures::Set16(cur, 6 + 16 + 4, 1);
    fixtures::Set16(cur, 6 + 16 + 6, 2);
    const fs::path curFile = Write("arrow.cur", cur);
    // The first frame has one image and the second is the two-image cursor from above, so picking
    // the wrong frame changes the number of entries.
    const fs::path ani = Write("busy.ani", fixtures::AniFile({fixtures::IcoFile({small}, 2), cur}));

    // Cursors inside an executable take the c prefix. A cursor file or an animation numbers its
    // own content plainly, and for the animation that number is the frame.
    const std::vector<std::pair<fs::path, std::string>> sources = {{exe, "c0"}, {curFile, "0"}, {ani, "1"}};
    for (const auto& [file, number] : sources) {
        SCOPED_TRACE(file.filename().string());
        const auto entries = ParseIconFile(Extract(file, number), 2);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].image, large);
        EXPECT_EQ(entries[1].image, small);
        // ParseIconFile reads the two words as planes and bits; in a type 2 file they are the
        // hotspot, here (9, 11).
        EXPECT_EQ(std::make_pair(entries[0].planes, entries[0].bits), std::make_pair(9, 11));
        EXPECT_EQ(std::make_pair(entries[1].planes, entries[1].bits), std::make_pair(1, 2));
    }

    const fs::path all = dir / "all";
    fs::create_directory(all);
    const Result r = RunTool({"all", exe.string(), all.string(), "--original"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(all / "app-0.ico"));
    // The same bytes must come from both commands. Extract writes to the scratch directory itself
    // and not into `all`, so the comparison is between two separate files.
    EXPECT_EQ(ReadAll(all / "app-c0.cur"), Extract(exe, "c0"));
    // Goes into the directory the first run filled. The source's name starts each output name,
    // which keeps app-c0.cur and busy-1.cur apart.
    const Result frames = RunTool({"all", ani.string(), all.string(), "--original"}, dir);
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(ReadAll(all / "busy-1.cur"), Extract(ani, "1"));
}

TEST_F(StoredIconsTest, DamagedGroupsKeepTheWholeImagesAndSayWhatWasLeftOut)
{
    const Bytes a = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 8);
    const Bytes b = fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF0000FF));
    // The first group names the images 1, 99, 2, 1 and 3: whole, absent, whole, repeated and cut
    // short. Two are left, in the order a, b. The second group names nothing but the absent 98, so
    // no image is left of it.
    std::vector<fixtures::Resource> resources = {
        {fixtures::kRtIcon, 1, {}, 0x409, a},
        {fixtures::kRtIcon, 2, {}, 0x409, b},
        {fixtures::kRtIcon, 3, {}, 0x409, Bytes(b.begin(), b.begin() + 100)},  // cut short
        {fixtures::kRtGroupIcon, 1, {}, 0x409, fixtures::GroupDirectory({a, b, b, a, b}, {1, 99, 2, 1, 3})},
        {fixtures::kRtGroupIcon, 2, {}, 0x409, fixtures::GroupDirectory({a}, {98})},
    };
    const fs::path exe = Write("damaged.dll", fixtures::PeFile(resources));
    const fs::path out = dir / "out.ico";
    const Result r = RunTool({"extract", exe.string(), "0", out.string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Leaving images out is no failure: the status is 0 and the reasons go to standard error, each
    // naming the resource ID concerned.
    for (const char* named : {"image ID 99 is missing", "image ID 1 is listed twice", "image ID 3 is damaged or cut short"})
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    const auto entries = ParseIconFile(ReadAll(out), 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].image, a);
    EXPECT_EQ(entries[1].image, b);

    // An entry pointing outside an ICO file.
    Bytes ico = fixtures::IcoFile({a, b});
    // The second entry's offset field is at 6 + 16 + 12 = 34. It now points 10 bytes past the end,
    // while the first entry stays as it was.
    fixtures::Set32(ico, 6 + 16 + 12, static_cast<uint32_t>(ico.size() + 10));
    const fs::path icoFile = Write("outside.ico", ico);
    const Result outside = RunTool({"extract", icoFile.string(), "0", out.string()}, dir);
    EXPECT_EQ(outside.status, 0);
    // An ICO file has no resource IDs, so the message gives the position counted from 0: image 1
    // is the second entry.
    EXPECT_NE(outside.err.find("image 1 points outside the file"), std::string::npos) << outside.err;
    EXPECT_EQ(ParseIconFile(ReadAll(out), 1).size(), 1u);

    // A 32-bit image stored without its mask, as converters write them, is
    // whole: the window shows it, and it is kept as stored.
    const Bytes maskless(b.begin(), b.end() - 32 * 4);
    const Bytes kept = Extract(Write("maskless.ico", fixtures::IcoFile({a, maskless})), "0");
    const auto keptEntries = ParseIconFile(kept, 1);
    ASSERT_EQ(keptEntries.size(), 2u);
    EXPECT_EQ(keptEntries[1].image, maskless);

    // No whole image: exit 1, the existing file untouched.
    fixtures::WriteFile(out, {1, 2, 3});
    // The number 1 is the second group, the one whose only image is absent. The output path
    // already exists with three known bytes, which shows whether a failed run writes to it.
    const Result none = RunTool({"extract", exe.string(), "1", out.string()}, dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("icon 1: no image is whole (image ID 98 is missing)"), std::string::npos) << none.err;
    EXPECT_EQ(ReadAll(out), (Bytes{1, 2, 3}));
    const Result missing = RunTool({"extract", exe.string(), "c0", out.string()}, dir);
    // A well-formed number that the file does not have gives status 1, like a file without a whole
    // image; status 2 is kept for wrong arguments.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no cursor number c0"), std::string::npos) << missing.err;
}

// The schema check's verdict on each JSON text, in order: "valid" or
// "invalid: " and why.
std::vector<std::string> SchemaVerdicts(const std::vector<std::string>& texts, const fs::path& scratch)
{
    // One run of the script checks all the texts. Their files are passed in the order of `texts`,
    // so the verdict at index i belongs to text i.
    std::string command = "python3 " + Quote(SOWILAK_CHECK_SCHEMA) + " " + Quote(SOWILAK_LIST_SCHEMA);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The names are numbered from 0 in each call, so a later call with the same directory
        // replaces the files of an earlier one.
        const fs::path instance = scratch / ("instance-" + std::to_string(i) + ".json");
        fixtures::WriteFile(instance, Bytes(texts[i].begin(), texts[i].end()));
        command += " " + Quote(instance.string());
    }
    std::vector<std::string> verdicts;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty result differs from the verdicts a test expects, so a script that cannot be
    // started fails the comparison.
    if (!pipe)
        return verdicts;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
        } else {
            // Keeps what is before the first colon, so the reason behind "invalid" is dropped. A
            // line without a colon is kept whole, as find then gives npos and substr takes all of
            // it.
            verdicts.push_back(line.substr(0, line.find(':')));
            line.clear();
        }
    }
    ::pclose(pipe);
    return verdicts;
}

TEST_F(StoredIconsTest, JsonListingMatchesTheSchemaAndSaysWhatIsStored)
{
    const Bytes english = fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF0000FF));
    const Bytes german = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFFFF0000), 4);
    // A named group in two languages (a name with an unpaired surrogate and
    // a control character), then a numbered one and a cursor group.
    const std::u16string name = u"MAIN\xD800\x01";
    // The two named directories share one name and differ in language: 0x409 points to image 1 and
    // 0x407 to image 2. Group 42 points to image 1 again, which makes it a duplicate in the
    // --unique check further down.
    std::vector<fixtures::Resource> resources = {
        {fixtures::kRtIcon, 1, {}, 0x409, english},
        {fixtures::kRtIcon, 2, {}, 0x407, german},
        {fixtures::kRtGroupIcon, 0, name, 0x409, fixtures::GroupDirectory({english}, {1})},
        {fixtures::kRtGroupIcon, 0, name, 0x407, fixtures::GroupDirectory({german}, {2})},
        {fixtures::kRtGroupIcon, 42, {}, 0x409, fixtures::GroupDirectory({english}, {1})},
    };
    const auto cursors = fixtures::CursorGroupResources({{3, {{german, 4, 6}}}}, 10);
    resources.insert(resources.end(), cursors.begin(), cursors.end());
    const fs::path exe = Write("named.dll", fixtures::PeFile(resources, fixtures::PeKind::Pe32Plus));

    const Result r = RunTool({"list", exe.string(), "--json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["kind"], "pe32+");
    EXPECT_EQ(doc["file"], exe.string());
    ASSERT_EQ(doc["icons"].size(), 2u);
    const auto& named = doc["icons"][0];
    // The unpaired surrogate cannot be written in UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    // The control character is kept, so the text reads back with it.
    EXPECT_EQ(named["name"], "MAIN\xEF\xBF\xBD\x01");
    EXPECT_TRUE(named["id"].is_null());
    EXPECT_EQ(named["language"], 0x409);
    // Both languages are listed for the one icon, and without --language the listing describes
    // 0x409.
    EXPECT_EQ(named["languages"], nlohmann::json::array({0x409, 0x407}));
    EXPECT_EQ(named["main"], true);
    EXPECT_EQ(named["images"][0]["width"], 32);
    EXPECT_EQ(named["images"][0]["bits"], 32);
    EXPECT_EQ(named["images"][0]["format"], "bmp");
    EXPECT_EQ(named["images"][0]["bytes"], english.size());
    EXPECT_EQ(doc["icons"][1]["id"], 42);
    EXPECT_EQ(doc["icons"][1]["main"], false);
    ASSERT_EQ(doc["cursors"].size(), 1u);
    EXPECT_EQ(doc["cursors"][0]["ref"], "c0");
    EXPECT_EQ(doc["cursors"][0]["images"][0]["hotspot"], (nlohmann::json{{"x", 4}, {"y", 6}}));

    // The same document from the function that folder listings put together.
    EXPECT_EQ(nlohmann::json::parse(cli::DumpJson(cli::ListingJson(exe.string(), std::nullopt))), doc);

    // --language takes the other language, images too.
    const Result german_list = RunTool({"list", exe.string(), "--json", "--language", "0x407"}, dir);
    ASSERT_EQ(german_list.status, 0) << german_list.err;
    // The widths tell the languages apart: the 0x407 image is 16 pixels wide and the 0x409 one 32.
    const auto chosen = nlohmann::json::parse(german_list.out)["icons"][0];
    EXPECT_EQ(chosen["language"], 0x407);
    EXPECT_EQ(chosen["images"][0]["width"], 16);
    // 1031 is 0x407 in decimal: the option takes either notation. Both calls of Extract use the
    // same output path, but each result is read before the next run.
    EXPECT_EQ(ParseIconFile(Extract(exe, "0", {"--language", "1031"}), 1)[0].image, german);
    EXPECT_EQ(ParseIconFile(Extract(exe, "0"), 1)[0].image, english);
    const fs::path saved = dir / "saved.png";
    const Result save = RunTool({"save", exe.string(), "0", "16", saved.string(), "--language", "1031"}, dir);
    EXPECT_EQ(save.status, 0) << save.err;
    // The single quotes hand the backslash and n to identify as they are, and it turns them into
    // the newline that CountLines counts. One line means one readable image.
    EXPECT_EQ(CountLines("identify -format '%w\\n' " + Quote(saved.string())), 1);

    // An animated cursor's frames, steps, rates, title and author.
    const Bytes frame = fixtures::IcoFile({german}, 2);
    // Two frames played in three steps, 1, 0, 1, with a rate for each step. Steps may repeat a
    // frame, so the two counts differ in the listing.
    const fs::path ani = Write("walk.ani", fixtures::AniFile({frame, frame}, {1, 0, 1}, {"Walk", "Ann Ó", {5, 6, 7}}));
    const Result a = RunTool({"list", ani.string(), "--json"}, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    const auto aniDoc = nlohmann::json::parse(a.out);
    EXPECT_EQ(aniDoc["kind"], "ani");
    EXPECT_EQ(aniDoc["icons"].size(), 2u);
    EXPECT_EQ(aniDoc["icons"][1]["type"], "cursor");
    EXPECT_EQ(aniDoc["animation"]["frames"], 2);
    EXPECT_EQ(aniDoc["animation"]["steps"], 3);
    EXPECT_EQ(aniDoc["animation"]["sequence"], nlohmann::json::array({1, 0, 1}));
    EXPECT_EQ(aniDoc["animation"]["rates"], nlohmann::json::array({5, 6, 7}));
    // The length is the sum of the rates, 5 + 6 + 7 = 18, and 18 * 1000 / 60 gives 300
    // milliseconds.
    EXPECT_EQ(aniDoc["animation"]["length_ms"], 300) << "18 sixtieths of a second";
    EXPECT_EQ(aniDoc["animation"]["title"], "Walk");
    EXPECT_EQ(aniDoc["animation"]["author"], "Ann Ó");
    // Writers' slips in chunk sizes hide no frame: the window's walk reads
    // the listing too.
    const fs::path slipped = Write("slipped.ani", fixtures::AniFile({frame, fixtures::IcoFile({english}, 2)}, {},
                                                                    {.title = "Odd", .infoSizeError = 2,
                                                                     .padOddChunks = false}));
    const Result s = RunTool({"list", slipped.string(), "--json"}, dir);
    ASSERT_EQ(s.status, 0) << s.err;
    const auto slippedDoc = nlohmann::json::parse(s.out);
    ASSERT_EQ(slippedDoc["icons"].size(), 2u);
    // The second frame is the 32-pixel image, so this width shows that the reader found its way
    // past the first frame in spite of the chunk sizes.
    EXPECT_EQ(slippedDoc["icons"][1]["images"][0]["width"], 32);
    EXPECT_EQ(slippedDoc["animation"]["title"], "Odd");
    // The file was made without a sequence of its own; the listing then gives each frame once, in
    // stored order.
    EXPECT_EQ(slippedDoc["animation"]["sequence"], nlohmann::json::array({0, 1}));
    EXPECT_EQ(ParseIconFile(Extract(slipped, "1"), 2)[0].image, english);

    // Many files in one document: the library twice, so the second copy's
    // icons are duplicates of the first's (and its icon 1 has icon 0's
    // image already).
    const fs::path copy = dir / "copy" / "named.dll";
    // The copy keeps the file name and differs in its directory, so the entries can be told apart
    // by path alone.
    fs::create_directories(copy.parent_path());
    fs::copy_file(exe, copy);
    const Result many = RunTool({"list", "--json", "--unique", exe.string(), copy.string()}, dir);
    ASSERT_EQ(many.status, 0) << many.err;
    const auto manyDoc = nlohmann::json::parse(many.out);
    ASSERT_EQ(manyDoc["files"].size(), 2u);
    // Icon 1 is group 42, whose image 1 is also what icon 0 shows in its default language, so the
    // first file already holds a duplicate of itself.
    EXPECT_EQ(manyDoc["files"][0]["duplicates"],
              nlohmann::json::parse(R"([{"ref": "1", "same_as": {"file": ")" + exe.string() + R"(", "ref": "0"}}])"));
    EXPECT_EQ(manyDoc["files"][1]["duplicates"].size(), 3u) << "two icons and a cursor";
    // One duplicate in the first file and three in the second make 4.
    EXPECT_EQ(manyDoc["summary"]["duplicates"], 4);

    // Every document matches the schema; the check refuses what it does not
    // allow.
    auto wrongKind = doc;
    // Each of the altered copies differs from a valid document in one place, so a refusal can be
    // put down to that change.
    wrongKind["kind"] = "zip";
    auto noLanguages = doc;
    noLanguages["icons"][0].erase("languages");
    auto noSummary = manyDoc;
    noSummary.erase("summary");
    auto badDuplicate = manyDoc;
    badDuplicate["files"][1]["duplicates"][0].erase("same_as");
    // The verdicts come in the order of the texts: four outputs of the program, which must pass,
    // then the four altered copies, which must not.
    EXPECT_EQ(SchemaVerdicts({r.out, a.out, s.out, many.out, wrongKind.dump(), noLanguages.dump(), noSummary.dump(),
                              badDuplicate.dump()},
                             dir),
              (std::vector<std::string>{"valid", "valid", "valid", "valid", "invalid", "invalid", "invalid",
                                        "invalid"}));
}

// The icons of a listing as the window sees them: icon N has the images
// shell::DescribeIcon gives for N, and the row shell::IconName names.
void ExpectWindowNumbers(const nlohmann::json& doc, const std::string& path)
{
    const auto& icons = doc["icons"];
    for (size_t n = 0; n < icons.size(); ++n) {
        SCOPED_TRACE(n);
        const auto described = shell::DescribeIcon(path, static_cast<int>(n));
        // A failed ASSERT returns from this helper alone, and the calling test goes on. The sizes
        // have to match before the loop below uses one index for both lists.
        ASSERT_EQ(icons[n]["images"].size(), described.size());
        for (size_t i = 0; i < described.size(); ++i) {
            EXPECT_EQ(icons[n]["images"][i]["width"], described[i].width);
            // A PNG counts as 32 bits whatever its own header says, the same rule the listing
            // follows.
            EXPECT_EQ(icons[n]["images"][i]["bits"], described[i].png ? 32 : described[i].bitCount);
        }
        const std::string row = shell::IconName(path, static_cast<int>(n));
        // An empty name means the file has no rows, as with a resource file; the listing then has
        // null instead of an empty string.
        EXPECT_EQ(icons[n]["row"], row.empty() ? nlohmann::json(nullptr) : nlohmann::json(row));
    }
    // Asks for the number after the last one. It must have no images, or the window would count
    // more icons than the listing.
    EXPECT_TRUE(shell::DescribeIcon(path, static_cast<int>(icons.size())).empty());
}

TEST_F(StoredIconsTest, ResourceFilesAndPackagesKeepTheWindowsNumbers)
{
    const Bytes red = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFFFF0000), 4);
    const Bytes blue = fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF0000FF));
    const Bytes green = fixtures::PngImage(fixtures::SolidPicture(48, 48, 0xFF00FF00));
    // Stored out of order and in two languages: the numbers follow the
    // layout of an executable (names, then IDs ascending; lowest language).
    auto resources = fixtures::IconGroupResources({{9, {}, {red, blue}}, {2, {}, {green}}, {0, u"APP", {blue}}});
    // A second version of group 9 that holds the PNG instead of the two bitmaps. Its language,
    // 0x407, is lower than 0x409, so by the rule above it is the one shown by default.
    auto german = fixtures::IconGroupResources({{9, {}, {green}}}, 40);
    for (auto& r : german)
        r.language = 0x407;
    resources.insert(resources.end(), german.begin(), german.end());
    // Cursor group 6 is stored before group 5. Sorted by ID, group 5 becomes c0 with hotspot (1,
    // 2) and group 6 becomes c1 with (3, 4).
    const auto cursors = fixtures::CursorGroupResources({{6, {{blue, 3, 4}}}, {5, {{red, 1, 2}}}}, 60);
    resources.insert(resources.end(), cursors.begin(), cursors.end());

    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "32-bit");
        const fs::path res = Write("icons.res", sixteen ? fixtures::Res16File(resources) : fixtures::ResFile(resources));
        const Result list = RunTool({"list", res.string()}, dir);
        EXPECT_EQ(list.status, 0) << list.err;
        // 16-bit files have no languages: the first stored group 9 counts.
        EXPECT_EQ(list.out, std::string("0\t32x32/32\n1\t48x48/32/png\n") +
                                (sixteen ? "2\t16x16/4 32x32/32\n" : "2\t48x48/32/png\n") +
                                "c0\t16x16/4\nc1\t32x32/32\n");
        const Result json = RunTool({"list", res.string(), "--json"}, dir);
        ASSERT_EQ(json.status, 0) << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["kind"], "res");
        EXPECT_EQ(doc["icons"][0]["name"], "APP");
        EXPECT_EQ(doc["icons"][2]["id"], 9);
        // A 16-bit file gives an empty array here, not a missing member.
        EXPECT_EQ(doc["icons"][2]["languages"],
                  sixteen ? nlohmann::json::array() : nlohmann::json::array({0x407, 0x409}));
        EXPECT_EQ(doc["cursors"][1]["images"][0]["hotspot"], (nlohmann::json{{"x", 3}, {"y", 4}}));
        ExpectWindowNumbers(doc, res.string());
        EXPECT_EQ(SchemaVerdicts({json.out}, dir), std::vector<std::string>{"valid"});
        EXPECT_EQ(ParseIconFile(Extract(res, "1"), 1)[0].image, green);
        // Asking for a language makes sense only where the format stores one. The 0x409 version
        // has two images against one in the default, so the count shows which was taken.
        if (!sixteen) {
            const auto english = ParseIconFile(Extract(res, "2", {"--language", "0x409"}), 1);
            ASSERT_EQ(english.size(), 2u);
            EXPECT_EQ(english[1].image, blue);
        }
        const auto cursor = ParseIconFile(Extract(res, "c0"), 2);
        ASSERT_EQ(cursor.size(), 1u);
        EXPECT_EQ(std::make_pair(cursor[0].planes, cursor[0].bits), std::make_pair(1, 2));
    }

    // A package: an ICO row and an executable row named the main icon,
    // whose groups and cursor group count in its place.
    const Bytes ico = fixtures::IcoFile({red, green});
    auto exeResources = fixtures::IconGroupResources({{1, {}, {blue}}, {2, {}, {red}}});
    const auto exeCursors = fixtures::CursorGroupResources({{1, {{red, 7, 8}}}}, 30);
    exeResources.insert(exeResources.end(), exeCursors.begin(), exeCursors.end());
    // The ICO row comes first in the list, but app.exe is named as the main icon. Its two groups
    // therefore take the numbers 0 and 1, and first.ico moves to 2.
    const fs::path msi =
        fixtures::InstallerPackage(dir, {{"first.ico", ico}, {"app.exe", fixtures::PeFile(exeResources)}}, "app.exe");
    const Result json = RunTool({"list", msi.string(), "--json"}, dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["kind"], "msi");
    ASSERT_EQ(doc["icons"].size(), 3u);
    EXPECT_EQ(doc["icons"][0]["row"], "app.exe");
    EXPECT_EQ(doc["icons"][0]["id"], 1);
    EXPECT_EQ(doc["icons"][0]["main"], true);
    EXPECT_EQ(doc["icons"][2]["row"], "first.ico");
    // An ICO row is no resource group, so it has neither an ID nor a name; the row is what
    // identifies it.
    EXPECT_TRUE(doc["icons"][2]["id"].is_null());
    EXPECT_TRUE(doc["icons"][2]["name"].is_null());
    EXPECT_EQ(doc["cursors"][0]["row"], "app.exe");
    ExpectWindowNumbers(doc, msi.string());
    EXPECT_EQ(SchemaVerdicts({json.out}, dir), std::vector<std::string>{"valid"});
    const auto fromIco = ParseIconFile(Extract(msi, "2"), 1);
    ASSERT_EQ(fromIco.size(), 2u);
    EXPECT_EQ(fromIco[0].image, red);
    EXPECT_EQ(fromIco[1].image, green);
    // Number 1 is the executable's group 2, which holds the red bitmap: the numbers run through
    // all the groups of a row before the next row starts.
    EXPECT_EQ(ParseIconFile(Extract(msi, "1"), 1)[0].image, red);
    // The planes field is the hotspot's x, 7 as given to the executable's cursor group.
    EXPECT_EQ(ParseIconFile(Extract(msi, "c0"), 2)[0].planes, 7);

    // Neither holds an icon: each says so.
    const fs::path bare = fixtures::InstallerPackage(dir, {}, "", "bare.msi");
    const fs::path versionOnly =
        Write("version.res", fixtures::ResFile({{fixtures::kRtVersion, 1, {}, 0x409, Bytes(64, 0x11)}}));
    const std::vector<std::pair<fs::path, std::string>> deadEnds = {
        {bare, "an installer package whose Icon table holds no icon"},
        {versionOnly, "a compiled resource file without icons"},
    };
    for (const auto& [file, says] : deadEnds) {
        const Result r = RunTool({"list", file.string(), "--json"}, dir);
        EXPECT_EQ(r.status, 1);
        // The whole error text is compared, so a second line or any other addition would fail too.
        EXPECT_EQ(r.err, "sowilak-extract: " + file.string() + ": " + says + "\n");
    }
}

TEST_F(StoredIconsTest, FilesWithoutIconsSayWhy)
{
    const auto picture = fixtures::SolidPicture(16, 16, 0xFF00FF00);
    const Bytes version(64, 0x11);
    const auto versionOnly = fixtures::PeFile({{fixtures::kRtVersion, 1, {}, 0x409, version}});
    Bytes packed = fixtures::PeFile({{fixtures::kRtVersion, 1, {}, 0x409, version}});
    // The contents stay the same as in versionOnly. The section name alone makes the difference
    // between "no icons" and "packed" in the expected messages.
    fixtures::RenamePeSection(packed, "UPX1");
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The libraries Wine builds itself carry a mark in the DOS stub.
    Bytes wine = versionOnly;
    const std::string mark = "Wine builtin DLL";
    // 0x40 is the first byte behind the 64-byte DOS header, where the stub begins.
    std::copy(mark.begin(), mark.end(), wine.begin() + 0x40);
    // An EFI application: subsystem 10 in the optional header.
    Bytes efi = fixtures::PeFile({});
    // The word at 0x3C gives the position of the PE signature. Its 4 bytes and the 20-byte file
    // header make 24, and the subsystem is 68 bytes into the optional header.
    fixtures::Set16(efi, fixtures::Read32(efi, 0x3C) + 24 + 68, 10);
    Bytes mew = fixtures::PeFile({{fixtures::kRtVersion, 1, {}, 0x409, version}});
    fixtures::RenamePeSection(mew, "MEW");
    // A directory of five entries where the file ends after one.
    Bytes shortIco = fixtures::IcoFile({fixtures::DibImage(picture, 32)});
    // The word at offset 4 is the number of entries. The cut to 6 + 16 = 22 bytes then leaves one
    // of the five entries and no image data.
    fixtures::Set16(shortIco, 4, 5);
    shortIco.resize(6 + 16);
    // A bitmap whose compression is none the format defines for icons.
    Bytes compressed = fixtures::IcoFile({fixtures::DibImage(picture, 8)});
    // The field at 6 + 12 holds the first image's offset, and the compression is 16 bytes into
    // that image's info header.
    fixtures::Set32(compressed, fixtures::Read32(compressed, 6 + 12) + 16, 7);

    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;
    };
    // Each `says` is a part of the expected message, not the whole of it. The two shell32.dll
    // cases have the same file name and differ only in the Wine mark, which must take away the
    // hint about the .mun file.
    const std::vector<Case> cases = {
        {"a.png", fixtures::PngImage(picture), "not an icon container: it is a PNG image"},
        {"a.jpg", text("\xFF\xD8\xFF\xE0 JFIF"), "it is a JPEG image"},
        {"a.gif", text("GIF89a......"), "it is a GIF image"},
        {"a.bmp", text("BM.............."), "it is a BMP image"},
        {"a.zip", text("PK\x03\x04......."), "it is a ZIP archive"},
        {"a.so", text("\x7F" "ELF\x02\x01\x01"), "it is an ELF executable"},
        {"a.pdf", text("%PDF-1.7\n"), "it is a PDF document"},
        {"a.msi", text("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1...."), "Windows Installer"},
        {"a.txt", text("hello, world\n"), "not an icon container (neither"},
        {"a.exe", fixtures::PeFile({}), "a Windows executable without resources"},
        {"b.dll", versionOnly, "the file has resources but no icons"},
        {"shell32.dll", versionOnly, "since Windows 10 they are in SystemResources/shell32.dll.mun"},
        {"packed.exe", packed, "a packed executable (UPX): its resources are compressed; unpacking it first"},
        {"empty.ico", {}, "the file is empty"},
        {"shell32.dll (Wine)", wine, "the file has resources but no icons"},
        {"boot.efi", efi, "an EFI application or driver without resources"},
        {"mew.exe", mew, "a packed executable (MEW)"},
        {"short.ico", shortIco, "an icon or cursor file cut short: its header lists 5 images"},
        {"compressed.ico", compressed, "(image 0 uses an unsupported compression)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is cut at the first space, so "shell32.dll (Wine)" is written as shell32.dll
        // while the trace still shows which case it is.
        const fs::path file = Write(c.name.substr(0, c.name.find(' ')), c.bytes);
        // The four commands must report the same reason for a file, so a message that one of them
        // words differently is caught.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", file.string()},
              std::vector<std::string>{"extract", file.string(), "0", (dir / "x.ico").string()},
              std::vector<std::string>{"thumbnail", file.string(), (dir / "x.png").string(), "32"},
              std::vector<std::string>{"all", file.string(), (dir / "all").string()}}) {
            SCOPED_TRACE(args[0]);
            const Result r = RunTool(args, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(file.string() + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // Wherever a case does not expect the .mun hint, it must be absent: the search has to
            // give npos. Where a case does expect it, both sides are the same search and the check
            // above has already covered it.
            EXPECT_EQ(r.err.find(".mun"), c.says.find(".mun") == std::string::npos ? std::string::npos : r.err.find(".mun"))
                << r.err;
            // A single newline in the error text means that no command adds a second message of
            // its own.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
        }
    }
    // Checked after all the cases, so no failed run of extract or thumbnail may have left an
    // output behind.
    EXPECT_FALSE(fs::exists(dir / "x.ico"));
    EXPECT_FALSE(fs::exists(dir / "x.png"));

    // Only cursors: the commands that take an icon say so and name the
    // ones that take cursors (thumbnail and all show the cursors); list
    // shows them.
    const fs::path cursors = Write("ole.dll", fixtures::PeFile(fixtures::CursorGroupResources({{1, {{fixtures::DibImage(picture, 32), 2, 3}}}})));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"save", cursors.string(), "0", "32", (dir / "x.png").string()},
          std::vector<std::string>{"icons", cursors.string(), (dir / "icons").string()}}) {
        SCOPED_TRACE(args[0]);
        const Result r = RunTool(args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("holds cursors but no icons"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("save FILE cN SIZE OUTPUT makes a picture of one"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("extract FILE cN"), std::string::npos) << r.err;
    }
    // Listing the same file works, and its first line is already a cursor, with no icon line
    // before it.
    EXPECT_EQ(RunTool({"list", cursors.string()}, dir).out.substr(0, 3), "c0\t");
}

TEST_F(StoredIconsTest, UsageErrorsOfExtractLanguageAndOriginal)
{
    // The file itself is whole and holds an icon, so the errors below can come from the arguments
    // alone.
    const fs::path ico = Write("one.ico", fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(16, 16, ~0u))}));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Covers a malformed number, a missing output, a language past the 16-bit range and one that
    // is no number, and --original where it does not fit. The expected text shows that the message
    // names the argument at fault.
    const std::vector<Case> cases = {
        {{"extract", ico.string(), "x1", "o.ico"}, "NUMBER"},
        {{"extract", ico.string(), "0"}, "extract takes"},
        {{"list", ico.string(), "--language", "70000"}, "65535"},
        {{"list", ico.string(), "--language", "en"}, "language ID"},
        {{"all", ico.string(), dir.string(), "--original", "--type", "png"}, "--original"},
        {{"list", ico.string(), "--original"}, "list takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Result r = RunTool(c.args, dir);
        // Status 2 marks a wrong command line; the tests above expect 1 when the arguments are
        // right but the file has nothing to give.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

TEST_F(StoredIconsTest, HugeGroupsAndSharedDirectoriesStayBounded)
{
    const Bytes image = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 4);
    // One group naming 300 images: the first whole, the rest missing.
    std::vector<uint16_t> ids{1};
    // Adds the IDs 1000 to 1298, none of which is stored. With ID 1 in front the group has 300
    // entries.
    for (uint16_t i = 0; i < 299; ++i)
        ids.push_back(static_cast<uint16_t>(1000 + i));
    const fs::path big = Write("big.dll", fixtures::PeFile({
        {fixtures::kRtIcon, 1, {}, 0x409, image},
        {fixtures::kRtGroupIcon, 1, {}, 0x409, fixtures::GroupDirectory(std::vector<Bytes>(ids.size(), image), ids)},
    }));
    const auto group = cli::ListingJson(big.string(), std::nullopt)["icons"][0];
    EXPECT_EQ(group["images"].size(), 1u);
    // Of the 300 entries 256 are looked at: one is whole and 255 are missing. The 44 past the
    // limit share one note, which makes 256 notes. The list stops at its limit and adds a closing
    // line for the other 240, hence the + 1.
    ASSERT_EQ(group["left_out"].size(), sys::limits::kMaxLeftOutNotes + 1);
    EXPECT_EQ(group["left_out"][0], "44 entries past the limit of 256 images");
    EXPECT_EQ(group["left_out"][sys::limits::kMaxLeftOutNotes], "and 240 more");

    // Groups that all name the same 256 whole images: past the file's limit
    // the rest keep their numbers but no images.
    std::vector<fixtures::Resource> resources;
    std::vector<uint16_t> all;
    for (uint16_t id = 1; id <= 256; ++id) {
        resources.push_back({fixtures::kRtIcon, id, {}, 0x409, image});
        all.push_back(id);
    }
    // One directory that names all 256 images, used again for each group below. The file stays
    // small while the number of images it refers to grows with every group.
    const Bytes directory = fixtures::GroupDirectory(std::vector<Bytes>(all.size(), image), all);
    // One group more than the limit has room for: with 262144 images per file, 262144 / 256 = 1024
    // groups fit and the 1025th does not.
    const size_t groups = sys::limits::kMaxImagesPerFile / 256 + 1;
    for (size_t g = 1; g <= groups; ++g)
        resources.push_back({fixtures::kRtGroupIcon, static_cast<uint16_t>(g), {}, 0x409, directory});
    const Bytes shared = fixtures::PeFile(resources);
    const auto stored = catalogue::ReadStoredIcons(sys::ByteView(shared.data(), shared.size()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->icons.size(), groups);
    // Index groups - 2 is the last group that fits and fills the limit exactly, so a limit that
    // struck one image too early would show here.
    EXPECT_EQ(stored->icons[groups - 2].images.size(), 256u);
    // The group past the limit still has its place in the list, as the size check above shows, so
    // numbers do not shift. It has no images and a single note instead of one for each entry.
    EXPECT_EQ(stored->icons[groups - 1].images.size(), 0u);
    ASSERT_EQ(stored->icons[groups - 1].leftOut.size(), 1u);
    EXPECT_EQ(catalogue::Describe(stored->icons[groups - 1].leftOut[0]),
              "not read: the file holds more than 262144 images");
}

}  // namespace
