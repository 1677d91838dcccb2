#pragma once

// JsonTree, the parsed form of one JSON reply and its path queries, with the
// kind numbers and path steps its callers see. The parser, the queries and
// the table reads are in JsonTreeParser.cpp, JsonTreeQuery.cpp and
// JsonTree.cpp.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonTreeTable.h"

namespace linkhaul {

// Kind numbers of stored values; callers compare kindAt() against these.
struct JsonKind final {
    static constexpr std::int32_t Null = 0;
    static constexpr std::int32_t Object = 1;
    static constexpr std::int32_t Array = 2;
    static constexpr std::int32_t String = 3;
    static constexpr std::int32_t Integer = 4;  // no fraction part (an exponent is allowed)
    static constexpr std::int32_t Decimal = 5;  // with a fraction part
    static constexpr std::int32_t Boolean = 6;
    static constexpr std::int32_t Comment = 9;  // never stored
};

// One step of a query path: a member name (or quoted key), or a bracketed
// element number kept as its digits.
struct JsonPathStep {
    bool isIndex = false;
    std::string text;

    bool operator==(const JsonPathStep&) const = default;
};

// A parsed JSON document (ANSI bytes) held as flat tables addressed by 1-based
// value indexes; value 1 is the root, index 0 names nothing. Strings are
// decoded in place inside the tree's own copy of the bytes; numbers are
// converted only when read. Queries take a path such as
// 'file_list.list[3].fs_id' (element numbers count from 1) and an optional
// start value (0 = the root), and yield a fixed default when nothing is found.
//
// A tree and its queries belong to one thread: a query remembers the prefix
// of the path it resolved, so that the next path sharing it (the listing
// reads 'list[17].' seven times in a row) resumes there.
class JsonTree {
public:
    // Containers nested deeper than this are refused: readers that walk the
    // tree recursively must be able to rely on a bounded depth.
    static constexpr std::int32_t MAX_DEPTH = 1000;
    // Longer documents are refused: positions are kept in 29 bits.
    static constexpr std::size_t MAX_DOCUMENT_BYTES = (std::size_t{1} << 29) - 16;
    // The most heap the tables of one document may take by default. Real
    // replies need about half their own size; a hostile one shaped to cost
    // the most per byte is refused past this, so that with the document's
    // own copy a 64 MiB reply of any shape stays within about 256 MB.
    static constexpr std::size_t DEFAULT_TABLE_LIMIT = std::size_t{176} << 20;

    JsonTree() = default;

    // Parses text, replacing any previous content. On failure the receiver
    // gets the message followed by "(line:column)". Text after the first
    // complete value is not examined.
    // The text ends at its first zero byte, as a C text would; parseBytes
    // takes every byte it is given.
    [[nodiscard]] bool parse(std::string_view text, std::string& errorReceiver,
                             bool keepKeyOrder = false);
    // For callers that do not want the composed error text.
    [[nodiscard]] bool parse(std::string_view text, bool keepKeyOrder = false);
    [[nodiscard]] bool parseBytes(std::string_view bytes, bool keepKeyOrder = false);
    [[nodiscard]] bool parseBytes(std::string_view bytes, bool keepKeyOrder,
                                  std::string& errorReceiver);

    // Empties the tables and the source; the last error and the key order
    // option stay.
    void clear();

    // The most heap the tables of the next parses may take; a document that
    // needs more fails with a message saying so.
    void setTableLimit(std::size_t bytes) { tableLimit_ = bytes; }

    // The last failure: its message, 1-based byte position, and the line and
    // column it was reported at (column = position - start of its line).
    [[nodiscard]] const std::string& errorText() const { return errorText_; }
    [[nodiscard]] std::int32_t errorPosition() const { return errorPos_; }
    [[nodiscard]] std::int32_t errorLine() const { return line_; }
    [[nodiscard]] std::int32_t errorColumn() const { return errorPos_ - lineStart_; }
    // errorText() + "(" + line + ":" + column + ")".
    [[nodiscard]] std::string errorReport() const;

    [[nodiscard]] std::int32_t valueCount() const {
        return static_cast<std::int32_t>(values_.size());
    }
    [[nodiscard]] bool keepKeyOrder() const { return keepKeyOrder_; }

