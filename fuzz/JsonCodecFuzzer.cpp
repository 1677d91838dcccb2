// The codec's token reader on any text, and its writer on what was read.
//
// What parseText reads, toText writes; that text must read back to the same
// value, so writing it again gives the same text. The one exception is a
// number the writer can only spell with an exponent (or as inf or nan), which
// the token reader, reading digits, '-' and '.', never takes. The raw token
// stream and readValue without parseText's wrapping are driven too.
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
    check(codec.toText(again.value, pretty) == written,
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

    // readValue straight on the bytes, and the tokens one by one.
    JsonValueCodec::ByteStream stream{std::string(text)};
    (void)codec.readValue(stream);
    JsonValueCodec::ByteStream tokens{std::string(text)};
    for (std::size_t n = 0; n <= size && !codec.nextToken(tokens).empty(); ++n) {
    }
    return 0;
}
