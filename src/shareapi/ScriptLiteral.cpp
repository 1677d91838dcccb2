#include "shareapi/ScriptLiteral.h"

#include <cctype>

namespace linkhaul {
namespace {

// The C standard keeps these two to ASCII in every locale.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// Bytes of the character at text[at]: a lead byte (0x81 to 0xFF) takes the
// byte after it along, whatever that is, so that no trail byte is ever read
// as ASCII. The program's JSON reader steps over characters the same way (a
// four-byte GB18030 character being two such pairs), so what this reader
// cuts out and writes, the JSON reader reads alike. Never past the end.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    return lead >= 0x81 && at + 1 < text.size() ? 2 : 1;
}

// The position after the string whose opening quote is at text[at]; npos
// when it does not close on its line.
std::size_t skipString(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size();) {
        const char c = text[i];
        if (c == quote) {
            return i + 1;
        }
        if (c == '\n') {
            return std::string_view::npos;
        }
        if (c == '\\' && i + 1 < text.size()) {
            i += 1 + characterLength(text, i + 1);
        } else {
            i += characterLength(text, i);
        }
    }
    return std::string_view::npos;
}

// The position after the comment that opens at text[at] ("//" or "/*"), at
// itself when none opens there; npos for a block comment left open.
std::size_t skipComment(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '/') {
        return at;
    }
    if (text[at + 1] == '/') {
        const std::size_t end = text.find('\n', at);
        return end == std::string_view::npos ? text.size() : end;
    }
    if (text[at + 1] == '*') {
        const std::size_t end = text.find("*/", at + 2);
        return end == std::string_view::npos ? std::string_view::npos : end + 2;
    }
    return at;
}

// Converts one literal, writing JSON as it reads; every step either
// consumes input or fails, so it ends within the bounded text.
class LiteralConverter {
public:
    explicit LiteralConverter(std::string_view text) : text_(text) {}

    std::optional<std::string> convert() {
        if (peek() != '{' || !object(1)) {
            return std::nullopt;
        }
        return std::move(out_);
    }

private:
    [[nodiscard]] char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool eat(char c) {
        if (peek() != c || at_ >= text_.size()) {
            return false;
        }
        ++at_;
        return true;
    }

