// The cookie jar taking in a reply's raw header block.
//
// The input is the header block as the transport hands it over (status line
// and header lines, each ended by CR LF). It is merged into a jar that holds
// the service's usual cookies, once keeping and once replacing stored ones,
// and the same bytes then go through the jar's text operations. The jar text
// keeps its "; " frame throughout, and the Cookie line is made from it.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "http/CookieJar.h"
#include "http/ReplyHeaders.h"

namespace {

using linkhaul::CookieJar;
using linkhaul::fuzz::check;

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
    const bool keepFirst = size % 2 == 1;

    CookieJar jar;
    jar.assign("BAIDUID=8F2C:FG=1; BDCLND=abc%2Bdef; PANWEB=1");
    jar.mergeReply(block, keepFirst);
    checkFrame(jar);
    jar.mergeReply(block, !keepFirst);
    checkFrame(jar);
    (void)jar.cookie("BDCLND");
    (void)jar.cookie("BAIDUID", true);

    // The header readers the client uses on the same block.
    (void)linkhaul::http::setCookieValue(block, "BDCLND");
    (void)linkhaul::http::headerValue(block, "Set-Cookie");

    // The bytes as the text of the jar's own operations.
    (void)jar.add(block);
    checkFrame(jar);
    (void)jar.remove(block);
    checkFrame(jar);
    jar.assign(block);
    checkFrame(jar);
    return 0;
}
