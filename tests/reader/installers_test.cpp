// SPDX-License-Identifier: MIT
// Compiled resource files and installer packages: numbering, names, pixels
// equal to the same ICO read directly, and damaged input.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "catalogue/icon_containers.h"
#include "system/limits.h"
#include "catalogue/package_rows.h"
#include "support/hostile.h"
#include "test_util.h"

namespace shelltest {
namespace {

using fixtures::IconGroup;
using fixtures::Resource;

// All four are opaque and therefore never 0, the value CentreOf returns when there is no icon.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080;

// A solid image whose colour acts as a label: reading one pixel back tells which of several icons
// was returned.
Bytes Tagged(uint32_t colour, int edge = 16) { return fixtures::DibImage(fixtures::SolidPicture(edge, edge, colour), 32); }

class InstallerTest : public ExtractorTest {
protected:
    // The colour at the centre of icon `index`, or 0 when there is none.
    uint32_t CentreOf(const std::string& path, int index, int edge = 16)
    {
        // The edge asked for should match one the icon holds, since the centre is computed from
        // the request and not from the size of the result.
        const auto icon = ExtractPath(path, index, edge);
        if (!icon)
            return 0;
        // The centre is read because solid pictures have a clear border, where the colour would
        // not show.
        return fixtures::PictureOf(icon.get()->color).At(edge / 2, edge / 2);
    }

