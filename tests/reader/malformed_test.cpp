// SPDX-License-Identifier: MIT
// Broken and hostile files: each must yield no icon, quickly and safely,
// and say why.
#include "test_util.h"

#include <cstring>
#include <functional>

#include "catalogue/stored_icons.h"
#include "system/limits.h"
#include "catalogue/icon_containers.h"
#include "catalogue/pe_resource_tree.h"

namespace shelltest {
namespace {

using fixtures::Bytes;
using catalogue::ReadError;

// Takes its own copy, so the shared fixtures stay whole. The size must not exceed the input's,
// because resize would then append zeros instead of cutting.
Bytes Cut(Bytes b, size_t size)
{
    b.resize(size);
    return b;
}
// The patch edits a private copy in place and cannot affect the fixture or another row. It may
// also read that copy to find its target, as the directory helpers below do, and must stay within
// its bounds.
Bytes Patched(Bytes b, const std::function<void(Bytes&)>& patch)
{
    patch(b);
    return b;
}

// These constants are initialised from top to bottom, and the containers below copy this image, so
// it has to come first. Its layout underlies many offsets in the table: a 40-byte header, then 16
// * 16 * 4 = 1024 bytes of colour, then the mask.
const Bytes kImage = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 32);
// With a single image, the directory ends at 6 + 16 = 22, which is where the image starts. The 22
// in later offsets is this sum and holds for the PNG variant too.
const Bytes kIco = fixtures::IcoFile({kImage});
const Bytes kPngIco = fixtures::IcoFile({fixtures::PngImage(fixtures::SolidPicture(16, 16, 0xFF00FF00))});
const Bytes kPe = fixtures::PeFile(fixtures::IconGroupResources({{1, {}, {kImage}}}));
const Bytes kNe = fixtures::NeFile(fixtures::IconGroupResources({{1, {}, {kImage}}}));
const Bytes kAni = fixtures::AniFile({kIco});

// Offsets inside the fixtures' PE: root directory at the section start,
// with entries for RT_ICON (3) and RT_GROUP_ICON (14) in that order.
constexpr size_t kRoot = fixtures::kPeResourceOffset;
// A resource directory has a 16-byte header and 8-byte entries, so 16 + 8 skips the header and the
// RT_ICON entry. The target offset is the second half of an entry, at +4.
constexpr size_t kGroupTypeEntry = kRoot + 16 + 8;
// The optional header comes after the 4-byte signature and the 20-byte file header, at 0x98 in
// this fixture.
size_t PeOptional() { return 0x80 + 4 + 20; }
// Offsets in the tree count from the root, and the high bit only marks a subdirectory, so it is
// masked off: 0x80000050 would mean kRoot + 0x50.
size_t GroupNameDir(const Bytes& pe) { return kRoot + (fixtures::Read32(pe, kGroupTypeEntry + 4) & 0x7FFFFFFF); }
// Follows the first entry of the name directory. It depends on the level above being intact, so a
// patch has to work out this position before it breaks that level.
size_t GroupLangDir(const Bytes& pe) { return kRoot + (fixtures::Read32(pe, GroupNameDir(pe) + 16 + 4) & 0x7FFFFFFF); }
// No mask here: an entry that leads to data instead of a directory has the high bit clear.
size_t GroupDataEntry(const Bytes& pe) { return kRoot + fixtures::Read32(pe, GroupLangDir(pe) + 16 + 4); }
size_t NeTable(const Bytes& ne) { return 0x40 + (ne[0x40 + 0x24] | ne[0x40 + 0x25] << 8); }
// The first entry of the NE fixture's icon group block.
size_t NeGroupEntry(const Bytes& ne)
{
    // Skips the alignment shift, the word that opens the table, to reach the first type block.
    size_t at = NeTable(ne) + 2;
    // A type block has an 8-byte header, with its type first and its entry count second, followed
    // by 12 bytes per entry; a block of one entry is thus 20 bytes long. The 0x8000 bit marks a
    // numeric type. The loop has no end test, so the table must contain a group block.
    while ((ne[at] | ne[at + 1] << 8) != (0x8000 | fixtures::kRtGroupIcon))
        at += 8 + 12 * static_cast<size_t>(ne[at + 2] | ne[at + 3] << 8);
    // Steps over the block header. The first word of the entry is the resource's offset in
    // alignment units, which one of the cases below overwrites.
    return at + 8;
}

// A real PNG stream one pixel wider than the decoder accepts, one high.
Bytes WidePng()
{
    // The stream is complete and matches its header, so the width is the only ground for refusing
    // it. One row keeps it small even at 16385 pixels.
    constexpr int kWidth = sys::limits::kMaxImageEdge + 1;
    fixtures::Picture p{kWidth, 1, std::vector<uint32_t>(kWidth, 0xFF112233)};
    return fixtures::IcoFile({fixtures::PngImage(p)});
}

// The IHDR of the fixture's PNG claims `edge` x `edge`.
Bytes PngClaiming(uint32_t edge)
{
    // Behind the ICO's 22 bytes, the PNG has 8 bytes of signature and 8 of chunk length and type,
    // so width is at 16 and height at 20. PNG stores them big-endian: 5000 becomes 00 00 13 88.
    // The chunk's CRC is left stale, so the size reasons expected of these files also require the
    // size check to come before a CRC failure is reported.
    return Patched(kPngIco, [edge](Bytes& b) {
        for (size_t field : {22 + 16, 22 + 20})
            for (size_t i = 0; i < 4; ++i)
                b[field + i] = static_cast<uint8_t>(edge >> (24 - 8 * i));
    });
}

// The name serves only to identify the row in a failure message.
struct Bad {
    std::string name;
    Bytes bytes;
    ReadError reason;  // for icon 0
};

// Each row starts from a working fixture, or from a few literal bytes, and pins one reason. Where
// a file breaks several rules, the reason also fixes which check comes first: a bitmap 5000 wide
// is within the edge limit, so it must fail as Truncated, because 16 rows of 5000 * 4 bytes need
// 320000 bytes that the file lacks.
std::vector<Bad> BadFiles()
{
    // In the ICO rows, offset 2 is the type, 4 the image count and 18 the image's offset. In the
    // bitmap rows, 22 is followed by 4 for width, 8 for height, 14 for depth, 16 for compression
    // and 32 for the colour count. The colour data ends at 22 + 40 + 1024 = 1086, so the row that
    // is one byte short keeps 1085. The animated file loses its 64-byte mask (16 rows of 4 bytes)
    // and 10 bytes more, which puts the cut inside the colour rows.
    std::vector<Bad> bad = {
        {"empty", {}, ReadError::NotIconContainer},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, ReadError::NotIconContainer},
        {"ico header only", Cut(kIco, 6), ReadError::Truncated},
        {"ico directory cut", Cut(kIco, 6 + 10), ReadError::Truncated},
        {"ico image header cut", Cut(kIco, 22 + 20), ReadError::Truncated},
        {"ico pixels cut", Cut(kIco, 22 + 40 + 300), ReadError::Truncated},
        {"ico colour rows one byte short", Cut(kIco, 22 + 40 + 16 * 16 * 4 - 1), ReadError::Truncated},
        {"ico zero images", Patched(kIco, [](Bytes& b) { fixtures::Set16(b, 4, 0); }), ReadError::NotIconContainer},
        {"ico huge count", Patched(kIco, [](Bytes& b) { fixtures::Set16(b, 4, 0xFFFF); }), ReadError::TooManyImages},
        {"ico offset past end", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 18, 0x7FFFFFF0); }), ReadError::OutsideFile},
        {"ico offset into directory", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 18, 2); }), ReadError::OutsideFile},
        {"ico bad type", Patched(kIco, [](Bytes& b) { fixtures::Set16(b, 2, 3); }), ReadError::NotIconContainer},
        {"dib zero width", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 4, 0); }), ReadError::BadImageHeader},
        {"dib zero height", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 8, 0); }), ReadError::BadImageHeader},
        {"dib negative height", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 8, static_cast<uint32_t>(-32)); }), ReadError::BadImageHeader},
        {"dib 5000 wide", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 4, 5000); }), ReadError::Truncated},
        {"dib 2^31 wide", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 4, 0x7FFFFFFF); fixtures::Set32(b, 22 + 8, 0x7FFFFFFE); }), ReadError::EdgeTooLarge},
        {"dib depth 7", Patched(kIco, [](Bytes& b) { fixtures::Set16(b, 22 + 14, 7); }), ReadError::UnsupportedDepth},
        {"dib run-length", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 16, 1); }), ReadError::UnsupportedCompression},
        {"dib header size huge", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22, 0xFFFFFFF0); }), ReadError::BadImageHeader},
        {"dib palette count huge", Patched(kIco, [](Bytes& b) { fixtures::Set32(b, 22 + 32, 0x40000000); }), ReadError::TooManyColours},
        {"png 16385 wide", WidePng(), ReadError::EdgeTooLarge},
        {"png claims 16385x16385", PngClaiming(sys::limits::kMaxImageEdge + 1), ReadError::EdgeTooLarge},
        // 25 Mi pixels claimed by a few hundred bytes: refused before inflating.
        {"png claims 5000x5000", PngClaiming(5000), ReadError::DecompressionBomb},
        {"png cut in data", Cut(kPngIco, kPngIco.size() - 20), ReadError::PngDoesNotDecode},
        {"png bad crc", Patched(kPngIco, [](Bytes& b) { b[22 + 8 + 8 + 13] ^= 0xFF; }), ReadError::PngDoesNotDecode},
        {"ani cut", Cut(kAni, 40), ReadError::Truncated},
        {"ani chunk size huge", Patched(kAni, [](Bytes& b) { fixtures::Set32(b, 16, 0xFFFFFFF0); }), ReadError::Truncated},
        {"ani cut in frame's colour rows", Cut(kAni, kAni.size() - 16 * 4 - 10), ReadError::Truncated},
        {"mz only", Bytes{'M', 'Z'}, ReadError::NotIconContainer},
        {"pe offset past end", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, 0x3C, 0xFFFFFFF0); }), ReadError::NotIconContainer},
        {"pe cut in headers", Cut(kPe, 0x100), ReadError::Truncated},
        {"pe cut in resources", Cut(kPe, kRoot + 40), ReadError::OutsideFile},
        {"pe bad magic", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, PeOptional(), 0x999); }), ReadError::NotIconContainer},
        {"pe no sections", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, 0x80 + 4 + 2, 0); }), ReadError::OutsideFile},
        {"pe resource rva outside", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, PeOptional() + 96 + 16, 0x900000); }), ReadError::OutsideFile},
        {"pe root counts huge", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kRoot + 12, 0xFFFF); fixtures::Set16(b, kRoot + 14, 0xFFFF); }), ReadError::OutsideFile},
        {"pe type loops to root", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, kGroupTypeEntry + 4, 0x80000000u); }), ReadError::ResourceLoop},
        {"pe language loops to its parent", Patched(kPe, [](Bytes& b) {
             // Makes the first entry of the name directory point back at that directory. The
             // position is turned into an offset from the root and given the subdirectory bit, as
             // the format requires.
             fixtures::Set32(b, GroupNameDir(b) + 16 + 4, 0x80000000u | static_cast<uint32_t>(GroupNameDir(b) - kRoot));
         }), ReadError::ResourceLoop},
        {"pe directory overlaps root", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, kGroupTypeEntry + 4, 0x80000000u | 8); }), ReadError::OutsideFile},
        {"pe language is a directory again", Patched(kPe, [](Bytes& b) {
             // The language level should lead to data. Here its entry carries the subdirectory bit
             // and names its own directory, so following it would never reach a data entry.
             fixtures::Set32(b, GroupLangDir(b) + 16 + 4, 0x80000000u | static_cast<uint32_t>(GroupLangDir(b) - kRoot));
         }), ReadError::ResourceLoop},
        {"pe group data past end", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, GroupDataEntry(b), 0x1000 + 0x7FFFFF); }), ReadError::OutsideFile},
        {"pe group data size zero", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, GroupDataEntry(b) + 4, 0); }), ReadError::NoImages},
        {"ne table past end", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, 0x40 + 0x24, 0xFFF0); }), ReadError::OutsideFile},
        {"ne shift 30", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, NeTable(b), 30); }), ReadError::AlignmentTooLarge},
        {"ne count huge", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, NeTable(b) + 2 + 2, 0xFFFF); }), ReadError::OutsideFile},
        {"ne cut", Cut(kNe, 0x90), ReadError::OutsideFile},
    };
    return bad;
}

