#pragma once

// How the service writes its answers: JSON text with its escaping habits, the entries of a
// listing, and plain HTML pages.
#include "Catalogue.h"

#include <nlohmann/json.hpp>

#include <string>

namespace linkhaul::sim {

// JSON text; non-ASCII as \uXXXX and "/" as "\/" when asked, as the service writes them.
[[nodiscard]] std::string dumpFor(const nlohmann::json& value, bool escapeUnicode,
                                  bool escapeSlashes);

// One entry as the share page and the list endpoint describe it.
[[nodiscard]] nlohmann::json entryJson(const CatalogueEntry& entry);

[[nodiscard]] std::string htmlPage(const std::string& title, const std::string& body);

}  // namespace linkhaul::sim
