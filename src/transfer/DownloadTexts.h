#pragma once

// How a file's download failed, in words (English, as the transport's
// causes are): one wording whether the file came over one connection or
// several.
#include <cstdint>
#include <string>

#include "http/Download.h"

namespace linkhaul::transfer {

// The reply's whole size is not the listing's.
[[nodiscard]] std::string sizeMismatchText(std::int64_t served, std::int64_t listed);
// The reply's body starts elsewhere than asked.
[[nodiscard]] std::string wrongStartText(std::int64_t first, std::int64_t asked);
// The body ended early, have of size bytes on disk, and no retry is left.
[[nodiscard]] std::string brokeOffText(std::int64_t have, std::int64_t size,
                                       const DownloadResult& result);
[[nodiscard]] std::string noReplyText(const DownloadResult& result);
// A fresh address was refused as the old one was (refusalText()).
[[nodiscard]] std::string refusedAgainText(const std::string& refusal);

}  // namespace linkhaul::transfer
