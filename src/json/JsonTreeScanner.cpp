// The scanners of the tree parser: blanks, strings (decoded in place, with
// double-byte characters and \u escapes), numbers, comments and literals,
// and the texts of the parse failures.
#include "json/JsonTreeScanner.h"

#include <array>
#include <cstring>

#include "platform/CodePage.h"

namespace linkhaul::json_scan {

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Hexadecimal digit values, -1 for every other byte.
constexpr std::array<signed char, 256> makeHexValues() {
    std::array<signed char, 256> table{};
    for (auto& value : table) {
        value = -1;
    }
    for (int c = 0; c < 10; ++c) {
        table[static_cast<std::size_t>('0' + c)] = static_cast<signed char>(c);
    }
    for (int c = 0; c < 6; ++c) {
        table[static_cast<std::size_t>('a' + c)] = static_cast<signed char>(10 + c);
        table[static_cast<std::size_t>('A' + c)] = static_cast<signed char>(10 + c);
    }
    return table;
}
constexpr std::array<signed char, 256> HEX_VALUES = makeHexValues();

int hexValue(unsigned char c) {
    return HEX_VALUES[c];
}

// Byte classes for the string scanner's fast loop: 0 is an ordinary byte.
// A zero byte is copied like one, but noted: it ends the text for readers.
enum : unsigned char { PLAIN = 0, QUOTE, BACKSLASH, LINE_BREAK, LEAD, ZERO };

constexpr std::array<unsigned char, 256> makeStringClasses() {
    std::array<unsigned char, 256> table{};
    table['"'] = QUOTE;
    table['\\'] = BACKSLASH;
    table['\r'] = LINE_BREAK;
    table['\n'] = LINE_BREAK;
    table[0] = ZERO;
    for (int c = 0x81; c <= 0xFF; ++c) {
        table[static_cast<std::size_t>(c)] = LEAD;
    }
    return table;
}
constexpr std::array<unsigned char, 256> STRING_CLASSES = makeStringClasses();

}  // namespace

const std::string& messageText(Message message) {
    // Converted once to ANSI like every text the program holds.
    static const auto texts = [] {
        constexpr std::array<std::string_view, static_cast<std::size_t>(Message::COUNT)> utf8 = {
            "JSON内容不完整",
            "解析逻辑型出错",
            "解析空值出错",
            "解析数值出错",
            "解析注释文本出错",
            "无法解析的内容",
            "无法读取对象名称",
            "对象格式错误",
            "对象键值定义形式错误",
            "对象定义格式不完整",
            "数组定义格式不完整",
            "解析文本出错：文本定义包含换行",
            "解析文本出错：未知的转义符",
            "解析文本出错：Unicode定义出错",
            "解析文本出错：文本定义未正确收尾",
            "JSON嵌套层数超出限制",
            "JSON内容过长",
            "JSON内容占用内存超出限制",
        };
        std::array<std::string, utf8.size()> ansi;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            ansi[i] = platform::utf8ToAnsi(utf8[i]);
        }
        return ansi;
    }();
    return texts[static_cast<std::size_t>(message)];
}

bool scanNumber(const unsigned char* s, std::int32_t length, std::int32_t& pos, NumberScan& scan) {
    scan = NumberScan{};
    // Most numbers are plain digits: take them in one run.
    std::int32_t p = pos;
    while (p <= length && isDigit(s[p])) {
        ++p;
    }
    if (p > pos && (p > length || (s[p] != '-' && s[p] != '.' && s[p] != 'e' && s[p] != 'E'))) {
        pos = p;
        return true;
    }
    enum { INTEGER, AFTER_POINT, FRACTION, AFTER_EXPONENT, EXPONENT_SIGN, EXPONENT_DIGITS };
    int state = INTEGER;
    const auto finishAt = [&](std::int32_t last) {
        pos = last + 1;
        return true;
    };
    const auto failAt = [&](std::int32_t at) {
        pos = at;
        return false;
    };
    for (p = pos; p <= length; ++p) {
        const unsigned char c = s[p];
        const bool atLast = p == length;
        switch (state) {
            case INTEGER:
                if (isDigit(c)) {
                    if (atLast) {
                        return finishAt(p);
                    }
                } else if (c == '-') {
                } else if (c == '.') {
                    state = AFTER_POINT;
                } else if (c == 'e' || c == 'E') {
                    scan.exponent = p;
                    state = AFTER_EXPONENT;
                } else {
                    return finishAt(p - 1);
                }
                break;
            case AFTER_POINT:
                if (!isDigit(c)) {
                    return failAt(p);
                }
                scan.decimal = true;
                if (atLast) {
                    return finishAt(p);
                }
                state = FRACTION;
                break;
            case FRACTION:
                if (isDigit(c)) {
                    if (atLast) {
                        return finishAt(p);
                    }
                } else if (c == 'e' || c == 'E') {
                    scan.exponent = p;
                    state = AFTER_EXPONENT;
                } else {
                    return finishAt(p - 1);
                }
                break;
            case AFTER_EXPONENT:
                if (c != '+' && c != '-') {
                    return failAt(p);
                }
                state = EXPONENT_SIGN;
                break;
            case EXPONENT_SIGN:
                if (!isDigit(c)) {
                    return failAt(p);
                }
                if (atLast) {
                    return finishAt(p);
                }
                state = EXPONENT_DIGITS;
                break;
            default:
                if (isDigit(c)) {
                    if (atLast) {
                        return finishAt(p);
                    }
                } else {
                    return finishAt(p - 1);
                }
                break;
        }
    }
    return failAt(p);
}

