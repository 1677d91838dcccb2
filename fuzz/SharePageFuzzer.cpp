// The share page's data block, from the page text on: what openShare does
// once the page has arrived.
//
// A page that yields no block, or a listing past the limit, leaves the share
// state and the listing as they were; one that is read replaces the listing
// and keeps the captcha token, with no entry that the page does not spell out.
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "shareapi/SharePage.h"

namespace {

using linkhaul::ShareContext;
using linkhaul::ShareEntryList;
using linkhaul::SharePageRead;
using linkhaul::fuzz::check;

// Small, so that inputs reach the limit too.
constexpr std::size_t MAX_ENTRIES = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ShareContext before{1, "sign", 2, "token", 3, "captcha", "surl"};
    ShareContext context = before;
    ShareEntryList entries(1);
    const ShareEntryList entriesBefore = entries;
    const SharePageRead read = linkhaul::readSharePage(linkhaul::fuzz::inputText(data, size),
                                                       MAX_ENTRIES, context, entries);
    if (read != SharePageRead::Read) {
        check(context == before && entries == entriesBefore, "an unread page changes nothing");
        return 0;
    }
    check(context.vcode_str == before.vcode_str, "the captcha token stays");
    check(context.surl == before.surl, "the share's id stays");
    check(entries.size() <= MAX_ENTRIES, "no more entries than the limit");
    check(entries.size() <= size / 2, "each entry takes bytes of the page");
    return 0;
}
