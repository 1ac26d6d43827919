// SPDX-License-Identifier: MIT
#include "catalogue/dead_end.h"

#include <array>
#include <filesystem>

#include "catalogue/container_parts.h"

namespace catalogue {

namespace {

// Puts into words why a file gave no icons. WhyNoIcons narrows the cause step by step: an empty
// file, one that no reader accepted, then each kind of container, and lastly an executable judged
// by its packer, resources and icon groups. Each answer relies on the earlier tests having
// returned, so their order is part of the logic. Files that no reader accepted are named from
// their first bytes through the signature table. The results are phrases without a final full
// stop, and no state is kept between calls.
struct Magic {
    uint64_t offset;
    // A view with its own length, because some signatures contain a NUL: as a C string, "MM\0*"
    // would end after two bytes and match far too much.
    std::string_view bytes;
    const char* what;
};

using namespace std::string_view_literals;

// Common files people try by mistake, by their first bytes.
constexpr std::array kMagics{
    Magic{0, "\x89PNG\r\n\x1A\n"sv, "a PNG image"},
    Magic{0, "\xFF\xD8\xFF"sv, "a JPEG image"},
    Magic{0, "GIF87a"sv, "a GIF image"},
    Magic{0, "GIF89a"sv, "a GIF image"},
    Magic{0, "BM"sv, "a BMP image"},
    Magic{0, "II*\0"sv, "a TIFF image"},
    Magic{0, "MM\0*"sv, "a TIFF image"},
    Magic{0, "PK\x03\x04"sv, "a ZIP archive"},
    Magic{0, "PK\x05\x06"sv, "an empty ZIP archive"},
    Magic{0, "\x7F" "ELF"sv, "an ELF executable or library (Linux and other Unix systems)"},
    Magic{0, "%PDF-"sv, "a PDF document"},
    Magic{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv,
          "a compound document (a Windows Installer package, or an old Office file)"},
    Magic{0, "\x1F\x8B"sv, "a gzip-compressed file"},
    Magic{0, "7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive"},
    Magic{0, "Rar!\x1A\x07"sv, "a RAR archive"},
    Magic{0, "\xFE\xED\xFA\xCE"sv, "a Mach-O executable (macOS)"},
    Magic{0, "\xCE\xFA\xED\xFE"sv, "a Mach-O executable (macOS)"},
    Magic{0, "\xCF\xFA\xED\xFE"sv, "a Mach-O executable (macOS)"},
    Magic{0, "\xCA\xFE\xBA\xBE"sv, "a Mach-O universal binary or a Java class file"},
    Magic{0, "%!PS"sv, "a PostScript document"},
    Magic{0, "#!"sv, "a script"},
    Magic{0, "MSCF"sv, "a Windows cabinet archive"},
    Magic{8, "WEBP"sv, "a WebP image"},
    Magic{0, "<svg"sv, "an SVG image"},
    Magic{0, "<?xml"sv, "an XML document"},
};

bool Matches(sys::ByteView file, const Magic& magic)
{
    return file.Equals(magic.offset, magic.bytes.data(), magic.bytes.size());
}

// The PE optional header's subsystem, when the headers are there.
std::optional<uint16_t> PeSubsystem(sys::ByteView file)
{
    const auto header = file.U32(0x3C);
    if (!header)
        return std::nullopt;
    // The field at 0x3C gives the offset of the PE signature. From there, 4 signature bytes and
    // the 20-byte file header lead to the optional header, whose subsystem is at 68 in both PE32
    // and PE32+. With the signature at 0x80 the field is at 128 + 24 + 68 = 220. The sum is made
    // in 64 bits so that a huge header offset cannot wrap round to the start of the file.
    return file.U16(uint64_t{*header} + 24 + 68);
}

// EFI applications, boot and runtime drivers and ROM images: PE files that
// are no Windows programs.
bool IsEfi(sys::ByteView file)
{
    const auto subsystem = PeSubsystem(file);
    return subsystem && *subsystem >= 10 && *subsystem <= 13;
}

// Wine marks the libraries it builds itself in the DOS stub.
bool IsWineBuiltin(sys::ByteView file)
{
    // 0x40 is the first byte after the 64-byte DOS header, and 16 is the length of the text
    // without its NUL.
    return file.Equals(0x40, "Wine builtin DLL", 16);
}

// " (image 0 uses an unsupported compression)": the first reason an image
// was left out, or nothing.
std::string FirstLeftOut(const StoredIcons& read)
{
    // Icons come before cursors, so a cursor's reason is given only when no icon group has one.
    for (const auto* groups : {&read.icons, &read.cursors})
        for (const StoredGroup& group : *groups)
            if (!group.leftOut.empty())
                return " (" + Describe(group.leftOut.front()) + ")";
    return {};
}

}  // namespace

std::optional<std::string> NameByMagic(sys::ByteView file)
{
    // A signature away from offset 0 also needs RIFF at the start, as "WEBP" at offset 8 alone
    // could be chance.
    for (const Magic& magic : kMagics)
        if (Matches(file, magic) && (magic.offset == 0 || file.Equals(0, "RIFF", 4)))
            return std::string(magic.what);
    // Reached only when the table did not match, so WebP keeps its own name while a sound file is
    // reported as type "WAVE". The type has no NUL after it, hence the explicit length of 4.
    if (file.Equals(0, "RIFF", 4) && file.Has(8, 4))
        return "a RIFF file of type \"" +
               std::string(reinterpret_cast<const char*>(file.data() + 8), 4) + "\", not an animated cursor";
    // True only of a file the readers have already turned down: ordinary Windows programs start
    // with MZ too.
    if (file.Equals(0, "MZ", 2))
        return std::string("a DOS program without a Windows header");
    return std::nullopt;
}

std::string WhyNoIcons(const std::string& path, sys::ByteView file, const std::optional<StoredIcons>& read)
{
    if (file.empty())
        return "the file is empty";
    if (!read) {
        // The count is the one the header declares, not the number of images found.
        if (catalogue::containers::LooksLikeIco(file))
            return "an icon or cursor file cut short: its header lists " + std::to_string(*file.U16(4)) +
                   " images, but the file ends inside their directory";
        if (const auto what = NameByMagic(file))
            return "not an icon container: it is " + *what;
        return "not an icon container (neither an ICO, cursor or animated cursor file nor a Windows "
               "executable or library)";
    }
    if (read->kind == FileKind::Msi) {
        if (read->packageError && read->packageError->error == catalogue::ReadError::PackageUnreadable) {
            // Office files of the same era share the format.
            return "not an icon container: it is a compound document but no readable Windows Installer "
                   "package (perhaps an old Office file)";
        }
        if (read->packageError)
            return std::string("the file ") + catalogue::Describe(*read->packageError);
        if (read->icons.empty() && read->cursors.empty())
            return "an installer package whose Icon table holds no icon";
        return "no icon of the installer package has a whole image";
    }
    if (read->kind == FileKind::Res) {
        if (read->icons.empty() && read->cursors.empty())
            return "a compiled resource file without icons";
        return "no icon of the resource file has a whole image" + FirstLeftOut(*read);
    }
    const bool executable =
        read->kind == FileKind::Pe32 || read->kind == FileKind::Pe32Plus || read->kind == FileKind::Ne;
    if (!executable) {
        if (read->kind == FileKind::Ani)
            return "an animated cursor without a whole frame" + FirstLeftOut(*read);
        return "no image of the file is whole" + FirstLeftOut(*read);
    }
    // NE files are left out because their header has a different layout, and the PE subsystem
    // offset would read an unrelated field.
    const bool efi = read->kind != FileKind::Ne && IsEfi(file);
    // Comes before the resource tests, since what they find in a packed file says little about the
    // program's real icons.
    if (read->packer)
        return "a packed executable (" + *read->packer +
               "): its resources are compressed; unpacking it first (for UPX: upx -d) lets its icons be read";
    if (!read->hasResources)
        return efi ? "an EFI application or driver without resources" : "a Windows executable without resources";
    if (read->icons.empty() && read->cursors.empty()) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (read->hasVersion && !IsWineBuiltin(file) && !efi &&
            (read->kind == FileKind::Pe32 || read->kind == FileKind::Pe32Plus)) {
            // Since Windows 10 system libraries keep their icons in a
            // resource file of their own, SystemResources/NAME.mun.
            std::error_code ec;
            // The first parent_path drops the file name and the second its folder:
            // C:/Windows/System32/shell32.dll leads to C:/Windows/SystemResources/shell32.dll.mun.
            const auto mun = std::filesystem::path(path).parent_path().parent_path() / "SystemResources" /
                             (name + ".mun");
            // Entries must be in lower case, as they are compared with the lowered name.
            static constexpr std::array kSystemLibraries{
                "imageres.dll", "shell32.dll", "imagesp1.dll", "explorer.exe", "ddores.dll",
                "wmploc.dll",   "zipfldr.dll", "mmres.dll",    "pnidui.dll",   "accessibilitycpl.dll",
                "networkexplorer.dll", "shdocvw.dll", "moricons.dll", "netshell.dll", "sndvolsso.dll",
            };
            std::string lower;
            for (char c : name)
                lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            // With the error code, a failed lookup counts as absent instead of throwing. The name
            // list then still recognises a library copied out of its Windows folder.
            bool known = std::filesystem::exists(mun, ec);
            for (const char* library : kSystemLibraries)
                known = known || lower == library;
            if (known)
                return "a Windows system library whose icons live elsewhere: since Windows 10 they are in "
                       "SystemResources/" + name + ".mun (in the Windows folder); open that file instead";
        }
        return "the file has resources but no icons";
    }
    // Cursors must exist here, because the case with neither has already returned.
    if (read->icons.empty())
        return CursorsOnly();
    return "no icon of the file has a whole image" + FirstLeftOut(*read);
}

std::string CursorsOnly()
{
    return "the file holds cursors but no icons: list shows them as c0, c1, ...; "
           "save FILE cN SIZE OUTPUT makes a picture of one, extract FILE cN writes one as stored, "
           "all --original writes them all";
}

}  // namespace catalogue