TEST_F(ExtractorTest, MalformedFilesYieldNoneAndSayWhy)
{
    for (const Bad& b : BadFiles()) {
        SCOPED_TRACE(b.name);
        const std::string path = Write(b.bytes);
        // The exact reason is checked for icon 0 only, at one requested size.
        const auto read = shell::ExtractIconOrReason(path, 0, 48);
        // The reason can be read only from a failed result, so a file that opens ends the test
        // here and the rows after it are not tried.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), b.reason) << catalogue::Describe(read.error()) << ", not " << catalogue::Describe(b.reason);
        // Two more indexes and the unscaled size go through the shell call as well, six calls per
        // file, so that a broken file cannot yield an icon by another route.
        for (int index : {0, 1, -1})
            for (int edge : {0, 48}) {
                // A fresh handle for each call, so an icon left by an earlier one cannot be
                // mistaken for this one's.
                gfx::IconHandle icon;
                // Any result other than S_OK will do, since this call is not expected to pass on
                // the detailed reason.
                EXPECT_NE(shell::SHDefExtractIcon(path, index, 0, &icon, nullptr, static_cast<uint32_t>(edge)), shell::S_OK)
                    << index << " at " << edge;
                EXPECT_FALSE(icon);
            }
    }
}

// Asks for the same icon and size as the reason check above, so a row there fails because of its
// damage and not because of the request.
TEST_F(ExtractorTest, UntouchedFixturesOfTheMalformedTableAreGood)
{
    // Guards the table above: each file it breaks works before the break.
    for (const Bytes* good : {&kIco, &kPngIco, &kPe, &kNe, &kAni})
        EXPECT_TRUE(Extract(*good, 0, 48));
}

