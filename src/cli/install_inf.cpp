// SPDX-License-Identifier: MIT
#include "cli/install_inf.h"

#include <map>
#include <optional>
#include <vector>

#include "system/limits.h"
#include "system/utf16_text.h"

namespace cli {

namespace {

namespace limits = sys::limits;

// Reads a cursor scheme from the bytes of an install.inf, and writes such a file for a given set
// of cursors. ParseInstallInf decodes the bytes, splits them into lines and goes over them once to
// gather the [Strings] values and the lines that may register a scheme. Only then does it split
// and expand those candidates, since [Strings] may stand below the lines that use it. The first
// candidate that fits gives the result. InstallInfText goes the other way, and its registry line
// has the field layout the parser expects.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep; without this return, substr would
    // throw on npos.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Unquoted(const std::string& text)
{
    const std::string t = Trim(text);
    // The size check keeps a single quote mark from counting as both ends. One pair is removed at
    // most, and blanks inside it stay.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return t.substr(1, t.size() - 2);
    return t;
}

// The fields of one line of an .inf file, split at commas outside quotes.
std::vector<std::string> Fields(const std::string& line)
{
    // Starting with one field keeps back() valid, so an empty line gives one empty field. Quote
    // marks stay in the text for Unquoted to remove: a,"b,c" gives a and "b,c".
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The text as UTF-8 (or the ANSI bytes as they are): UTF-16 is told by its
// byte-order mark, as Notepad writes it; a lone surrogate or an odd last
// byte becomes U+FFFD.
std::string Decoded(std::string_view bytes)
{
    // Plain char may be signed, and a negative value would never equal 0xFF or 0xEF, so bytes are
    // compared and shifted unsigned.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return std::string(bytes.substr(3));
    const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big)
        return std::string(bytes);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Starts behind the two-byte mark and stops before an odd last byte. In little-endian text the
    // bytes 41 00 give 0x0041; in big-endian text 00 41 does.
    for (size_t at = 2; at + 1 < bytes.size(); at += 2)
        units.push_back(static_cast<char16_t>(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1)));
    std::string out = sys::Utf8FromUtf16(units);
    // The mark is two bytes long, so an odd total means that the text itself ends in half a unit.
    if (bytes.size() % 2 != 0)
        sys::AppendUtf8(out, sys::kReplacementCharacter);
    return out;
}

// The lines of `text`, ended by CR LF, LF or CR alone.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        // CR LF counts as one line end; taken as two it would add an empty line and shift the line
        // numbers in messages. In "a\r\nb" the end is at 1 and the next line starts at 3.
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// %NAME% replaced from [Strings] in one pass ("%%" is a '%'); names not
// there are kept as written. Nothing when the result would pass the limit,
// found before it is made.
std::optional<std::string> Expand(const std::string& text, const std::map<std::string, std::string>& strings)
{
    std::string out;
    size_t at = 0;
    // Stops as soon as the output passes the limit; the check after the loop then turns that into
    // nothing.
    while (at < text.size() && out.size() <= limits::kMaxInfValueBytes) {
        const size_t open = text.find('%', at);
        // With no '%' left, or one without a partner, close is npos and the rest is copied as
        // written.
        const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        // Two adjacent signs enclose an empty name: "a%%b" becomes "a%b".
        if (close == open + 1) {
            out += '%';
        } else {
            // The map's keys were lowered when ParseInstallInf stored them, so the name must be
            // lowered here too.
            const auto found = strings.find(Lower(text.substr(open + 1, close - open - 1)));
            if (found == strings.end())
                out.append(text, open, close - open + 1);
            else if (found->second.size() <= limits::kMaxInfValueBytes)
                out += found->second;
            else
                return std::nullopt;
        }
        // Scanning goes on in `text`, never in `out`, so a '%' inside a replacement is not looked
        // at again and expansion cannot loop.
        at = close + 1;
    }
    if (out.size() > limits::kMaxInfValueBytes)
        return std::nullopt;
    return out;
}

}  // namespace

