#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linkhaul::sim {

// One file or folder of a share, as the list endpoints describe it.
struct CatalogueEntry {
    std::int64_t fsId = 0;
    std::string name;  // UTF-8
    std::string path;  // UTF-8, full path inside the share
    std::string parentPath;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    bool isDir = false;
    std::vector<std::size_t> children;  // indexes into Share::entries, in listing order
};

enum class CaptchaPolicy { never, always, afterCount };

// Where the share page carries its data: the templates the service has used.
enum class PageTemplate { setData, mset, localsData, tryCatch };

// A share that is not ok says so in one of the ways the service's pages have.
enum class ShareState {
    ok,
    linkMissing,  // "链接不存在"
    pageMissing,  // "页面不存在"
    nonFound,     // a page marked platform-non-found
    error404,     // a page marked error-404
    deletedText,  // "啊哦，你来晚了，分享的文件已经被删除了"
    expiredText,  // "啊哦，来晚了，该分享文件已过期"
};

struct Share {
    std::string id;  // the surl: the share link is /s/1<id>
    std::int64_t uk = 0;
    std::int64_t shareId = 0;
    std::optional<std::string> code;  // UTF-8 extraction code
    bool shortLink = false;
    ShareState state = ShareState::ok;
    PageTemplate page = PageTemplate::setData;
    // Set: the page's data block carries this errno and no files (a cancelled, banned, expired
    // or deleted share).
    std::optional<int> pageErrno;
    std::string cookie;  // BDCLND value handed out by the code check
    std::string sign;
    std::int64_t timestamp = 0;
    nlohmann::json bdstoken;
    std::string root;  // folder path that holds the top-level entries, "/" by default
    bool escapeUnicode = true;
    bool escapeSlashes = true;
    CaptchaPolicy captcha = CaptchaPolicy::never;
    int captchaAfter = 0;
    // Set: download addresses only for a logged-in visitor (a BDUSS cookie); without one the
    // download-address request answers this error number.
    std::optional<int> loginErrno;
    // Seconds a file's download address stays valid after it was handed out.
    std::int64_t dlinkLifetime = 8 * 3600;
    // Bytes a second each download connection gets; unset: the sim's --download-rate.
    std::optional<std::int64_t> downloadRate;
    std::vector<CatalogueEntry> entries;  // entries[0] is the share's root folder
    std::map<std::int64_t, std::size_t> byFsId;
    std::map<std::string, std::size_t> byPath;  // folders only
};

enum class FaultKind {
    delay,
    reset,
    malformed,
    oversized,
    redirectLoop,
    status,
    invalidUtf8,
    noDataBlock,
    deepNesting,
    entryFlood,
    shortDlinks,
    hostileDlinks,
    cut,
    stall,
    offsite,
    errnoAnswer,
};

struct Fault {
    std::string endpoint;  // share_page, share_init, verify, list, getcaptcha, genimage,
                           // sharedownload, download, packed, or "*"
    std::optional<std::string> share;  // share id, or every share when absent
    FaultKind kind = FaultKind::delay;
    int delayMs = 0;
    int status = 500;
    std::uint64_t oversizedBytes = 80ull << 20;
    std::optional<std::uint64_t> cutBytes;  // cut, stall: body bytes sent first; half if absent
    int depth = 100'000;                    // for deep_nesting
    std::int64_t count = 1'000'001;         // entries, for entry_flood
    std::string url;                        // for offsite: the address on another host
    int errnoValue = 0;                     // for errno: the number answered
    int skip = 0;    // matching requests answered normally before the fault starts
    int times = -1;  // how many matching requests get the fault; -1 = all
};

// One visitor's own netdisk, as the catalogue prepares it (by the visitor's BDUSS value).
struct NetdiskAccount {
    std::vector<std::string> folders;       // besides the ones every account has
    std::optional<std::int64_t> fileLimit;  // the account's own count limit
    std::optional<int> refusal;             // set: every save answers this errno (9013)
};

// The netdisks that saving a share ("share/transfer") fills: one per BDUSS value, made on
// first use, all of them in memory.
struct NetdiskSettings {
    std::vector<std::string> folders{"/我的资源"};  // folders every account starts with
    std::int64_t fileLimit = 500;                   // files and folders an account may hold
    std::int64_t asyncOver = 100;                   // a save of more items than this runs as a job
    int jobPolls = 2;  // task queries answered "running" before a job ends; -1: never ends
    std::map<std::string, NetdiskAccount> accounts;
};

struct Catalogue {
    std::vector<Share> shares;
    std::vector<Fault> faults;
    std::optional<std::string> captchaAnswer;  // fixes the answer of every captcha token
    NetdiskSettings netdisk;
};

// Reads a catalogue file; throws std::runtime_error with a readable message on bad input.
// The path of name in folder ("/" is the root).
[[nodiscard]] std::string joinPath(const std::string& folder, const std::string& name);

[[nodiscard]] Catalogue loadCatalogue(const std::string& fileName);
[[nodiscard]] Catalogue parseCatalogue(const nlohmann::json& document, std::int64_t startTime);

}  // namespace linkhaul::sim
