// JsonTree's life cycle (parse entry points, clear, the last error) and the
// table reads under every query: member lookup by key, elements by number,
// scalar texts. The parser is in JsonTreeParser.cpp, the path queries in
// JsonTreeQuery.cpp.
#include "json/JsonTree.h"

#include "json/JsonMemberMap.h"
#include "json/JsonTreeText.h"
#include "platform/CodePage.h"

namespace linkhaul {

using json_text::untilZero;

namespace {

// Linear scans beat a binary search over the bucket runs for small objects.
constexpr std::int32_t LINEAR_LOOKUP_LIMIT = 8;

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
    sourceHasZero_ = false;
    values_.clear();
    objects_ = {};
    arrays_ = {};
    members_.clear();
    elements_ = {};
    line_ = 1;
    lineStart_ = 0;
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

std::string_view JsonTree::rawText(const JsonValue& value) const {
    if (value.end < value.start) {
        return {};
    }
    return std::string_view(source_.data() + value.start,
                            static_cast<std::size_t>(value.end - value.start + 1));
}

std::string_view JsonTree::untilZeroInSource(std::string_view text) const {
    return sourceHasZero_ ? untilZero(text) : text;
}

std::int32_t JsonTree::lookupMember(std::int32_t objectIndex, std::string_view key) const {
    const Span& span = objects_[static_cast<std::size_t>(objectIndex - 1)];
    key = untilZero(key);
    const std::int32_t hash = JsonMemberMap::hashKey(key);
    std::size_t first = static_cast<std::size_t>(span.first);
    const std::size_t last = first + static_cast<std::size_t>(span.count);
    if (!keepKeyOrder_ && span.count > LINEAR_LOOKUP_LIMIT) {
        // Runs are sorted by bucket: binary search for this key's bucket.
        const std::int32_t bucket = JsonMemberMap::bucketOf(hash);
        std::size_t high = last;
        while (first < high) {
            const std::size_t middle = first + (high - first) / 2;
            if (JsonMemberMap::bucketOf(members_[middle].hash) < bucket) {
                first = middle + 1;
            } else {
                high = middle;
            }
        }
    }
    // Equal hashes share a bucket, so the first match is the first occurrence.
    for (std::size_t i = first; i != last; ++i) {
        const MemberSlot& slot = members_[i];
        if (slot.hash == hash && slot.valueIndex != 0 &&
            std::string_view(source_.data() + slot.keyStart,
                             static_cast<std::size_t>(slot.keyLength)) == key) {
            return slot.valueIndex;
        }
    }
    return 0;
}

std::int32_t JsonTree::elementIndex(std::int32_t arrayIndex, std::int32_t n) const {
    const Span& span = arrays_[static_cast<std::size_t>(arrayIndex - 1)];
    if (n < 1 || n > span.count) {
        return 0;
    }
    return elements_[static_cast<std::size_t>(span.first + n - 1)];
}

}  // namespace linkhaul
