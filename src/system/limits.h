// SPDX-License-Identifier: MIT
#pragma once
// Every size limit of the program in one place, shared by the readers and
// the writers, so that whatever the program writes its own reader reads
// back. Each is tight: a hostile file buys no more than these.

#include <cstddef>
#include <cstdint>

namespace sys::limits {

// Largest edge of a picture the program decodes or makes: a stored image,
// an icon at the requested size, and so every file it saves. 16384 x 16384
// pixels of 4 bytes is 1 GiB, the most one picture may take; the ICO file
// of that size stays far below the format's 4 GiB.
inline constexpr int32_t kMaxImageEdge = 16384;

// Largest edge a bitmap may have at all, and the largest size the
// extractor can be asked for: both are 16-bit fields (the request carries
// the edge in the low 16 bits). Sizes above kMaxImageEdge and up to this
// one are refused with their own message.
inline constexpr int32_t kMaxEdgeField = 65535;

// Images of one icon: a directory or group naming more is refused, so a
// hostile count costs bounded time.
inline constexpr size_t kMaxImagesPerIcon = 256;

// Images one file may hold in all its icons and cursors, counted once
// when the file is read, never per look: groups past it keep their names
// but no images. Real libraries hold a few thousand; this bounds what
// groups sharing one long directory can make a listing (and the output of
// extract, all and list --json) cost: 2^18 images of at most a 16-byte
// directory entry and a line of listing each.
inline constexpr uint64_t kMaxImagesPerFile = uint64_t{1} << 18;

// Bytes of images one file's icons and cursors may name in all, each
// stored range counted once however many groups name it: sixteen times
// the file's own size and 64 MiB more. Ranges are checked once, so groups
// sharing them cost a lookup each; what is counted here are the distinct
// bytes a listing stands for. Groups past it keep their names but no
// images.
inline constexpr uint64_t MaxListedImageBytes(uint64_t fileSize)
{
    return 16 * fileSize + (uint64_t{64} << 20);
}

// Bytes of copies of a file's icons (extract, all --original) made in all,
// each group's copy counted in full: the same sixteen times the file and
// 64 MiB more, checked before any is made, so that groups sharing one
// large image cannot make the copies grow with the references rather than
// with the file: a 1 MB file makes at most 80 MB of copies.
inline constexpr uint64_t MaxCopiedBytes(uint64_t fileSize)
{
    return 16 * fileSize + (uint64_t{64} << 20);
}

// Reasons kept for one group's left-out images; the rest are counted, so
// that a hostile group's notes are bounded like its images.
inline constexpr size_t kMaxLeftOutNotes = 16;

// Longest resource name kept, in UTF-16 units; longer names are cut.
inline constexpr size_t kMaxResourceNameUnits = 1024;

// Languages of one resource considered at most.
inline constexpr size_t kMaxLanguagesPerResource = 256;

// Sections of a PE file looked at: the old loaders' ceiling. A file may
// claim up to 65,535; the resources must lie in one of the first ones,
// which bounds the work of mapping each address.
inline constexpr uint32_t kMaxPeSections = 96;
// Blocks looked at on one level of a version resource (string tables,
// strings in a table): real files hold a few dozen; a crafted one of
// tiny blocks is cut off here rather than walked to its end.
inline constexpr size_t kMaxVersionBlocks = 256;

// Largest NE resource alignment shift honoured (64 KiB units).
inline constexpr uint16_t kMaxNeAlignShift = 16;

// Colour table entries of a stored bitmap: 8 bits per pixel address 256.
inline constexpr uint32_t kMaxPaletteEntries = 256;

// An ICO file's sizes and offsets are 32-bit fields.
inline constexpr uint64_t kMaxIcoFileBytes = 0xFFFFFFFFu;

// Entries of a compiled resource file read at most.
inline constexpr size_t kMaxResourceEntries = 65536;

// Frames and steps of an animated cursor counted at most, and bytes of its
// title or author kept.
inline constexpr uint32_t kMaxAniSteps = 65536;
inline constexpr uint64_t kMaxAniTextBytes = 1024;

// Pixels of large images decoded at once per file: two images of 4096 x
// 4096 (128 MiB of pixels). A large image waits while others held now
// would take it past this, so that a file of many large images is decoded
// in turn, never refused for having many; the first is decoded whatever
// its size (at most kMaxImageEdge square), so the largest icon the
// program saves reads back. Images of at most kAlwaysDecodedPixels never
// wait: their cost is bounded by the file's own bytes.
inline constexpr uint64_t kDecodeBudgetPixels = 2ull * 4096 * 4096;
inline constexpr uint64_t kAlwaysDecodedPixels = 256ull * 256;
// Pixels a large stored image may give for each of its stored bytes:
// deflate expands at most 1032 to 1, so a picture of a byte or more a
// pixel never passes this, whatever its content; a 1-, 2- or 4-bit one
// past it (up to 8,256 pixels a byte: 1 GiB of pixels from 32 KiB) is a
// decompression bomb and refused before it is inflated. With every image
// decoded once per file, this keeps the decoding of any file linear in
// its bytes.
inline constexpr uint64_t kMaxPixelsPerStoredByte = 1032;
// Decoded pixels kept per file, so that an image named by many icons or
// asked at several edges is decoded once: two images of 2048 x 2048
// (32 MiB). A larger image is not kept (holding it would double what the
// window keeps of a file): the icons made of it are kept instead, so that
// it is decoded again only for an edge not asked before.
inline constexpr uint64_t kMaxHeldDecodedPixels = 2ull * 2048 * 2048;
// Icons kept per file: each at most kMaxCachedIconBytes of bitmaps (an
// icon of 1024 pixels, the largest a preview or a list asks for), all
// together at most kMaxCachedBytes (the rest are made afresh when asked,
// from the pixels held).
inline constexpr uint64_t kMaxCachedIconBytes = 5ull << 20;
inline constexpr uint64_t kMaxCachedBytes = 32ull << 20;

// Pixels of an RGBA PNG compressed whole (filtered rows and compressed
// output held at once, about two pictures more); larger ones are streamed
// a row at a time, so a save at the largest edge needs no more memory.
inline constexpr uint64_t kMaxWholeDeflatePixels = 2048ull * 2048;

// A stored PNG written as it is: an IDAT chunk longer than libpng takes
// by default (its chunk allocation limit, which only the rows of a very
// large picture raise) sends the image to a full decode; of the ancillary
// chunks kept, a text chunk longer than kMaxKeptPngTextBytes is dropped,
// and all of them together stay within kMaxKeptPngChunkBytes. Icons carry
// a line or two of text (the editor's name, a time); the pictures are
// what is asked for.
inline constexpr uint32_t kMaxPngChunkBytes = 8000000;
inline constexpr uint32_t kMaxKeptPngTextBytes = 4096;
inline constexpr uint64_t kMaxKeptPngChunkBytes = 16384;

// A save needing at most this much memory (the program's own 64 MiB and
// pictures up to about 2048 pixels) is made without first asking the
// system how much it has: that reads three files per save, more than a
// small icon costs, and an allocation that still fails is reported as
// the save's own failure.
inline constexpr uint64_t kUncheckedSaveBytes = uint64_t{128} << 20;

// Installer packages: the size read (the child copies it into memory
// first), one row's data and every row's data together, the rows and the
// longest row name taken, and the icons of one row counted.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;
inline constexpr uint64_t kMaxPackageRowBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxPackageStreamBytes = uint64_t{256} << 20;
inline constexpr size_t kMaxPackageRows = 4096;
inline constexpr size_t kMaxPackageNameBytes = 1024;
inline constexpr uint32_t kMaxIconsPerRow = 4096;

// Text files read whole: the system's memory files, a cursor scheme's
// install file and a theme's index. Real ones hold a few kilobytes.
inline constexpr size_t kMaxTextFileBytes = size_t{1} << 20;

// A value of a cursor scheme's install.inf (its name, its list of files)
// once its %NAME%s are replaced: longer is a malformed value, not a
// scheme. Real ones hold 17 file names of a few dozen bytes; a value
// naming a long string many times could otherwise grow with the product
// of the two.
// Bytes one install.inf value may expand to (its %names% replaced once):
// real values are a scheme's name or a list of some 17 file names; a value
// naming itself many times is refused as malformed instead of growing.
inline constexpr size_t kMaxInfValueBytes = 4096;

// Bytes of a name taken from a file (a scheme's name or files) printed in
// a message; longer ones are cut, so that a message stays a line.
inline constexpr size_t kMaxShownNameBytes = 80;

// Bytes of pictures a cursor or animation writer (xcursor, an animated
// PNG) makes from one file: the bound on what extract and all copy, 16
// times the file and 64 MiB more, counted from the steps and sizes asked
// before any is made. A few steps at every size fit many times over; an
// animation of a thousand steps at 256 pixels from a few KiB does not.
inline constexpr uint64_t MaxMadeBytes(uint64_t fileSize)
{
    return 16 * fileSize + (uint64_t{64} << 20);
}

}  // namespace sys::limits
