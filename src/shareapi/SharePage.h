#pragma once

// Reading the data block a share's page carries: the share's identity and
// its top-level listing, as the page hands them to its own script.
#include <cstddef>
#include <string_view>

#include "shareapi/ShareContext.h"
#include "shareapi/ShareEntry.h"

namespace linkhaul {

// What reading a share page came to.
enum class SharePageRead {
    Read,            // context and entries were replaced
    NoBlock,         // the page holds no data block, or one that does not parse
    TooManyEntries,  // the block lists more than the caller takes
};

// Reads the block between "yunData.setData(" and ");" of page into context
// (uk, sign, shareid, timestamp, bdstoken; the captcha token stays) and
// entries (replaced by its file_list.list). Unless it is Read, neither
// changes; a listing of more than maxEntries is not read at all.
[[nodiscard]] SharePageRead readSharePage(std::string_view page, std::size_t maxEntries,
                                          ShareContext& context, ShareEntryList& entries);

}  // namespace linkhaul
