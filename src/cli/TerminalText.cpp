/*
 * Escapes text for a terminal one UTF-8 character at a time. Printable characters pass through
 * unchanged, with a backslash doubled. Tab, newline and carriage return become letter escapes.
 * Other controls and undecodable bytes become hex escapes.
 */
#include "cli/TerminalText.h"

#include "platform/Utf8Text.h"

namespace linkhaul::cli {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// Writes the low digits of value as hex, most significant first; value 0x1B with 2 digits appends
// "1b".
void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += HEX[(value >> shift) & 0xF];
    }
}

}  // namespace

std::string terminalText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(utf8, i);
        const std::string_view bytes = utf8.substr(i, ch.length);
        i += ch.length;
        if (ch.valid && !platform::isDisplayControl(ch.codePoint)) {
            if (ch.codePoint == '\\') {
                out += '\\';
            }
            out += bytes;
        } else if (ch.valid && ch.codePoint == '\t') {
            out += "\\t";
        } else if (ch.valid && ch.codePoint == '\n') {
            out += "\\n";
        } else if (ch.valid && ch.codePoint == '\r') {
            out += "\\r";
        } else if (!ch.valid || ch.codePoint < 0x80) {
            out += "\\x";
            appendHex(out, ch.codePoint, 2);
        } else {
            out += "\\u";
            appendHex(out, ch.codePoint, 4);
        }
    }
    return out;
}

}  // namespace linkhaul::cli
