// The tree parser: the value dispatcher and the object and array states,
// walked with an explicit stack of open containers instead of recursion (the
// depth of a document costs heap, not machine stack), filing each container's
// entries into the tree's tables when it closes. Also parseBytes, its driver.
#include <array>
#include <vector>

#include "json/JsonMemberMap.h"
#include "json/JsonTree.h"
#include "json/JsonTreeScanner.h"

namespace linkhaul {

using json_scan::Message;
using json_scan::Scanner;
using json_table::blockShiftFor;

class JsonTree::Parser {
public:
    explicit Parser(JsonTree& tree)
        : tree_(tree),
          scan_(reinterpret_cast<unsigned char*>(tree.source_.data()), tree.sourceLength_) {
        budget_.limit = tree.tableLimit_;
        // Blocks sized for the expected number of records (one per so many
        // document bytes), so that small replies take little.
        const auto length = static_cast<std::size_t>(tree.sourceLength_);
        tree.values_.reset(blockShiftFor(length, 16, sizeof(Value)));
        tree.members_.reset(blockShiftFor(length, 32, sizeof(Member)));
        tree.objects_.reset(blockShiftFor(length, 128, sizeof(ObjectRun)));
        tree.arrays_.reset(blockShiftFor(length, 512, sizeof(ArrayRun)));
        tree.elements_.reset(blockShiftFor(length, 512, sizeof(std::uint32_t)));
        pendingMembers_.reset(blockShiftFor(length, 1024, sizeof(Member)));
        pendingElements_.reset(blockShiftFor(length, 1024, sizeof(std::uint32_t)));
        setBudget(&budget_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() { setBudget(nullptr); }

    bool run() {
        const bool ok = parseDocument();
        // Whatever was stored before a failure stays readable, as far as
        // the limit allows.
        while (!frames_.empty()) {
            (void)closeTop();
        }
        tree_.line_ = scan_.line();
        tree_.lineStart_ = scan_.lineStart();
        if (!ok) {
            tree_.setError(json_scan::messageText(scan_.error()), scan_.errorPosition());
        }
        return ok;
    }

private:
    struct Frame {
        std::uint32_t valueIndex;     // the container's own value
        std::uint32_t tableIndex;     // 1-based into objects_ / arrays_
        std::uint32_t pendingOffset;  // where its entries begin on its pending stack
        std::uint32_t count;          // arrays: elements so far
        bool isObject;
        // Arrays: an element was a container, so the elements' value indexes
        // are no longer consecutive and are listed on the pending stack.
        bool listed;
    };
    enum class Step { FAIL, DONE, OPENED, WANT_VALUE, CLOSED };

    void setBudget(json_table::Budget* budget) {
        tree_.values_.setBudget(budget);
        tree_.members_.setBudget(budget);
        tree_.objects_.setBudget(budget);
        tree_.arrays_.setBudget(budget);
        tree_.elements_.setBudget(budget);
        pendingMembers_.setBudget(budget);
        pendingElements_.setBudget(budget);
    }

    // One value where a value is due, then the open containers up to where
    // the next one is due, until the outermost value is complete.
    bool parseDocument() {
        for (;;) {
            if (parseValue() == Step::FAIL) {
                return false;
            }
            for (;;) {
                if (frames_.empty()) {
                    return true;
                }
                const Step step = frames_.back().isObject ? continueObject() : continueArray();
                if (step == Step::FAIL) {
                    return false;
                }
                if (step == Step::WANT_VALUE) {
                    break;
                }
                if (!closeTop()) {
                    fail(Message::TOO_BIG, scan_.pos() - 1);
                    return false;
                }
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
        const std::int32_t start = scan_.pos();
        switch (c) {
            case -1:
                return fail(Message::INCOMPLETE, start);
            case '{':
                return open(true);
            case '[':
                return open(false);
            case '"':
                if (!scan_.scanString()) {
                    return Step::FAIL;
                }
                return addScalar(JsonKind::String, start);
            case 't':
                return literal("true", JsonKind::Boolean, Message::BAD_BOOLEAN);
            case 'f':
                return literal("false", JsonKind::Boolean, Message::BAD_BOOLEAN);
            case 'n':
                return literal("null", JsonKind::Null, Message::BAD_NULL);
            case '/':
                if (!scan_.scanComment()) {
                    return fail(Message::BAD_COMMENT, scan_.pos());
                }
                return Step::DONE;
            default:
                if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                    bool decimal = false;
                    if (!scan_.scanNumber(decimal)) {
                        return fail(Message::BAD_NUMBER, scan_.pos());
                    }
                    return addScalar(decimal ? JsonKind::Decimal : JsonKind::Integer, start);
                }
                return fail(Message::UNEXPECTED, start);
        }
    }

    Step literal(std::string_view word, std::int32_t kind, Message message) {
        const std::int32_t start = scan_.pos();
        if (!scan_.matchLiteral(word)) {
            return fail(message, start);
        }
        return addScalar(kind, start);
    }

    Step addScalar(std::int32_t kind, std::int32_t position) {
        const std::uint32_t index = addValue(kind, static_cast<std::uint32_t>(position));
        if (!frames_.empty() && !frames_.back().isObject) {
            Frame& array = frames_.back();
            ++array.count;
            if (array.listed) {
                pendingElements_.push_back(index);
            }
        }
        if (budget_.exceeded()) {
            return fail(Message::TOO_BIG, position);
        }
        return Step::DONE;
    }

    // Stores a value; as an object's member it is the value of the key begun
    // last (anything a nested container put on the stack above that key was
    // taken off when the container closed).
    std::uint32_t addValue(std::int32_t kind, std::uint32_t payload) {
        tree_.values_.push_back((static_cast<Value>(kind) << KIND_SHIFT) | payload);
        const auto index = static_cast<std::uint32_t>(tree_.values_.size());
        if (!frames_.empty() && frames_.back().isObject) {
            pendingMembers_.back().setValueIndex(index);
        }
        return index;
    }

    Step open(bool isObject) {
        if (frames_.size() >= static_cast<std::size_t>(MAX_DEPTH)) {
            return fail(Message::TOO_DEEP, scan_.pos());
        }
        std::uint32_t tableIndex = 0;
        if (isObject) {
            tree_.objects_.push_back(ObjectRun{0, 0});
            tableIndex = static_cast<std::uint32_t>(tree_.objects_.size());
        } else {
            tree_.arrays_.push_back(ArrayRun{0, 0, 0});
            tableIndex = static_cast<std::uint32_t>(tree_.arrays_.size());
        }
        const std::uint32_t index =
            addValue(isObject ? JsonKind::Object : JsonKind::Array, tableIndex);
        if (!frames_.empty() && !frames_.back().isObject) {
            Frame& parent = frames_.back();
            if (!parent.listed) {
                // Its elements so far were scalars, stored right after it.
                for (std::uint32_t n = 1; n <= parent.count; ++n) {
                    pendingElements_.push_back(parent.valueIndex + n);
                }
                parent.listed = true;
            }
            pendingElements_.push_back(index);
            ++parent.count;
        }
        const auto pendingOffset =
            static_cast<std::uint32_t>(isObject ? pendingMembers_.size() : pendingElements_.size());
        frames_.push_back(Frame{index, tableIndex, pendingOffset, 0, isObject, false});
        if (budget_.exceeded()) {
            return fail(Message::TOO_BIG, scan_.pos());
        }
        scan_.advance();
        return Step::OPENED;
    }

    // Entered wherever a key may come: at the start and after each member.
    Step continueObject() {
        int c = scan_.skipBlanks();
        for (;;) {
            if (c < 0) {
                return fail(Message::OBJECT_INCOMPLETE, scan_.pos());
            }
            if (c == '}') {
                scan_.advance();
                return Step::CLOSED;
            }
            if (c == ',') {
                scan_.advance();
                c = scan_.skipBlanks();
                continue;
            }
            if (c != '"') {
                return fail(Message::BAD_OBJECT, scan_.pos());
            }
            const std::int32_t keyPos = scan_.pos();
            if (!scan_.scanString()) {
                // The caller learns that a key failed, not why.
                return fail(Message::BAD_KEY, scan_.pos());
            }
            pendingMembers_.push_back(Member::make(static_cast<std::uint32_t>(keyPos),
                                                   static_cast<std::size_t>(scan_.textLength())));
            c = scan_.skipBlanks();
            if (c < 0) {
                return fail(Message::OBJECT_INCOMPLETE, scan_.pos());
            }
            if (c != ':') {
                return fail(Message::BAD_COLON, scan_.pos());
            }
            scan_.advance();
            if (scan_.skipBlanks() < 0) {
                return fail(Message::OBJECT_INCOMPLETE, scan_.pos());
            }
            return Step::WANT_VALUE;
        }
    }

    // Entered at the start and after each element.
    Step continueArray() {
        switch (scan_.skipBlanks()) {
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

    // Moves the top container's entries into the tree's tables as one
    // contiguous run. False, with the container left empty, when the run
    // would take the tables past their limit.
    bool closeTop() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        if (frame.isObject) {
            return commitMembers(frame);
        }
        if (!frame.listed) {
            tree_.arrays_[frame.tableIndex - 1] = ArrayRun{frame.valueIndex + 1, 0, frame.count};
            return true;
        }
        const bool room = roomFor(frame.count * sizeof(std::uint32_t));
        if (room) {
            tree_.arrays_[frame.tableIndex - 1] =
                ArrayRun{static_cast<std::uint32_t>(tree_.elements_.size()), 1, frame.count};
            for (std::size_t i = frame.pendingOffset; i < pendingElements_.size(); ++i) {
                tree_.elements_.push_back(pendingElements_[i]);
            }
        }
        pendingElements_.truncate(frame.pendingOffset);
        return room;
    }

    [[nodiscard]] bool roomFor(std::size_t bytes) const {
        return budget_.used + bytes <= budget_.limit;
    }

    bool commitMembers(const Frame& frame) {
        json_table::BlockTable<Member>& members = tree_.members_;
        const std::size_t first = members.size();
        const std::size_t pendingEnd = pendingMembers_.size();
        // Without kept key order a key never given a value is filed nowhere;
        // with it, it is listed but never found.
        const auto filed = [this](const Member& member) {
            return member.valueIndex() != 0 || tree_.keepKeyOrder_;
        };
        std::uint32_t count = 0;
        for (std::size_t i = frame.pendingOffset; i < pendingEnd; ++i) {
            count += filed(pendingMembers_[i]) ? 1 : 0;
        }
        if (!roomFor(count * sizeof(Member))) {
            pendingMembers_.truncate(frame.pendingOffset);
            return false;
        }
        if (!tree_.bucketSorted(ObjectRun{0, count})) {
            for (std::size_t i = frame.pendingOffset; i < pendingEnd; ++i) {
                if (filed(pendingMembers_[i])) {
                    members.push_back(pendingMembers_[i]);
                }
            }
        } else {
            // Stable counting sort by bucket, hashing each key once to count
            // and once to place: no scratch as big as the object.
            std::array<std::uint32_t, JsonMemberMap::BUCKET_COUNT + 1> offsets{};
            for (std::size_t i = frame.pendingOffset; i < pendingEnd; ++i) {
                if (filed(pendingMembers_[i])) {
                    ++offsets[bucketOf(pendingMembers_[i])];
                }
            }
            for (std::size_t b = 1; b < offsets.size(); ++b) {
                offsets[b] += offsets[b - 1];
            }
            members.extend(count);
            for (std::size_t i = frame.pendingOffset; i < pendingEnd; ++i) {
                if (filed(pendingMembers_[i])) {
                    const std::size_t b = bucketOf(pendingMembers_[i]) - 1;
                    members[first + offsets[b]++] = pendingMembers_[i];
                }
            }
        }
        pendingMembers_.truncate(frame.pendingOffset);
        tree_.objects_[frame.tableIndex - 1] = ObjectRun{static_cast<std::uint32_t>(first), count};
        return true;
    }

    [[nodiscard]] std::size_t bucketOf(const Member& member) const {
        return static_cast<std::size_t>(
            JsonMemberMap::bucketOf(JsonMemberMap::hashKey(tree_.keyText(member))));
    }

    JsonTree& tree_;
    Scanner scan_;
    json_table::Budget budget_;
    std::vector<Frame> frames_;
    json_table::BlockTable<Member> pendingMembers_;
    json_table::BlockTable<std::uint32_t> pendingElements_;
};

bool JsonTree::parseBytes(std::string_view bytes, bool keepKeyOrder) {
    clear();
    keepKeyOrder_ = keepKeyOrder;
    if (bytes.size() > MAX_DOCUMENT_BYTES) {
        setError(json_scan::messageText(Message::TOO_LONG), 1);
        return false;
    }
    // A pad byte makes positions 1-based; two quotes after the end stop the
    // string scanner (see Scanner).
    source_.reserve(bytes.size() + 3);
    source_.push_back('\0');
    source_.append(bytes);
    source_.append("\"\"");
    sourceLength_ = static_cast<std::int32_t>(bytes.size());
    return Parser(*this).run();
}

}  // namespace linkhaul
