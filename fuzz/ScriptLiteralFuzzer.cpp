// The script-literal reader on its own: a share page's window.yunData
// object, from its opening "{" on.
//
// Whatever the input, the extent found lies within it and closes a bracket,
// and a literal that converts gives JSON text the JSON parser takes as an
// object: the converter never hands on something that only looks like JSON.
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "json/JsonDocument.h"
#include "shareapi/ScriptLiteral.h"

using linkhaul::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = linkhaul::fuzz::inputText(data, size);
    const std::size_t length = linkhaul::bracketedLength(text);
    check(length <= text.size(), "the extent lies within the text");
    check(length == 0 || text[length - 1] == '}' || text[length - 1] == ']',
          "the extent ends at a closing bracket");

    const auto json = linkhaul::scriptObjectToJson(text);
    if (!json) {
        return 0;
    }
    linkhaul::JsonDocument doc;
    check(doc.parse(*json), "a converted literal is JSON");
    check(doc.kindAt("") == linkhaul::JsonKind::Object, "a converted literal is an object");
    return 0;
}
