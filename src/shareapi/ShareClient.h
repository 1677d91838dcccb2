#pragma once

// The client of the share service's web protocol: opening a share (with its
// extraction code), listing folders, asking for download addresses and
// fetching captchas. Every request goes through one HttpClient, whose cookie
// jar carries the service's cookies from one request to the next.
//
// Each request operation returns a result text (see ShareResult, which
// composes and reads them). All texts in and out are ANSI bytes.
//
// One caller at a time: every operation holds the client's mutex while it
// runs, so a second caller waits. abortTransfers()/resumeTransfers() do not
// wait for it and may be called from any thread, e.g. to end a request (or a
// save's wait for its job) at shutdown.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/ProxySettings.h"
#include "shareapi/ShareContext.h"
#include "shareapi/ShareEntry.h"
#include "shareapi/TransferSetup.h"

namespace linkhaul {

class HttpClient;
class JsonDocument;
class JsonValueCodec;
class SaveBatch;
class ShareResultWriter;
struct FileCookie;

// How a listing knows that it has read a folder's last page.
enum class ListEnd {
    // Asks until a page comes back empty.
    EmptyPage,
    // Ends after a page that is not full as well, which saves a request per
    // folder: what a walk over many folders wants.
    ShortPage,
};

// What a caller may hand a listing (openShare, listDirectory): word of how
// far it is, and a way to stop it.
struct ListingWatch {
    // Called after each page with the number of entries read so far, on the
    // listing's thread while it holds the client: it must not wait for
    // anything that may wait for the client.
    std::function<void(std::size_t entries)> progress;
    // A stop ends the listing at once, the request in flight included, and
    // the listing fails; requests after it go out as usual.
    std::stop_token stop;
};

class ShareClient {
public:
    ShareClient();
    ~ShareClient();
    ShareClient(const ShareClient&) = delete;
    ShareClient& operator=(const ShareClient&) = delete;

    // digits random decimal digits (19 when omitted or 0); with base64 the
    // Base64 of a time stamp, "." and those digits.
    [[nodiscard]] std::string makeLogId(bool base64,
                                        std::optional<int> digits = std::nullopt) const;
    // The message for one of the service's error numbers.
    [[nodiscard]] std::string errnoText(std::int32_t errnoValue) const;

    // Asks for a new captcha, stores its token in the context (also when the
    // picture then fails to arrive) and puts the picture's bytes into image.
    // On failure neither the token nor image changes.
    [[nodiscard]] std::string fetchCaptcha(std::string& image);

    // Opens the share at link (used unchanged; without a scheme, over HTTPS;
    // over HTTPS too once the user's session is loaded), checking code when
    // the page asks for one (omitted counts as empty). A link, or the
    // address its short link redirects to, on a host other than the share
    // web hosts is refused before it is fetched. On success the context
    // holds the share's identity and entries its top-level listing; on
    // failure (also a page listing more than a million entries, or a stop
    // through watch) both are left as they were.
    [[nodiscard]] std::string openShare(ShareEntryList& entries, std::string_view link,
                                        std::optional<std::string_view> code = std::nullopt,
                                        const ListingWatch& watch = {});

    // The share page the last openShare received (ANSI), the one it read or
    // tried to read its data from; empty when none arrived. For a user to
    // report a page the reader does not know.
    [[nodiscard]] std::string lastSharePage() const;

    // Download addresses for the files ids of the opened share, or one packed
    // archive of all of them. captchaAnswer (omitted counts as empty) is sent
    // with the token of the latest captcha; replaceHost rewrites the download
    // host prefix of every address. A reply with fewer addresses than files
    // asked for (or no address of the packed archive) fails. When the opened
    // share's page gave no sign or time stamp, they are asked for first
    // (tplconfig), once per share.
    [[nodiscard]] std::string requestDownloadLinks(
        const std::vector<std::int64_t>& ids, bool packed,
        std::optional<std::string_view> captchaAnswer = std::nullopt, bool replaceHost = false);

    // Lists folder dir of the opened share page by page into entries (emptied
    // first; dir may be the path of one of entries' own items), until a page
    // comes back empty. A reply that does not parse, refuses (a non-zero
    // "errno" without a list, an error status) or is cut short fails,
    // keeping the entries of the pages before it; so does a page of more
    // than 1,000 entries or one that would take the list past a million.
    // watch hears of each page and may stop the listing (which fails).
    [[nodiscard]] std::string listDirectory(std::string_view dir, ShareEntryList& entries,
                                            ListEnd end = ListEnd::EmptyPage,
                                            const ListingWatch& watch = {});

    // Saves the files and folders ids of the opened share (fs_id values; a
    // folder whole) into folder, a folder that exists in the user's own
    // netdisk (an absolute path, ANSI). It needs the user's own session
    // (takeCookies) holding BDUSS and STOKEN; without it, without an opened
    // share or with a folder saveFolderPath refuses, nothing is sent. At most
    // MAX_SAVE_BATCH ids go in a request, the next batch after the answer to
    // the one before; a batch the service runs as a job is followed through
    // its task query until it ends, for up to the save job limit. The result
    // lists one SaveItem per id, in order, and its "state" is true when
    // every one was saved. A batch refused as a whole (the folder missing,
    // the login expired) ends the save: the batches after it are not sent.
    [[nodiscard]] std::string saveToNetdisk(const std::vector<std::int64_t>& ids,
                                            std::string_view folder);
    // How long a save waits for a job the service runs (SAVE_JOB_LIMIT by
    // default) before it gives up on knowing how the job ended.
    void setSaveJobLimit(std::chrono::milliseconds limit);

