// The JSON tree parser on any reply, and its path queries on what it parsed.
//
// The input up to its first zero byte is the document (as parse() reads a
// reply); the bytes after that zero are one more query path. A document that
// parses is walked from the root by keys and element numbers, and every value
// reached must be found again by the path text that names it, so the path
// grammar, the member lookup and the element tables are checked against each
// other. The fuzzer's own path is resolved both whole and step by step.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "json/JsonTree.h"

namespace {

using linkhaul::JsonKind;
using linkhaul::JsonPathStep;
using linkhaul::JsonTree;
using linkhaul::fuzz::check;

// Enough to reach a few levels of a listing while staying quick.
constexpr int MAX_VISITS = 48;
constexpr std::int32_t ELEMENTS_PER_ARRAY = 6;

// The path step that names key after a parent path, or nothing when the
// grammar has no spelling for it (a key holding both kinds of quote).
std::optional<std::string> memberPath(const std::string& parent, const std::string& key) {
    const bool plain = !key.empty() && key.front() != ' ' && key.front() != '\t' &&
                       key.find_first_of(".[") == std::string::npos;
    if (plain) {
        return parent.empty() ? key : parent + "." + key;
    }
    for (const char quote : {'\'', '"'}) {
        if (key.find(quote) == std::string::npos) {
            return parent + "[" + quote + key + quote + "]";
        }
    }
    return std::nullopt;
}

// An index step's digits as the tree reads them: saturating at the 32-bit
// limit, which no array reaches.
std::int32_t elementNumber(std::string_view digits) {
    std::int64_t n = 0;
    for (const char c : digits) {
        n = n * 10 + (c - '0');
        if (n > std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(n);
}

// Every reader on one value; the cheap promises between them must hold.
void readValue(const JsonTree& tree, std::int32_t node) {
    const std::int32_t kind = tree.kindAt("", node);
    check(kind >= JsonKind::Null && kind <= JsonKind::Boolean, "a found value has a stored kind");
    check(tree.existsAt("", node), "a found value exists");
    check(tree.textAt("", node) == tree.textViewAt("", node), "textAt and textViewAt agree");
    (void)tree.integerAt("", node);
    (void)tree.numberAt("", node);
    (void)tree.boolAt("", node);
    (void)tree.isNullAt("", node);
}

struct Visit {
    std::int32_t node;
    std::optional<std::string> path;  // from the root; nothing when unspellable
};

void walk(const JsonTree& tree) {
    std::vector<Visit> pending{{1, std::string()}};
    std::vector<std::string> keys;
    for (int visits = 0; !pending.empty() && visits < MAX_VISITS; ++visits) {
        const Visit visit = std::move(pending.back());
        pending.pop_back();
        readValue(tree, visit.node);
        if (visit.path) {
            check(tree.locateFromRoot(*visit.path) == visit.node, "a walked path finds its value");
        }
        const std::int32_t kind = tree.kindAt("", visit.node);
        if (kind == JsonKind::Object) {
            const std::int32_t n = tree.keysAt("", visit.node, keys);
            check(n == static_cast<std::int32_t>(keys.size()), "keysAt counts the keys it lists");
            for (const std::string& key : keys) {
                const std::int32_t child = tree.memberAt("", visit.node, key);
                // Only the arrival order lists a key whose value was a comment.
                check(child != 0 || tree.keepKeyOrder(), "a listed key is found");
                if (child == 0) {
                    continue;
                }
                pending.push_back(
                    {child, visit.path ? memberPath(*visit.path, key) : std::nullopt});
            }
        } else if (kind == JsonKind::Array) {
            const std::int32_t count = tree.countAt("", visit.node);
            check(tree.elementAt("", visit.node, count + 1) == 0, "no element past the count");
            check(tree.elementAt("", visit.node, 0) == 0, "elements count from 1");
            for (std::int32_t i = 1; i <= count; ++i) {
                if (i > ELEMENTS_PER_ARRAY && i != count) {
                    continue;
                }
                const std::int32_t child = tree.elementAt("", visit.node, i);
                check(child != 0, "every element up to the count exists");
                const std::string step = "[" + std::to_string(i) + "]";
                check(tree.locate(step, visit.node) == child, "an index step finds its element");
                pending.push_back(
                    {child, visit.path ? std::optional(*visit.path + step) : std::nullopt});
            }
        } else {
            check(tree.countAt("", visit.node) == 0, "only arrays have a count");
        }
    }
}

// The fuzzer's own path: resolved whole, it must land where its steps lead.
void queryPath(const JsonTree& tree, std::string_view path) {
    std::vector<JsonPathStep> steps;
    const std::int32_t found = tree.locateFromRoot(path);
    if (path.empty()) {
        check(found == 1, "an empty path finds the root");
    } else if (!JsonTree::splitPath(path, steps)) {
        check(found == 0, "an invalid path finds nothing");
    } else {
        std::int32_t node = 1;
        for (const JsonPathStep& step : steps) {
            node = step.isIndex ? tree.elementAt("", node, elementNumber(step.text))
                                : tree.memberAt("", node, step.text);
            if (node == 0) {
                break;
            }
        }
        check(found == node, "a path finds what its steps find");
    }
    if (found != 0) {
        readValue(tree, found);
    }
    // The readers' own path handling, from the root and from the root's
    // first child.
    (void)tree.textAt(path);
    (void)tree.integerAt(path);
    (void)tree.countAt(path);
    (void)tree.kindAt(path, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [document, path] =
        linkhaul::fuzz::splitAt(linkhaul::fuzz::inputText(data, size), '\0');
    JsonTree tree;
    // Both filing orders of members, chosen by the input.
    const bool keepKeyOrder = size % 2 == 1;
    std::string error;
    if (!tree.parse(document, error, keepKeyOrder)) {
        check(!error.empty(), "a failed parse says why");
        return 0;
    }
    if (tree.valueCount() == 0) {
        // A comment took the place of the document's value.
        check(tree.locateFromRoot(path) == 0 && tree.kindAt("") == -1,
              "an empty tree finds nothing");
        return 0;
    }
    walk(tree);
    queryPath(tree, path);
    return 0;
}
