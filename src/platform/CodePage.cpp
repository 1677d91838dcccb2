/*
 * Converts text between UTF-8 and GB18030, the program's ANSI encoding, without calling iconv per
 * character. A single Tables instance, built on first use by asking iconv to encode every Basic
 * Multilingual Plane code point, serves both directions: forward gives a code point's bytes, while
 * twoByte and fourByte map byte sequences back. utf8ToAnsi copies ASCII runs directly and encodes
 * each other decoded code point through writeCodePointAnsi; ansiToUtf8 decodes one GB18030
 * sequence at a time with decodeAnsi and re-encodes it as UTF-8. Supplementary-plane code points
 * skip the tables and are computed arithmetically in both directions. Undecodable input becomes
 * U+FFFD, and unencodable code points become "?".
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace linkhaul::platform {
namespace {

// Returned by both decoders for any byte sequence that yields no code point.
constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr int TWO_BYTE_TRAILS = 191;        // trail bytes 0x40..0xFE
constexpr int FOUR_BYTE_BMP_CODES = 39420;  // 0x81308130..0x8431A439

// A length of 0 marks a code point with no known encoding; bytes is zero-filled so a full-width
// copy of it never reads indeterminate values.
struct Encoded {
    std::uint8_t length = 0;
    std::array<char, MAX_ANSI_BYTES> bytes{};
};

// GB18030 for the whole Basic Multilingual Plane, computed once from glibc's
// converter: per-character iconv calls would dominate JSON parsing and body
// decoding, so every later conversion is a table look-up.
struct Tables {
    // Indexed by code point; entry 0 stays empty because buildForward starts at 1.
    std::vector<Encoded> forward = std::vector<Encoded>(0x10000);
    // One row per lead byte 0x81..0xFE; index (lead - 0x81) * 191 + (trail - 0x40), so lead 0x81
    // with trail 0x40 is slot 0. A 0 slot means unmapped, which is safe because only code points
    // from 0x80 up are stored.
    std::vector<char16_t> twoByte = std::vector<char16_t>(126 * TWO_BYTE_TRAILS, 0);
    // Indexed by fourByteLinear over the BMP part of the four-byte range; 0 again means unmapped.
    std::vector<char16_t> fourByte = std::vector<char16_t>(FOUR_BYTE_BMP_CODES, 0);

    // buildReverse reads forward, so it must run second.
    Tables() {
        buildForward();
        buildReverse();
    }

    void buildForward() {
        // If the converter cannot be opened, forward holds only ASCII, so every other character
        // encodes as "?" and decodes as U+FFFD.
        iconv_t cd = iconv_open("GB18030", "UTF-32LE");
        for (char32_t cp = 1; cp < 0x10000; ++cp) {
            Encoded& e = forward[cp];
            if (cp < 0x80) {
                e.length = 1;
                e.bytes[0] = static_cast<char>(cp);
                continue;
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                continue;  // surrogates have no encoding of their own
            }
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                continue;
            }
            // Little-endian UTF-32 of cp; the upper two bytes are always zero below 0x10000.
            std::array<char, 4> in{static_cast<char>(cp & 0xFF),
                                   static_cast<char>((cp >> 8) & 0xFF), 0, 0};
            char* inPtr = in.data();
            std::size_t inLeft = in.size();
            char* outPtr = e.bytes.data();
            std::size_t outLeft = e.bytes.size();
            // Resets the converter's state so a failed conversion of one code point cannot affect
            // the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
                // Bytes written; on failure the length stays 0 and the code point counts as
                // unencodable.
                e.length = static_cast<std::uint8_t>(e.bytes.size() - outLeft);
            }
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
    }

    void buildReverse() {
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            const Encoded& e = forward[cp];
            const auto b = [&](int i) { return static_cast<std::uint8_t>(e.bytes[i]); };
            if (e.length == 2) {
                char16_t& slot = twoByte[(b(0) - 0x81) * TWO_BYTE_TRAILS + (b(1) - 0x40)];
                // The first, lowest code point to produce a byte sequence keeps it, so decoding is
                // stable if two code points share bytes.
                if (slot == 0) {
                    slot = static_cast<char16_t>(cp);
                }
            } else if (e.length == 4) {
                const int linear = fourByteLinear(b(0), b(1), b(2), b(3));
                // Keeps four-byte codes outside the BMP range out of the table.
                if (linear >= 0 && linear < FOUR_BYTE_BMP_CODES && fourByte[linear] == 0) {
                    fourByte[linear] = static_cast<char16_t>(cp);
                }
            }
        }
    }

    // Mixed-radix number over the digits (10, 126, 10, 10): 0x81 0x30 0x81 0x30 gives 0, 0x81 0x30
    // 0x81 0x31 gives 1, and 0x81 0x31 0x81 0x30 gives 1260.
    static int fourByteLinear(int b1, int b2, int b3, int b4) {
        return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
    }
};

// A function-local static is built once, on the first call from any thread, and then shared
// read-only.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i past it. An ill-formed
// sequence yields U+FFFD and consumes its maximal valid prefix (at least one
// byte), the usual replacement practice.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int need = 0;
    char32_t cp = 0;
    // Narrowing the first continuation byte rejects overlong forms (E0, F0), surrogates (ED) and
    // code points above 0x10FFFF (F4); for example, E0 80 80 fails here.
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;  // no UTF-8 encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Bytes 0x80..0xC1 and 0xF5..0xFF never start a sequence, so exactly one byte is consumed.
        ++i;
        return REPLACEMENT;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        if (i >= text.size()) {
            // On truncation or a bad continuation byte, i is left on that byte, so the next call
            // decodes it afresh.
            return REPLACEMENT;
        }
        const std::uint8_t c = byte(i);
        if (c < lo || c > hi) {
            return REPLACEMENT;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return cp;
}

// Decodes one GB18030 sequence at text[i]; advances i past it.
char32_t decodeAnsi(std::string_view text, std::size_t& i) {
    const Tables& t = tables();
    const auto byte = [&](std::size_t k) {
        return k < text.size() ? static_cast<std::uint8_t>(text[k]) : std::uint8_t{0};
    };
    const std::uint8_t b1 = byte(i);
    if (b1 < 0x80) {
        ++i;
        return b1;
    }
    // A length of 1 on a non-ASCII byte falls through to the end and consumes that byte alone.
    const std::size_t length = wellFormedAnsiLength(text, i);
    const std::uint8_t b2 = byte(i + 1);
    if (length == 2) {
        const char16_t cp = t.twoByte[(b1 - 0x81) * TWO_BYTE_TRAILS + (b2 - 0x40)];
        i += 2;
        return cp != 0 ? cp : REPLACEMENT;
    }
    if (length == 4) {
        const std::uint8_t b3 = byte(i + 2), b4 = byte(i + 3);
        i += 4;
        // Leads 0x81..0x84 hold the BMP four-byte codes, which are looked up in the table iconv
        // filled.
        if (b1 <= 0x84) {
            const int linear = Tables::fourByteLinear(b1, b2, b3, b4);
            if (linear < FOUR_BYTE_BMP_CODES && t.fourByte[linear] != 0) {
                return t.fourByte[linear];
            }
            return REPLACEMENT;
        }
        // Leads 0x90..0xE3 map linearly onto U+10000 and above: 0x90 0x30 0x81 0x30 rebases to
        // linear 0 and gives U+10000.
        if (b1 >= 0x90 && b1 <= 0xE3) {
            const int linear = Tables::fourByteLinear(b1 - 0x90 + 0x81, b2, b3, b4);
            const char32_t cp = 0x10000 + static_cast<char32_t>(linear);
            return cp <= 0x10FFFF ? cp : REPLACEMENT;
        }
        return REPLACEMENT;
    }
    ++i;
    return REPLACEMENT;
}

}  // namespace

std::size_t writeCodePointAnsi(char32_t cp, char* out) {
    // NUL writes nothing; utf8ToAnsi therefore handles code point 0 itself.
    if (cp == 0) {
        return 0;
    }
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    // BMP code points use the table; surrogates and code points iconv could not encode have length
    // 0 and give "?".
    if (cp < 0x10000) {
        const Encoded& e = tables().forward[cp];
        if (e.length == 0) {
            out[0] = '?';
            return 1;
        }
        // All four bytes: a fixed-size copy is cheaper than a counted one.
        std::memcpy(out, e.bytes.data(), MAX_ANSI_BYTES);
        return e.length;
    }
    if (cp > 0x10FFFF) {
        out[0] = '?';
        return 1;
    }
    // Supplementary planes follow a fixed arithmetic layout in GB18030.
    std::uint32_t linear = cp - 0x10000;
    // The inverse of decodeAnsi's supplementary branch, peeling off digits in the order 10, 126,
    // 10: U+10000 gives linear 0 and the bytes 0x90 0x30 0x81 0x30.
    out[3] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    out[2] = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    out[1] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    out[0] = static_cast<char>(0x90 + linear);
    return 4;
}

void appendCodePointAnsi(std::string& out, char32_t cp) {
    char bytes[MAX_ANSI_BYTES];
    out.append(bytes, writeCodePointAnsi(cp, bytes));
}

// Looser than wellFormedAnsiLength: any lead followed by a digit counts as 4 when three more bytes
// exist, and any other lead with a following byte counts as 2, without checking the trail bytes.
std::size_t ansiCharLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size()) {
        return 1;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second >= 0x30 && second <= 0x39 && i + 3 < text.size()) {
        return 4;
    }
    return 2;
}

// Gives 4 only when lead, digit, lead and digit are all present; bytes past the end read as 0, so
// a truncated sequence such as a final 0x81 0x30 gives 1.
std::size_t wellFormedAnsiLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
    };
    const auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    const auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    if (!isLead(at(i))) {
        return 1;
    }
    const unsigned char second = at(i + 1);
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
        return 2;
    }
    if (isDigit(second) && isLead(at(i + 2)) && isDigit(at(i + 3))) {
        return 4;
    }
    return 1;
}

std::string codePointToAnsi(char32_t codePoint) {
    std::string out;
    appendCodePointAnsi(out, codePoint);
    return out;
}

std::string utf16UnitToAnsi(char16_t unit) {
    // A lone UTF-16 surrogate has no encoding of its own.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return "?";
    }
    return codePointToAnsi(unit);
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // ASCII runs are the bulk of every reply; copy them without decoding,
        // looking at eight bytes at a time.
        std::size_t run = i;
        // Any byte with its high bit set stops the eight-byte stride, and the byte loop below then
        // finishes the ASCII run.
        while (run + 8 <= utf8.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, utf8.data() + run, sizeof word);
            if ((word & 0x8080808080808080u) != 0) {
                break;
            }
            run += 8;
        }
        while (run < utf8.size() && static_cast<std::uint8_t>(utf8[run]) < 0x80) {
            ++run;
        }
        out.append(utf8.data() + i, run - i);
        i = run;
        if (i < utf8.size()) {
            const char32_t cp = decodeUtf8(utf8, i);
            if (cp == 0) {
                out.push_back('\0');
            } else {
                appendCodePointAnsi(out, cp);
            }
        }
    }
    return out;
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    // Two-byte GB18030 characters grow to three UTF-8 bytes, so one and a half times the input
    // length covers the common case.
    out.reserve(ansi.size() + ansi.size() / 2);
    std::size_t i = 0;
    while (i < ansi.size()) {
        // decodeAnsi advances i by at least one byte on every call, so the loop always ends.
        appendUtf8(out, decodeAnsi(ansi, i));
    }
    return out;
}

}  // namespace linkhaul::platform
