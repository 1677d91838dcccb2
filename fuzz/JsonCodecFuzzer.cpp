// The codec's token reader on any text, and its writer on what was read.
//
// What parseText reads, toText writes; that text must read back, and once a
// number has its shortest form, writing it again gives the same text. The one
// exception is a number the writer can only spell with an exponent (or as inf
// or nan), which the token reader, reading digits, '-' and '.', never takes.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "json/JsonBuilder.h"
#include "json/JsonValueCodec.h"

namespace {

using linkhaul::JsonBuilder;
using linkhaul::JsonParseResult;
using linkhaul::JsonValueCodec;
using linkhaul::fuzz::check;

// Whether value holds a double the writer spells other than as digits, '-'
// and '.'.
bool holdsUnreadableNumber(const JsonValueCodec& codec, const JsonBuilder& value, int depth = 0) {
    if (depth > 2000) {
        return false;
    }
    if (value.typeIs("double")) {
        return codec.toText(value, false).find_first_not_of("-0123456789.") != std::string::npos;
    }
    if (value.typeIs("array")) {
        for (std::int32_t i = 1; i <= value.count(); ++i) {
            if (holdsUnreadableNumber(codec, value.element(i), depth + 1)) {
                return true;
            }
        }
    }
    if (value.typeIs("object")) {
        std::vector<std::string> keys;
        value.memberKeys(keys);
        for (const std::string& key : keys) {
            if (holdsUnreadableNumber(codec, value.member(key), depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

void roundTrip(const JsonValueCodec& codec, const JsonBuilder& value, bool pretty) {
    const std::string written = codec.toText(value, pretty);
    JsonParseResult again;
    (void)codec.parseText(written, again);
    if (!again.ok) {
        check(holdsUnreadableNumber(codec, value), "what the codec writes, it reads back");
        return;
    }
    // Once written and read, a value stays as it is: the first round may
    // still turn a number's text ("-0" read as a double, "1.0") into its
    // shortest form.
    const std::string rewritten = codec.toText(again.value, pretty);
    if (rewritten == written) {
        return;
    }
    JsonParseResult third;
    (void)codec.parseText(rewritten, third);
    check(third.ok && codec.toText(third.value, pretty) == rewritten,
          "written text reads back to the same value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = linkhaul::fuzz::inputText(data, size);
    const JsonValueCodec codec;

    JsonParseResult result;
    (void)codec.parseText(text, result);
    check(result.ok == result.error.empty(), "a failure says why, a success says nothing");
    if (result.ok) {
        roundTrip(codec, result.value, size % 2 == 1);
    } else {
        check(result.value.isNull(), "a failed parse hands back null");
    }
    return 0;
}
