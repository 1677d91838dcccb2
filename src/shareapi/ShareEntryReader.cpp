/*
 * Copies each element of a listing reply's array into a ShareEntry, field by field under the
 * service's own keys, and adds it to the caller's list.
 */
#include "shareapi/ShareEntryReader.h"

#include <utility>

#include "json/JsonDocument.h"

namespace linkhaul {

void readEntries(const JsonDocument& doc, std::string_view listPath, std::int32_t count,
                 ShareEntryList& entries) {
    // Elements are numbered from 1 here; a count of 0 or less adds nothing.
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t node = doc.elementAt(listPath, 0, i);
        ShareEntry entry;
        entry.fs_id = doc.integerAt("fs_id", node);
        entry.server_filename = doc.textAt("server_filename", node);
        entry.parent_path = doc.textAt("parent_path", node);
        entry.server_mtime = doc.integerAt("server_mtime", node);
        entry.size = doc.integerAt("size", node);
        entry.isdir = static_cast<std::int32_t>(doc.integerAt("isdir", node));
        entry.path = doc.textAt("path", node);
        // Earlier entries are kept, so listDirectory can call this once per page and gather the
        // whole folder.
        entries.push_back(std::move(entry));
    }
}

}  // namespace linkhaul
