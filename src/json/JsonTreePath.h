#pragma once

// The query path grammar, walked step by step so that reading a value by
// path allocates nothing, and resumable at a step boundary so that a path
// sharing the prefix of the one before it need not walk that prefix again.
#include <cstdint>
#include <limits>
#include <string_view>

namespace linkhaul::json_path {

// Element number of an index step's digits; numbers past the 32-bit range
// saturate, which no array reaches.
inline std::int32_t stepNumber(std::string_view digits) {
    std::int64_t n = 0;
    for (char c : digits) {
        n = n * 10 + (c - '0');
        if (n > std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(n);
}

// Names run up to '.' or '['; '[digits]' is an index; ['key'] or ["key"] is
// a name that may hold '.' and '['. After ']' dots are optional.
class PathWalker {
public:
    // The states in which the walker stands between two steps; only these
    // can be resumed from.
    enum Boundary : std::uint8_t { SEGMENT, AFTER_CLOSE };
    enum class Result { STEP, LAST_STEP, INVALID };

    explicit PathWalker(std::string_view path, std::size_t from = 0, Boundary state = SEGMENT)
        : path_(path), i_(from), state_(state) {}

    // The next step, in isIndex and text. LAST_STEP when it completes the
    // path, INVALID when the path cannot be split from here on.
    Result next(bool& isIndex, std::string_view& text) {
        const std::size_t size = path_.size();
        while (i_ < size) {
            const char c = path_[i_];
            const bool atLast = i_ + 1 == size;
            switch (state_) {
                case SEGMENT:
                    if (c == '[') {
                        ++i_;
                        state_ = BRACKET;
                    } else if (c == ' ' || c == '\t') {
                        ++i_;
                    } else {
                        partStart_ = i_;
                        state_ = NAME;
                    }
                    break;
                case BRACKET:
                    if (c >= '0' && c <= '9') {
                        partStart_ = i_;
                        state_ = INDEX;
                    } else if (c == '\'' || c == '"') {
                        quote_ = c;
                        ++i_;
                        partStart_ = i_;
                        state_ = QUOTED;
                    } else {
                        return Result::INVALID;
                    }
                    break;
                case NAME: {
                    // A name runs to the next '.' or '['; scan for it in one go.
                    std::size_t stop = i_;
                    while (stop < size && path_[stop] != '.' && path_[stop] != '[') {
                        ++stop;
                    }
                    isIndex = false;
                    text = path_.substr(partStart_, stop - partStart_);
                    if (stop == size) {
                        i_ = size;
                        return Result::LAST_STEP;
                    }
                    // The '[' that ended the name is not consumed, but it was looked at.
                    examined_ = stop + 1;
                    i_ = path_[stop] == '.' ? stop + 1 : stop;
                    state_ = SEGMENT;
                    return Result::STEP;
                }
                case INDEX:
                    if (c == ']') {
                        isIndex = true;
                        text = path_.substr(partStart_, i_ - partStart_);
                        if (atLast) {
                            return Result::LAST_STEP;
                        }
                        ++i_;
                        examined_ = i_;
                        state_ = AFTER_CLOSE;
                        return Result::STEP;
                    }
                    if (c < '0' || c > '9') {
                        return Result::INVALID;
                    }
                    ++i_;
                    break;
                case QUOTED:
                    if (c == quote_) {
                        keyEnd_ = i_;
                        state_ = AFTER_QUOTE;
                    }
                    ++i_;
                    break;
                case AFTER_QUOTE:
                    ++i_;
                    if (c == ']') {
                        isIndex = false;
                        text = path_.substr(partStart_, keyEnd_ - partStart_);
                        if (atLast) {
                            return Result::LAST_STEP;
                        }
                        examined_ = i_;
                        state_ = AFTER_CLOSE;
                        return Result::STEP;
                    }
                    break;
                default:  // AFTER_CLOSE
                    if (c == '[') {
                        ++i_;
                        state_ = BRACKET;
                    } else if (c == '.') {
                        ++i_;
                    } else {
                        state_ = SEGMENT;
                    }
                    break;
            }
        }
        // A trailing '.', an unclosed bracket or quote, an empty path.
        return Result::INVALID;
    }

    // Where the walker stands after a STEP, and in which boundary state: a
    // walker made with these over a path whose first examined() bytes are
    // the same, and which has more bytes than that, goes on exactly as this
    // one does. (A step's end can depend on the byte after it, and on whether
    // there is one.)
    [[nodiscard]] std::size_t position() const { return i_; }
    [[nodiscard]] std::size_t examined() const { return examined_; }
    [[nodiscard]] Boundary boundary() const { return static_cast<Boundary>(state_); }

private:
    enum : std::uint8_t { BRACKET = AFTER_CLOSE + 1, NAME, INDEX, QUOTED, AFTER_QUOTE };

    std::string_view path_;
    std::size_t i_;
    std::uint8_t state_;
    std::size_t examined_ = 0;
    std::size_t partStart_ = 0;
    std::size_t keyEnd_ = 0;
    char quote_ = '\0';
};

}  // namespace linkhaul::json_path