    // Every pixel and mask bit of icon `index` of `path` equals icon 0 of
    // the ICO file `ico` at each edge.
    void ExpectSameAsIco(const std::string& path, int index, const Bytes& ico)
    {
        // The reference copy goes into the test's directory under a fixed name, so the path being
        // compared must not be "direct.ico" itself.
        const std::string direct = Write(ico, "direct.ico");
        // The ICO need not hold all three sizes. For a missing one, both files must lead to the
        // same choice of image and the same scaling.
        for (int edge : {16, 32, 48}) {
            const auto a = ExtractPath(path, index, edge);
            const auto b = ExtractPath(direct, 0, edge);
            // A failed assertion returns from this helper alone, and the calling test carries on
            // with its next statement.
            ASSERT_TRUE(a && b) << edge;
            const Picture pa = fixtures::PictureOf(a.get()->color), pb = fixtures::PictureOf(b.get()->color);
            EXPECT_EQ(pa.argb, pb.argb) << edge;
            for (int y = 0; y < edge; ++y)
                for (int x = 0; x < edge; ++x)
                    ASSERT_EQ(fixtures::MaskBit(a.get()->mask, x, y), fixtures::MaskBit(b.get()->mask, x, y))
                        << edge << " " << x << "," << y;
        }
    }
};

// --- compiled resource files ---------------------------------------------

// Groups: APP (named), ID 7 in two languages (the lower one counts), ID 2.
// Executables list IDs and languages in order, as a linker sorts them.
std::vector<Resource> MixedGroups(bool lowerLanguageFirst = false)
{
    // The groups are listed as 7, 2, APP on purpose. The numbering expected later is APP, 2, 7, so
    // it cannot come from simply keeping the stored order.
    auto resources = fixtures::IconGroupResources({{7, {}, {Tagged(kGreen)}},
                                                   {2, {}, {Tagged(kBlue)}},
                                                   {0, u"APP", {Tagged(kRed)}}});
    auto german = fixtures::IconGroupResources({{7, {}, {Tagged(kGrey)}}}, 50);
    // This is the lower of the two languages given to ID 7, which makes grey the expected colour
    // wherever languages are compared.
    for (auto& r : german)
        r.language = 0x407;
    // The later, lower language must still win.
    resources.insert(lowerLanguageFirst ? resources.begin() : resources.end(), german.begin(), german.end());
    // Both groups with ID 7 compare equal here, and a stable sort keeps the German one, inserted
    // at the front, ahead of the other. The named group has ID 0 and so moves before the numbered
    // ones.
    if (lowerLanguageFirst)
        std::stable_sort(resources.begin(), resources.end(),
                         [](const Resource& a, const Resource& b) { return a.id < b.id; });
    return resources;
}

TEST_F(InstallerTest, ResourceFilesNumberGroupsAsAnExecutable)
{
    const struct {
        const char* kind;
        Bytes bytes;
    } files[] = {
        {"32-bit", fixtures::ResFile(MixedGroups())},
        {"16-bit", fixtures::Res16File(MixedGroups())},
        {"executable", fixtures::PeFile(MixedGroups(true))},
    };
    for (const auto& f : files) {
        // The executable is also written as "icons.res", so the kind has to be recognised from the
        // bytes and not from the extension.
        const std::string path = Write(f.bytes, "icons.res");
        SCOPED_TRACE(f.kind);
        EXPECT_EQ(CentreOf(path, 0), kRed) << "named groups first";
        EXPECT_EQ(CentreOf(path, 1), kBlue);
        // A first byte of 0xFF marks the 16-bit file among these three. With no language to
        // compare, its first stored group with ID 7 is expected, which is the green one.
        EXPECT_EQ(CentreOf(path, 2), f.bytes[0] == 0xFF ? kGreen : kGrey)
            << "32-bit files and executables take the lowest language; 16-bit ones have none";
        // Four groups went in but ID 7 counts once, so the valid numbers are 0 to 2.
        EXPECT_EQ(CentreOf(path, 3), 0u);
        // A negative index asks for a resource ID: -2 means ID 2, which is also number 1 in the
        // order. An ID that no group has, such as 9, gives nothing.
        EXPECT_EQ(CentreOf(path, -2), kBlue) << "a group by its ID";
        EXPECT_EQ(CentreOf(path, -9), 0u);
    }
}

TEST_F(InstallerTest, ResourceFileIconsHavePixelsOfTheIco)
{
    // The sizes are the three edges ExpectSameAsIco asks for, so each request has an exact match,
    // and each image is stored differently: with 4 bits, with 8 bits and as PNG.
    const std::vector<Bytes> images = {fixtures::DibImage(Pattern(16, 16, {kRed, kGreen}), 4),
                                       fixtures::DibImage(Pattern(32, 32, {kBlue, kGrey, kGreen}), 8),
                                       fixtures::PngImage(Pattern(48, 48, {kRed, kBlue}))};
    const auto resources = fixtures::IconGroupResources({{1, {}, images}});
    ExpectSameAsIco(Write(fixtures::ResFile(resources), "a.res"), 0, fixtures::IcoFile(images));
    ExpectSameAsIco(Write(fixtures::Res16File(resources), "b.res"), 0, fixtures::IcoFile(images));
}

TEST_F(InstallerTest, ResourceFileFromTheCrossCompilersResourceCompiler)
{
    // Red is stored only at 16 pixels and blue only at 32, so the comparisons at other edges go
    // through scaling as well.
    const Bytes red = fixtures::IcoFile({Tagged(kRed)}), blue = fixtures::IcoFile({Tagged(kBlue, 32)});
    Write(red, "red.ico");
    Write(blue, "blue.ico");
    {
        // The inner block closes the stream, which flushes the script to disk before the resource
        // compiler is started to read it.
        std::ofstream rc(dir_ / "icons.rc");
        // MAIN is a name and comes first whatever its place in the script, then IDs 1 and 5. That
        // gives blue at 0 and red at 1 and 2.
        rc << "1 ICON \"red.ico\"\nMAIN ICON \"blue.ico\"\n5 ICON \"red.ico\"\n";
    }
    // The script names its icons without a directory, so the command changes into the test's
    // directory first.
    const std::string command = "cd '" + dir_.string() +
                                "' && x86_64-w64-mingw32-windres --preprocessor=cpp -O res -i icons.rc -o icons.res";
    // The cross compiler's windres has to be installed and on the path: a missing tool fails this
    // test instead of skipping it.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string path = (dir_ / "icons.res").string();
    ExpectSameAsIco(path, 0, blue);
    ExpectSameAsIco(path, 1, red);
    EXPECT_EQ(CentreOf(path, -5), kRed);
    EXPECT_EQ(CentreOf(path, 3), 0u);
}

TEST_F(InstallerTest, DamagedResourceFilesKeepWhatPrecedesTheDamage)
{
    const Bytes good = fixtures::ResFile(fixtures::IconGroupResources({{1, {}, {Tagged(kRed)}}}));
    const Bytes withTail = [&] {
        Bytes b = good;
        // An entry whose data runs past the end: the walk stops before it.
        fixtures::Put32(b, 0x7FFFFFFF);
        // The claimed data size and this header size make eight bytes, and 24 zero bytes complete
        // the 32 of the header. Only the data is missing, so the header itself can be read in
        // full.
        fixtures::Put32(b, 32);
        b.resize(b.size() + 24, 0);
        return b;
    }();
    EXPECT_EQ(CentreOf(Write(withTail, "tail.res"), 0), kRed);

    Bytes shortHeader = good;
    // A 32-bit resource file opens with an empty entry of 32 bytes. The next entry has its data
    // size at offset 32 and its header size at 36.
    fixtures::Set32(shortHeader, 36, 8);  // the second entry's header size, below the least possible
    // The damage sits in the first entry with content, so nothing precedes it that could be kept.
    EXPECT_EQ(CentreOf(Write(shortHeader, "short.res"), 0), 0u);

    // A 16-bit file must end where its last entry does; otherwise it is
    // not taken for one.
    const Bytes res16 = fixtures::Res16File(fixtures::IconGroupResources({{1, {}, {Tagged(kGreen)}}}));
    EXPECT_EQ(CentreOf(Write(res16, "ok16.res"), 0), kGreen);
    // One cut takes a single byte and the other five, so the last entry ends beyond the file by
    // different amounts.
    for (size_t cut : {size_t{1}, size_t{5}}) {
        Bytes truncated(res16.begin(), res16.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(CentreOf(Write(truncated, "cut16.res"), 0), 0u) << cut;
    }
    Bytes padded = res16;
    // One extra byte is enough: the entries then end before the file does, and the whole file is
    // refused instead of the surplus being ignored.
    padded.push_back(0);
    EXPECT_EQ(CentreOf(Write(padded, "pad16.res"), 0), 0u);

    // A group naming an icon that is not there keeps the ones that are.
    auto resources = fixtures::IconGroupResources({{1, {}, {Tagged(kRed), Tagged(kBlue, 32)}}});
    // This drops the red image's own resource while the group still lists both. Asking at 32
    // pixels must then find blue through the entry that is left.
    resources.erase(resources.begin());
    EXPECT_EQ(CentreOf(Write(fixtures::ResFile(resources), "missing.res"), 0, 32), kBlue);
}

// --- the rows stream ------------------------------------------------------

Bytes Record(catalogue::PackageTag tag, const std::string& body)
{
    // A record is one tag byte, a four-byte body length and the body. The length counts the body
    // alone, without the five bytes before it.
    Bytes out{static_cast<uint8_t>(tag)};
    fixtures::Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A row is always two records, the name first and its data directly after. The malformed streams
// below break exactly this pairing.
Bytes Row(const std::string& name, const Bytes& data)
{
    Bytes out = Record(catalogue::PackageTag::RowName, name);
    const Bytes d = Record(catalogue::PackageTag::RowData, std::string(data.begin(), data.end()));
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

catalogue::PackageResult FromStream(const Bytes& stream)
{
    return catalogue::PackageFromStream(sys::ByteView(stream.data(), stream.size()));
}

TEST(PackageStream, MainRowFirstThenTableOrder)
{
    // The executable has two groups, so its row takes up two icon numbers while the ICO row takes
    // one.
    const Bytes exe = fixtures::PeFile(fixtures::IconGroupResources({{1, {}, {Tagged(kGreen)}}, {2, {}, {Tagged(kBlue)}}}));
    const Bytes end = Record(catalogue::PackageTag::End, "");
    // The main icon names the last of three rows. It has to move to the front while the other two
    // keep their order, giving app.exe, a.ico, junk.
    const Bytes stream = Join({Record(catalogue::PackageTag::MainIcon, "app.exe"), Row("a.ico", fixtures::IcoFile({Tagged(kRed)})),
                               Row("junk", {1, 2, 3}), Row("app.exe", exe), end});
    const auto result = FromStream(stream);
    ASSERT_TRUE(result.ok());
    const auto& rows = result->rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "app.exe");
    EXPECT_EQ(rows[0].icons, 2u);
    EXPECT_EQ(rows[1].name, "a.ico");
    EXPECT_EQ(rows[1].icons, 1u);
    EXPECT_EQ(rows[2].icons, 0u) << "a row that holds no icon gives none";

    std::string name;
    // Numbers run on across the rows: 0 and 1 are the executable's groups and 2 is a.ico. The junk
    // row has no icons and uses no number, so 3 is already past the end.
    ASSERT_TRUE(catalogue::FindPackageIcon(*result, 1, &name));
    EXPECT_EQ(name, "app.exe");
    ASSERT_TRUE(catalogue::FindPackageIcon(*result, 2, &name));
    EXPECT_EQ(name, "a.ico");
    EXPECT_FALSE(catalogue::FindPackageIcon(*result, 3));
    // Negative numbers do not select by resource ID here, unlike in a plain resource file or
    // executable.
    EXPECT_FALSE(catalogue::FindPackageIcon(*result, -1));

    // A main icon naming no row changes nothing.
    const auto unnamed = FromStream(Join({Record(catalogue::PackageTag::MainIcon, "gone"), Row("a.ico", fixtures::IcoFile({Tagged(kRed)})), end}));
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(unnamed->rows[0].name, "a.ico");

    // A row holding a package holds nothing: packages do not nest.
    Bytes nested = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The eight signature bytes of a compound file are padded to 512, the size of its header, so
    // the row looks like a package by its start.
    nested.resize(512, 0);
    const auto inner = FromStream(Join({Row("p.msi", nested), end}));
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ(inner->rows[0].icons, 0u);
}

TEST(PackageStream, EveryRowIsWalkedOnceAndIconsAreFoundByNumber)
{
    // An executable row whose icon directory is stored in descending
    // order, between rows without icons: counting and finding its icons
    // reads each entry a few times, where a walk per icon reads n^2 / 2.
    constexpr int kGroups = 2000;
    const Bytes stream = Join({Row("junk", {1, 2, 3}), Row("many.dll", hostile::UnsortedIconLibrary(kGroups)),
                               Row("junk2", {4, 5, 6}), Row("a.ico", fixtures::IcoFile({Tagged(kRed)})),
                               Record(catalogue::PackageTag::End, "")});
    // The counter adds up over the whole process, including tests that ran earlier, so only the
    // difference from this value is meaningful.
    const uint64_t before = catalogue::Catalogue::EntriesReadInAll();
    const auto result = FromStream(stream);
    ASSERT_TRUE(result);
    std::string name;
    // The loop includes kGroups itself: 0 to 1999 belong to the library and 2000 is the single
    // icon of a.ico behind it.
    for (int i = 0; i <= kGroups; ++i) {
        // Emptying the name first keeps one left by the previous round from passing for a fresh
        // answer.
        name.clear();
        const auto images = catalogue::FindPackageIcon(*result, i, &name);
        ASSERT_TRUE(images) << i;
        EXPECT_EQ(images->size(), 1u) << i;
        EXPECT_EQ(name, i < kGroups ? "many.dll" : "a.ico") << i;
    }
    EXPECT_FALSE(catalogue::FindPackageIcon(*result, kGroups + 1));
    const uint64_t entries = catalogue::Catalogue::EntriesReadInAll() - before;
    // A count of zero would satisfy the upper bound without showing anything, so the counter must
    // have moved.
    EXPECT_GT(entries, 0u);
    // The bound is 16,000 entries for 2000 groups. A walk per icon would read about 2,000,000, so
    // the limit leaves room for small changes and still catches quadratic work.
    EXPECT_LE(entries, 8u * kGroups);
}

TEST(PackageStream, MalformedStreamsAreRefused)
{
    const Bytes ico = fixtures::IcoFile({Tagged(kRed)});
    const Bytes end = Record(catalogue::PackageTag::End, "");
    const Bytes main = Record(catalogue::PackageTag::MainIcon, "a");
    // Each stream breaks one rule of the format, and those with several records are otherwise
    // complete with their end record, so the refusal can be traced to that rule. The overlong
    // length claims 0xFFFFFFFF bytes where eight follow.
    const struct {
        const char* what;
        Bytes stream;
        catalogue::ReadError error;
    } cases[] = {
        {"empty", {}, catalogue::ReadError::PackageBadStream},
        {"no end", Row("a", ico), catalogue::ReadError::PackageBadStream},
        {"bytes after the end", Join({end, Bytes{0}}), catalogue::ReadError::PackageBadStream},
        {"end with a body", Record(catalogue::PackageTag::End, "x"), catalogue::ReadError::PackageBadStream},
        {"data without a name", Join({Record(catalogue::PackageTag::RowData, "x"), end}), catalogue::ReadError::PackageBadStream},
        {"name without data", Join({Record(catalogue::PackageTag::RowName, "a"), end}), catalogue::ReadError::PackageBadStream},
        {"two names", Join({Record(catalogue::PackageTag::RowName, "a"), Row("b", ico), end}), catalogue::ReadError::PackageBadStream},
        {"two main icons", Join({main, main, end}), catalogue::ReadError::PackageBadStream},
        {"unknown tag", Join({Record(static_cast<catalogue::PackageTag>('X'), ""), end}), catalogue::ReadError::PackageBadStream},
        {"length past the end", Join({Bytes{'N', 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(8, 'a')}), catalogue::ReadError::PackageBadStream},
        {"long name", Join({Row(std::string(sys::limits::kMaxPackageNameBytes + 1, 'a'), ico), end}), catalogue::ReadError::PackageBadStream},
    };
    for (const auto& c : cases) {
        const auto result = FromStream(c.stream);
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }

    Bytes many;
    // The loop runs one past the limit. The stream is well formed and its rows are empty, so it is
    // their number that is refused, with an error of its own rather than the one for a bad stream.
    for (size_t i = 0; i <= sys::limits::kMaxPackageRows; ++i)
        many = Join({many, Row("r", {})});
    const auto tooMany = FromStream(Join({many, end}));
    EXPECT_FALSE(tooMany.ok());
    EXPECT_EQ(tooMany.error(), catalogue::ReadError::PackageTooLarge);
}

// --- installer packages ---------------------------------------------------

class PackageTest : public InstallerTest {
protected:
    // An empty main icon name stands for a package that declares none. Packages built in the same
    // test need different file names unless the earlier one is removed first.
    std::string Package(const std::vector<std::pair<std::string, Bytes>>& icons, const std::string& mainIcon,
                        const std::string& name = "p.msi")
    {
        return fixtures::InstallerPackage(dir_, icons, mainIcon, name).string();
    }
};

TEST_F(PackageTest, MainIconFirstThenRowsInTableOrder)
{
    const Bytes ico = fixtures::IcoFile({fixtures::DibImage(Pattern(16, 16, {kRed, kGreen}), 8),
                                         fixtures::PngImage(Pattern(32, 32, {kBlue, kGrey}))});
    // The same images as the executable's first group, as an ICO, so that group can be compared
    // pixel by pixel with a file read directly.
    const Bytes groupOne = fixtures::IcoFile({Tagged(kGreen), Tagged(kGreen, 32)});
    const Bytes exe = fixtures::PeFile(fixtures::IconGroupResources(
        {{1, {}, {Tagged(kGreen), Tagged(kGreen, 32)}}, {2, {}, {Tagged(kBlue)}}}));
    const Bytes grey = fixtures::IcoFile({Tagged(kGrey)});
    const std::vector<std::pair<std::string, Bytes>> rows = {{"first.ico", ico}, {"app.exe", exe}, {"grey.ico", grey}};

    // The table's order comes from the package: read it from one without
    // a main icon, where the numbers follow it throughout.
    const std::string plain = Package(rows, "", "plain.msi");
    std::vector<std::string> order;
    // Two ICO rows and the executable's two groups make four icons. The fifth round asks for one
    // past the end and stores the empty name that IconName gives there.
    for (int i = 0; i < 5; ++i)
        order.push_back(shell::IconName(plain, i));
    EXPECT_EQ(shell::IconName(plain, 4), "");
    ASSERT_EQ(std::count(order.begin(), order.end(), "app.exe"), 2) << "one number per group of the executable";
    ASSERT_EQ(std::count(order.begin(), order.end(), "first.ico"), 1);
    ASSERT_EQ(std::count(order.begin(), order.end(), "grey.ico"), 1);

    // The main icon is the row the table lists last; the executable
    // contributes its groups in their order wherever it stands.
    for (const std::string& main : {order[3], std::string("app.exe")}) {
        SCOPED_TRACE(main);
        // Both rounds reuse this file name, which is why the package is removed at the end of the
        // loop.
        const std::string path = Package(rows, main, "main.msi");
        // The main row's entries come first and the rest keep their order. If the table gave
        // first, app, app, grey and the main icon were grey, this builds grey, first, app, app.
        std::vector<std::string> expected;
        for (int i = 0; i < 4; ++i)
            if (order[static_cast<size_t>(i)] == main)
                expected.push_back(main);
        for (int i = 0; i < 4; ++i)
            if (order[static_cast<size_t>(i)] != main)
                expected.push_back(order[static_cast<size_t>(i)]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(shell::IconName(path, i), expected[static_cast<size_t>(i)]) << i;
        // The groups of the executable have adjacent numbers, so this finds the first of them and
        // the next number is the second group, which is blue.
        const int exeAt = static_cast<int>(std::find(expected.begin(), expected.end(), "app.exe") - expected.begin());
        const int icoAt = static_cast<int>(std::find(expected.begin(), expected.end(), "first.ico") - expected.begin());
        ExpectSameAsIco(path, exeAt, groupOne);
        EXPECT_EQ(CentreOf(path, exeAt + 1), kBlue);
        ExpectSameAsIco(path, icoAt, ico);
        // Both stored images are described in file order, the 8-bit one and then the PNG, so the
        // row's content arrives as it was put in.
        const auto images = shell::DescribeIcon(path, icoAt);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0].bitCount, 8);
        EXPECT_TRUE(images[1].png);
        EXPECT_EQ(CentreOf(path, 4), 0u);
        EXPECT_EQ(CentreOf(path, -1), 0u) << "group IDs do not reach into rows";
        std::filesystem::remove(path);
    }

    // Content decides: the same package under another name.
    const std::string renamed = (dir_ / "noextension").string();
    // The copy has no extension at all, so it can only be recognised by its signature.
    std::filesystem::copy_file(plain, renamed);
    EXPECT_EQ(shell::IconName(renamed, 0), order[0]);
}

TEST_F(PackageTest, PackagesWithoutReadableIconsHoldNone)
{
    // No Icon table at all.
    EXPECT_TRUE(shell::DescribeIcon(Package({}, ""), 0).empty());
    // Rows that hold no icon.
    const std::string junk = Package({{"a.ico", Bytes(100, 'x')}, {"b.ico", fixtures::PngImage(fixtures::SolidPicture(16, 16, kRed))}}, "b.ico", "junk.msi");
    EXPECT_TRUE(shell::DescribeIcon(junk, 0).empty());
    EXPECT_EQ(shell::IconName(junk, 0), "");
}

TEST_F(PackageTest, DamagedPackagesGiveAReasonNotACrash)
{
    const Bytes ico = fixtures::IcoFile({Tagged(kRed)});
    const std::string path = Package({{"a.ico", ico}}, "");
    std::ifstream in(path, std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The damage below starts at offset 512, so the package must be clearly longer than its header
    // for the changes to hit anything.
    ASSERT_GT(whole.size(), 4096u);
    EXPECT_EQ(CentreOf(path, 0), kRed);

    const sys::ByteView view(whole.data(), whole.size());
    // The intact package is read first, so a refusal further down can be put down to the damage.
    const auto good = catalogue::ReadPackage(view);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->rows.size(), 1u);

    Bytes header = whole;
    // Only the header remains, and the sectors it refers to are gone.
    header.resize(512);
    Bytes sectorsGone = whole;
    std::fill(sectorsGone.begin() + 512, sectorsGone.end(), 0xFF);
    Bytes scrambled = whole;
    // Every seventh byte after the header is replaced by b * 31 + 1 modulo 256, so 0 becomes 1 and
    // 0xFF becomes 0xE2. No byte maps to itself, so each one touched really changes, and the
    // damage is the same on every run.
    for (size_t i = 512; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<uint8_t>(scrambled[i] * 31 + 1);
    for (const Bytes* damaged : {&header, &sectorsGone, &scrambled}) {
        const auto result = catalogue::ReadPackage(sys::ByteView(damaged->data(), damaged->size()));
        // Either outcome is accepted, because the damage may miss what the reader needs. A success
        // must still respect the size limit on rows, and a refusal must come with a text.
        if (result.ok()) {
            // What the reader made of it is still checked row by row.
            for (const auto& row : result->rows)
                EXPECT_LE(row.data.size(), sys::limits::kMaxPackageRowBytes);
        } else {
            EXPECT_NE(std::string(catalogue::Describe(result.error())), "");
        }
        // The colour does not matter here. What counts is that the whole way from file to pixels
        // returns for damaged input.
        EXPECT_NO_FATAL_FAILURE(CentreOf(Write(*damaged, "damaged.msi"), 0));
    }
    // For the header alone the outcome is fixed, unlike in the loop: the package is recognised but
    // cannot be read.
    EXPECT_EQ(catalogue::ReadPackage(sys::ByteView(header.data(), header.size())).error(),
              catalogue::ReadError::PackageUnreadable);
}

// In a child: the package copied where `room` bytes of address space are
// left. 0 when it is refused with the figures; which check failed else.
[[maybe_unused]] int CopyWithRoom(sys::ByteView view, uint64_t room)
{
    // The limit holds for the whole process, so this must run in a child that ends afterwards. The
    // code 2 means the limit could not be set and says nothing about the reader.
    if (!fixtures::LimitAddressSpaceTo(room))
        return 2;
    const auto read = catalogue::ReadPackage(view);
    if (read.ok() || read.error() != catalogue::ReadError::PackageOutOfMemory)
        return 3;
    // The need must be the exact size of the package, and the memory reported as available may not
    // exceed what the limit left.
    if (read.reason().needed != view.size() || read.reason().available > room)
        return 4;
    const std::string text = catalogue::Describe(read.reason());
    // Shifting by 20 bits turns bytes into MiB, so 128 MiB reads as "needs 128 MiB and ".
    const std::string said = "is an installer package that needs more memory than is available: it needs " +
                             std::to_string(view.size() >> 20) + " MiB and ";
    // Searching from position 0 makes this a test of how the text begins. The available amount
    // that follows varies from run to run and is not compared.
    return text.rfind(said, 0) == 0 ? 0 : 5;
}

TEST(PackageCopy, ACopyThatDoesNotFitIsRefusedWithItsNeed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#else
    // A 128 MiB package (its header, then zero pages that take no memory)
    // copied for the reader where 64 MiB are left: refused before the copy,
    // with the figures.
    constexpr size_t kSize = size_t{128} << 20;
    // Anonymous private pages read as zero and take memory only once written, so the signature
    // below makes just the first page real.
    void* pages = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    std::memcpy(pages, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const sys::ByteView view(static_cast<const uint8_t*>(pages), kSize);
    // If the pages were not taken for a package, the child could be refused for another reason, so
    // the detection is confirmed first.
    ASSERT_EQ(catalogue::DetectContainer(view), catalogue::ContainerKind::Package);
    // The statement runs in a child process, so the address space limit ends with it. _exit hands
    // over the result code without running the exit handlers inherited from the test program.
    EXPECT_EXIT(::_exit(CopyWithRoom(view, uint64_t{64} << 20)), ::testing::ExitedWithCode(0), "");
    ::munmap(pages, kSize);
#endif
}

TEST_F(PackageTest, ACrashOfThePackageReaderIsContained)
{
    // libmsi dereferences a stream's start sector unchecked: one far past
    // the end in the first directory entry kills whoever runs it.
    const std::string path = Package({{"a.ico", fixtures::IcoFile({Tagged(kRed)})}}, "a.ico");
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x200u);
    // The two header bytes hold the sector size as a power of two, low byte first: 9 gives 512
    // bytes.
    const uint32_t sectorBytes = 1u << (bytes[0x1E] | bytes[0x1F] << 8);
    // The header field gives the number of the directory's first sector. Sector 0 starts after the
    // header, hence the 1 added: with 512-byte sectors, sector 3 begins at offset 2048.
    const size_t firstEntry = (size_t{fixtures::Read32(bytes, 0x30)} + 1) * sectorBytes;
    // A directory entry takes 128 bytes, so the whole entry must lie inside the file before a byte
    // of it is changed.
    ASSERT_LT(firstEntry + 128, bytes.size());
    // The start sector is a four-byte number at offset 116, low byte first. Putting 0x43 in its
    // third byte makes it at least 0x430000, over four million sectors, far more than this small
    // package has.
    bytes[firstEntry + 118] = 0x43;  // high half of the start sector

    // The call is made in the test's own process, so getting an error value back at all shows that
    // the crash happened elsewhere.
    const auto result = catalogue::ReadPackage(sys::ByteView(bytes.data(), bytes.size()));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), catalogue::ReadError::PackageReaderCrashed);
    const std::string damaged = Write(bytes, "crash.msi");
    // Callers of the public functions see a package without icons instead of a failure of their
    // own.
    EXPECT_TRUE(shell::DescribeIcon(damaged, 0).empty());
    EXPECT_EQ(CentreOf(damaged, 0), 0u);
    EXPECT_EQ(CentreOf(path, 0), kRed) << "the next package reads as before";
}

}  // namespace
}  // namespace shelltest
