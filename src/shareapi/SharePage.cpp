#include "shareapi/SharePage.h"

#include <string>
#include <utility>

#include "json/JsonDocument.h"
#include "shareapi/QueryParams.h"
#include "shareapi/ShareEntryReader.h"

namespace linkhaul {

SharePageRead readSharePage(std::string_view page, std::size_t maxEntries, ShareContext& context,
                            ShareEntryList& entries) {
    const std::string block = textBetween(page, "yunData.setData(", ");");
    JsonDocument doc;
    if (block.empty() || !doc.parse(block)) {
        return SharePageRead::NoBlock;
    }
    const std::int32_t count = doc.countAt("file_list.list");
    if (static_cast<std::size_t>(count) > maxEntries) {
        return SharePageRead::TooManyEntries;
    }

    context.uk = doc.integerAt("uk");
    context.sign = doc.textAt("sign");
    context.shareid = doc.integerAt("shareid");
    context.timestamp = doc.integerAt("timestamp");
    context.bdstoken = doc.textAt("bdstoken");

    ShareEntryList listed;
    readEntries(doc, "file_list.list", count, listed);
    entries = std::move(listed);
    return SharePageRead::Read;
}

}  // namespace linkhaul
