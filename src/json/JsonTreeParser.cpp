// The tree parser: the value dispatcher and the object and array states,
// walked with an explicit stack of open containers instead of recursion (the
// depth of a document costs heap, not machine stack), filing each container's
// entries into the tree's tables when it closes. Also parseBytes, its driver.
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "json/JsonMemberMap.h"
#include "json/JsonTree.h"
#include "json/JsonTreeScanner.h"

namespace linkhaul {

using json_scan::Message;
using json_scan::Scanner;

namespace {

constexpr std::int32_t MAX_SOURCE_LENGTH = std::numeric_limits<std::int32_t>::max() - 16;

}  // namespace

struct JsonTree::Frame {
    enum State : std::int32_t { EXPECT_KEY, EXPECT_COLON, EXPECT_VALUE };
    std::int32_t kind;           // JsonKind::Object or JsonKind::Array
    std::int32_t tableIndex;     // 1-based into objects_ / arrays_
    std::int32_t pendingOffset;  // where this container's entries begin on the pending stack
    std::int32_t state;          // objects only
};

class JsonTree::Parser {
public:
    explicit Parser(JsonTree& tree)
        : tree_(tree),
          scan_(reinterpret_cast<unsigned char*>(tree.source_.data()), tree.sourceLength_) {}

    bool run() {
        const bool ok = parseDocument();
        // Whatever was stored before a failure stays readable.
        while (!frames_.empty()) {
            closeTop();
        }
        tree_.line_ = scan_.line();
        tree_.lineStart_ = scan_.lineStart();
        if (!ok) {
            tree_.setError(json_scan::messageText(scan_.error()), scan_.errorPosition());
        }
        return ok;
    }

private:
    enum class Step { FAIL, DONE, OPENED, WANT_VALUE, CLOSED };

    bool parseDocument() {
        bool wantValue = true;
        for (;;) {
            const Step step = wantValue ? parseValue() : continueContainer();
            switch (step) {
                case Step::FAIL:
                    return false;
                case Step::OPENED:
                    wantValue = false;
                    break;
                case Step::WANT_VALUE:
                    wantValue = true;
                    break;
                case Step::CLOSED:
                    closeTop();
                    [[fallthrough]];
                case Step::DONE:
                    if (frames_.empty()) {
                        return true;
                    }
                    frames_.back().state = Frame::EXPECT_KEY;
                    wantValue = false;
                    break;
            }
        }
    }

    Step fail(Message message, std::int32_t position) {
        scan_.fail(message, position);
        return Step::FAIL;
    }

    // The value dispatcher: one value (or a comment standing for one) under
    // the open container, if any.
    Step parseValue() {
        const int c = scan_.skipBlanks();
        switch (c) {
            case -1:
                return fail(Message::INCOMPLETE, scan_.pos());
            case '{':
                return open(JsonKind::Object);
            case '[':
                return open(JsonKind::Array);
            case 't':
                return literal("true", JsonKind::Boolean, 1, Message::BAD_BOOLEAN);
            case 'f':
                return literal("false", JsonKind::Boolean, 0, Message::BAD_BOOLEAN);
            case 'n':
                return literal("null", JsonKind::Null, 0, Message::BAD_NULL);
            case '"': {
                std::int32_t start = 0;
                std::int32_t end = 0;
                if (!scan_.scanString(start, end)) {
                    return Step::FAIL;
                }
                addValue(JsonValue{JsonKind::String, start, end, 0});
                return Step::DONE;
            }
            case '/':
                if (!scan_.scanComment()) {
                    return fail(Message::BAD_COMMENT, scan_.pos());
                }
                return Step::DONE;
            default:
                if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                    return number();
                }
                return fail(Message::UNEXPECTED, scan_.pos());
        }
    }

