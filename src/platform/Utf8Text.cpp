/*
 * Decodes the single UTF-8 character at a byte position, falling back to one invalid byte for any
 * malformed form, and tells display-steering code points from those that show.
 */
#include "platform/Utf8Text.h"

namespace linkhaul::platform {

Utf8Char utf8CharAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    // Every failed check returns the lead byte alone with length 1, so a caller moves on by one
    // byte.
    const Utf8Char invalid{lead, 1, false};
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t least = 0;  // below this the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, least = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() - i < length) {
        return invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return invalid;
        }
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong and rejected; F4 90 80 80 gives
    // 0x110000, past the limit.
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return invalid;
    }
    return {codePoint, length, true};
}

bool isDisplayControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace linkhaul::platform
