#pragma once

// The byte-level half of the tree parser: a cursor over the document with
// blank skipping and line counting, and the scanners for strings, numbers,
// comments and literals. JsonTreeParser.cpp walks the grammar with them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linkhaul::json_scan {

// Parse failures; each has one fixed text.
enum class Message : std::size_t {
    INCOMPLETE,
    BAD_BOOLEAN,
    BAD_NULL,
    BAD_NUMBER,
    BAD_COMMENT,
    UNEXPECTED,
    BAD_KEY,
    BAD_OBJECT,
    BAD_COLON,
    OBJECT_INCOMPLETE,
    ARRAY_INCOMPLETE,
    STRING_LINE_BREAK,
    STRING_BAD_ESCAPE,
    STRING_BAD_UNICODE,
    STRING_UNTERMINATED,
    TOO_DEEP,
    TOO_LONG,
    TOO_BIG,
    COUNT
};

// The message in ANSI, converted once.
[[nodiscard]] const std::string& messageText(Message message);

// The lenient number grammar over bytes s[1..length]: minus signs anywhere in
// the integer part, leading zeros or a leading point, and an exponent only
// with a sign. pos stands on the first byte; on success pos is past the
// number, decimal tells whether it has a fraction part and exponent is the
// position of its exponent marker (0 without one); otherwise pos is where the
// grammar failed. Reads only: the tree measures a stored number again when it
// is read instead of keeping its end.
struct NumberScan {
    bool decimal = false;
    std::int32_t exponent = 0;
};
[[nodiscard]] bool scanNumber(const unsigned char* s, std::int32_t length, std::int32_t& pos,
                              NumberScan& scan);

// A cursor over the document bytes s[1..length] (1-based positions). s[0] is
// a pad and s[length + 1], s[length + 2] must be double quotes: they stop the
// string scanner's inner loops without a bounds check per byte. The scanners
// decode strings in place and keep the failure's message and position.
class Scanner {
public:
    Scanner(unsigned char* s, std::int32_t length) : s_(s), length_(length) {}

    [[nodiscard]] std::int32_t pos() const { return pos_; }
    [[nodiscard]] std::int32_t length() const { return length_; }
    [[nodiscard]] unsigned char* bytes() const { return s_; }
    void advance() { ++pos_; }

    // Skips the four blanks (space, tab, CR, LF; each LF counts a line) and
    // returns the byte under the cursor, or -1 past the end.
    [[nodiscard]] int skipBlanks() {
        for (;;) {
            if (pos_ > length_) {
                return -1;
            }
            const unsigned char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                countLine(pos_);
            } else {
                return c;
            }
        }
    }

    // Cursor on the opening quote. Decodes the text in place right after the
    // quote and ends it with a zero byte (decoding never grows a text, so the
    // zero fits at the latest on the closing quote); every reader of a text
    // stops at its first zero byte anyway. The cursor ends past the closing
    // quote.
    [[nodiscard]] bool scanString();
    // The length of the text scanned last, up to its first zero byte.
    [[nodiscard]] std::int32_t textLength() const { return textLength_; }
    // Cursor on the first byte; an E in the number is rewritten as e.
    [[nodiscard]] bool scanNumber(bool& decimal);
    // Cursor on the first slash; line and block comments count their lines.
    [[nodiscard]] bool scanComment();
    // Whether the bytes under the cursor are word; the cursor moves past it
    // only when they are.
    [[nodiscard]] bool matchLiteral(std::string_view word);

    // Records a failure at position and returns false.
    bool fail(Message message, std::int32_t position);
    [[nodiscard]] Message error() const { return error_; }
    [[nodiscard]] std::int32_t errorPosition() const { return errorPos_; }
    [[nodiscard]] std::int32_t line() const { return line_; }
    [[nodiscard]] std::int32_t lineStart() const { return lineStart_; }

private:
    void countLine(std::int32_t next) {
        ++line_;
        lineStart_ = next;
    }
    bool stringFail(Message message, std::int32_t position);
    bool copyString(std::int32_t start, std::int32_t p);
    bool endString(std::int32_t start, std::int32_t end, std::int32_t quote);
    // Remembers where the first zero byte of the text is written.
    void noteZero(std::int32_t at, unsigned char byte) {
        if (byte == 0 && zeroAt_ == 0) {
            zeroAt_ = at;
        }
    }
    bool scanEscape(std::int32_t& p, std::int32_t& w);
    bool readUnit(std::int32_t first, char32_t& unit);
    [[nodiscard]] bool peekLowSurrogate(std::int32_t at, char32_t& low) const;
    bool scanUnicode(std::int32_t& p, std::int32_t& w);

    unsigned char* s_;
    std::int32_t length_;
    std::int32_t pos_ = 1;
    std::int32_t line_ = 1;
    std::int32_t lineStart_ = 0;
    Message error_ = Message::COUNT;
    std::int32_t errorPos_ = 0;
    std::int32_t zeroAt_ = 0;
    std::int32_t textLength_ = 0;
};

}  // namespace linkhaul::json_scan
