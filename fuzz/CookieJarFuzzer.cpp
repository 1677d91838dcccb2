// The cookie jar taking in a reply's raw header block.
//
// The input is the header block as the transport hands it over (status line
// and header lines, each ended by CR LF). It is merged into a jar that holds
// the service's usual cookies, keeping or replacing stored ones as the
// input's length says. The jar text keeps its "; " frame, the Cookie line is
// made from it, and what comes in keeps within the jar's bounds.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "http/CookieJar.h"
#include "http/ReplyHeaders.h"

namespace {

using linkhaul::CookieJar;
using linkhaul::fuzz::check;

// What came in through a merge or add stays within the jar's bounds and can
// never spoil the Cookie line.
void checkBounds(const CookieJar& jar) {
    check(jar.count() <= CookieJar::MAX_COOKIES, "the jar holds at most MAX_COOKIES cookies");
    check(jar.text().size() <= CookieJar::MAX_JAR_BYTES, "the jar text stays within its bytes");
    check(jar.headerLine().find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "the Cookie line holds no CR, LF or zero byte");
}

void checkFrame(const CookieJar& jar) {
    const std::string& text = jar.text();
    check(text.starts_with("; ") && text.ends_with("; "), "the jar text keeps its frame");
    const std::string line = jar.headerLine();
    check(line.starts_with("Cookie:"), "the Cookie line names itself");
    check(line == "Cookie:" + jar.entries(), "the Cookie line carries the entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view block = linkhaul::fuzz::inputText(data, size);
    const bool keepExisting = size % 2 == 1;

    CookieJar jar;
    jar.assign("BAIDUID=8F2C:FG=1; BDCLND=abc%2Bdef; PANWEB=1");
    jar.mergeReply(block, keepExisting);
    checkFrame(jar);
    checkBounds(jar);
    (void)jar.cookie("BDCLND");
    // The client's own reading of one reply cookie.
    (void)linkhaul::http::setCookieValue(block, "BDCLND");
    return 0;
}
