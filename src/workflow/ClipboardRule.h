#pragma once

// When the clipboard monitor takes a copied text into ConnectionURL, and what
// it puts into ConnectionPAS then.
#include <string>
#include <string_view>

namespace linkhaul {

// True when text holds "https://", one of the share web hosts' names and
// "/s/", each anywhere and case-sensitive: the three need not belong to one
// link. The text is then taken whole, words around the link included.
[[nodiscard]] bool clipboardTextIsShareLink(std::string_view text);

// After a copied text was taken: what ConnectionPAS holds from now on, the
// code the text carries (a "pwd=" of its share link, or the letters after
// "提取码" and the like), else nothing. A newly taken link is a new share: a
// code typed for the one before never goes with it.
[[nodiscard]] std::string clipboardCodeFor(std::string_view takenText);

}  // namespace linkhaul
