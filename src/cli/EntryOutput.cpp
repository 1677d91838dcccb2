/*
 * Turns share entries into terminal or script output. Entry texts arrive in the ANSI code page and
 * are converted to UTF-8 before they are measured or quoted. printEntries builds every row first,
 * so it knows the widest size and date before it pads each line into columns, using displayWidth
 * to count columns. The JSON printers write one object per entry, each text passed through
 * jsonQuote.
 */
#include "cli/EntryOutput.h"

#include <algorithm>

#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "platform/Utf8Text.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul::cli {
namespace {

// True for code points in the listed ranges, which displayWidth counts as two columns; every other
// code point counts as one.
bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
           (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Writes the spaces from used up to width; when used already reaches or passes width, the loop
// writes nothing.
void pad(std::ostream& out, std::size_t width, std::size_t used) {
    for (std::size_t i = used; i < width; ++i)
        out.put(' ');
}

// One printed line, its texts already UTF-8, kept so that every column width is known before any
// line is written.
struct Row {
    std::string size;
    std::string date;
    std::string path;
};

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(utf8, i);
        // An invalid sequence counts as one column whatever its byte length; "a" followed by one
        // wide character gives 1 + 2 = 3.
        width += ch.valid && isWide(ch.codePoint) ? 2 : 1;
        i += ch.length;
    }
    return width;
}

std::string jsonQuote(std::string_view utf8) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(utf8, i);
        // The character's own bytes, copied unchanged unless one of the cases below escapes it.
        const std::string_view bytes = utf8.substr(i, ch.length);
        i += ch.length;
        if (ch.codePoint == '"' || ch.codePoint == '\\') {
            out += '\\';
            out += bytes;
        } else if (ch.codePoint == '\n') {
            out += "\\n";
        } else if (ch.codePoint == '\r') {
            out += "\\r";
        } else if (ch.codePoint == '\t') {
            out += "\\t";
        } else if (ch.valid && platform::isDisplayControl(ch.codePoint)) {
            // Beyond what JSON demands (below U+0020): the decoded text is
            // the same, and the line stays harmless on a terminal.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += HEX[(ch.codePoint >> shift) & 0xF];
            }
        } else {
            out += bytes;
        }
    }
    out += '"';
    return out;
}

void printEntries(std::ostream& out, const std::vector<ShareEntry>& entries) {
    static const std::string folder = "文件夹";
    std::vector<Row> rows;
    rows.reserve(entries.size());
    // Widths start at zero and grow to the widest text in each column, so an empty list prints
    // nothing.
    std::size_t sizeWidth = 0, dateWidth = 0;
    for (const ShareEntry& e : entries) {
        // A folder (isdir 1) shows the folder word in place of a size. The path is shown as
        // terminalText renders it.
        Row row{
            e.isdir == 1 ? folder : platform::ansiToUtf8(formatSize(static_cast<double>(e.size))),
            platform::ansiToUtf8(formatMtime(e.server_mtime)),
            terminalText(platform::ansiToUtf8(e.path))};
        sizeWidth = std::max(sizeWidth, displayWidth(row.size));
        dateWidth = std::max(dateWidth, displayWidth(row.date));
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        // With sizes "1.2K" and "10.5M", sizeWidth is 5, so "1.2K" gets one leading space; dates
        // are padded after instead.
        pad(out, sizeWidth, displayWidth(row.size));  // sizes right-aligned
        out << row.size << "  " << row.date;
        pad(out, dateWidth, displayWidth(row.date));
        // The path comes last and is never padded.
        out << "  " << row.path << '\n';
    }
}

void printEntriesJson(std::ostream& out, const std::vector<ShareEntry>& entries) {
    // One JSON line per entry, in list order; an empty list writes nothing.
    for (const ShareEntry& e : entries) {
        printEntryJson(out, e);
    }
}

void printEntryJson(std::ostream& out, const ShareEntry& e) {
    // Numbers go out bare and texts quoted, so each line is one complete JSON object.
    out << "{\"fs_id\":" << e.fs_id
        << ",\"parent_path\":" << jsonQuote(platform::ansiToUtf8(e.parent_path))
        << ",\"server_mtime\":" << e.server_mtime
        << ",\"server_filename\":" << jsonQuote(platform::ansiToUtf8(e.server_filename))
        << ",\"size\":" << e.size << ",\"isdir\":" << e.isdir
        << ",\"path\":" << jsonQuote(platform::ansiToUtf8(e.path)) << "}\n";
}

}  // namespace linkhaul::cli
