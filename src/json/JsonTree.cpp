// JsonTree's life cycle (parse entry points, clear, the last error) and the
// table reads under every query: member lookup by key, elements by number,
// the text and integer of a stored value. The parser is in
// JsonTreeParser.cpp, the path queries in JsonTreeQuery.cpp.
#include "json/JsonTree.h"

#include <cstring>

#include "json/JsonMemberMap.h"
#include "json/JsonTreeScanner.h"
#include "json/JsonTreeText.h"
#include "platform/CodePage.h"

namespace linkhaul {

using json_text::untilZero;

namespace {

// Whether the stored key text (ended by a zero byte) is key, which holds no
// zero byte. Byte by byte: keys are short, and the stored key's zero stops
// the walk inside the source whatever key is.
bool sameKey(const char* text, std::string_view key) {
    for (const char c : key) {
        if (*text != c) {
            return false;
        }
        ++text;
    }
    return *text == '\0';
}

}  // namespace

bool JsonTree::parse(std::string_view text, std::string& errorReceiver, bool keepKeyOrder) {
    return parseBytes(untilZero(text), keepKeyOrder, errorReceiver);
}

bool JsonTree::parse(std::string_view text, bool keepKeyOrder) {
    return parseBytes(untilZero(text), keepKeyOrder);
}

bool JsonTree::parseBytes(std::string_view bytes, bool keepKeyOrder, std::string& errorReceiver) {
    if (parseBytes(bytes, keepKeyOrder)) {
        return true;
    }
    errorReceiver = errorReport();
    return false;
}

void JsonTree::clear() {
    source_ = std::string();
    sourceLength_ = 0;
    values_.clear();
    objects_.clear();
    arrays_.clear();
    members_.clear();
    elements_.clear();
    line_ = 1;
    lineStart_ = 0;
    memo_ = PathMemo{};
}

void JsonTree::setError(std::string_view message, std::int32_t position) {
    errorText_.assign(message);
    errorPos_ = position;
}

std::string JsonTree::errorReport() const {
    return errorText_ + "(" + std::to_string(line_) + ":" + std::to_string(errorPos_ - lineStart_) +
           ")";
}

std::string JsonTree::unitToAnsi(unsigned char low, unsigned char high) {
    return platform::utf16UnitToAnsi(static_cast<char16_t>((high << 8) | low));
}

std::string_view JsonTree::valueText(Value value) const {
    const std::uint32_t position = payloadOf(value);
    const char* first = source_.data() + position;
    switch (kindOf(value)) {
        case JsonKind::Object:
            return "[Object]";
        case JsonKind::Array:
            return "[Array]";
        case JsonKind::String:
            // Decoded after the quote and ended with a zero by the parser.
            return std::string_view(first + 1);
        case JsonKind::Integer:
        case JsonKind::Decimal: {
            // Measured again rather than stored: numbers are short.
            auto end = static_cast<std::int32_t>(position);
            json_scan::NumberScan scan;
            (void)json_scan::scanNumber(reinterpret_cast<const unsigned char*>(source_.data()),
                                        sourceLength_, end, scan);
            return std::string_view(first, static_cast<std::size_t>(end) - position);
        }
        case JsonKind::Boolean:
            return std::string_view(first, *first == 't' ? 4 : 5);
        default:
            return std::string_view(first, 4);
    }
}

std::int64_t JsonTree::integerOf(Value value) const {
    switch (kindOf(value)) {
        case JsonKind::Integer: {
            // Most stored integers are plain digits that fit: read them at
            // once, as integerFromText would. The quotes after the document
            // stop the digits.
            const char* p = source_.data() + payloadOf(value);
            const bool negative = *p == '-';
            p += negative ? 1 : 0;
            const char* const digits = p;
            std::uint64_t n = 0;
            while (*p >= '0' && *p <= '9') {
                n = n * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
            }
            // Eighteen digits always fit; the number must end here.
            if (p != digits && p - digits <= 18 && *p != '-' && *p != '.' && *p != 'e' &&
                *p != 'E') {
                const auto magnitude = static_cast<std::int64_t>(n);
                return negative ? -magnitude : magnitude;
            }
            return json_text::integerFromText(valueText(value));
        }
        case JsonKind::String:
        case JsonKind::Decimal:
            return json_text::integerFromText(valueText(value));
        default:
            return 0;
    }
}

std::string_view JsonTree::keyText(const Member& member) const {
    return std::string_view(source_.data() + member.keyPos() + 1);
}

std::int32_t JsonTree::lookupMember(std::uint32_t objectIndex, std::string_view key) const {
    // Keys end at a zero byte; a short loop, as keys are short.
    std::size_t size = 0;
    while (size < key.size() && key[size] != '\0') {
        ++size;
    }
    return lookupKey(objectIndex, key.substr(0, size));
}

std::int32_t JsonTree::lookupKey(std::uint32_t objectIndex, std::string_view key) const {
    const ObjectRun& run = objects_[objectIndex - 1];
    std::size_t first = run.first;
    std::size_t last = first + run.count;
    if (bucketSorted(run)) {
        // The key can only be among the members of its bucket.
        const std::int32_t bucket = JsonMemberMap::bucketOf(JsonMemberMap::hashKey(key));
        const auto bucketAt = [this](std::size_t i) {
            return JsonMemberMap::bucketOf(JsonMemberMap::hashKey(keyText(members_[i])));
        };
        std::size_t low = first;
        std::size_t high = last;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (bucketAt(middle) < bucket) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        first = low;
        high = last;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (bucketAt(middle) <= bucket) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        last = low;
    }
    // Runs keep arrival order (within a bucket when sorted), so the first
    // match is the key's first occurrence. Unbound keys (value 0) are
    // listed, never found.
    const char* const source = source_.data();
    const std::uint64_t sizeBits = Member::sizeBits(key.size());
    const std::size_t at =
        members_.findIf(first, last, [source, key, sizeBits](const Member& member) {
            return member.boundWithSize(sizeBits) && sameKey(source + member.keyPos() + 1, key);
        });
    return at == last ? 0 : static_cast<std::int32_t>(members_[at].valueIndex());
}

std::int32_t JsonTree::elementIndex(std::uint32_t arrayIndex, std::int32_t n) const {
    const ArrayRun& run = arrays_[arrayIndex - 1];
    if (n < 1 || static_cast<std::uint32_t>(n) > run.count) {
        return 0;
    }
    const std::uint32_t at = run.first + static_cast<std::uint32_t>(n) - 1;
    return static_cast<std::int32_t>(run.listed ? elements_[at] : at);
}

}  // namespace linkhaul
