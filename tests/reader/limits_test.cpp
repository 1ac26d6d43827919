// SPDX-License-Identifier: MIT
// Each named limit at its boundary: at the limit the file is read, one past
// it is refused with the limit's own reason.
#include "test_util.h"

#include "catalogue/stored_icons.h"
#include "encoders/save_pipeline.h"
#include "system/errors.h"
#include "system/limits.h"
#include "catalogue/image_header.h"
#include "pixels/icon_image.h"

namespace shelltest {
namespace {

using catalogue::ReadError;

// One bound is tested in three places here: the edge of a stored image, the edge a caller requests
// and the size of a saved icon. The tests use it plus 1 as an int, so it must stay below the
// largest int.
constexpr int kEdge = sys::limits::kMaxImageEdge;

class LimitsTest : public ExtractorTest {
protected:
    // Icon `index` of `bytes` at `edge`, with the reason when there is none.
    catalogue::Result<gfx::IconHandle> Read(const Bytes& bytes, int index = 0, int edge = 0)
    {
        // An edge of 0 requests no particular size, and the tests below rely on the result then
        // keeping the stored width. Passing an edge would let scaling hide what the reader found.
        return shell::ExtractIconOrReason(Write(bytes), index, edge);
    }
};

// One row is enough to reach the edge limit cheaply: 16384 pixels of 4 bytes take 64 KiB, where a
// square of that edge would take 1 GiB.
fixtures::Picture Row(int width, uint32_t argb)
{
    return {width, 1, std::vector<uint32_t>(static_cast<size_t>(width), argb)};
}

TEST_F(LimitsTest, ImageEdgeFiresPastTheLimitForBitmapsAndPng)
{
    for (const bool png : {false, true}) {
        SCOPED_TRACE(png ? "png" : "bitmap");
        auto image = [png](int width) {
            return png ? fixtures::PngImage(Row(width, 0xFF102030)) : fixtures::DibImage(Row(width, 0xFF102030), 32);
        };
        const auto atLimit = Read(fixtures::IcoFile({image(kEdge)}));
        // Stops before the result is dereferenced. It leaves the whole test, so a failed bitmap
        // pass means the PNG pass does not run.
        ASSERT_TRUE(atLimit);
        EXPECT_EQ(atLimit->get()->color.width, kEdge);
        // Reading the last column shows that the row was decoded to its end, beyond the width
        // merely being reported.
        EXPECT_EQ(fixtures::PictureOf(atLimit->get()->color).At(kEdge - 1, 0), 0xFF102030u);

        const auto past = Read(fixtures::IcoFile({image(kEdge + 1)}));
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error(), ReadError::EdgeTooLarge);
    }
}

TEST_F(LimitsTest, RequestedEdgeFiresPastTheLimitInTheExtractorAndTheSave)
{
    const Bytes ico = fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 32)});
    // The stored image is only 16 pixels wide, so the request alone can cause the refusal, and its
    // reason differs from the one for an oversized stored image.
    const auto past = Read(ico, 0, kEdge + 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), ReadError::SizeTooLarge);

    EXPECT_TRUE(encoders::ExportSizeFits(kEdge));
    EXPECT_FALSE(encoders::ExportSizeFits(kEdge + 1));
    EXPECT_NO_THROW(encoders::CheckExportSize(kEdge));
    // 65535 and 65536 lie on either side of the 16-bit range: narrowed to 16 bits, 65536 would
    // become 0 and slip under the limit.
    for (const int size : {kEdge + 1, 65535, 65536}) {
        try {
            encoders::CheckExportSize(size);
            ADD_FAILURE() << size << ": no error";
        } catch (const sys::EInvalidGraphic& e) {
            // The refused size comes from the loop but 16384 is spelled out, so a change of limit
            // that alters the message needs this text changed with it.
            EXPECT_EQ(e.Message(), "Nie można zapisać ikony w rozmiarze " + std::to_string(size) +
                                       " pikseli (największy to 16384)");
        }
    }
}