bool Scanner::fail(Message message, std::int32_t position) {
    error_ = message;
    errorPos_ = position;
    return false;
}

bool Scanner::stringFail(Message message, std::int32_t position) {
    pos_ = position;
    return fail(message, position);
}

bool Scanner::scanString() {
    const std::int32_t start = pos_ + 1;
    zeroAt_ = 0;
    // Until the first escape the text stays where it is: only look.
    std::int32_t p = start;
    for (;;) {
        unsigned char kind = STRING_CLASSES[s_[p]];
        while (kind == PLAIN) {
            kind = STRING_CLASSES[s_[++p]];
        }
        switch (kind) {
            case LEAD:
                // The next byte belongs to this character whatever it is
                // (0x95 0x5C must not read as an escape).
                noteZero(p + 1, s_[p + 1]);
                p += 2;
                break;
            case ZERO:
                noteZero(p, 0);
                ++p;
                break;
            case QUOTE:
                return endString(start, p, p);
            case LINE_BREAK:
                return stringFail(Message::STRING_LINE_BREAK, p);
            default:
                return copyString(start, p);
        }
    }
}

// From the first escape on, decoded bytes are written at w behind the read
// position p: output never overtakes input because every escape is at least
// as long as the bytes it stands for.
bool Scanner::copyString(std::int32_t start, std::int32_t p) {
    std::int32_t w = p;
    for (;;) {
        unsigned char kind = STRING_CLASSES[s_[p]];
        while (kind == PLAIN) {
            s_[w++] = s_[p++];
            kind = STRING_CLASSES[s_[p]];
        }
        switch (kind) {
            case LEAD:
                noteZero(w + 1, s_[p + 1]);
                s_[w++] = s_[p++];
                s_[w++] = s_[p++];
                break;
            case ZERO:
                noteZero(w, 0);
                s_[w++] = s_[p++];
                break;
            case QUOTE:
                return endString(start, w, p);
            case LINE_BREAK:
                return stringFail(Message::STRING_LINE_BREAK, p);
            default:
                if (!scanEscape(p, w)) {
                    return false;
                }
                break;
        }
    }
}

// quote is the closing quote (or the first quote after the document), end
// where the decoded text ends.
bool Scanner::endString(std::int32_t start, std::int32_t end, std::int32_t quote) {
    if (quote > length_) {
        return stringFail(Message::STRING_UNTERMINATED, length_ + 1);
    }
    s_[end] = 0;
    textLength_ = (zeroAt_ != 0 ? zeroAt_ : end) - start;
    pos_ = quote + 1;
    return true;
}

// p is on the backslash; on success p is past the escape.
bool Scanner::scanEscape(std::int32_t& p, std::int32_t& w) {
    const std::int32_t q = p + 1;
    if (q > length_) {
        return stringFail(Message::STRING_UNTERMINATED, q);
    }
    unsigned char out = 0;
    switch (s_[q]) {
        case '"':
        case '\\':
        case '/':
            out = s_[q];
            break;
        case 'b':
            out = 0x08;
            break;
        case 'f':
            out = 0x0C;
            break;
        case 'n':
            out = 0x0A;
            break;
        case 'r':
            out = 0x0D;
            break;
        case 't':
            out = 0x09;
            break;
        case 'u':
            return scanUnicode(p, w);
        default:
            return stringFail(Message::STRING_BAD_ESCAPE, q);
    }
    s_[w++] = out;
    p = q + 1;
    return true;
}

