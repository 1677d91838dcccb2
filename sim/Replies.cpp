// The service's JSON escaping, its entry objects and plain pages.
#include "Replies.h"

#include "Digest.h"

namespace linkhaul::sim {

using nlohmann::json;

std::string dumpFor(const json& value, bool escapeUnicode, bool escapeSlashes) {
    // Indent -1 gives compact text; the replace handler writes invalid UTF-8 as U+FFFD instead of
    // throwing.
    std::string text = value.dump(-1, ' ', escapeUnicode, json::error_handler_t::replace);
    if (!escapeSlashes)
        return text;
    // "/" occurs only inside strings in JSON text, so this is the service's "\/" escaping.
    std::string out;
    // An eighth extra is a guess for the added backslashes; the string still grows past it if
    // needed.
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

json entryJson(const CatalogueEntry& entry) {
    json item;
    item["fs_id"] = entry.fsId;
    item["server_filename"] = entry.name;
    item["parent_path"] = entry.parentPath;
    item["path"] = entry.path;
    // All four times take the entry's one mtime.
    item["server_mtime"] = entry.mtime;
    item["server_ctime"] = entry.mtime;
    item["local_mtime"] = entry.mtime;
    item["local_ctime"] = entry.mtime;
    item["size"] = entry.size;
    item["isdir"] = entry.isDir ? 1 : 0;
    item["category"] = entry.isDir ? 6 : 4;
    if (!entry.isDir)
        item["md5"] = hexDigest("md5:" + std::to_string(entry.fsId), 32);
    return item;
}

std::string htmlPage(const std::string& title, const std::string& body) {
    // title and body go in as given, without HTML escaping.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body>\n" + body + "\n</body></html>\n";
}

}  // namespace linkhaul::sim