    Step literal(std::string_view word, std::int32_t kind, std::int32_t detail, Message message) {
        const std::int32_t start = scan_.pos();
        if (!scan_.matchLiteral(word)) {
            return fail(message, start);
        }
        addValue(JsonValue{kind, start, scan_.pos() - 1, detail});
        return Step::DONE;
    }

    Step number() {
        std::int32_t end = 0;
        bool decimal = false;
        const std::int32_t start = scan_.pos();
        if (!scan_.scanNumber(end, decimal)) {
            return fail(Message::BAD_NUMBER, scan_.pos());
        }
        addValue(JsonValue{decimal ? JsonKind::Decimal : JsonKind::Integer, start, end, 0});
        return Step::DONE;
    }

    Step open(std::int32_t kind) {
        if (static_cast<std::int32_t>(frames_.size()) >= MAX_DEPTH) {
            return fail(Message::TOO_DEEP, scan_.pos());
        }
        std::int32_t tableIndex = 0;
        if (kind == JsonKind::Object) {
            tree_.objects_.emplace_back();
            tableIndex = static_cast<std::int32_t>(tree_.objects_.size());
        } else {
            tree_.arrays_.emplace_back();
            tableIndex = static_cast<std::int32_t>(tree_.arrays_.size());
        }
        addValue(JsonValue{kind, 0, -1, tableIndex});
        // Taken after addValue: filing a nested array with its parent array
        // pushes onto the same pending stack, and that slot is the parent's.
        const auto pendingOffset = static_cast<std::int32_t>(
            kind == JsonKind::Object ? pendingMembers_.size() : pendingElements_.size());
        frames_.push_back(Frame{kind, tableIndex, pendingOffset, Frame::EXPECT_KEY});
        scan_.advance();
        return Step::OPENED;
    }

    // Stores a value and files it with the open container.
    void addValue(const JsonValue& value) {
        tree_.values_.push_back(value);
        const auto index = static_cast<std::int32_t>(tree_.values_.size());
        if (frames_.empty()) {
            return;
        }
        if (frames_.back().kind == JsonKind::Object) {
            // The key begun last is the top of the pending stack: anything a
            // nested container pushed was taken off when it closed.
            pendingMembers_.back().valueIndex = index;
        } else {
            pendingElements_.push_back(index);
        }
    }

    Step continueContainer() {
        return frames_.back().kind == JsonKind::Object ? continueObject() : continueArray();
    }

    Step continueObject() {
        Frame& frame = frames_.back();
        for (;;) {
            const int c = scan_.skipBlanks();
            if (c < 0) {
                return fail(Message::OBJECT_INCOMPLETE, scan_.pos());
            }
            switch (frame.state) {
                case Frame::EXPECT_KEY:
                    if (c == '}') {
                        scan_.advance();
                        return Step::CLOSED;
                    }
                    if (c == ',') {
                        scan_.advance();
                        break;
                    }
                    if (c == '"') {
                        std::int32_t start = 0;
                        std::int32_t end = 0;
                        if (!scan_.scanString(start, end)) {
                            // The caller learns that a key failed, not why.
                            return fail(Message::BAD_KEY, scan_.pos());
                        }
                        beginMember(start, end);
                        frame.state = Frame::EXPECT_COLON;
                        break;
                    }
                    return fail(Message::BAD_OBJECT, scan_.pos());
                case Frame::EXPECT_COLON:
                    if (c != ':') {
                        return fail(Message::BAD_COLON, scan_.pos());
                    }
                    scan_.advance();
                    frame.state = Frame::EXPECT_VALUE;
                    break;
                default:
                    return Step::WANT_VALUE;
            }
        }
    }

    Step continueArray() {
        const int c = scan_.skipBlanks();
        switch (c) {
            case -1:
                return fail(Message::ARRAY_INCOMPLETE, scan_.pos());
            case ']':
                scan_.advance();
                return Step::CLOSED;
            case ',':
                // A comma must be followed by a value (or a comment).
                scan_.advance();
                return Step::WANT_VALUE;
            default:
                return Step::WANT_VALUE;
        }
    }

