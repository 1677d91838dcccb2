#pragma once

// Reading the entries of a listing reply: the one place that knows which
// fields make a ShareEntry.
#include <cstdint>
#include <string_view>

#include "shareapi/ShareEntry.h"

namespace linkhaul {

class JsonDocument;

// Reads entries 1..count of the array at listPath and appends them in reply
// order. No reserve: listing calls this once per page, and an exact reserve
// each time would copy the whole list per page instead of growing it
// geometrically.
void readEntries(const JsonDocument& doc, std::string_view listPath, std::int32_t count,
                 ShareEntryList& entries);

}  // namespace linkhaul