TEST_F(ExtractorTest, DamagedExecutablesGiveTheWindowAndTheStoredListingTheSameGroups)
{
    // Both read the resources through one walk: a damaged directory, loop
    // or data entry costs each of them the same groups and images, and a
    // section count past the limit costs neither (both look at the
    // sections up to it).
    constexpr size_t kSectionCount = 0x80 + 4 + 2;
    // Holds what two readers must report for the same bytes. With no stored groups expected,
    // storedImages is not consulted.
    struct Case {
        std::string name;
        Bytes bytes;
        // Counts the groups that are listed, even when their data cannot be reached; a group may
        // be counted here and still have a windowReason.
        uint64_t windowGroups;
        std::optional<ReadError> windowReason;  // icon 0's, when it has no image
        size_t storedGroups;
        bool storedImages;  // the first stored group keeps an image
    };
    // The level of the damage decides the counts. If the type's directory cannot be reached, no
    // group is found and both counts are 0. If the break is further down, in the language level or
    // the data entry, the group is still counted but has no image. A root claiming 0xFFFF named
    // entries would need 65535 * 8 = 524280 bytes for them, so it fails as a whole.
    const std::vector<Case> cases = {
        {"pe intact", kPe, 1, std::nullopt, 1, true},
        {"pe type loops to root", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, kGroupTypeEntry + 4, 0x80000000u); }),
         0, ReadError::ResourceLoop, 0, false},
        {"pe language loops to its parent", Patched(kPe, [](Bytes& b) {
             fixtures::Set32(b, GroupNameDir(b) + 16 + 4, 0x80000000u | static_cast<uint32_t>(GroupNameDir(b) - kRoot));
         }), 1, ReadError::ResourceLoop, 1, false},
        {"pe language is a directory again", Patched(kPe, [](Bytes& b) {
             fixtures::Set32(b, GroupLangDir(b) + 16 + 4, 0x80000000u | static_cast<uint32_t>(GroupLangDir(b) - kRoot));
         }), 1, ReadError::ResourceLoop, 1, false},
        {"pe directory overlaps root", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, kGroupTypeEntry + 4, 0x80000000u | 8); }),
         0, ReadError::OutsideFile, 0, false},
        {"pe group data past end", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, GroupDataEntry(b), 0x1000 + 0x7FFFFF); }),
         1, ReadError::OutsideFile, 1, false},
        {"pe group data size zero", Patched(kPe, [](Bytes& b) { fixtures::Set32(b, GroupDataEntry(b) + 4, 0); }),
         1, ReadError::NoImages, 1, false},
        {"pe root counts huge", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kRoot + 12, 0xFFFF); }),
         0, ReadError::OutsideFile, 0, false},
        {"pe no sections", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kSectionCount, 0); }),
         0, ReadError::OutsideFile, 0, false},
        {"pe sections at the limit", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kSectionCount, sys::limits::kMaxPeSections); }),
         1, std::nullopt, 1, true},
        {"pe sections past the limit",
         Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kSectionCount, sys::limits::kMaxPeSections + 1); }),
         1, std::nullopt, 1, true},
        {"pe claims 65535 sections", Patched(kPe, [](Bytes& b) { fixtures::Set16(b, kSectionCount, 65535); }),
         1, std::nullopt, 1, true},
        {"ne intact", kNe, 1, std::nullopt, 1, true},
        {"ne group data past end", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, NeGroupEntry(b), 0xFFFF); }),
         1, ReadError::OutsideFile, 1, false},
        {"ne count huge", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, NeTable(b) + 2 + 2, 0xFFFF); }),
         0, ReadError::OutsideFile, 0, false},
        {"ne shift 30", Patched(kNe, [](Bytes& b) { fixtures::Set16(b, NeTable(b), 30); }),
         0, ReadError::AlignmentTooLarge, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sys::ByteView file(c.bytes.data(), c.bytes.size());
        const catalogue::IconTable window(file);
        EXPECT_EQ(window.Count(), c.windowGroups);
        const auto first = window.Find(0);
        // Success is expected exactly when the row gives no reason.
        EXPECT_EQ(first.ok(), !c.windowReason);
        // Both conditions are needed before the two reasons can be read. If only one holds, the
        // check above has already reported the mismatch.
        if (!first && c.windowReason) {
            EXPECT_EQ(first.error(), *c.windowReason)
                << catalogue::Describe(first.error()) << ", not " << catalogue::Describe(*c.windowReason);
        }

        const auto stored = catalogue::ReadStoredIcons(file);
        // Unlike the lookup of icon 0, the listing does not fail when the tree is unusable: a type
        // that loops to the root gives ResourceLoop there and an empty list here.
        ASSERT_TRUE(stored) << "an executable, however damaged";
        EXPECT_EQ(stored->icons.size(), c.storedGroups);
        // The first group can be examined only if there is one; a wrong number of groups has been
        // reported by the line before.
        if (!stored->icons.empty()) {
            EXPECT_EQ(!stored->icons[0].images.empty(), c.storedImages);
        }
    }
}