    // ---- locating values ----
    // Root-based: 0 for an empty tree, 1 for an empty path.
    [[nodiscard]] std::int32_t locateFromRoot(std::string_view path) const;
    // From start (0 = root); an empty path gives the start itself.
    [[nodiscard]] std::int32_t locate(std::string_view path, std::int32_t start = 0) const;
    // Walks path from value start; 0 when start is out of range, the path is
    // invalid or a step finds nothing.
    [[nodiscard]] std::int32_t resolvePath(std::int32_t start, std::string_view path) const;
    // The n-th element (from 1) of the array at path; 0 otherwise.
    [[nodiscard]] std::int32_t elementAt(std::string_view path, std::int32_t start,
                                         std::int32_t n) const;
    // The first member named key of the object at path; 0 otherwise.
    [[nodiscard]] std::int32_t memberAt(std::string_view path, std::int32_t start,
                                        std::string_view key) const;
    // Splits a path into steps; false (steps then unspecified) when invalid.
    [[nodiscard]] static bool splitPath(std::string_view path, std::vector<JsonPathStep>& steps);

    // ---- reading values (defaults when nothing is found) ----
    // JsonKind number, -1 when nothing is found.
    [[nodiscard]] std::int32_t kindAt(std::string_view path, std::int32_t start = 0) const;
    // Element count of an array, 0 for anything else.
    [[nodiscard]] std::int32_t countAt(std::string_view path, std::int32_t start = 0) const;
    // Empties keys, then lists an object's keys in bucket order (or arrival
    // order when parsed with keepKeyOrder). Count of keys, 0 for other kinds,
    // -1 when nothing is found.
    std::int32_t keysAt(std::string_view path, std::int32_t start,
                        std::vector<std::string>& keys) const;
    // Scalar text as written (decoded for strings, "E" read as "e"), "[Array]"
    // or "[Object]"; empty when nothing is found. Ends at the first zero byte.
    [[nodiscard]] std::string textAt(std::string_view path, std::int32_t start = 0) const;
    // The same bytes without a copy; valid until the next parse or clear.
    [[nodiscard]] std::string_view textViewAt(std::string_view path, std::int32_t start = 0) const;
    // Plain integer texts (optional sign, digits) of numbers and strings read
    // exactly, as JsonBuilder's getLong reads them; everything else is
    // numberAt truncated toward zero, clamped to the 64-bit range.
    [[nodiscard]] std::int64_t integerAt(std::string_view path, std::int32_t start = 0) const;
    // Strings and numbers converted as a decimal prefix (full-width digits
    // count); 0 for other kinds and when nothing is found.
    [[nodiscard]] double numberAt(std::string_view path, std::int32_t start = 0) const;
    // True only for the literal true.
    [[nodiscard]] bool boolAt(std::string_view path, std::int32_t start = 0) const;
    // True for null and when nothing is found.
    [[nodiscard]] bool isNullAt(std::string_view path, std::int32_t start = 0) const;
    [[nodiscard]] bool existsAt(std::string_view path, std::int32_t start = 0) const;

    // One UTF-16 code unit given as two bytes, low byte first, to ANSI bytes
    // (none for U+0000, "?" for a lone surrogate half).
    [[nodiscard]] static std::string unitToAnsi(unsigned char low, unsigned char high);

private:
    // A value in 32 bits: its JsonKind in the top three, below them the
    // 1-based position in source_ of its first byte (scalars; the opening
    // quote of a string) or its 1-based index into objects_ / arrays_.
    using Value = std::uint32_t;
    static constexpr unsigned KIND_SHIFT = 29;
    static constexpr Value PAYLOAD_MASK = (Value{1} << KIND_SHIFT) - 1;
    // Objects up to this many members (a listing entry has a dozen) are
    // scanned whole, which beats hashing; bigger ones are kept in bucket order.
    static constexpr std::uint32_t ARRIVAL_ORDER_MAX = 32;

