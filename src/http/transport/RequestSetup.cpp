// How a request is composed and handed to curl: its header lines with the
// add and replace modifiers, its address, and the options of the transfer.
#include <algorithm>

#include "http/AsciiText.h"
#include "http/transport/Connection.h"
#include "http/transport/CurlHandles.h"
#include "http/transport/HeaderModifiers.h"
#include "http/transport/Request.h"
#include "http/transport/Session.h"

namespace linkhaul::transport {
namespace {

std::string_view nameOf(std::string_view line) {
    return line.substr(0, line.find(':'));
}

std::string_view valueOf(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{}
                                           : http::trimWhitespace(line.substr(colon + 1));
}

// Bytes that may not stand in a URL as they are; spaces and ANSI bytes in a
// composed path are sent percent-encoded.
std::string encodePath(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char ch : path) {
        if (ch <= 0x20 || ch >= 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '\\' ||
            ch == '^' || ch == '`' || ch == '{' || ch == '|' || ch == '}') {
            out.push_back('%');
            out.push_back(HEX[ch >> 4]);
            out.push_back(HEX[ch & 15]);
        } else {
            out.push_back(static_cast<char>(ch));
        }
    }
    return out;
}

// The request's address, read by curl once into url, which the transfer then
// uses as it stands. The host and port curl read must be the ones we split
// out: a user part, "#" or "?" in our host would make curl find another host
// in the text. (Setting the parts one by one would lower-case every percent
// escape of the path and query, changing the bytes we send.)
bool fillUrl(CURLU* url, bool secure, const std::string& host, std::int32_t port,
             std::string_view path) {
    // A host holding ':' can only be an IPv6 address.
    const std::string hostPart = host.find(':') == std::string::npos ? host : "[" + host + "]";
    const std::string portText = std::to_string(port);
    const std::string text =
        std::string(secure ? "https://" : "http://") + hostPart + ":" + portText + encodePath(path);
    if (url == nullptr || curl_url_set(url, CURLUPART_URL, text.c_str(),
                                       CURLU_PATH_AS_IS | CURLU_DISALLOW_USER) != CURLUE_OK) {
        return false;
    }
    char* readHost = nullptr;
    char* readPort = nullptr;
    const bool same = curl_url_get(url, CURLUPART_HOST, &readHost, 0) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_PORT, &readPort, 0) == CURLUE_OK &&
                      http::equalsNoCase(readHost, hostPart) && portText == readPort;
    curl_free(readHost);
    curl_free(readPort);
    return same;
}

std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Request*>(self)->onHeader(data, size * count);
}

std::size_t bodyCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Request*>(self)->onBody(data, size * count);
}

int prereqCallback(void* self, char*, char*, int, int) {
    static_cast<Request*>(self)->onConnected();
    return CURL_PREREQFUNC_OK;
}

int progressCallback(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    static_cast<Request*>(self)->onProgress(up, down);
    return 0;
}

// The request's lines as curl must be given them, plus an empty entry for
// each header curl would otherwise add on its own.
void fillHeaderList(CurlList& headers, const std::vector<std::string>& lines) {
    auto has = [&](std::string_view name) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return http::equalsNoCase(nameOf(l), name);
        });
    };
    for (const std::string& line : lines) {
        if (valueOf(line).empty()) {
            // curl drops "Name:" lines; "Name;" is its way to send a bare one.
            std::string bare(nameOf(line));
            bare.push_back(';');
            headers.append(bare);
        } else {
            headers.append(line);
        }
    }
    for (const char* name : {"Accept", "Expect", "Content-Type", "Accept-Encoding", "Connection",
                             "Proxy-Connection", "Transfer-Encoding"}) {
        if (!has(name)) {
            headers.append(std::string(name) + ":");
        }
    }
}

}  // namespace

bool Request::addHeaders(std::string_view text, std::uint32_t modifiers) {
    bool applied = false;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        if (line.empty()) {
            continue;
        }
        // A bare CR or LF would let a value start a header of its own.
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            return false;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            return false;
        }
        const std::string_view name = line.substr(0, colon);
        auto existing = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
            return http::equalsNoCase(nameOf(l), name);
        });
        const bool present = existing != lines_.end();
        if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) != 0) {
            if (present) {
                continue;
            }
            lines_.emplace_back(line);
        } else if ((modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0) {
            if (present) {
                if (valueOf(line).empty() && (modifiers & HTTP_ADDREQ_FLAG_ADD) == 0) {
                    lines_.erase(existing);
                } else {
                    *existing = line;
                }
            } else if ((modifiers & HTTP_ADDREQ_FLAG_ADD) != 0) {
                lines_.emplace_back(line);
            } else {
                continue;
            }
        } else {
            lines_.emplace_back(line);
        }
        applied = true;
    }
    return applied;
}

bool Request::configure(std::string_view body, const CurlUrl& url, CurlList& headers) {
    if (!fillUrl(url.get(), flags_.secure, connection_.host(), connection_.port(), path_)) {
        return false;
    }
    fillHeaderList(headers, lines_);
    CURL* easy = connection_.easy().get();
    const Session& session = connection_.session();
    curl_easy_reset(easy);

    curl_easy_setopt(easy, CURLOPT_CURLU, url.get());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, session.userAgent().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, session.connectToList().get());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(0, session.timeouts().connectMs)));

    // The session's settings chose the proxy, no_proxy included; "" keeps
    // curl from reading the proxy variables itself, and the empty list from
    // applying no_proxy a second time.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_ ? proxy_->url().c_str() : "");
    if (proxy_) {
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Credentials go apart from the address, so curl's messages about
        // the proxy never hold them; those set on the connection win.
        const bool own = !connection_.proxyUser().empty();
        const std::string& user = own ? connection_.proxyUser() : proxy_->user;
        const std::string& password = own ? connection_.proxyPassword() : proxy_->password;
        if (!user.empty() || !password.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.c_str());
        }
    }
    if (!connection_.user().empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, connection_.user().c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, connection_.password().c_str());
    }

    // Checked by default, the host name included: the user's session rides
    // on these connections.
    const long verify = flags_.ignoreCertErrors ? 0L : 1L;
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify * 2);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
    if (!session.caFile().empty()) {
        // curl keeps the system's folder of authorities (its CA path) beside
        // this file, so the file adds to them rather than replacing them.
        curl_easy_setopt(easy, CURLOPT_CAINFO, session.caFile().c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, session.caFile().c_str());
    }
    errorBuffer_[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    if (flags_.decoding) {
        // "" turns on every decoder curl has; the header it would add is
        // removed again by the "Accept-Encoding:" entry of the list.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    }
    if (!flags_.noAutoRedirect) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    }
    if (!flags_.noCookies && session.cookieShare().get() != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, session.cookieShare().get());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }

    const bool hasBody = !body.empty();
    if (verb_ == "POST" || hasBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        if (verb_ != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb_.c_str());
        }
    } else if (verb_ == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (verb_ != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb_.c_str());
        }
    }
    uploadSize_ = static_cast<std::int64_t>(body.size());
    if (stream_.write) {
        // Fewer, larger pieces for a body that may be gigabytes long.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bodyCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    return true;
}

}  // namespace linkhaul::transport