// A forged tree may point at its directories in any order: whatever the
// order, a directory sharing bytes with one read before is the loop, and
// one beside it is not.
TEST(PeResourceTree, ADirectorySharingBytesWithOneReadBeforeIsALoopInAnyOrder)
{
    // Directories of no entries (16 bytes) everywhere, but two entries
    // (32 bytes) at 400.
    Bytes section(1024, 0);
    // Offset 14 of a directory holds its count of numbered entries. Two of them make it 16 + 2 * 8
    // = 32 bytes long, covering 400 to 431, while zeros elsewhere read as empty directories.
    fixtures::Set16(section, 400 + 14, 2);
    catalogue::PeSection mapped;
    // Equals the address given to Open, which puts the root at the first byte of the section and
    // lets the offsets below double as positions in it.
    mapped.virtualAddress = 0x1000;
    mapped.virtualSize = 1024;
    mapped.rawSize = 1024;
    mapped.whole = true;
    auto tree = catalogue::PeResourceTree::Open(sys::ByteView(section.data(), section.size()), {mapped}, 0x1000);
    ASSERT_TRUE(tree);  // the root, at 0
    // The order matters, because each successful read adds a range for later ones to collide with.
    // Reading 200 and 100 takes 200 to 215 and 100 to 115, so 108 and 90 collide but 116 only
    // touches. A refused read must leave no range behind: 108 would have covered up to 123, yet
    // 116 has to succeed next. Likewise 432 follows the refused 420, and 184, which ends at 199,
    // follows the refused 190.
    const struct {
        uint64_t offset;
        bool loop;
    } reads[] = {
        {200, false}, {100, false},  // after, then before what was read
        {108, true},  {90, true},    // into one read out of order, from either side
        {116, false},                // right after it
        {208, true},  {190, true},   // into one read in order, from either side
        {400, false}, {420, true},   // inside the longer one
        {432, false}, {150, false}, {184, false},
        {0, true},    {136, true},   // the root; into 150 from before
    };
    for (const auto& read : reads) {
        const auto directory = tree->ReadDirectory(read.offset);
        // Tests for the loop reason in particular, so a refusal on other grounds does not count as
        // a detected loop.
        EXPECT_EQ(!directory && directory.error() == ReadError::ResourceLoop, read.loop) << read.offset;
        // Adds that a directory which is no loop must really be read; the line above would accept
        // it failing for a different reason.
        EXPECT_EQ(directory.ok(), !read.loop) << read.offset;
    }
}

TEST_F(ExtractorTest, OneBadImageDoesNotSpoilTheOthers)
{
    Bytes broken = kImage;
    // The depth field is at 14 with no 22 in front, because this patches the bare image before it
    // is placed in a file. The malformed table shows that a depth of 7 is refused when it is the
    // only image.
    fixtures::Set16(broken, 14, 7);
    const Bytes file = fixtures::IcoFile({broken, fixtures::DibImage(fixtures::SolidPicture(32, 32, 0xFF0000FF), 24)});
    // The requested size is exactly that of the broken image, so the reader has to pass over the
    // closest match and scale down the 32-pixel one.
    const auto icon = Extract(file, 0, 16);
    ASSERT_TRUE(icon);
    // The colour identifies the surviving image, as the broken one was green. Its 24-bit pixels
    // store no alpha, and the result must still be fully opaque.
    EXPECT_EQ(fixtures::PictureOf(icon.get()->color).At(8, 8), 0xFF0000FFu);
    // The file lists two images, but the description is expected to leave out the one that cannot
    // be read.
    EXPECT_EQ(shell::DescribeIcon(Write(file), 0).size(), 1u);
}

}  // namespace
}  // namespace shelltest
