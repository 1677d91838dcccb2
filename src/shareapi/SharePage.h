#pragma once

// Reading the data block a share's page carries: the share's identity and
// its top-level listing, as the page hands them to its own script. The
// service has written that block in several ways over the years; the reader
// knows each of them, and the marks of a page that says its share is gone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shareapi/ShareContext.h"
#include "shareapi/ShareEntry.h"

namespace linkhaul {

// What reading a share page came to.
enum class SharePageRead {
    Read,            // context and entries were replaced
    NoBlock,         // the page holds no data block, or one that does not parse
    TooManyEntries,  // the block lists more than the caller takes
    Refused,         // the block says the share is gone: a non-zero "errno"
};

// Reads the page's data block into context (uk, sign, shareid, timestamp,
// bdstoken; the captcha token and surl stay) and entries (replaced by its
// listing). Unless it is Read, neither changes; a listing of more than
// maxEntries is not read at all. When it is Refused and pageErrno is given,
// *pageErrno is the block's error number.
//
// The templates, tried in this order, the first that parses winning:
//   locals.mset({...});                 JSON, the sharer in "share_uk"
//   <script id="locals-data" ...>{...}  JSON, the same keys
//   yunData.setData({...});             JSON, the sharer in "uk"; read as it
//                                       always was
//   window.yunData={...};               a JavaScript object literal, the
//                                       same keys as locals.mset
//   try { {...}; } catch                JSON, the same keys as locals.mset
// In the newer templates "uk" is the visitor, never the sharer. The listing
// is "file_list" when it is an array, else "file_list.list".
[[nodiscard]] SharePageRead readSharePage(std::string_view page, std::size_t maxEntries,
                                          ShareContext& context, ShareEntryList& entries,
                                          std::int32_t* pageErrno = nullptr);

// The reason (ANSI) a page without a data block gives for its share being
// gone: deleted, expired, or a "not found" page; empty for any other page.
[[nodiscard]] std::string goneShareReason(std::string_view page);

}  // namespace linkhaul
