// The path queries of JsonTree: splitting and resolving paths, and what each
// accessor returns for every value kind and for a path that finds nothing.
#include "json/JsonTree.h"

#include "json/JsonTreePath.h"
#include "json/JsonTreeText.h"

namespace linkhaul {

using json_path::PathWalk;
using json_path::stepNumber;
using json_path::walkPath;

bool JsonTree::splitPath(std::string_view path, std::vector<JsonPathStep>& steps) {
    steps.clear();
    return walkPath(path, [&steps](bool isIndex, std::string_view text) {
               steps.push_back(JsonPathStep{isIndex, std::string(text)});
               return true;
           }) == PathWalk::COMPLETE;
}

std::int32_t JsonTree::resolvePath(std::int32_t start, std::string_view path) const {
    if (start < 1 || start > valueCount()) {
        return 0;
    }
    std::int32_t cur = start;
    const PathWalk walk = walkPath(path, [this, &cur](bool isIndex, std::string_view text) {
        const JsonValue& value = valueAt(cur);
        if (isIndex) {
            if (value.kind != JsonKind::Array) {
                return false;
            }
            cur = elementIndex(value.detail, stepNumber(text));
        } else {
            if (value.kind != JsonKind::Object) {
                return false;
            }
            cur = lookupMember(value.detail, text);
        }
        return cur != 0;
    });
    return walk == PathWalk::COMPLETE ? cur : 0;
}

std::int32_t JsonTree::locateFromRoot(std::string_view path) const {
    if (values_.empty()) {
        return 0;
    }
    if (path.empty()) {
        return 1;
    }
    return resolvePath(1, path);
}

std::int32_t JsonTree::locate(std::string_view path, std::int32_t start) const {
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
    if (index == 0 || valueAt(index).kind != JsonKind::Array) {
        return 0;
    }
    return elementIndex(valueAt(index).detail, n);
}

std::int32_t JsonTree::memberAt(std::string_view path, std::int32_t start,
                                std::string_view key) const {
    const std::int32_t index = locate(path, start);
    if (index == 0 || valueAt(index).kind != JsonKind::Object) {
        return 0;
    }
    return lookupMember(valueAt(index).detail, key);
}

std::int32_t JsonTree::kindAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    return index == 0 ? -1 : valueAt(index).kind;
}

std::int32_t JsonTree::countAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0 || valueAt(index).kind != JsonKind::Array) {
        return 0;
    }
    return arrays_[static_cast<std::size_t>(valueAt(index).detail - 1)].count;
}

std::int32_t JsonTree::keysAt(std::string_view path, std::int32_t start,
                              std::vector<std::string>& keys) const {
    keys.clear();
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return -1;
    }
    if (valueAt(index).kind != JsonKind::Object) {
        return 0;
    }
    // Runs are stored in listing order already: bucket order, or arrival
    // order when the key order was kept.
    const Span& span = objects_[static_cast<std::size_t>(valueAt(index).detail - 1)];
    keys.reserve(static_cast<std::size_t>(span.count));
    for (std::int32_t i = 0; i < span.count; ++i) {
        const MemberSlot& slot = members_[static_cast<std::size_t>(span.first + i)];
        keys.emplace_back(source_.data() + slot.keyStart, static_cast<std::size_t>(slot.keyLength));
    }
    return span.count;
}

std::string_view JsonTree::textViewAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return {};
    }
    const JsonValue& value = valueAt(index);
    switch (value.kind) {
        case JsonKind::Array:
            return "[Array]";
        case JsonKind::Object:
            return "[Object]";
        default:
            return untilZeroInSource(rawText(value));
    }
}

std::string JsonTree::textAt(std::string_view path, std::int32_t start) const {
    return std::string(textViewAt(path, start));
}

double JsonTree::numberAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return 0;
    }
    const JsonValue& value = valueAt(index);
    switch (value.kind) {
        case JsonKind::String:
        case JsonKind::Integer:
        case JsonKind::Decimal:
            return json_text::textToNumber(untilZeroInSource(rawText(value)));
        default:
            return 0;
    }
}

std::int64_t JsonTree::integerAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    if (index == 0) {
        return 0;
    }
    const JsonValue& value = valueAt(index);
    switch (value.kind) {
        case JsonKind::Integer:
        case JsonKind::String:
        case JsonKind::Decimal:
            // One rule with JsonBuilder's getLong: exact for an integer text
            // whether it was written as a number or as a string.
            return json_text::integerFromText(untilZeroInSource(rawText(value)));
        default:
            return 0;
    }
}

bool JsonTree::boolAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    return index != 0 && valueAt(index).kind == JsonKind::Boolean && valueAt(index).detail == 1;
}

bool JsonTree::isNullAt(std::string_view path, std::int32_t start) const {
    const std::int32_t index = locate(path, start);
    return index == 0 || valueAt(index).kind == JsonKind::Null;
}

bool JsonTree::existsAt(std::string_view path, std::int32_t start) const {
    return locate(path, start) != 0;
}

}  // namespace linkhaul
