/*
 * Turns a JSON catalogue for the simulated service into shares, netdisk settings and faults,
 * throwing std::runtime_error on the first field it refuses. loadCatalogue reads the file and
 * hands the document to parseCatalogue, which parses every share, then the optional "netdisk"
 * object, then the optional "faults" array. parseShare fills each share's scalar fields, with
 * defaults drawn from its position and id, and makes the root entry at index 0. ShareBuilder then
 * walks "files", "children" and "generate" recursively, appending entries to share.entries,
 * linking each into its parent's children and indexing folders by path; finish indexes every entry
 * but the root by fs_id.
 */
#include "Catalogue.h"

#include "Digest.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace linkhaul::sim {
namespace {

using nlohmann::json;

// Every refusal ends here as "where: what", where is a path into the document such as "shares[2]
// (abc).files[0]"; [[noreturn]] lets callers skip a return after it.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// An absent key gives the fallback, a present non-integer throws, and integers the library holds
// as unsigned are read through uint64_t before the cast.
std::int64_t intField(const json& object, const char* key, std::int64_t fallback,
                      const std::string& where) {
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_number_integer())
        fail(where, std::string("\"") + key + "\" must be an integer");
    return it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>())
                                    : it->get<std::int64_t>();
}

bool boolField(const json& object, const char* key, bool fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_boolean())
        fail(where, std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

// Absence is nullopt so that callers pick their own default with value_or; a present value of any
// other JSON type throws, null included.
std::optional<std::string> textField(const json& object, const char* key,
                                     const std::string& where) {
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string())
        fail(where, std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

// Entries go into share.entries in depth-first order, each pushed before its own contents. nextId_
// and nextMtime_ supply fs_id and mtime for entries that give none, and names_ holds full paths so
// that one share never gets two entries with the same path.
class ShareBuilder {
public:
    ShareBuilder(Share& share, std::int64_t firstAutoId, std::int64_t firstMtime)
        : share_(share), nextId_(firstAutoId), nextMtime_(firstMtime) {}

    // Within a folder, "files" entries come first, then "children", then generated files, each
    // list in its JSON order.
    void addChildren(std::size_t folder, const json& item, const std::string& where) {
        if (auto files = item.find("files"); files != item.end())
            addList(folder, *files, where + ".files");
        if (auto children = item.find("children"); children != item.end())
            addList(folder, *children, where + ".children");
        if (auto generate = item.find("generate"); generate != item.end())
            addGenerated(folder, *generate, where + ".generate");
    }

    // Starts at 1, skipping the root. Explicit and automatic ids share one map, so an explicit
    // fs_id equal to an automatic one, e.g. 1,000,000,001 in the first share, is refused as a
    // duplicate.
    void finish() {
        for (std::size_t i = 1; i < share_.entries.size(); ++i) {
            const auto& entry = share_.entries[i];
            if (!share_.byFsId.emplace(entry.fsId, i).second)
                fail("share " + share_.id, "duplicate fs_id " + std::to_string(entry.fsId));
        }
    }

private:
    void addList(std::size_t folder, const json& list, const std::string& where) {
        if (!list.is_array())
            fail(where, "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i)
            addEntry(folder, list[i], where + "[" + std::to_string(i) + "]");
    }

    // Example: folder "/" and name "a" give "/a"; folder "/a" and name "b" give "/a/b". push_back
    // can reallocate entries, so callers hold indexes, never references, across this call.
    std::size_t append(std::size_t folder, const std::string& name, const std::string& where) {
        if (name.empty() || name.find('/') != std::string::npos)
            fail(where, "a name must be non-empty and hold no \"/\"");
        std::string path = joinPath(share_.entries[folder].path, name);
        if (!names_.insert(path).second)
            fail(where, "two entries named \"" + path + "\"");
        CatalogueEntry entry;
        entry.name = name;
        entry.path = path;
        entry.parentPath = share_.entries[folder].path;
        share_.entries.push_back(std::move(entry));
        std::size_t index = share_.entries.size() - 1;
        share_.entries[folder].children.push_back(index);
        return index;
    }

    void addEntry(std::size_t folder, const json& item, const std::string& where) {
        if (!item.is_object())
            fail(where, "an entry must be an object");
        auto name = textField(item, "name", where);
        if (!name)
            fail(where, "an entry needs a \"name\"");
        std::size_t index = append(folder, *name, where);
        // isdir defaults to true only when the item has "children" or "generate"; an item with
        // only "files" is a file unless it says isdir true, and a file's lists are never read.
        bool isDir =
            boolField(item, "isdir", item.contains("children") || item.contains("generate"), where);
        std::int64_t fsId = intField(item, "fs_id", 0, where);
        std::int64_t mtime = intField(item, "mtime", 0, where);
        std::int64_t size = intField(item, "size", 0, where);
        if (size < 0)
            fail(where, "\"size\" must not be negative");
        {
            auto& entry = share_.entries[index];
            entry.isDir = isDir;
            // contains, not the value, decides, so an explicit fs_id or mtime of 0 is kept.
            // nextMtime_ moves 61 for every entry, given an mtime or not: with the start at
            // 1,700,000,000 the third entry gets 1,700,000,122.
            entry.fsId = item.contains("fs_id") ? fsId : nextId_++;
            entry.mtime = item.contains("mtime") ? mtime : nextMtime_;
            // A folder's size is always 0, whatever the item says.
            entry.size = isDir ? 0 : size;
            nextMtime_ += 61;
            if (isDir)
                share_.byPath.emplace(entry.path, index);
        }
        // Outside the block so that no reference into entries is held while children are appended.
        if (isDir)
            addChildren(index, item, where);
    }

    // Expands {"count": N, "name": "file {n}.txt", ...} into N files, so that paging and
    // benchmarks need no catalogue of thousands of lines.
    void addGenerated(std::size_t folder, const json& item, const std::string& where) {
        if (!item.is_object())
            fail(where, "must be an object");
        // Example: name "file {n}.txt", pad 5, n 12 gives "file 00012.txt"; a number longer than
        // pad is kept whole, pad 2 and n 123 give "123". Only the first "{n}" is replaced.
        std::int64_t count = intField(item, "count", 0, where);
        if (count < 0 || count > 200'000)
            fail(where, "\"count\" must be between 0 and 200000");
        std::string pattern = textField(item, "name", where).value_or("file {n}.bin");
        int pad = static_cast<int>(intField(item, "pad", 5, where));
        std::int64_t size = intField(item, "size", 1024, where);
        std::int64_t mtime = intField(item, "mtime", 1'600'000'000, where);
        std::int64_t fsId = intField(item, "first_fs_id", 0, where);
        bool explicitIds = item.contains("first_fs_id");
        if (size < 0 || pad < 0 || pad > 18)
            fail(where, "\"size\" must not be negative and \"pad\" must be 0 to 18");
        auto marker = pattern.find("{n}");
        if (marker == std::string::npos)
            fail(where, "\"name\" must hold {n}");
        // Generated files leave nextMtime_ alone: with mtime M the nth file gets M + n, so the
        // first is M + 1. With first_fs_id 500 and count 3 the ids are 500, 501 and 502; without
        // it they come from nextId_.
        for (std::int64_t n = 1; n <= count; ++n) {
            std::string number = std::to_string(n);
            if (number.size() < static_cast<std::size_t>(pad))
                number.insert(0, static_cast<std::size_t>(pad) - number.size(), '0');
            std::string name = pattern.substr(0, marker) + number + pattern.substr(marker + 3);
            std::size_t index = append(folder, name, where);
            auto& entry = share_.entries[index];
            entry.fsId = explicitIds ? fsId + n - 1 : nextId_++;
            entry.mtime = mtime + n;
            entry.size = size;
        }
    }

    Share& share_;
    std::int64_t nextId_;
    std::int64_t nextMtime_;
    std::set<std::string> names_;
};

// Absent means never; a string must be "never" or "always"; an object must hold "after", the only
// case that writes after. Anything else, an object without "after" included, throws.
CaptchaPolicy parseCaptcha(const json& share, int& after, const std::string& where) {
    auto it = share.find("captcha");
    if (it == share.end())
        return CaptchaPolicy::never;
    if (it->is_string()) {
        if (*it == "never")
            return CaptchaPolicy::never;
        if (*it == "always")
            return CaptchaPolicy::always;
    } else if (it->is_object() && it->contains("after")) {
        std::int64_t n = intField(*it, "after", 0, where + ".captcha");
        if (n < 0 || n > 1'000'000)
            fail(where, "\"captcha.after\" must be between 0 and 1000000");
        after = static_cast<int>(n);
        return CaptchaPolicy::afterCount;
    }
    fail(where, "\"captcha\" must be \"never\", \"always\" or {\"after\": N}");
}

// A text field naming one of a few values; the first of names is the default.
template <typename Value>
Value namedField(const json& object, const char* key,
                 const std::vector<std::pair<std::string, Value>>& names,
                 const std::string& where) {
    // An absent field takes the first name, so "state" defaults to ok and "page" to setdata; known
    // only feeds the message when no name matches.
    const std::string name = textField(object, key, where).value_or(names.front().first);
    std::string known;
    for (const auto& [text, value] : names) {
        if (text == name)
            return value;
        known += (known.empty() ? "" : ", ") + text;
    }
    fail(where, std::string("\"") + key + "\" must be one of " + known);
}

ShareState parseState(const json& share, const std::string& where) {
    return namedField<ShareState>(share, "state",
                                  {{"ok", ShareState::ok},
                                   {"link_missing", ShareState::linkMissing},
                                   {"page_missing", ShareState::pageMissing},
                                   {"non_found", ShareState::nonFound},
                                   {"error_404", ShareState::error404},
                                   {"deleted_text", ShareState::deletedText},
                                   {"expired_text", ShareState::expiredText}},
                                  where);
}

PageTemplate parseTemplate(const json& share, const std::string& where) {
    return namedField<PageTemplate>(share, "page",
                                    {{"setdata", PageTemplate::setData},
                                     {"mset", PageTemplate::mset},
                                     {"locals-data", PageTemplate::localsData},
                                     {"trycatch", PageTemplate::tryCatch}},
                                    where);
}

// 0 is refused, and absence reads as 0, so callers test contains first. The ±1,000,000 bound keeps
// the cast to int exact.
int errnoField(const json& object, const char* key, const std::string& where) {
    const std::int64_t number = intField(object, key, 0, where);
    if (number == 0 || number < -1'000'000 || number > 1'000'000)
        fail(where, std::string("\"") + key + "\" must be a non-zero error number");
    return static_cast<int>(number);
}

// Absent gives an empty list. Each path needs at least two characters, a leading "/" and no
// trailing "/": "/a" passes, "/" and "/a/" fail.
std::vector<std::string> folderList(const json& object, const std::string& where) {
    std::vector<std::string> folders;
    auto it = object.find("folders");
    if (it == object.end())
        return folders;
    if (!it->is_array())
        fail(where, "\"folders\" must be an array of paths");
    for (const auto& folder : *it) {
        if (!folder.is_string() || folder.get<std::string>().size() < 2 ||
            folder.get<std::string>()[0] != '/' || folder.get<std::string>().back() == '/')
            fail(where, "a folder must be a path beginning with \"/\", not ending with one");
        folders.push_back(folder.get<std::string>());
    }
    return folders;
}

// Without "netdisk" the defaults of NetdiskSettings stand. job_polls may be -1. Each account is
// keyed by its BDUSS text and sets file_limit and errno only when it gives them.
NetdiskSettings parseNetdisk(const json& document) {
    NetdiskSettings settings;
    auto it = document.find("netdisk");
    if (it == document.end())
        return settings;
    const std::string where = "netdisk";
    if (!it->is_object())
        fail(where, "must be an object");
    if (it->contains("folders"))
        settings.folders = folderList(*it, where);
    settings.fileLimit = intField(*it, "file_limit", settings.fileLimit, where);
    settings.asyncOver = intField(*it, "async_over", settings.asyncOver, where);
    settings.jobPolls = static_cast<int>(intField(*it, "job_polls", settings.jobPolls, where));
    if (settings.fileLimit < 0 || settings.asyncOver < 0 || settings.jobPolls < -1 ||
        settings.jobPolls > 1000)
        fail(where,
             "\"file_limit\" and \"async_over\" must not be negative, \"job_polls\" "
             "must be -1 to 1000");
    if (auto accounts = it->find("accounts"); accounts != it->end()) {
        if (!accounts->is_object())
            fail(where, "\"accounts\" must map BDUSS values to accounts");
        for (const auto& [bduss, item] : accounts->items()) {
            const std::string at = where + ".accounts." + bduss;
            if (!item.is_object())
                fail(at, "an account must be an object");
            NetdiskAccount account;
            account.folders = folderList(item, at);
            if (item.contains("file_limit"))
                account.fileLimit = intField(item, "file_limit", 0, at);
            if (item.contains("errno"))
                account.refusal = errnoField(item, "errno", at);
            settings.accounts.emplace(bduss, std::move(account));
        }
    }
    return settings;
}

// Accepts 1 to 64 bytes of letters, digits, "-" and "_", so the id can sit in messages and paths
// unchanged.
bool validShareId(const std::string& id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (unsigned char c : id) {
        if (!std::isalnum(c) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// base is ordinal + 1, so the share at index 2 defaults to uk 1,100,000,003 and shareid
// 4,200,000,003, and its automatic fs_ids start at 3,000,000,001. Messages name the id only once
// it has passed validShareId.
Share parseShare(const json& item, std::size_t ordinal, const json& document,
                 std::int64_t startTime) {
    std::string where = "shares[" + std::to_string(ordinal) + "]";
    if (!item.is_object())
        fail(where, "a share must be an object");
    Share share;
    share.id = textField(item, "id", where).value_or("");
    if (!validShareId(share.id))
        fail(where, "\"id\" must be 1 to 64 letters, digits, \"-\" or \"_\"");
    where += " (" + share.id + ")";
    std::int64_t base = static_cast<std::int64_t>(ordinal + 1);
    share.uk = intField(item, "uk", 1'100'000'000 + base, where);
    share.shareId = intField(item, "shareid", 4'200'000'000 + base, where);
    share.code = textField(item, "code", where);
    share.shortLink = boolField(item, "short_link", false, where);
    share.state = parseState(item, where);
    share.page = parseTemplate(item, where);
    if (item.contains("page_errno"))
        share.pageErrno = errnoField(item, "page_errno", where);
    // Cookie, sign and bdstoken default to values derived from the share id.
    share.cookie = textField(item, "cookie", where).value_or(cookieFor(share.id));
    share.sign = textField(item, "sign", where).value_or(hexDigest("sign:" + share.id, 40));
    share.timestamp = intField(item, "timestamp", startTime, where);
    // bdstoken is kept as raw JSON of any type, unlike the typed fields around it.
    share.bdstoken =
        item.contains("bdstoken") ? item["bdstoken"] : json(hexDigest("bdstoken:" + share.id, 32));
    share.root = textField(item, "root", where).value_or("/");
    // "/" and "/x" pass; "", "x" and "/x/" fail.
    if (share.root.empty() || share.root[0] != '/' ||
        (share.root.size() > 1 && share.root.back() == '/'))
        fail(where, "\"root\" must start with \"/\" and not end with one (except \"/\")");
    // The share's flag falls back to the document's, which falls back to true; a bad
    // document-level value is reported under "catalogue".
    share.escapeUnicode = boolField(
        item, "escape_unicode", boolField(document, "escape_unicode", true, "catalogue"), where);
    share.escapeSlashes = boolField(
        item, "escape_slashes", boolField(document, "escape_slashes", true, "catalogue"), where);
    share.captcha = parseCaptcha(item, share.captchaAfter, where);
    if (item.contains("login_errno"))
        share.loginErrno = errnoField(item, "login_errno", where);
    share.dlinkLifetime = intField(item, "dlink_lifetime", share.dlinkLifetime, where);
    if (share.dlinkLifetime < 0)
        fail(where, "\"dlink_lifetime\" must not be negative");
    if (item.contains("download_rate")) {
        share.downloadRate = intField(item, "download_rate", 0, where);
        if (*share.downloadRate < 0)
            fail(where, "\"download_rate\" must not be negative (0: not paced)");
    }
    // Quotes, backslashes and non-ASCII are let through: a hostile service's cookie.
    for (char c : share.cookie) {
        // The cast keeps bytes above 0x7F from reading as negative, so non-ASCII passes while
        // space, controls and DEL fail.
        if (c == ';' || c == ',' || static_cast<unsigned char>(c) < 0x21 || c == 0x7F)
            fail(where, "\"cookie\" must be a cookie value (no \";\", \",\", blanks or controls)");
    }

    // The root's name is its whole path and it sits in byPath at index 0 before any child is
    // added, so children of "/" join as "/name".
    CatalogueEntry root;
    root.isDir = true;
    root.path = share.root;
    root.name = share.root;
    share.entries.push_back(root);
    share.byPath.emplace(share.root, 0);
    ShareBuilder builder(share, base * 1'000'000'000LL + 1, 1'700'000'000);
    builder.addChildren(0, item, where);
    builder.finish();
    return share;
}

// Config names map to kinds; "malformed_json" and "errno" differ from their enum names. An unknown
// name gives nullopt.
std::optional<FaultKind> faultKind(const std::string& name) {
    static const std::map<std::string, FaultKind> kinds = {
        {"delay", FaultKind::delay},
        {"reset", FaultKind::reset},
        {"malformed_json", FaultKind::malformed},
        {"oversized", FaultKind::oversized},
        {"redirect_loop", FaultKind::redirectLoop},
        {"status", FaultKind::status},
        {"invalid_utf8", FaultKind::invalidUtf8},
        {"no_data_block", FaultKind::noDataBlock},
        {"deep_nesting", FaultKind::deepNesting},
        {"entry_flood", FaultKind::entryFlood},
        {"short_dlinks", FaultKind::shortDlinks},
        {"hostile_dlinks", FaultKind::hostileDlinks},
        {"cut", FaultKind::cut},
        {"stall", FaultKind::stall},
        {"offsite", FaultKind::offsite},
        {"errno", FaultKind::errnoAnswer},
    };
    const auto found = kinds.find(name);
    return found == kinds.end() ? std::nullopt : std::optional<FaultKind>(found->second);
}

// "*" is one of the accepted endpoints, next to the named ones.
Fault parseFault(const json& item, std::size_t ordinal) {
    static const std::set<std::string> endpoints = {
        "*",          "share_page", "share_init",    "verify",   "list",
        "getcaptcha", "genimage",   "sharedownload", "download", "packed",
        "tplconfig",  "transfer",   "taskquery"};
    std::string where = "faults[" + std::to_string(ordinal) + "]";
    if (!item.is_object())
        fail(where, "a fault must be an object");
    Fault fault;
    fault.endpoint = textField(item, "endpoint", where).value_or("");
    if (!endpoints.count(fault.endpoint))
        fail(where, "unknown \"endpoint\" \"" + fault.endpoint + "\"");
    fault.share = textField(item, "share", where);
    auto kind = faultKind(textField(item, "kind", where).value_or(""));
    if (!kind)
        fail(where,
             "\"kind\" must be delay, reset, malformed_json, oversized, redirect_loop, status, "
             "invalid_utf8, no_data_block, deep_nesting, entry_flood, short_dlinks, "
             "hostile_dlinks, cut, stall, offsite or errno");
    fault.kind = *kind;
    fault.url = textField(item, "url", where).value_or("");
    if (fault.kind == FaultKind::offsite && fault.url.empty())
        fail(where, "an offsite fault needs a \"url\"");
    if (fault.kind == FaultKind::errnoAnswer)
        fault.errnoValue = errnoField(item, "errno", where);
    fault.delayMs = static_cast<int>(intField(item, "delay_ms", 1000, where));
    fault.status = static_cast<int>(intField(item, "status", 500, where));
    // "bytes" feeds two fields: oversizedBytes defaults to 80 << 20, i.e. 83,886,080, while
    // cutBytes is set, and checked for a negative value, only when "bytes" is present.
    fault.oversizedBytes = static_cast<std::uint64_t>(intField(item, "bytes", 80LL << 20, where));
    if (item.contains("bytes")) {
        std::int64_t bytes = intField(item, "bytes", 0, where);
        if (bytes < 0)
            fail(where, "\"bytes\" must not be negative");
        fault.cutBytes = static_cast<std::uint64_t>(bytes);
    }
    fault.skip = static_cast<int>(intField(item, "skip", 0, where));
    // times defaults to -1. The other defaults are delay 1000 ms, status 500, depth 100,000 and
    // count 1,000,001.
    fault.times = static_cast<int>(intField(item, "times", -1, where));
    const std::int64_t depth = intField(item, "depth", 100'000, where);
    fault.count = intField(item, "count", 1'000'001, where);
    if (fault.delayMs < 0 || fault.delayMs > 600'000 || fault.status < 100 || fault.status > 599 ||
        fault.skip < 0)
        fail(where, "\"delay_ms\" (0 to 600000), \"status\" (100 to 599) or \"skip\" out of range");
    // depth is checked as int64 before the cast, so only values from 1 to 10,000,000 reach the int
    // field.
    if (depth < 1 || depth > 10'000'000 || fault.count < 0 || fault.count > 100'000'000)
        fail(where, "\"depth\" (1 to 10000000) or \"count\" (0 to 100000000) out of range");
    fault.depth = static_cast<int>(depth);
    return fault;
}

}  // namespace

// "/" is the only folder that is not followed by an added "/": "/" and "a" give "/a", "/x" and "a"
// give "/x/a".
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The fixed captcha answer is checked first, then shares in order, refusing a repeated id or a
// repeated (uk, shareid) pair, then netdisk and faults. Without "faults" the list stays empty.
Catalogue parseCatalogue(const json& document, std::int64_t startTime) {
    if (!document.is_object())
        fail("catalogue", "the top level must be an object");
    Catalogue catalogue;
    catalogue.captchaAnswer = textField(document, "captcha_answer", "catalogue");
    if (catalogue.captchaAnswer && !validCaptchaAnswer(*catalogue.captchaAnswer))
        fail("catalogue", "\"captcha_answer\" must be four of " + std::string(CAPTCHA_ALPHABET));
    auto shares = document.find("shares");
    if (shares == document.end() || !shares->is_array())
        fail("catalogue", "\"shares\" must be an array");
    std::set<std::string> ids;
    std::set<std::pair<std::int64_t, std::int64_t>> keys;
    for (std::size_t i = 0; i < shares->size(); ++i) {
        Share share = parseShare((*shares)[i], i, document, startTime);
        if (!ids.insert(share.id).second)
            fail("catalogue", "two shares with the id \"" + share.id + "\"");
        if (!keys.insert({share.uk, share.shareId}).second)
            fail("catalogue", "two shares with the same uk and shareid");
        catalogue.shares.push_back(std::move(share));
    }
    catalogue.netdisk = parseNetdisk(document);
    if (auto faults = document.find("faults"); faults != document.end()) {
        if (!faults->is_array())
            fail("catalogue", "\"faults\" must be an array");
        for (std::size_t i = 0; i < faults->size(); ++i)
            catalogue.faults.push_back(parseFault((*faults)[i], i));
    }
    return catalogue;
}

// The whole file is read as bytes. Passing false to parse makes a syntax error yield a discarded
// value instead of an exception, and that is turned into a runtime_error. startTime is the current
// time in seconds, the default share timestamp.
Catalogue loadCatalogue(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the catalogue " + fileName);
    std::ostringstream text;
    text << in.rdbuf();
    json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error(fileName + " is not valid JSON");
    return parseCatalogue(document, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace linkhaul::sim
