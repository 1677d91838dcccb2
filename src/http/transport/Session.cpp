/*
 * Holds the settings shared by every transfer and keeps the connect-to strings and their curl list
 * in step. The constructor initialises libcurl once per process, creates the shared cookie store,
 * supplies an abort signal when none is given, and reads the CA file and connect-to mapping from
 * the environment. Both the environment mapping and setConnectTo go through useConnectTo, which
 * rebuilds the list. storeCookie writes into the shared store through a temporary easy handle.
 */
#include "http/transport/Session.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "http/ConnectTo.h"
#include "http/TrustedCertificates.h"
#include "http/transport/CurlHandles.h"

namespace linkhaul::transport {
namespace {

// call_once makes curl_global_init run exactly once, even when sessions are built on several
// threads.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string hostOf(std::string_view url) {
    std::size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of(":/?#", start);
    // When no terminator is found, npos as the count takes the rest of the text.
    return std::string(url.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

// connectToList_ starts as an empty list, so connectToList() can dereference it before any mapping
// is set.
Session::Session(std::string userAgent, std::shared_ptr<AbortSignal> abort)
    : userAgent_(std::move(userAgent)),
      abort_(std::move(abort)),
      connectToList_(std::make_unique<CurlList>()) {
    // Runs before the share handle is made, because curl handles need the global init.
    initCurlOnce();
    cookieShare_ = std::make_unique<CurlShare>();
    // A null abort argument is replaced by a private signal, so abortSignal() can always
    // dereference abort_.
    if (!abort_) {
        abort_ = std::make_shared<AbortSignal>();
    }
    caFile_ = readCaFileVariable().value_or(std::string());
    // A malformed environment mapping is reported on stderr and ignored; construction still
    // succeeds.
    if (std::optional<ConnectToVariable> mapping = readConnectToVariable()) {
        if (mapping->entries) {
            useConnectTo(std::move(*mapping->entries));
        } else {
            std::fprintf(stderr,
                         "linkhaul: ignoring %s: expected comma-separated "
                         "HOST:PORT:TARGET_HOST:TARGET_PORT entries, got \"%s\"\n",
                         CONNECT_TO_VARIABLE, mapping->text.c_str());
        }
    }
}

Session::~Session() = default;

// Parses before changing anything, so a refused mapping keeps the previous entries and list.
bool Session::setConnectTo(std::string_view mapping) {
    std::optional<std::vector<std::string>> entries = parseConnectTo(mapping);
    if (!entries) {
        return false;
    }
    useConnectTo(std::move(*entries));
    return true;
}

// The list is built whole before it replaces connectToList_, so connectToList() and connectTo()
// show the same entries.
void Session::useConnectTo(std::vector<std::string> entries) {
    connectTo_ = std::move(entries);
    auto list = std::make_unique<CurlList>();
    for (const std::string& entry : connectTo_) {
        list->append(entry);
    }
    connectToList_ = std::move(list);
}

// Fails on an empty name or a missing share handle; the cookie gets url's host as its domain and
// path "/".
bool Session::storeCookie(std::string_view url, std::string_view name, std::string_view value) {
    if (cookieShare_->get() == nullptr || name.empty()) {
        return false;
    }
    const CurlEasy easy;
    if (easy.get() == nullptr) {
        return false;
    }
    // The shared store is the cookie engine here; a cookie file list would
    // only be released by a transfer this handle never makes.
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, cookieShare_->get());
    std::string line = "Set-Cookie: ";
    line.append(name).append("=").append(value).append("; domain=").append(hostOf(url));
    line.append("; path=/");
    return curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

}  // namespace linkhaul::transport
