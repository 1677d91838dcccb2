#pragma once

// The share page's HTML: the data block in each template the service has used, and the
// pages of shares that are gone.
#include "Catalogue.h"

#include <string>

namespace linkhaul::sim {

// The page of a share that is ok, its data block in the share's template. visitorBduss is
// the visitor's BDUSS cookie ("" for none): the later templates name the visitor and give a
// logged-in one a bdstoken.
[[nodiscard]] std::string sharePageHtml(const Share& share, const std::string& visitorBduss);

// The page of a share that is not ok (or unknown, share null): the marks of its state.
[[nodiscard]] std::string goneSharePageHtml(const Share* share);

// A logged-in visitor's token and number, as the later templates give them.
[[nodiscard]] std::string visitorBdstoken(const std::string& bduss);
[[nodiscard]] std::int64_t visitorUk(const std::string& bduss);

}  // namespace linkhaul::sim
