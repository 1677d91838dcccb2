// The path queries of JsonTree: splitting and resolving paths (resuming after
// the prefix resolved last), and what each accessor returns for every value
// kind and for a path that finds nothing.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "json/JsonMemberMap.h"
#include "json/JsonTree.h"
#include "json/JsonTreePath.h"
#include "json/JsonTreeText.h"

namespace linkhaul {

using json_path::PathWalker;
using json_path::stepNumber;

namespace {

// A byte loop: prefixes are a dozen bytes, shorter than a call to memcmp.
// From the end, where the element numbers of consecutive entries differ.
bool sharesPrefix(std::string_view path, const char* prefix, std::size_t length) {
    for (std::size_t i = length; i > 0; --i) {
        if (path[i - 1] != prefix[i - 1]) {
            return false;
        }
    }
    return true;
}

// The bytes that end a name step, and the zero byte that ends a key.
constexpr std::array<bool, 256> makeNameStops() {
    std::array<bool, 256> stops{};
    stops['.'] = true;
    stops['['] = true;
    stops[0] = true;
    return stops;
}
constexpr std::array<bool, 256> NAME_STOPS = makeNameStops();

// A path of one name step and nothing else, which most reads are ("errno",
// or a key from an entry's value), and with no zero byte to end it early.
bool plainName(std::string_view path) {
    if (path.empty() || path.front() == ' ' || path.front() == '\t') {
        return false;
    }
    for (const char c : path) {
        if (NAME_STOPS[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool JsonTree::splitPath(std::string_view path, std::vector<JsonPathStep>& steps) {
    steps.clear();
    PathWalker walker(path);
    for (;;) {
        bool isIndex = false;
        std::string_view text;
        const PathWalker::Result result = walker.next(isIndex, text);
        if (result == PathWalker::Result::INVALID) {
            return false;
        }
        steps.push_back(JsonPathStep{isIndex, std::string(text)});
        if (result == PathWalker::Result::LAST_STEP) {
            return true;
        }
    }
}

// Value indexes are 1-based and 0 means "nothing found" throughout, so a start outside
// 1..valueCount() finds nothing without walking.
std::int32_t JsonTree::resolvePath(std::int32_t start, std::string_view path) const {
    if (start < 1 || start > valueCount()) {
        return 0;
    }
    // Fast path for a single name: it neither walks nor reads or updates the memo, and a start
    // that is not an object gives 0.
    if (plainName(path)) {
        const Value value = valueAt(start);
        return kindOf(value) == JsonKind::Object ? lookupKey(payloadOf(value), path) : 0;
    }
    std::int32_t cur = start;
    PathWalker walker(path);
    // The memo may be reused only for the same start, for bytes matching the first memo_.length
    // bytes, and for a path strictly longer than those, which is the condition
    // PathWalker::examined() sets for resuming.
    if (memo_.length != 0 && memo_.start == start && path.size() > memo_.length &&
        sharesPrefix(path, memo_.bytes.data(), memo_.length)) {
        // The same bytes lead to the same value: go on from there, at once
        // when one name is all that is left ('list[17].fs_id').
        cur = memo_.value;
        std::string_view rest = path.substr(memo_.resume);
        // After ']' dots are optional, so they are dropped here: a rest of ".fs_id" becomes
        // "fs_id". If only dots remain, min clamps to size, the rest is empty and the walker below
        // reports the trailing dot as INVALID.
        if (memo_.state == PathWalker::AFTER_CLOSE) {
            rest.remove_prefix(std::min(rest.find_first_not_of('.'), rest.size()));
        }
        if (plainName(rest)) {
            const Value value = valueAt(cur);
            return kindOf(value) == JsonKind::Object ? lookupKey(payloadOf(value), rest) : 0;
        }
        // Otherwise resume in the saved boundary state, so the walker sees the remaining steps
        // just as a walk from the start would.
        walker = PathWalker(path, memo_.resume, static_cast<PathWalker::Boundary>(memo_.state));
    }
    for (;;) {
        bool isIndex = false;
        std::string_view text;
        const PathWalker::Result result = walker.next(isIndex, text);
        if (result == PathWalker::Result::INVALID) {
            return 0;
        }
        // An index step applies only to an array and a name step only to an object; any other kind
        // ends the walk with 0.
        const Value value = valueAt(cur);
        if (isIndex) {
            cur = kindOf(value) == JsonKind::Array
                      ? elementIndex(payloadOf(value), stepNumber(text))
                      : 0;
        } else {
            cur = kindOf(value) == JsonKind::Object ? lookupMember(payloadOf(value), text) : 0;
        }
        // The memo is never set for the final step, so it always describes an intermediate
        // container that a longer path can continue from.
        if (cur == 0 || result == PathWalker::Result::LAST_STEP) {
            return cur;
        }
        // A prefix longer than the memo's capacity is not saved, and the previous memo stays in
        // place.
        if (walker.examined() <= PathMemo::CAPACITY) {
            memo_.start = start;
            memo_.value = cur;
            memo_.length = static_cast<std::uint8_t>(walker.examined());
            memo_.resume = static_cast<std::uint8_t>(walker.position());
            memo_.state = walker.boundary();
            std::memcpy(memo_.bytes.data(), path.data(), walker.examined());
        }
    }
}

std::int32_t JsonTree::locateFromRoot(std::string_view path) const {
    // An empty tree finds nothing, even for an empty path; otherwise the empty path is the root,
    // index 1.
    if (values_.empty()) {
        return 0;
    }
    if (path.empty()) {
        return 1;
    }
    return resolvePath(1, path);
}

std::int32_t JsonTree::locate(std::string_view path, std::int32_t start) const {
    // A start of 0 means the root; a negative start or one past the last value finds nothing.
    if (start == 0) {
        start = 1;
    }
    if (start < 0 || start > valueCount()) {
        return 0;
    }
    if (path.empty()) {
        return start;
    }
    return resolvePath(start, path);
}

std::int32_t JsonTree::elementAt(std::string_view path, std::int32_t start, std::int32_t n) const {
    const std::int32_t index = locate(path, start);
    if (index == 0 || kindOf(valueAt(index)) != JsonKind::Array) {
        return 0;
    }
    return elementIndex(payloadOf(valueAt(index)), n);
}

std::int32_t JsonTree::memberAt(std::string_view path, std::int32_t start,
                                std::string_view key) const {
    const std::int32_t index = locate(path, start);
    if (index == 0 || kindOf(valueAt(index)) != JsonKind::Object) {
        return 0;
    }
    return lookupMember(payloadOf(valueAt(index)), key);
}

std::int32_t JsonTree::kindAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    // -1 when the path finds nothing; otherwise the kind of the value found.
    return index == 0 ? -1 : kindOf(valueAt(index));
}

std::int32_t JsonTree::countAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0 || kindOf(valueAt(index)) != JsonKind::Array) {
        return 0;
    }
    // The payload of an array value is its 1-based index into arrays_. Missing values and
    // non-arrays both count as 0 here.
    return static_cast<std::int32_t>(arrays_[payloadOf(valueAt(index)) - 1].count);
}

std::int32_t JsonTree::keysAt(std::string_view path, std::int32_t start,
                              std::vector<std::string>& keys) const {
    // keys is cleared whatever the outcome. The result is -1 when nothing is found, 0 for a value
    // that is not an object, otherwise the key count.
    keys.clear();
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return -1;
    }
    if (kindOf(valueAt(index)) != JsonKind::Object) {
        return 0;
    }
    const ObjectRun& run = objects_[payloadOf(valueAt(index)) - 1];
    keys.reserve(run.count);
    if (keepKeyOrder_ || bucketSorted(run)) {
        // Stored in listing order already.
        for (std::uint32_t i = 0; i < run.count; ++i) {
            keys.emplace_back(keyText(members_[run.first + i]));
        }
        return static_cast<std::int32_t>(run.count);
    }
    // A small object kept in arrival order lists in bucket order: a stable
    // insertion sort of its few members.
    std::array<std::pair<std::int32_t, std::string_view>, ARRIVAL_ORDER_MAX> ordered;
    for (std::uint32_t i = 0; i < run.count; ++i) {
        const std::string_view key = keyText(members_[run.first + i]);
        const std::int32_t bucket = JsonMemberMap::bucketOf(JsonMemberMap::hashKey(key));
        std::uint32_t at = i;
        // The strict '>' leaves equal buckets in arrival order. Buckets 5, 2, 5 for keys a, b, c
        // list as b, a, c.
        for (; at > 0 && ordered[at - 1].first > bucket; --at) {
            ordered[at] = ordered[at - 1];
        }
        ordered[at] = {bucket, key};
    }
    for (std::uint32_t i = 0; i < run.count; ++i) {
        keys.emplace_back(ordered[i].second);
    }
    return static_cast<std::int32_t>(run.count);
}

std::string_view JsonTree::textViewAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    // A missing value gives an empty view, the same as an empty string would, so existsAt is
    // needed to tell the two apart.
    return index == 0 ? std::string_view() : valueText(valueAt(index));
}

std::string JsonTree::textAt(std::string_view path, std::int32_t start) const {
    return std::string(textViewAt(path, start));
}

double JsonTree::numberAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return 0;
    }
    // Strings are converted like numbers. Booleans, null and containers give 0, as a missing value
    // does.
    switch (kindOf(valueAt(index))) {
        case JsonKind::String:
        case JsonKind::Integer:
        case JsonKind::Decimal:
            return json_text::textToNumber(valueText(valueAt(index)));
        default:
            return 0;
    }
}

std::int64_t JsonTree::integerAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    return index == 0 ? 0 : integerOf(valueAt(index));
}

bool JsonTree::boolAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    // A boolean's payload is the source position of its first letter, as the parser stores it, so
    // the byte there separates true from false.
    return index != 0 && kindOf(valueAt(index)) == JsonKind::Boolean &&
           source_[payloadOf(valueAt(index))] == 't';
}

bool JsonTree::isNullAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    // A missing value counts as null here, whereas existsAt returns false for it.
    return index == 0 || kindOf(valueAt(index)) == JsonKind::Null;
}

bool JsonTree::existsAt(std::string_view path, std::int32_t start) const {
    return locate(path, start) != 0;
}

}  // namespace linkhaul
