// SPDX-License-Identifier: MIT
// Each container numbers its icons as the file orders them, and every
// number past the last yields none.
#include "test_util.h"

namespace shelltest {
namespace {

// A one-image icon whose colour identifies it.
Bytes Tagged(uint32_t colour, int edge = 16) { return fixtures::DibImage(fixtures::SolidPicture(edge, edge, colour), 32); }
// Wraps a single tagged image into a whole icon file. The type goes into the file header: 1 marks
// an icon, 2 a cursor.
Bytes TaggedIco(uint32_t colour, uint16_t type = 1) { return fixtures::IcoFile({Tagged(colour)}, type); }

// The colour at the centre of icon `index`, or 0 when there is none.
class NumberingTest : public ExtractorTest {
protected:
    // Asks for the icon at the given edge and samples one pixel, (8, 8) for an edge of 16. The
    // tags are solid colours, so scaling leaves that pixel as it was and it names the stored image
    // that was used.
    uint32_t CentreOf(const std::string& path, int index, int edge = 16)
    {
        const auto icon = ExtractPath(path, index, edge);
        if (!icon)
            return 0;
        // An EXPECT, since gtest's ASSERT macros return without a value and don't compile in a
        // function that returns a colour.
        EXPECT_EQ(icon.get()->color.width, edge);
        return fixtures::PictureOf(icon.get()->color).At(edge / 2, edge / 2);
    }
};

// Written as 0xAARRGGBB with full alpha, so no tag can equal the 0 that CentreOf returns for a
// missing icon.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080,
                   kWhite = 0xFFFFFFFF;

TEST_F(NumberingTest, IcoAndCursorFilesHoldIconZeroOnly)
{
    for (uint16_t type : std::initializer_list<uint16_t>{1, 2}) {
        const std::string path = Write(TaggedIco(kRed, type));
        EXPECT_EQ(CentreOf(path, 0), kRed) << type;
        EXPECT_EQ(CentreOf(path, 1), 0u) << type;
        EXPECT_EQ(CentreOf(path, -1), 0u) << "negative numbers are for executables only";
    }
}

// A group names its images by icon ID: whatever order the IDs are stored
// in, each is found, and of an ID stored twice the first counts.
TEST_F(NumberingTest, AGroupFindsItsImagesByIdInAnyStoredOrderTheFirstOfARepeatCounting)
{
    using fixtures::Resource;
    // ID 5 gets stored under two colours, so the colour read back also tells which of the repeats
    // was taken.
    const auto icon = [](uint16_t id, uint32_t colour) {
        return Resource{fixtures::kRtIcon, id, u"", 0x409, Tagged(colour)};
    };
    // The directory is built from a clear image and tied to a stored icon by iconId alone. A tag
    // colour in the result must therefore come from the icon resource with that ID.
    const auto group = [](uint16_t id, uint16_t iconId) {
        return Resource{fixtures::kRtGroupIcon, id, u"", 0x409, fixtures::GroupDirectory({Tagged(0)}, {iconId})};
    };
    const struct {
        const char* order;
        std::vector<Resource> icons;
    } cases[] = {
        {"ascending", {icon(2, kGreen), icon(5, kRed), icon(5, kBlue)}},
        {"descending", {icon(5, kRed), icon(2, kGreen), icon(5, kBlue)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<Resource> resources = c.icons;
        // Group 1 becomes icon 0 and names ID 5; group 2 becomes icon 1 and names ID 2. The wanted
        // icons thus sit at different places in the two stored orders.
        resources.push_back(group(1, 5));
        resources.push_back(group(2, 2));
        const std::string path = Write(fixtures::PeFile(resources), std::string(c.order) + ".dll");
        // Blue here would mean that the later of the two resources with ID 5 was used.
        EXPECT_EQ(CentreOf(path, 0), kRed);
        EXPECT_EQ(CentreOf(path, 1), kGreen);
    }
}

TEST_F(NumberingTest, ContentDecidesNotTheExtension)
{
    const Bytes ico = TaggedIco(kGreen);
    for (const char* name : {"icon.dll", "icon.exe", "noextension", "icon.png"})
        EXPECT_EQ(CentreOf(Write(ico, name), 0), kGreen) << name;
    EXPECT_EQ(CentreOf(Write(fixtures::PngImage(fixtures::SolidPicture(16, 16, kGreen)), "bare.ico"), 0), 0u)
        << "a bare PNG is not an icon container";
}

TEST_F(NumberingTest, AnimatedCursorFramesInFileOrder)
{
    // The sequence plays the frames backwards; the numbers still follow
    // the file.
    for (const std::vector<uint32_t>& sequence : {std::vector<uint32_t>{}, std::vector<uint32_t>{2, 1, 0, 1}}) {
        // Numbering by steps would show up in the second round: with {2, 1, 0, 1} icon 0 would be
        // blue and a fourth icon, green, would exist.
        const std::string path = Write(fixtures::AniFile({TaggedIco(kRed, 2), TaggedIco(kGreen, 2), TaggedIco(kBlue, 2)}, sequence));
        EXPECT_EQ(CentreOf(path, 0), kRed);
        EXPECT_EQ(CentreOf(path, 1), kGreen);
        EXPECT_EQ(CentreOf(path, 2), kBlue);
        EXPECT_EQ(CentreOf(path, 3), 0u);
        EXPECT_EQ(CentreOf(path, -1), 0u);
    }
}

TEST_F(NumberingTest, AnimatedCursorFrameHoldingABareImage)
{
    // A frame chunk may carry the image itself rather than a whole file.
    const std::string path = Write(fixtures::AniFile({Tagged(kGrey), TaggedIco(kBlue)}));
    // Frame 0 is a bare bitmap with no icon header in front, frame 1 a complete icon file; the mix
    // shows that the form is decided frame by frame.
    EXPECT_EQ(CentreOf(path, 0), kGrey);
    EXPECT_EQ(CentreOf(path, 1), kBlue);
}

TEST_F(NumberingTest, AnimatedCursorChunkSizesOffByAFewBytes)
{
    // The INFO list comes first, so a wrong size there hides every frame
    // unless the walk finds the next chunk.
    struct Case {
        const char* name;
        // How many bytes too long the INFO list claims to be; 0 leaves the size right.
        int infoSizeError;
        // RIFF starts each chunk at an even offset, so a chunk of odd length is followed by a pad
        // byte. False leaves that byte out, which puts what follows one byte earlier than the
        // sizes imply.
        bool padOddChunks;
        bool read;
    };
    const Case cases[] = {
        {"exact", 0, true, true},
        {"list 2 bytes long", 2, true, true},
        {"list 8 bytes long", 8, true, true},
        {"odd text without pad byte", 0, false, true},
        {"odd text without pad byte, list 2 bytes long", 2, false, true},
        {"list 10 bytes long: past the bound", 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::AniOptions options{.title = "Tytuł", .author = "Autor9",
                                           .infoSizeError = c.infoSizeError, .padOddChunks = c.padOddChunks};
        // Three steps over two frames, so a frame count taken from the steps would give 3 instead
        // of 2.
        const Bytes file = fixtures::AniFile({TaggedIco(kRed, 2), TaggedIco(kGreen, 2)}, {1, 0, 1}, options);
        const std::string path = Write(file);
        EXPECT_EQ(CentreOf(path, 0), c.read ? kRed : 0u);
        EXPECT_EQ(CentreOf(path, 1), c.read ? kGreen : 0u);
        EXPECT_EQ(CentreOf(path, 2), 0u);
        const auto info = shell::DescribeAnimation(path);
        // The description must exist even in the case past the bound, where no frame is found;
        // just its contents go unchecked there.
        ASSERT_TRUE(info);
        if (!c.read)
            continue;
        EXPECT_EQ(info->frames, 2u);
        EXPECT_EQ(info->steps, (std::vector<uint32_t>{1, 0, 1}));
        EXPECT_EQ(info->title, "Tytuł");
        EXPECT_EQ(info->author, "Autor9");
    }
}

TEST_F(NumberingTest, AnimatedCursorStepsAndRates)
{
    const Bytes frames[] = {TaggedIco(kRed, 2), TaggedIco(kGreen, 2), TaggedIco(kBlue, 2)};
    const std::vector<Bytes> three(std::begin(frames), std::end(frames));
    struct Case {
        const char* name;
        Bytes file;
        std::vector<uint32_t> steps, rates;
        std::string title;
    };
    Bytes seqClaimsMore = fixtures::AniFile(three, {2, 1});
    // The offset is 12 bytes of RIFF header, 8 of chunk header, then the 4-byte structure size and
    // frame count: 28 in all. The seq chunk still holds two entries, so the result must have two
    // steps, not 1000.
    fixtures::Set32(seqClaimsMore, 12 + 8 + 8, 1000);   // anih's step count
    // Where a step has no rate of its own, the header's rate of 10 fills in: rates {3} over two
    // steps give {3, 10}. The byte E9 alone is not valid UTF-8, so the last title is taken as
    // Latin-1 and comes back as the two bytes C3 A9.
    const Case cases[] = {
        {"no seq, no rate: frames in order at the header's rate", fixtures::AniFile(three), {0, 1, 2}, {10, 10, 10}, ""},
        {"seq and rate", fixtures::AniFile(three, {2, 2, 0}, {.rates = {5, 6, 7}}), {2, 2, 0}, {5, 6, 7}, ""},
        {"rate shorter than the steps", fixtures::AniFile(three, {0, 1}, {.rates = {3}}), {0, 1}, {3, 10}, ""},
        {"header claims more steps than seq holds", seqClaimsMore, {2, 1}, {10, 10}, ""},
        {"Latin-1 title", fixtures::AniFile(three, {}, {.title = "Caf\xE9"}), {0, 1, 2}, {10, 10, 10}, "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = catalogue::ReadAniInfo(sys::ByteView(c.file.data(), c.file.size()));
        ASSERT_TRUE(info);
        // Frames are counted as stored, not as played: the sequence {2, 1} never shows frame 0,
        // and the count is still 3.
        EXPECT_EQ(info->frames, 3u);
        EXPECT_EQ(info->steps, c.steps);
        EXPECT_EQ(info->rates, c.rates);
        EXPECT_EQ(info->title, c.title);
    }
    const Bytes ico = TaggedIco(kRed);
    // A plain icon file gives an empty result both from the bytes and through the path.
    EXPECT_FALSE(catalogue::ReadAniInfo(sys::ByteView(ico.data(), ico.size()))) << "not an animated cursor";
    EXPECT_FALSE(shell::DescribeAnimation(Write(ico)));
}

// Groups: two named (stored first), then numeric 7 and 2 as stored.
std::vector<fixtures::Resource> MixedGroups()
{
    // Listed with named and numeric groups interleaved, so an order that puts the named ones first
    // differs from the order of this list. Neither the names nor the numbers are in sorted order.
    return fixtures::IconGroupResources({{7, {}, {Tagged(kRed)}},
                                         {0, u"ZETA", {Tagged(kGreen)}},
                                         {2, {}, {Tagged(kBlue)}},
                                         {0, u"ALPHA", {Tagged(kGrey)}}});
}

TEST_F(NumberingTest, ExecutableGroupsNamedFirstThenNumericAsStored)
{
    // The optional header of PE32+ is longer than that of PE32, so the entry that leads to the
    // resources lies at another offset in each.
    for (auto kind : {fixtures::PeKind::Pe32, fixtures::PeKind::Pe32Plus}) {
        const std::string path = Write(fixtures::PeFile(MixedGroups(), kind));
        // ZETA comes before ALPHA and 7 before 2: sorting by name or by ID would swap the colours
        // within each pair.
        EXPECT_EQ(CentreOf(path, 0), kGreen);
        EXPECT_EQ(CentreOf(path, 1), kGrey);
        EXPECT_EQ(CentreOf(path, 2), kRed);
        EXPECT_EQ(CentreOf(path, 3), kBlue);
        EXPECT_EQ(CentreOf(path, 4), 0u);
        EXPECT_EQ(CentreOf(path, 1000), 0u);
    }
}

TEST_F(NumberingTest, NegativeNumberPicksGroupByResourceId)
{
    // Separate names keep all three files on disk together; writing again under one name would
    // replace the earlier file.
    const std::vector<std::string> paths = {Write(fixtures::PeFile(MixedGroups()), "a.dll"),
                                            Write(fixtures::PeFile(MixedGroups(), fixtures::PeKind::Pe32Plus), "b.dll"),
                                            Write(fixtures::NeFile(MixedGroups()), "c.icl")};
    for (const std::string& path : paths) {
        // The number is negated and looked up as a group's resource ID, so -7 means group 7,
        // whatever its position.
        EXPECT_EQ(CentreOf(path, -7), kRed) << path;
        EXPECT_EQ(CentreOf(path, -2), kBlue) << path;
        EXPECT_EQ(CentreOf(path, -3), 0u) << path;
        EXPECT_EQ(CentreOf(path, -1), 0u) << "icon resource 1 is not a group";
        // The negation of the smallest int does not fit in an int, so this number needs care
        // before it can be compared with an ID.
        EXPECT_EQ(CentreOf(path, std::numeric_limits<int>::min()), 0u);
    }
}

TEST_F(NumberingTest, NeGroupsInResourceTableOrder)
{
    const std::string path = Write(fixtures::NeFile(MixedGroups()));
    // The same groups as in the PE tests, yet here named and numeric ones stay interleaved as
    // listed: 7, ZETA, 2, ALPHA.
    EXPECT_EQ(CentreOf(path, 0), kRed);
    EXPECT_EQ(CentreOf(path, 1), kGreen);
    EXPECT_EQ(CentreOf(path, 2), kBlue);
    EXPECT_EQ(CentreOf(path, 3), kGrey);
    EXPECT_EQ(CentreOf(path, 4), 0u);
}

TEST_F(NumberingTest, FirstLanguageOfAGroupIsUsed)
{
    auto resources = fixtures::IconGroupResources({{1, {}, {Tagged(kRed)}}, {9, {}, {Tagged(kBlue)}}});
    // Group 1 in a second language pointing at the blue image (ID 2).
    resources.insert(resources.begin() + 3, {fixtures::kRtGroupIcon, 1, {}, 0x407, fixtures::GroupDirectory({Tagged(kBlue)}, {2})});
    const std::string path = Write(fixtures::PeFile(resources));
    // The added entry shares ID 1 with the red group, and blue here would mean that its language
    // won. Counted as a group of its own, it would also push a blue icon to number 2.
    EXPECT_EQ(CentreOf(path, 0), kRed);
    EXPECT_EQ(CentreOf(path, 1), kBlue);
    EXPECT_EQ(CentreOf(path, 2), 0u) << "languages are not extra groups";
}

TEST_F(NumberingTest, MissingIconIdsAreSkippedAndEmptyGroupsKeepTheirNumber)
{
    for (bool ne : {false, true}) {
        std::vector<fixtures::Resource> resources = {
            {fixtures::kRtIcon, 1, {}, 0x409, Tagged(kRed, 32)},
            {fixtures::kRtIcon, 2, {}, 0x409, Tagged(kGreen)},
            // Names a missing 99 before the real 1.
            {fixtures::kRtGroupIcon, 10, {}, 0x409, fixtures::GroupDirectory({Tagged(kWhite), Tagged(kRed, 32)}, {99, 1})},
            // Names only missing icons.
            {fixtures::kRtGroupIcon, 11, {}, 0x409, fixtures::GroupDirectory({Tagged(kWhite)}, {77})},
            {fixtures::kRtGroupIcon, 12, {}, 0x409, fixtures::GroupDirectory({Tagged(kGreen)}, {2})},
        };
        // Both formats get the same resources and must give the same numbers, as there are no
        // named groups here to set their orders apart.
        const std::string path = Write(ne ? fixtures::NeFile(resources) : fixtures::PeFile(resources));
        // Asked at 32, the edge of the one image of group 10 that exists; the entry for 99 is
        // passed over without losing the group.
        EXPECT_EQ(CentreOf(path, 0, 32), kRed) << ne;
        EXPECT_EQ(CentreOf(path, 1), 0u) << ne;
        EXPECT_EQ(CentreOf(path, 2), kGreen) << "the empty group still took number 1; ne " << ne;
        // Had group 11 been dropped for having no images, green would have moved up to number 1
        // and nothing would be left here.
        EXPECT_EQ(CentreOf(path, 3), 0u) << ne;
    }
}

TEST_F(NumberingTest, IconIdsFoundInAnUnsortedDirectory)
{
    // Icon entries stored 5, 1, 3: a search that trusts the order misses.
    const std::vector<fixtures::Resource> resources = {
        {fixtures::kRtIcon, 5, {}, 0x409, Tagged(kRed, 48)},
        {fixtures::kRtIcon, 1, {}, 0x409, Tagged(kGreen, 16)},
        {fixtures::kRtIcon, 3, {}, 0x409, Tagged(kBlue, 32)},
        {fixtures::kRtGroupIcon, 1, {}, 0x409,
         fixtures::GroupDirectory({Tagged(kBlue, 32), Tagged(kGreen, 16), Tagged(kRed, 48)}, {3, 1, 5})},
    };
    // A binary search for ID 5 in 5, 1, 3 would look at 1 first, go right to 3 and miss the entry
    // at the front.
    const std::string path = Write(fixtures::PeFile(resources));
    // Each edge matches one image exactly. If an ID were not found, another image would be scaled
    // to the edge and the width would still fit, so it is the colour that gives a miss away.
    EXPECT_EQ(CentreOf(path, 0, 16), kGreen);
    EXPECT_EQ(CentreOf(path, 0, 32), kBlue);
    EXPECT_EQ(CentreOf(path, 0, 48), kRed);
    // Counts the images directly, so that one lost from the group shows up even without asking for
    // its size.
    EXPECT_EQ(shell::DescribeIcon(path, 0).size(), 3u);
}

TEST_F(NumberingTest, ExecutableWithoutIconsYieldsNone)
{
    const std::vector<fixtures::Resource> onlyIcons = {{fixtures::kRtIcon, 1, {}, 0x409, Tagged(kRed)}};
    // Icons are numbered by group, so an icon resource that no group names gets no number,
    // although its image is intact. The last case has no resources at all.
    EXPECT_EQ(CentreOf(Write(fixtures::PeFile(onlyIcons)), 0), 0u);
    EXPECT_EQ(CentreOf(Write(fixtures::NeFile(onlyIcons)), 0), 0u);
    EXPECT_EQ(CentreOf(Write(fixtures::PeFile({})), 0), 0u);
}

TEST_F(NumberingTest, DirectoryHintsThatLieDoNotLoseTheImage)
{
    // The image is 32x32 at 8 bits; every hint says otherwise.
    const Bytes image = fixtures::DibImage(fixtures::SolidPicture(32, 32, kBlue), 8);
    struct Lie {
        const char* what;
        size_t field;    // offset inside a 16-byte ICO entry
        uint32_t value;
        int width;       // bytes to write
    };
    // At 8 bits a 32x32 image needs 1024 bytes for its pixels alone, so a count of 100 would cut
    // it off, while the huge count runs far past the end of the file.
    const Lie lies[] = {{"byte count zero", 8, 0, 4},       {"byte count huge", 8, 0xFFFFFFF0u, 4},
                        {"byte count short", 8, 100, 4},    {"width 16", 0, 16, 1},
                        {"height 200", 1, 200, 1},          {"bits 1", 6, 1, 2},
                        {"colour count 2", 2, 2, 1}};
    for (const Lie& lie : lies) {
        Bytes file = fixtures::IcoFile({image});
        // Skips the 6-byte file header and writes the value low byte first: 100 in four bytes at
        // field 8 becomes 64 00 00 00 from offset 14 on.
        for (int i = 0; i < lie.width; ++i)
            file[6 + lie.field + static_cast<size_t>(i)] = static_cast<uint8_t>(lie.value >> (8 * i));
        // Blue at 32 shows that the image was found and decoded from its own header, in spite of
        // what the entry says.
        EXPECT_EQ(CentreOf(Write(file), 0, 32), kBlue) << lie.what;
    }
    // The same lies in an executable's group directory (14-byte entries).
    const Bytes group = fixtures::GroupDirectory({image}, {1});
    for (const Lie& lie : lies) {
        // Starts from a fresh copy each time, so one lie is tested at a time. The field offsets
        // carry over because the two entry layouts differ just from byte 12 on, where a 2-byte ID
        // replaces the 4-byte file offset.
        Bytes lying = group;
        for (int i = 0; i < lie.width; ++i)
            lying[6 + lie.field + static_cast<size_t>(i)] = static_cast<uint8_t>(lie.value >> (8 * i));
        const std::vector<fixtures::Resource> resources = {{fixtures::kRtIcon, 1, {}, 0x409, image},
                                                           {fixtures::kRtGroupIcon, 1, {}, 0x409, lying}};
        EXPECT_EQ(CentreOf(Write(fixtures::PeFile(resources)), 0, 32), kBlue) << lie.what;
        EXPECT_EQ(CentreOf(Write(fixtures::NeFile(resources)), 0, 32), kBlue) << lie.what;
    }
}

TEST_F(NumberingTest, SmallIconIsMadeAtTheHighHalfOfTheSizes)
{
    const std::string path = Write(fixtures::IcoFile({Tagged(kRed, 16), Tagged(kGreen, 32)}));
    gfx::IconHandle large, small;
    // The two edges share one number, the large in the low 16 bits and the small in the high ones:
    // 32 | 16 << 16 is 0x00100020.
    ASSERT_EQ(shell::SHDefExtractIcon(path, 0, 0, &large, &small, 32u | 16u << 16), shell::S_OK);
    ASSERT_TRUE(large && small);
    EXPECT_EQ(large.get()->color.width, 32);
    EXPECT_EQ(small.get()->color.width, 16);
    // Red proves that the small icon was chosen from the stored images by its own edge; a shrunken
    // copy of the large one would be green.
    EXPECT_EQ(fixtures::PictureOf(small.get()->color).At(8, 8), kRed);
    // Both handles still hold icons from the call above. A call that fails must empty them, so
    // that a caller cannot take the old icons for the new result.
    EXPECT_EQ(shell::SHDefExtractIcon(path, 1, 0, &large, &small, 32u | 16u << 16) == shell::S_OK, false);
    EXPECT_FALSE(large);
    EXPECT_FALSE(small);
}

TEST_F(NumberingTest, AFileChangedBetweenCallsIsReadAfresh)
{
    const std::string path = Write(TaggedIco(kRed), "changing.ico");
    EXPECT_EQ(CentreOf(path, 0), kRed);
    Write(TaggedIco(kGreen), "changing.ico");   // same size, same inode
    // Path, size and inode are all unchanged here, so a result remembered by any of these would
    // still be red.
    EXPECT_EQ(CentreOf(path, 0), kGreen);
    Write(fixtures::PeFile(MixedGroups()), "changing.ico");   // grows
    // Icon 3 exists in the executable but not in the icon file before it, so the container type
    // must be worked out anew as well.
    EXPECT_EQ(CentreOf(path, 3), kBlue);
    const std::string other = Write(TaggedIco(kWhite), "other.ico");
    std::filesystem::rename(other, path);   // another inode
    EXPECT_EQ(CentreOf(path, 0), kWhite);
    // The executable that was at this path had an icon 1; nothing of its numbering may outlive the
    // rename.
    EXPECT_EQ(CentreOf(path, 1), 0u);
    std::filesystem::remove(path);
    EXPECT_EQ(CentreOf(path, 0), 0u);
}

TEST_F(NumberingTest, MissingFileAndFolderYieldNone)
{
    EXPECT_EQ(CentreOf((dir_ / "absent.ico").string(), 0), 0u);
    // POSIX lets a folder be opened for reading like a file, though its bytes can't be read, so it
    // is a different case from the absent path above.
    EXPECT_EQ(CentreOf(dir_.string(), 0), 0u);
    EXPECT_EQ(CentreOf("", 0), 0u);
}

}  // namespace
}  // namespace shelltest
