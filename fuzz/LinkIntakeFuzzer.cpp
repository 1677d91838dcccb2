// The link intake on anything pasted: the link to open and the code to send.
//
// The input up to its first zero byte is the pasted text, the rest the code
// typed beside it. A typed code always wins; a text with no share link comes
// back whole; a link found is a share address with no fragment (given
// "https://" where it was pasted without a scheme), and reading
// it again finds it again (at most without punctuation it ends in).
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "http/AsciiText.h"
#include "shareapi/LinkIntake.h"

namespace {

using linkhaul::fuzz::check;
using linkhaul::http::startsWithNoCase;

bool isPlausibleCode(const std::string& code) {
    if (code.size() > 16) {
        return false;
    }
    for (const char c : code) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [text, typed] = linkhaul::fuzz::splitAt(linkhaul::fuzz::inputText(data, size), '\0');
    const linkhaul::PastedLink pasted = linkhaul::readPastedLink(text, typed);
    if (!typed.empty()) {
        check(pasted.code == typed, "a typed code wins");
    }
    if (pasted.link == text) {
        return 0;
    }
    // A link pasted without its scheme gets "https://" in front.
    const std::size_t scheme = std::string_view("https://").size();
    check(pasted.link.size() <= text.size() + scheme, "the link is cut from the text");
    check(startsWithNoCase(pasted.link, "https://") || startsWithNoCase(pasted.link, "http://"),
          "a link found is an address");
    check(pasted.link.find('#') == std::string::npos, "a link found has no fragment");
    if (typed.empty()) {
        check(isPlausibleCode(pasted.code), "a code found is a few letters or digits");
    }
    const linkhaul::PastedLink again = linkhaul::readPastedLink(pasted.link);
    check(pasted.link.starts_with(again.link) && again.link.size() > 8,
          "a link found is found again in itself");
    return 0;
}