// Four hex digits from position first; false with the error set.
bool Scanner::readUnit(std::int32_t first, char32_t& unit) {
    if (first + 3 <= length_) {
        const int d0 = hexValue(s_[first]);
        const int d1 = hexValue(s_[first + 1]);
        const int d2 = hexValue(s_[first + 2]);
        const int d3 = hexValue(s_[first + 3]);
        if ((d0 | d1 | d2 | d3) >= 0) {
            unit = static_cast<char32_t>((d0 << 12) | (d1 << 8) | (d2 << 4) | d3);
            return true;
        }
    }
    // Find which digit fails, and how.
    unit = 0;
    for (std::int32_t k = first; k < first + 4; ++k) {
        if (k > length_) {
            return stringFail(Message::STRING_UNTERMINATED, k);
        }
        const int digit = hexValue(s_[k]);
        if (digit < 0) {
            return stringFail(Message::STRING_BAD_UNICODE, k);
        }
        unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return true;
}

// Non-failing look-ahead for the low half of a surrogate pair.
bool Scanner::peekLowSurrogate(std::int32_t at, char32_t& low) const {
    if (at + 5 > length_ || s_[at] != '\\' || s_[at + 1] != 'u') {
        return false;
    }
    char32_t unit = 0;
    for (std::int32_t k = at + 2; k < at + 6; ++k) {
        const int digit = hexValue(s_[k]);
        if (digit < 0) {
            return false;
        }
        unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    if (unit < 0xDC00 || unit > 0xDFFF) {
        return false;
    }
    low = unit;
    return true;
}

bool Scanner::scanUnicode(std::int32_t& p, std::int32_t& w) {
    char32_t unit = 0;
    if (!readUnit(p + 2, unit)) {
        return false;
    }
    p += 6;
    char32_t low = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && peekLowSurrogate(p, low)) {
        // A pair stands for one character beyond the BMP (an emoji in a
        // file name); a lone half still becomes "?".
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        p += 6;
    }
    if (unit < 0x80) {
        if (unit != 0) {
            s_[w++] = static_cast<unsigned char>(unit);
        }
        return true;
    }
    // At most 4 bytes for at least 6 read, so this stays behind p.
    w += static_cast<std::int32_t>(
        platform::writeCodePointAnsi(unit, reinterpret_cast<char*>(s_ + w)));
    return true;
}

bool Scanner::scanNumber(bool& decimal) {
    NumberScan scan;
    if (!json_scan::scanNumber(s_, length_, pos_, scan)) {
        return false;
    }
    // Queries read the exponent marker as e whichever way it was written.
    if (scan.exponent != 0) {
        s_[scan.exponent] = 'e';
    }
    decimal = scan.decimal;
    return true;
}

bool Scanner::scanComment() {
    const std::int32_t kind = pos_ + 1;
    if (kind > length_) {
        pos_ = kind;
        return false;
    }
    if (s_[kind] == '/') {
        for (std::int32_t p = kind + 1; p <= length_; ++p) {
            if (s_[p] == '\n') {
                pos_ = p + 1;
                countLine(pos_);
                return true;
            }
            if (s_[p] == '\r') {
                // CR ends the comment together with whatever follows it.
                if (p == length_) {
                    pos_ = p + 1;
                    return false;
                }
                pos_ = p + 2;
                countLine(pos_);
                return true;
            }
        }
        pos_ = length_ + 1;
        return false;
    }
    if (s_[kind] == '*') {
        for (std::int32_t p = kind + 1; p <= length_; ++p) {
            if (s_[p] == '\n') {
                countLine(p + 1);
            } else if (s_[p] == '*' && p < length_ && s_[p + 1] == '/') {
                pos_ = p + 2;
                return true;
            }
        }
        pos_ = length_ + 1;
        return false;
    }
    pos_ = kind;
    return false;
}

bool Scanner::matchLiteral(std::string_view word) {
    const auto size = static_cast<std::int32_t>(word.size());
    if (length_ - pos_ + 1 < size || std::memcmp(s_ + pos_, word.data(), word.size()) != 0) {
        return false;
    }
    pos_ += size;
    return true;
}

}  // namespace linkhaul::json_scan
