#pragma once

// The share client's result texts as the tests look at them: the program's
// own reading (ShareResult), with the reason in UTF-8 for readable asserts.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "shareapi/ShareResult.h"

namespace linkhaul {

inline std::string ansi(std::string_view utf8) {
    return platform::utf8ToAnsi(utf8);
}

struct Outcome {
    bool parsed = false;
    bool state = false;
    std::string reason;  // UTF-8
    std::int64_t count = 0;
    std::string dlink;
};

inline Outcome readResult(const std::string& text) {
    const ShareResult result = ShareResult::read(text);
    Outcome out;
    out.parsed = result.parsed;
    out.state = result.state;
    out.reason = platform::ansiToUtf8(result.reason);
    out.count = result.count;
    out.dlink = result.dlink;
    return out;
}

}  // namespace linkhaul