    void skipBlanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++at_;
                continue;
            }
            const std::size_t after = skipComment(text_, at_);
            if (after == at_) {
                return;
            }
            at_ = after == std::string_view::npos ? text_.size() : after;
        }
    }

    bool object(int depth) { return container(depth, '{', '}', &LiteralConverter::member); }

    bool array(int depth) { return container(depth, '[', ']', &LiteralConverter::value); }

    // An object or array: items separated by commas, a trailing comma
    // allowed, read by item.
    bool container(int depth, char open, char close, bool (LiteralConverter::*item)(int)) {
        if (depth > MAX_SCRIPT_DEPTH || !eat(open)) {
            return false;
        }
        out_ += open;
        for (bool first = true;; first = false) {
            skipBlanks();
            if (eat(close)) {
                out_ += close;
                return true;
            }
            if (!first) {
                out_ += ',';
            }
            if (!(this->*item)(depth)) {
                return false;
            }
            skipBlanks();
            if (!eat(',')) {
                skipBlanks();
                if (!eat(close)) {
                    return false;
                }
                out_ += close;
                return true;
            }
        }
    }

    bool member(int depth) {
        if (!key()) {
            return false;
        }
        skipBlanks();
        if (!eat(':')) {
            return false;
        }
        out_ += ':';
        return value(depth);
    }

    bool key() {
        const char c = peek();
        if (c == '"' || c == '\'') {
            return string();
        }
        if (!isIdentifierChar(c)) {
            return false;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && isIdentifierChar(text_[at_])) {
            ++at_;
        }
        out_ += '"';
        out_.append(text_.substr(start, at_ - start));
        out_ += '"';
        return true;
    }

    bool value(int depth) {
        skipBlanks();
        const char c = peek();
        if (c == '{') {
            return object(depth + 1);
        }
        if (c == '[') {
            return array(depth + 1);
        }
        if (c == '"' || c == '\'') {
            return string();
        }
        if (c == '-' || isDigit(c)) {
            return number();
        }
        return word();
    }

    bool word() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isIdentifierChar(text_[at_])) {
            ++at_;
        }
        const std::string_view word = text_.substr(start, at_ - start);
        if (word == "true" || word == "false" || word == "null") {
            out_.append(word);
            return true;
        }
        if (word == "undefined") {
            out_ += "null";
            return true;
        }
        return false;
    }

    // JSON's number grammar, with the exponent's sign written out (the
    // program's JSON reader wants one); a number run on into letters
    // ("0x1F", "1e") is no number.
    bool number() {
        const std::size_t start = at_;
        eat('-');
        if (!eat('0') && !digits()) {
            return false;
        }
        if (eat('.') && !digits()) {
            return false;
        }
        std::string_view exponent;
        const std::size_t mantissaEnd = at_;
        if (eat('e') || eat('E')) {
            const std::size_t signAt = at_;
            if (!eat('+')) {
                eat('-');
            }
            if (!digits()) {
                return false;
            }
            exponent = text_.substr(signAt, at_ - signAt);
        }
        if (isIdentifierChar(peek()) || peek() == '.') {
            return false;
        }
        out_.append(text_.substr(start, mantissaEnd - start));
        if (!exponent.empty()) {
            out_ += 'e';
            if (exponent.front() != '+' && exponent.front() != '-') {
                out_ += '+';
            }
            out_.append(exponent);
        }
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isDigit(text_[at_])) {
            ++at_;
        }
        return at_ > start;
    }

    void hexEscape(std::string_view hex4) {
        out_ += "\\u";
        out_.append(hex4);
    }

    bool string() {
        const char quote = text_[at_++];
        out_ += '"';
        while (at_ < text_.size()) {
            const char c = text_[at_];
            const auto byte = static_cast<unsigned char>(c);
            if (c == quote) {
                ++at_;
                out_ += '"';
                return true;
            }
            if (c == '\\') {
                ++at_;
                if (!escape()) {
                    return false;
                }
            } else if (c == '\n' || c == '\r') {
                return false;
            } else if (byte < 0x20) {
                static constexpr char HEX[] = "0123456789abcdef";
                const char code[] = {'0', '0', HEX[byte >> 4], HEX[byte & 15]};
                hexEscape(std::string_view(code, 4));
                ++at_;
            } else if (c == '"') {
                out_ += "\\\"";
                ++at_;
            } else if (!copyCharacter()) {
                return false;
            }
        }
        return false;
    }

    // Copies the character at at_ as it stands; false for one holding a zero
    // byte, which would end the text for the JSON reader.
    bool copyCharacter() {
        const std::string_view character = text_.substr(at_, characterLength(text_, at_));
        if (character.find('\0') != std::string_view::npos) {
            return false;
        }
        out_.append(character);
        at_ += character.size();
        return true;
    }

    // The escape after a backslash, in JSON's terms.
    bool escape() {
        if (at_ >= text_.size()) {
            return false;
        }
        const char e = text_[at_];
        switch (e) {
            case 'n':
            case 't':
            case 'r':
            case 'b':
            case 'f':
            case '"':
            case '\\':
            case '/':
                out_ += '\\';
                out_ += e;
                ++at_;
                return true;
            case '\'':
                out_ += '\'';
                ++at_;
                return true;
            case 'v':
                hexEscape("000b");
                ++at_;
                return true;
            case 'u':
                if (at_ + 4 >= text_.size() || !isHex(text_[at_ + 1]) || !isHex(text_[at_ + 2]) ||
                    !isHex(text_[at_ + 3]) || !isHex(text_[at_ + 4])) {
                    return false;
                }
                hexEscape(text_.substr(at_ + 1, 4));
                at_ += 5;
                return true;
            case 'x': {
                if (at_ + 2 >= text_.size() || !isHex(text_[at_ + 1]) || !isHex(text_[at_ + 2])) {
                    return false;
                }
                const char code[] = {'0', '0', text_[at_ + 1], text_[at_ + 2]};
                hexEscape(std::string_view(code, 4));
                at_ += 3;
                return true;
            }
            case '0':
                if (at_ + 1 < text_.size() && isDigit(text_[at_ + 1])) {
                    return false;  // an octal escape
                }
                hexEscape("0000");
                ++at_;
                return true;
            case '\r':
                // A line continuation: the line break is no part of the text.
                ++at_;
                eat('\n');
                return true;
            case '\n':
                ++at_;
                return true;
            default:
                break;
        }
        const auto byte = static_cast<unsigned char>(e);
        if (byte < 0x20 || isDigit(e)) {
            return false;
        }
        // Any other character stands for itself.
        return copyCharacter();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string out_;
};

}  // namespace

std::size_t bracketedLength(std::string_view text) {
    if (text.empty() || (text[0] != '{' && text[0] != '[')) {
        return 0;
    }
    text = text.substr(0, MAX_SCRIPT_VALUE_BYTES);
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skipString(text, i);
            if (i == std::string_view::npos) {
                return 0;
            }
            continue;
        }
        if (c == '/') {
            const std::size_t after = skipComment(text, i);
            if (after == std::string_view::npos) {
                return 0;
            }
            if (after != i) {
                i = after;
                continue;
            }
        }
        if (c == '{' || c == '[') {
            if (++depth > MAX_SCRIPT_DEPTH) {
                return 0;
            }
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
        i += characterLength(text, i);
    }
    return 0;
}

std::optional<std::string> scriptObjectToJson(std::string_view text) {
    if (text.size() > MAX_SCRIPT_VALUE_BYTES) {
        text = text.substr(0, MAX_SCRIPT_VALUE_BYTES);
    }
    return LiteralConverter(text).convert();
}

}  // namespace linkhaul
