// The cookie jar taking in a reply's raw header block.
//
// The input's first byte picks the jar it goes into: the service's usual
// cookies, a jar a few cookies short of its count limit, or one a few
// hundred bytes short of its byte limit, so that short inputs reach the
// dropping of the oldest too. The rest is the header block as the transport
// hands it over (status line and header lines, each ended by CR LF), merged
// keeping or replacing stored ones as the input's length says. The jar text
// keeps its "; " frame, the Cookie line is made from it, and what comes in
// keeps within the jar's bounds.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "http/CookieJar.h"
#include "http/ReplyHeaders.h"

namespace {

using linkhaul::CookieJar;
using linkhaul::fuzz::check;

// The jar's frame and bounds; cheap enough for the big jars too.
void checkBounds(const CookieJar& jar) {
    const std::string& text = jar.text();
    check(text.starts_with("; ") && text.ends_with("; "), "the jar text keeps its frame");
    check(jar.count() <= CookieJar::MAX_COOKIES, "the jar holds at most MAX_COOKIES cookies");
    check(text.size() <= CookieJar::MAX_JAR_BYTES, "the jar text stays within its bytes");
}

// The Cookie line made from the jar: read whole, so only for the small jar.
void checkCookieLine(const CookieJar& jar) {
    const std::string line = jar.headerLine();
    check(line == "Cookie:" + jar.entries(), "the Cookie line carries the entries");
    check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "the Cookie line holds no CR, LF or zero byte");
}

// The jars an input can start from, made once; each input works on a copy.
const std::array<CookieJar, 3>& startingJars() {
    static const std::array<CookieJar, 3> jars = [] {
        std::array<CookieJar, 3> made;
        const std::string usual = "BAIDUID=8F2C:FG=1; BDCLND=abc%2Bdef; PANWEB=1";
        made[0].assign(usual);
        std::string nearCount = usual;
        for (std::size_t i = 3; i + 2 < CookieJar::MAX_COOKIES; ++i) {
            nearCount += "; c" + std::to_string(i) + "=" + std::to_string(i);
        }
        made[1].assign(nearCount);
        std::string nearBytes = usual;
        const std::string value(CookieJar::MAX_COOKIE_BYTES - 8, 'v');
        while (nearBytes.size() + value.size() + 16 < CookieJar::MAX_JAR_BYTES - 200) {
            nearBytes += "; b" + std::to_string(nearBytes.size() % 1000) + "=" + value;
        }
        made[2].assign(nearBytes);
        return made;
    }();
    return jars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::array<CookieJar, 3>& jars = startingJars();
    // The big jars cost a copy of some hundred entries, so they are kept for
    // two values of the byte; inputs that reach the limits stay in the
    // corpus with it.
    const std::size_t pick = data[0] == 0xFE ? 1 : (data[0] == 0xFF ? 2 : 0);
    const std::string_view block = linkhaul::fuzz::inputText(data + 1, size - 1);
    const bool keepExisting = size % 2 == 1;

    CookieJar jar = jars[pick];
    jar.mergeReply(block, keepExisting);
    checkBounds(jar);
    if (pick == 0) {
        checkCookieLine(jar);
    }
    (void)jar.cookie("BDCLND");
    // The client's own reading of one reply cookie.
    (void)linkhaul::http::setCookieValue(block, "BDCLND");
    return 0;
}