std::string ShownName(const std::string& text)
{
    if (text.size() <= limits::kMaxShownNameBytes)
        return text;
    // Leaves room for the three dots. The byte at `cut` is the first one dropped; while it is a
    // continuation byte (10xxxxxx) the cut moves back, so a sequence is dropped whole.
    size_t cut = limits::kMaxShownNameBytes - 3;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

std::string Describe(const InfProblem& problem)
{
    switch (problem.kind) {
    case InfProblem::Kind::CannotRead:
        return "cannot be read";
    case InfProblem::Kind::TooLarge:
        // The shift turns bytes into whole MiB.
        return "is larger than " + std::to_string(limits::kMaxTextFileBytes >> 20) + " MiB";
    case InfProblem::Kind::NoScheme:
        return "names no cursor scheme";
    case InfProblem::Kind::ValueTooLong:
        return "line " + std::to_string(problem.line) + ": \"" + problem.value + "\" expands to more than " +
               std::to_string(limits::kMaxInfValueBytes) + " bytes";
    }
    // Reached only by a kind outside the enumerators above.
    return "cannot be used";
}

std::variant<InstallInf, InfProblem> ParseInstallInf(std::string_view bytes)
{
    // Checked before decoding, so an oversized input is never copied.
    if (bytes.size() > limits::kMaxTextFileBytes)
        return InfProblem{InfProblem::Kind::TooLarge, 0, {}};
    std::map<std::string, std::string> strings;
    std::vector<std::pair<size_t, std::string>> schemeLines;  // line number, text
    std::string section;
    const std::vector<std::string> lines = Lines(Decoded(bytes));
    for (size_t number = 0; number < lines.size(); ++number) {
        std::string line = lines[number];
        // Comments start with ';' outside quotes; keys are compared in
        // any case, as the system does.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            if (line[i] == ';' && !quoted) {
                // Cutting here, before the line is looked at, keeps a section name or '=' inside a
                // comment from counting.
                line.resize(i);
                break;
            }
        }
        line = Trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Text behind ']' is ignored, and without a ']' the rest of the line is the name. In
            // "[Strings]" the bracket is at 8, so 7 characters from 1 are taken.
            section = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        if (section == "strings") {
            const size_t equals = line.find('=');
            // A name given twice keeps its last value.
            if (equals != std::string::npos)
                strings[Lower(Trim(line.substr(0, equals)))] = Unquoted(line.substr(equals + 1));
        } else if (section == "scheme.reg" || Lower(line).find("cursors\\schemes") != std::string::npos) {
            // The number is kept from 1 for messages, because the line is judged only after all
            // strings are known.
            schemeLines.emplace_back(number + 1, std::move(line));
        }
    }
    for (const auto& [number, candidate] : schemeLines) {
        const std::vector<std::string> fields = Fields(candidate);
        // HKCU,"Control Panel\Cursors\Schemes","NAME",flags,"FILE,FILE,..."
        if (fields.size() < 5 || Lower(Unquoted(fields[1])).find("cursors\\schemes") == std::string::npos)
            continue;
        std::string value;
        // A file list written without quotes was split at its commas too, so the fields from index
        // 4 on are joined again: a.cur and b.cur become "a.cur,b.cur".
        for (size_t i = 4; i < fields.size(); ++i)
            value += (i > 4 ? "," : "") + fields[i];
        const std::string written[] = {Unquoted(fields[2]), Unquoted(value)};
        std::optional<std::string> expanded[2];
        for (size_t i = 0; i < 2; ++i) {
            expanded[i] = Expand(written[i], strings);
            // One value over the limit ends the parse, even if later candidates would fit.
            if (!expanded[i])
                return InfProblem{InfProblem::Kind::ValueTooLong, number, ShownName(written[i])};
        }
        InstallInf inf;
        inf.name = Trim(*expanded[0]);
        const std::vector<std::string> files = Fields(*expanded[1]);
        // Files beyond the last role are ignored, and roles beyond the last file stay empty.
        for (size_t role = 0; role < kCursorRoles && role < files.size(); ++role) {
            std::string file = Trim(files[role]);
            // Only the part behind the last separator of either kind is kept: C:\Cursors\arrow.cur
            // gives arrow.cur.
            const size_t slash = file.find_last_of("\\/");
            if (slash != std::string::npos)
                file = file.substr(slash + 1);
            inf.files[role] = Unquoted(file);
        }
        return inf;
    }
    return InfProblem{InfProblem::Kind::NoScheme, 0, {}};
}

std::string InstallInfText(const std::string& name, const std::array<std::string, kCursorRoles>& files)
{
    // The registry's value names of the roles, in the scheme's order.
    static constexpr const char* kValues[kCursorRoles] = {
        "Arrow", "Help", "AppStarting", "Wait", "Crosshair", "IBeam", "NWPen", "No", "SizeNS",
        "SizeWE", "SizeNWSE", "SizeNESW", "SizeAll", "UpArrow", "Hand", "Pin", "Person"};
    std::string scheme, values, copies, strings;
    for (size_t role = 0; role < kCursorRoles; ++role) {
        // The [Strings] key is the file name up to its first dot: for arrow.cur the path ends in
        // %arrow%, and the line arrow = "arrow.cur" resolves it.
        const std::string key = files[role].substr(0, files[role].find('.'));
        const std::string path = files[role].empty() ? "" : "%10%\\%CUR_DIR%\\%" + key + "%";
        // The comma is written for an empty role too, since a role is known only by its place in
        // the list.
        scheme += (role ? "," : "") + path;
        if (files[role].empty())
            continue;
        values += "HKCU,\"Control Panel\\Cursors\",\"" + std::string(kValues[role]) + "\",0x00020000,\"" + path + "\"\r\n";
        copies += files[role] + "\r\n";
        strings += key + " = \"" + files[role] + "\"\r\n";
    }
    // The two commas behind %SCHEME_NAME% leave the flags field empty, which puts the file list at
    // index 4, where ParseInstallInf looks for it.
    return "[Version]\r\nsignature=\"$CHICAGO$\"\r\n\r\n"
           "[DefaultInstall]\r\nCopyFiles = Scheme.Cur\r\nAddReg = Scheme.Reg, Wreg\r\n\r\n"
           "[DestinationDirs]\r\nScheme.Cur = 10,\"%CUR_DIR%\"\r\n\r\n"
           "[Scheme.Reg]\r\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,\"" + scheme + "\"\r\n\r\n"
           "[Wreg]\r\nHKCU,\"Control Panel\\Cursors\",,0x00020000,\"%SCHEME_NAME%\"\r\n" + values + "\r\n"
           "[Scheme.Cur]\r\n" + copies + "\r\n"
           "[Strings]\r\nCUR_DIR = \"Cursors\\" + name + "\"\r\nSCHEME_NAME = \"" + name + "\"\r\n" + strings;
}

}  // namespace cli