    // What a transfer of the files needs to be sent as this client would
    // send it (TransferSetup.h), taken in a moment between operations: a
    // transfer runs on a client of its own, so listings go on meanwhile.
    [[nodiscard]] TransferSetup transferSetup() const;

    // The user agent every request carries.
    [[nodiscard]] std::string userAgent() const;
    // Which agent the service's pages want changes over time: every request
    // of the operations that start from now on carries agent ("" for
    // DEFAULT_USER_AGENT); an operation in flight keeps its own, and this
    // never waits for it. False, changing nothing, for an agent
    // usableUserAgent refuses.
    bool setUserAgent(std::string_view agent);

    // Takes a visitor's own cookies (a browser's, as a cookies.txt holds
    // them): those of the service's domains that have not expired by now
    // (Unix seconds); the rest are left out. Returns how many were taken.
    // They go only over HTTPS, only to the hosts and paths their file names,
    // and from then on the service's web requests use HTTPS. Values go
    // nowhere else: never into the jar's text, a result or a message.
    std::size_t takeCookies(const std::vector<FileCookie>& cookies, std::int64_t now);
    // Whether the user's own cookies are loaded.
    [[nodiscard]] bool hasSession() const;

    // A copy of the share state, taken between operations.
    [[nodiscard]] ShareContext context() const;
    void setContext(const ShareContext& context);

    // The cookie jar's entries ("a=1; b=2"), for diagnostics.
    [[nodiscard]] std::string cookieJarText() const;

    // Sends connections for HOST:PORT to TARGET_HOST:TARGET_PORT (comma-
    // separated entries, "" clears), like curl's --connect-to; requests keep
    // the service's real host names. False, changing nothing, when malformed.
    bool setConnectTo(std::string_view mapping);
    [[nodiscard]] std::string connectTo() const;

    // Which proxy every later request goes through, downloads included: by
    // default the environment's proxy variables (https_proxy, http_proxy,
    // all_proxy, no_proxy, as curl reads them); ProxySettings.h has the
    // others. Like the user agent it never waits for an operation in flight:
    // the next request takes it up (and proxy() and transferSetup() tell it
    // at once).
    void setProxy(const ProxySettings& proxy);
    [[nodiscard]] ProxySettings proxy() const;

    // Certificates are checked by default; on skips the check.
    void setIgnoreCertErrors(bool on);
    // A PEM file of certificates trusted besides the system's ("" for none);
    // the default comes from LINKHAUL_CA_FILE.
    void setCaFile(std::string_view path);

    // Time-outs in milliseconds for every later request (omitted: the HTTP
    // client's defaults; 0: no limit).
    bool setTimeouts(std::optional<std::int32_t> connectMs = std::nullopt,
                     std::optional<std::int32_t> sendMs = std::nullopt,
                     std::optional<std::int32_t> receiveMs = std::nullopt);

    // Thread-safe and lock-free: ends the transfer in flight at once and makes
    // every later request fail promptly until resumeTransfers().
    void abortTransfers();
    void resumeTransfers();

private:
    class ListingStop;
    // Holds the client for one operation that makes requests, giving it the
    // agent setUserAgent asked for last.
    class RequestLock {
    public:
        explicit RequestLock(ShareClient& client);

    private:
        std::lock_guard<std::mutex> lock_;
    };

    // Puts the opened share's sign and time stamp into the context from the
    // service's template configuration: "" when it did, else the failure's
    // result text. Called with the mutex held.
    [[nodiscard]] std::string fetchSignature(ShareResultWriter& result);

    // One batch of a save: nothing when it was answered item by item, else
    // the reason it was refused (or its outcome is unknown) as a whole. The
    // job's steps below are called with the mutex held.
    [[nodiscard]] std::optional<std::string> saveBatch(const std::string& idList,
                                                       const std::string& folder, SaveBatch& batch);
    [[nodiscard]] std::optional<std::string> followSaveJob(std::int64_t taskId, SaveBatch& batch);
    static void finishBatch(const JsonDocument& doc, SaveBatch& batch);
    // reason with the last exchange's cause in brackets, where it has one.
    [[nodiscard]] std::string withCause(const std::string& reason) const;
    // False when abortTransfers() came first.
    bool sleepUnlessAborted(std::chrono::milliseconds pause);

    // Declared in this order: the codec, the HTTP client, the context.
    std::unique_ptr<JsonValueCodec> codec_;
    std::unique_ptr<HttpClient> http_;
    ShareContext context_;
    std::string lastPage_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds saveJobLimit_;
    // Set by abortTransfers(): a stopped listing must not lift that abort.
    std::atomic<bool> transfersAborted_{false};
    // The agent and proxy the next operation takes up, set without waiting
    // for one. Taken after mutex_ where both are held.
    mutable std::mutex wantedMutex_;
    std::optional<std::string> wantedAgent_;
    std::optional<ProxySettings> wantedProxy_;
    // Wakes a save waiting for its job when transfers are aborted.
    std::mutex abortMutex_;
    std::condition_variable abortWake_;
};

}  // namespace linkhaul