    void beginMember(std::int32_t start, std::int32_t end) {
        const std::string_view key = tree_.untilZeroInSource(
            std::string_view(reinterpret_cast<const char*>(scan_.bytes()) + start,
                             static_cast<std::size_t>(end - start + 1)));
        pendingMembers_.push_back(MemberSlot{JsonMemberMap::hashKey(key), start,
                                             static_cast<std::int32_t>(key.size()), 0});
    }

    // Moves the top container's pending entries into the tree's tables as
    // one contiguous run.
    void closeTop() {
        const Frame& frame = frames_.back();
        if (frame.kind == JsonKind::Object) {
            commitMembers(frame);
        } else {
            Span& span = tree_.arrays_[static_cast<std::size_t>(frame.tableIndex - 1)];
            const auto first = pendingElements_.begin() + frame.pendingOffset;
            span.first = static_cast<std::int32_t>(tree_.elements_.size());
            span.count = static_cast<std::int32_t>(pendingElements_.end() - first);
            tree_.elements_.insert(tree_.elements_.end(), first, pendingElements_.end());
            pendingElements_.erase(first, pendingElements_.end());
        }
        frames_.pop_back();
    }

    void commitMembers(const Frame& frame) {
        Span& span = tree_.objects_[static_cast<std::size_t>(frame.tableIndex - 1)];
        const auto first = pendingMembers_.begin() + frame.pendingOffset;
        const auto last = pendingMembers_.end();
        json_table::BlockTable<MemberSlot>& members = tree_.members_;
        span.first = static_cast<std::int32_t>(members.size());
        if (tree_.keepKeyOrder_) {
            // Unbound keys stay (value index 0): they are listed, never found.
            for (auto it = first; it != last; ++it) {
                members.push_back(*it);
            }
        } else {
            // Stable counting sort by bucket; keys that never got a value are
            // filed nowhere.
            std::array<std::int32_t, JsonMemberMap::BUCKET_COUNT + 1> offsets{};
            std::int32_t bound = 0;
            for (auto it = first; it != last; ++it) {
                if (it->valueIndex != 0) {
                    ++offsets[static_cast<std::size_t>(JsonMemberMap::bucketOf(it->hash))];
                    ++bound;
                }
            }
            for (std::size_t b = 1; b < offsets.size(); ++b) {
                offsets[b] += offsets[b - 1];
            }
            const std::size_t base = members.size();
            members.extend(static_cast<std::size_t>(bound));
            for (auto it = first; it != last; ++it) {
                if (it->valueIndex != 0) {
                    const auto b = static_cast<std::size_t>(JsonMemberMap::bucketOf(it->hash) - 1);
                    members[base + static_cast<std::size_t>(offsets[b]++)] = *it;
                }
            }
        }
        span.count = static_cast<std::int32_t>(members.size()) - span.first;
        pendingMembers_.erase(first, last);
    }

    JsonTree& tree_;
    Scanner scan_;
    std::vector<Frame> frames_;
    std::vector<MemberSlot> pendingMembers_;
    std::vector<std::int32_t> pendingElements_;
};

bool JsonTree::parseBytes(std::string_view bytes, bool keepKeyOrder) {
    clear();
    keepKeyOrder_ = keepKeyOrder;
    if (bytes.size() > static_cast<std::size_t>(MAX_SOURCE_LENGTH)) {
        // Positions are 32-bit; nothing this size is a reply we could read.
        setError(json_scan::messageText(Message::TOO_LONG), 1);
        return false;
    }
    source_.reserve(bytes.size() + 1);
    source_.push_back('\0');
    source_.append(bytes);
    sourceLength_ = static_cast<std::int32_t>(bytes.size());
    sourceHasZero_ = !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    return Parser(*this).run();
}

}  // namespace linkhaul