TEST_F(LimitsTest, AnIcoAsLargeAsTheProgramSavesOpensInIt)
{
    const Bytes small = fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF2040C0), 32)});
    // Below the edge limit, yet 25 million pixels: the area for which a tiny PNG is refused as a
    // decompression bomb in the malformed table. Here the file was really encoded from such an
    // image and must open.
    constexpr int kSaved = 5000;
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    encoders::TJPEGImage jpeg;
    encoders::TPngImage png;
    auto handle = Read(small, 0, kSaved);
    ASSERT_TRUE(handle);
    // The icon handle is moved into the call, so handle must not be used after this.
    const Bytes saved = encoders::EncodeExport({icon, bitmap, jpeg, png}, std::move(*handle), kSaved,
                                               encoders::FileType::Ico);
    const auto reopened = Read(saved);
    ASSERT_TRUE(reopened) << catalogue::Describe(reopened.error());
    EXPECT_EQ(reopened->get()->color.width, kSaved);
    EXPECT_EQ(reopened->get()->color.height, kSaved);
    // The source is one solid colour, so scaling from 16 to 5000 leaves the centre pixel exactly
    // comparable.
    EXPECT_EQ(fixtures::PictureOf(reopened->get()->color).At(kSaved / 2, kSaved / 2), 0xFF2040C0u);
}

TEST_F(LimitsTest, ImagesPerIconFirePastTheLimitInIcoAndExecutables)
{
    const Bytes tiny = fixtures::DibImage(fixtures::Picture{1, 1, {0xFF0000FF}}, 32);
    for (const size_t count : {sys::limits::kMaxImagesPerIcon, sys::limits::kMaxImagesPerIcon + 1}) {
        SCOPED_TRACE(count);
        const std::vector<Bytes> images(count, tiny);
        const bool fits = count <= sys::limits::kMaxImagesPerIcon;
        // An ICO file and an executable's icon group each carry their own image count, so the same
        // images go through both.
        for (const Bytes& file : {fixtures::IcoFile(images), fixtures::PeFile(fixtures::IconGroupResources({{1, {}, images}}))}) {
            const auto read = Read(file);
            EXPECT_EQ(static_cast<bool>(read), fits);
            if (!fits) {
                EXPECT_EQ(read.error(), ReadError::TooManyImages);
            }
        }
    }
}

TEST_F(LimitsTest, SectionsPastTheCeilingAreNotLookedAt)
{
    Bytes pe = fixtures::PeFile(fixtures::IconGroupResources({{1, {}, {fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 32)}}}));
    // The fixture's PE header is at 0x80; 4 bytes of signature and the 2-byte machine field
    // precede the section count.
    constexpr size_t kSectionCount = 0x80 + 4 + 2;
    // The resources lie in the first section, whatever the count claims:
    // the window and the stored listing both read them.
    for (const uint16_t claimed : {uint16_t{sys::limits::kMaxPeSections}, uint16_t{sys::limits::kMaxPeSections + 1}, uint16_t{65535}}) {
        SCOPED_TRACE(claimed);
        fixtures::Set16(pe, kSectionCount, claimed);
        EXPECT_TRUE(Read(pe));
        const auto stored = catalogue::ReadStoredIcons(sys::ByteView(pe.data(), pe.size()));
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->icons.size(), 1u);
        EXPECT_EQ(stored->icons[0].images.size(), 1u);
    }
}

TEST_F(LimitsTest, PaletteFiresPastTwoHundredFiftySixColours)
{
    Bytes ico = fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 8)});
    // The image follows a 6-byte ICO header and one 16-byte directory entry, and its colour count
    // is 32 bytes into the bitmap header: 54 in all.
    constexpr size_t kColorsUsed = 22 + 32;
    fixtures::Set32(ico, kColorsUsed, sys::limits::kMaxPaletteEntries);
    EXPECT_TRUE(Read(ico));
    fixtures::Set32(ico, kColorsUsed, sys::limits::kMaxPaletteEntries + 1);
    const auto past = Read(ico);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), ReadError::TooManyColours);
}

TEST_F(LimitsTest, NeAlignmentFiresPastSixtyFourKibibytes)
{
    Bytes ne = fixtures::NeFile(fixtures::IconGroupResources({{1, {}, {fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF00FF00), 32)}}}));
    // The word at 0x24 of the NE header is little-endian and counts from that header, hence the
    // second 0x40. The table it leads to begins with the alignment shift, which the test
    // overwrites.
    const size_t table = 0x40 + (ne[0x40 + 0x24] | ne[0x40 + 0x25] << 8);
    fixtures::Set16(ne, table, sys::limits::kMaxNeAlignShift);
    // The accepted shift still moves the resources out of the file, so success cannot mark the
    // boundary. The change of reason does: OutsideFile means that the shift itself passed.
    const auto atLimit = Read(ne);
    ASSERT_FALSE(atLimit) << "every resource now lies past the file's end";
    EXPECT_EQ(atLimit.error(), ReadError::OutsideFile);
    fixtures::Set16(ne, table, sys::limits::kMaxNeAlignShift + 1);
    const auto past = Read(ne);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), ReadError::AlignmentTooLarge);
}

}  // namespace
}  // namespace shelltest
