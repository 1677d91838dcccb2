#pragma once

// When the clipboard monitor takes a copied text into ConnectionURL.
#include <string_view>

namespace linkhaul {

// True when text holds "https://", one of the share web hosts' names and
// "/s/", each anywhere and case-sensitive: the three need not belong to one
// link. The text is then taken whole, words around the link included.
[[nodiscard]] bool clipboardTextIsShareLink(std::string_view text);

}  // namespace linkhaul
