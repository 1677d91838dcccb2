// QueryParams driven by a script of operations on texts the service and the
// user hand in (tokens, signs, folder paths, codes).
//
// Each line of the input is one operation: its first byte picks it, and the
// rest is a key and a value separated by a tab. Whatever the texts, adding
// key=value leaves that pair in the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "shareapi/QueryParams.h"

namespace {

using linkhaul::QueryParams;
using linkhaul::fuzz::check;

void apply(QueryParams& params, char op, std::string_view key, std::string_view value) {
    switch (op) {
        case 's':
            params.setText(value);
            check(params.text().size() <= value.size(), "setText drops at most an '&'");
            break;
        case 'a': {
            params.addText(key, value);
            std::string pair(key);
            pair.append("=").append(value);
            check(params.text().find(pair) != std::string::npos, "an added pair is in the text");
            break;
        }
        case 'i':
            params.addInt(key, static_cast<std::int32_t>(value.size()) - 8);
            break;
        case 'b':
            params.addBool(key, value.empty() ? std::nullopt : std::optional(value[0] == 't'));
            break;
        case 'g':
            (void)params.getText(key);
            (void)params.getInt(key);
            (void)params.getBool(key);
            break;
        case 't': {
            const std::string before = params.text();
            check(params.takeText() == before && params.text().empty(),
                  "takeText hands out the text and empties the object");
            break;
        }
        case '<':
            (void)linkhaul::textBetween(params.text(), key, value);
            break;
        case '>':
            (void)linkhaul::textAfterLast(params.text(), key);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view script = linkhaul::fuzz::inputText(data, size);
    QueryParams params;
    while (!script.empty()) {
        const auto [line, rest] = linkhaul::fuzz::splitAt(script, '\n');
        script = rest;
        if (line.empty()) {
            continue;
        }
        const auto [key, value] = linkhaul::fuzz::splitAt(line.substr(1), '\t');
        apply(params, line[0], key, value);
    }
    return 0;
}