    // An object's members: members_[first .. first + count - 1].
    struct ObjectRun {
        std::uint32_t first;
        std::uint32_t count;
    };
    // An array's elements: value indexes first .. first + count - 1 when its
    // elements are all scalars (they follow it in the value table), else
    // elements_[first .. first + count - 1].
    struct ArrayRun {
        std::uint32_t first : 31;
        std::uint32_t listed : 1;
        std::uint32_t count;
    };
    // A member in 64 bits: the position of its key's opening quote (the key
    // is the decoded text after it, ended by a zero byte) and its value index
    // (0 for a key begun but never given a value, kept only with
    // keepKeyOrder), in 29 bits each; the six bits left hold the key's size
    // (63 for 63 or more), so that a lookup passes most other keys without
    // reading them.
    class Member {
    public:
        Member() = default;  // for table blocks, written before they are read
        [[nodiscard]] static Member make(std::uint32_t keyPos, std::size_t keySize) {
            return Member(keyPos | sizeBits(keySize));
        }
        // The size mark of a key of keySize bytes, placed as in a member.
        [[nodiscard]] static std::uint64_t sizeBits(std::size_t keySize) {
            const auto mark = static_cast<std::uint64_t>(std::min<std::size_t>(keySize, 63));
            return ((mark & 7) << 29) | ((mark >> 3) << 61);
        }
        [[nodiscard]] std::uint32_t keyPos() const {
            return static_cast<std::uint32_t>(bits_ & FIELD_MASK);
        }
        [[nodiscard]] std::uint32_t valueIndex() const {
            return static_cast<std::uint32_t>((bits_ >> 32) & FIELD_MASK);
        }
        void setValueIndex(std::uint32_t index) {
            bits_ = (bits_ & ~(FIELD_MASK << 32)) | (std::uint64_t{index} << 32);
        }
        // Bound to a value, with a key of the size sizeBits stands for.
        [[nodiscard]] bool boundWithSize(std::uint64_t size) const {
            return (bits_ & SIZE_MASK) == size && (bits_ & (FIELD_MASK << 32)) != 0;
        }

    private:
        static constexpr std::uint64_t FIELD_MASK = (std::uint64_t{1} << 29) - 1;
        static constexpr std::uint64_t SIZE_MASK =
            (std::uint64_t{7} << 29) | (std::uint64_t{7} << 61);
        explicit Member(std::uint64_t bits) : bits_(bits) {}
        std::uint64_t bits_;
    };
    // The path prefix resolved last: its bytes, where and in which state the
    // walker went on after them, the start it was resolved from and the
    // value it led to.
    struct PathMemo {
        static constexpr std::size_t CAPACITY = 48;
        std::int32_t start = 0;
        std::int32_t value = 0;
        std::uint8_t length = 0;  // 0: nothing remembered
        std::uint8_t resume = 0;
        std::uint8_t state = 0;
        std::array<char, CAPACITY> bytes{};
    };
    class Parser;
    friend class Parser;

    [[nodiscard]] static std::int32_t kindOf(Value value) {
        return static_cast<std::int32_t>(value >> KIND_SHIFT);
    }
    [[nodiscard]] static std::uint32_t payloadOf(Value value) { return value & PAYLOAD_MASK; }
    [[nodiscard]] Value valueAt(std::int32_t index) const {
        return values_[static_cast<std::size_t>(index - 1)];
    }
    // What textAt shows of a value: scalar texts as stored, or the
    // container's placeholder.
    [[nodiscard]] std::string_view valueText(Value value) const;
    [[nodiscard]] std::string_view keyText(const Member& member) const;
    // The first member of the object whose key is key up to its first zero
    // byte; lookupKey for a key known to hold no zero byte.
    [[nodiscard]] std::int32_t lookupMember(std::uint32_t objectIndex, std::string_view key) const;
    [[nodiscard]] std::int32_t lookupKey(std::uint32_t objectIndex, std::string_view key) const;
    [[nodiscard]] std::int32_t elementIndex(std::uint32_t arrayIndex, std::int32_t n) const;
    // Whether an object's members are filed in bucket order, so that a lookup
    // can go straight to its key's bucket (big objects), rather than kept in
    // arrival order and scanned whole.
    [[nodiscard]] bool bucketSorted(const ObjectRun& run) const {
        return !keepKeyOrder_ && run.count > ARRIVAL_ORDER_MAX;
    }
    [[nodiscard]] std::int64_t integerOf(Value value) const;
    void setError(std::string_view message, std::int32_t position);

    // source_[0] is a pad byte so that source_[p] is the byte at 1-based
    // position p; source_[sourceLength_ + 1] is the string's own zero.
    std::string source_;
    std::int32_t sourceLength_ = 0;
    json_table::BlockTable<Value> values_;
    json_table::BlockTable<ObjectRun> objects_;  // in the order the objects begin
    json_table::BlockTable<ArrayRun> arrays_;    // in the order the arrays begin
    json_table::BlockTable<Member> members_;     // every object's run, one after another
    json_table::BlockTable<std::uint32_t> elements_;
    std::size_t tableLimit_ = DEFAULT_TABLE_LIMIT;
    bool keepKeyOrder_ = false;
    std::int32_t line_ = 1;
    std::int32_t lineStart_ = 0;
    std::string errorText_;
    std::int32_t errorPos_ = 0;
    mutable PathMemo memo_;
};

}  // namespace linkhaul
