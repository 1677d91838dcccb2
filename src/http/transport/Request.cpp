// A request's exchange: the transfer loop with its time-outs and abort, and
// what curl's callbacks hand over (header block, body, progress). How the
// request is composed and handed to curl is in RequestSetup.cpp.
#include "http/transport/Request.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "http/transport/Connection.h"
#include "http/transport/CurlHandles.h"
#include "http/transport/Session.h"

namespace linkhaul::transport {
namespace {

using Clock = std::chrono::steady_clock;

// errorBuffer_ holds 256 chars and curl writes up to CURL_ERROR_SIZE bytes into the buffer it is
// given, so this keeps that buffer long enough.
static_assert(CURL_ERROR_SIZE <= 256);

// The most one attempt may take: the three time-outs together (a connect
// time-out of 0 stands for curl's own 300 s), so that a server keeping every
// phase alive with a byte now and then still cannot hold a request longer.
// 0 (none) when the send or receive time-out is off.
std::int64_t overallLimitMs(const Timeouts& timeouts) {
    // With either idle time-out off, that phase may wait without bound, so a sum would mean
    // nothing and no overall limit is set.
    if (timeouts.sendMs <= 0 || timeouts.receiveMs <= 0) {
        return 0;
    }
    // Example: connect 0, send 15000 and receive 30000 give 300000 + 15000 + 30000 = 345000 ms,
    // reported as "345 s".
    const std::int64_t connectMs = timeouts.connectMs > 0 ? timeouts.connectMs : 300000;
    return connectMs + timeouts.sendMs + timeouts.receiveMs;
}

// Maps curl's result onto SendError; CannotConnect and ConnectionReset are the kinds a caller may
// retry, and every code not listed becomes Failed.
SendError classify(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return SendError::CannotConnect;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return SendError::ConnectionReset;
        case CURLE_OPERATION_TIMEDOUT:
            return SendError::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
            return SendError::Untrusted;
        default:
            return SendError::Failed;
    }
}

// "15 s", or "0.3 s" for the short time-outs tests use.
std::string seconds(std::int64_t ms) {
    char text[32];
    // Whole seconds print without a fraction: 15000 gives "15 s", while 300 gives "0.3 s".
    if (ms % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    }
    return text;
}

}  // namespace

Request::Request(Connection& connection, std::string verb, std::string path, RequestFlags flags)
    : connection_(connection), verb_(std::move(verb)), path_(std::move(path)), flags_(flags) {}

Request::~Request() = default;

bool Request::send(std::string_view body) {
    // All reply state is cleared first, so a Request can be sent again and nothing from an earlier
    // reply, error or redirect hop carries into this one.
    error_ = SendError::None;
    endError_ = SendError::None;
    streaming_ = false;
    errorText_.clear();
    headerBlock_.clear();
    headersDone_ = false;
    inFinalReply_ = false;
    hop_ = 0;
    headerBytes_ = 0;
    tooLarge_ = false;
    body_.clear();
    lastUp_ = lastDown_ = 0;
    progressed_ = false;
    connected_ = false;

    if (!connection_.valid()) {
        error_ = SendError::Failed;
        errorText_ = "no transfer handle";
        return false;
    }
    Session& session = connection_.session();
    AbortSignal& abort = session.abortSignal();
    // An abort already raised fails the send before any proxy choice or curl setup happens.
    if (abort.aborted()) {
        error_ = SendError::Aborted;
        errorText_ = "transfers aborted";
        return false;
    }

    // Chosen afresh for every send, as curl reads the proxy variables for
    // every transfer.
    ProxyChoice proxy = session.proxy().choose(flags_.secure, connection_.host());
    // proxy_ is overwritten before the error check, so a failed choice still replaces the previous
    // send's proxy.
    proxy_ = std::move(proxy.proxy);
    if (!proxy.error.empty()) {
        error_ = SendError::Failed;
        errorText_ = std::move(proxy.error);
        return false;
    }

    // Both are read by curl until the transfer ends.
    const CurlUrl url;
    CurlList headers;
    if (!configure(body, url, headers)) {
        error_ = SendError::Failed;
        errorText_ = "unusable address";
        return false;
    }

    perform(session.timeouts(), abort);
    CURL* easy = connection_.easy().get();
    if (!flags_.noCookies) {
        // Drops the handle's cookie-file list, which curl_easy_reset keeps
        // and never releases; the shared store itself stays.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
    }

    // endError_ keeps the raw outcome before the rule below may clear error_.
    endError_ = error_;
    // An abort fails the send even when headers had arrived, and its words replace any set during
    // the transfer.
    if (error_ == SendError::Aborted) {
        errorText_ = "transfer aborted";
        return false;
    }
    // Example: a 200's headers arrived, then the connection reset mid-body; error_ goes back to
    // None and send returns true, while endError() still reports ConnectionReset and errorText()
    // keeps its words.
    if (error_ != SendError::None && headersDone_) {
        // The reply's headers arrived; the cut only shortens its body.
        error_ = SendError::None;
    }
    return error_ == SendError::None;
}

void Request::perform(const Timeouts& timeouts, AbortSignal& abort) {
    CURL* easy = connection_.easy().get();
    CURLM* multi = connection_.multi().get();
    // Until the connection stands only curl's connect time-out applies; the
    // idle clock starts when the request is about to go out.
    const auto started = Clock::now();
    auto lastActivity = started;
    // 0: no overall limit.
    const std::int64_t limitMs = stream_.write ? 0 : overallLimitMs(timeouts);

    // The abort signal is attached to the multi handle only for the loop, and detached after the
    // easy handle is removed.
    abort.attach(connection_.multi());
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (abort.aborted()) {
            error_ = SendError::Aborted;
            break;
        }
        int running = 0;
        // Any multi failure ends the loop with CURLE_FAILED_INIT, which classify turns into
        // Failed.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Drains every queued message; only a DONE message carries the transfer's result.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0) {
            break;
        }
        // tick runs once per turn, so at least once a second given the capped wait below.
        if (stream_.tick) {
            stream_.tick();
        }
        const auto now = Clock::now();
        // Until the prereq callback marks the connection up, the idle clock is held at now, so
        // name lookup, connect and TLS are bounded only by curl's connect time-out.
        if (!connected_) {
            lastActivity = now;
        }
        // A header, body piece, progress change or connection since the last turn restarts the
        // idle clock.
        if (progressed_) {
            progressed_ = false;
            lastActivity = std::max(lastActivity, now);
        }
        // While fewer bytes have gone up than the body holds, the send time-out applies, then the
        // receive one. Example: a 1000-byte body with 400 up uses sendMs, and with 1000 up uses
        // receiveMs; a request without a body always uses receiveMs.
        const bool sending = lastUp_ < uploadSize_;
        const std::int32_t idleMs = sending ? timeouts.sendMs : timeouts.receiveMs;
        // The poll never sleeps past a second, nor past the nearest deadline.
        auto wakeAt = now + std::chrono::seconds(1);
        if (idleMs > 0) {
            const auto idleEnd = lastActivity + std::chrono::milliseconds(idleMs);
            if (now >= idleEnd) {
                error_ = SendError::TimedOut;
                errorText_ = "timed out after " + seconds(idleMs) + " without progress";
                break;
            }
            wakeAt = std::min(wakeAt, idleEnd);
        }
        if (limitMs > 0) {
            const auto end = started + std::chrono::milliseconds(limitMs);
            if (now >= end) {
                error_ = SendError::TimedOut;
                errorText_ = "timed out after " + seconds(limitMs);
                break;
            }
            wakeAt = std::min(wakeAt, end);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count();
        // left is truncated to whole milliseconds, so one is added to wake at or just after the
        // deadline rather than a hair before it; the clamp keeps each wait between 1 and 1000 ms.
        curl_multi_poll(multi, nullptr, 0,
                        static_cast<int>(std::clamp<long long>(left + 1, 1, 1000)), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    abort.detach(connection_.multi());
    // A time-out or abort set by the loop keeps its own words; only failures curl reported are
    // described from its result.
    if (error_ == SendError::None && result != CURLE_OK) {
        long tunnelStatus = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
        // A proxy refusing the tunnel is an answer, not a broken connection
        // worth another try.
        error_ = tunnelStatus >= 300 ? SendError::Failed : classify(result);
        errorText_ = describe(static_cast<int>(result), timeouts);
    }
}

std::string Request::describe(int code, const Timeouts& timeouts) const {
    const auto result = static_cast<CURLcode>(code);
    // curl's error buffer is more specific than the generic text for the code, so it is preferred
    // when filled.
    const std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data())
                                                       : std::string(curl_easy_strerror(result));
    long osError = 0;
    curl_easy_getinfo(connection_.easy().get(), CURLINFO_OS_ERRNO, &osError);
    // A failure that belongs to the proxy is told as the proxy's before any generic wording.
    if (std::string proxyText = describeProxyFailure(code, detail, osError); !proxyText.empty()) {
        return proxyText;
    }
    switch (classify(result)) {
        case SendError::CannotConnect:
            // ECONNREFUSED means the port answered with a refusal; other causes keep curl's
            // detail.
            return osError == ECONNREFUSED ? "connection refused"
                                           : "cannot connect (" + detail + ")";
        case SendError::ConnectionReset:
            if (osError == ECONNRESET || detail.find("reset by peer") != std::string::npos) {
                return "connection reset";
            }
            return result == CURLE_GOT_NOTHING ? "connection closed without a reply"
                                               : "connection broken (" + detail + ")";
        case SendError::TimedOut:
            // curl times out only the connect; our loop bounds the rest.
            return "timed out after " +
                   seconds(timeouts.connectMs > 0 ? timeouts.connectMs : 300000) +
                   " while connecting" +
                   (proxy_ ? " through proxy " + proxy_->shown() : std::string());
        case SendError::Untrusted:
            return "certificate not trusted (" + detail + ")";
        default:
            return detail;
    }
}

std::string Request::describeProxyFailure(int code, const std::string& detail, long osError) const {
    if (!proxy_) {
        return {};
    }
    CURL* easy = connection_.easy().get();
    const std::string name = "proxy " + proxy_->shown();
    long tunnelStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    // A tunnel status of 300 or more means the proxy itself answered the CONNECT, so its status is
    // reported, such as "answered 407".
    if (tunnelStatus >= 300) {
        return name + " answered " + std::to_string(tunnelStatus);
    }
    switch (static_cast<CURLcode>(code)) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return name + ": host name not found";
        // The proxy reaches the server itself: failing to connect is failing
        // to reach the proxy.
        case CURLE_COULDNT_CONNECT:
            return osError == ECONNREFUSED ? name + " refused the connection"
                                           : "cannot connect to " + name + " (" + detail + ")";
        // A zero proxy verify result means the proxy's certificate passed and the refused one was
        // the server's; the empty text lets describe report it that way.
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verifyResult = 0;
            curl_easy_getinfo(easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &verifyResult);
            return verifyResult != 0 ? name + ": certificate not trusted (" + detail + ")"
                                     : std::string();
        }
        case CURLE_PROXY: {
            long reason = CURLPX_OK;
            // CURLE_PROXY carries a finer reason, which curl gives separately.
            curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &reason);
            switch (static_cast<CURLproxycode>(reason)) {
                case CURLPX_NO_AUTH:
                    return name + " wants a user name and password";
                case CURLPX_USER_REJECTED:
                    return name + " refused the user name and password";
                case CURLPX_REPLY_CONNECTION_REFUSED:
                    return name + " could not connect to the server (connection refused)";
                case CURLPX_REPLY_HOST_UNREACHABLE:
                case CURLPX_REPLY_NETWORK_UNREACHABLE:
                case CURLPX_REPLY_TTL_EXPIRED:
                case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
                    return name + " could not reach the server";
                default:
                    return name + ": " + detail;
            }
        }
        default:
            return {};
    }
}

std::size_t Request::onHeader(const char* data, std::size_t size) {
    // Any header line counts as activity for the idle time-out.
    progressed_ = true;
    std::string_view line(data, size);
    // CR and LF are both stripped, so a bare "\r\n" becomes empty and marks the end of a header
    // block.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const bool statusLine = line.starts_with("HTTP/");
    // Once a reply's header block has ended, what comes as header lines are
    // the trailers of a chunked body: no headers of the reply.
    bool trailer = false;
    if (headersDone_) {
        if (statusLine && startsNewHop()) {
            headerBytes_ = 0;
        } else {
            trailer = true;
        }
    }
    // Counted before the trailer return, so trailers count against the same bound as headers.
    headerBytes_ += size;
    if (headerBytes_ > MAX_HEADER_BYTES) {
        error_ = SendError::Refused;
        errorText_ = "reply header block too large";
        // Returning fewer bytes than curl gave makes curl abort the transfer; error_ is already
        // set, so perform keeps Refused.
        return 0;
    }
    if (trailer) {
        return size;
    }
    if (statusLine) {
        // Each status line starts a new reply (interim 1xx, redirect hops);
        // only the last one's headers are kept.
        headerBlock_.clear();
        headersDone_ = false;
        streaming_ = false;
        inFinalReply_ = true;
    }
    // A blank line before any status line is ignored.
    if (line.empty()) {
        if (inFinalReply_) {
            const std::int32_t code = statusCode();
            // A 1xx leaves headersDone_ false, so the next status line starts over; a status that
            // does not parse (0) is taken as final.
            headersDone_ = code >= 200 || code == 0;
            if (headersDone_ && !startStream(code)) {
                return 0;
            }
        }
        return size;
    }
    headerBlock_.append(line).append("\r\n");
    return size;
}

bool Request::startsNewHop() {
    // Only curl's own redirect following starts another reply after a final
    // one, and it counts the hop before that reply arrives.
    if (flags_.noAutoRedirect) {
        return false;
    }
    long hops = 0;
    curl_easy_getinfo(connection_.easy().get(), CURLINFO_REDIRECT_COUNT, &hops);
    // The same count as when the current reply began means no redirect happened, so the
    // status-like line is a trailer.
    if (hops == hop_) {
        return false;
    }
    hop_ = hops;
    return true;
}

bool Request::startStream(std::int32_t status) {
    // Only a 2xx reply streams; a 302 or 404 body is kept in body_ under MAX_UNSTREAMED_BODY
    // instead.
    streaming_ = stream_.write && status >= 200 && status <= 299;
    if (streaming_ && stream_.begin && !stream_.begin(status, headerBlock_)) {
        streaming_ = false;
        error_ = SendError::Stopped;
        errorText_ = "the body's receiver refused the reply";
        return false;
    }
    return true;
}

std::size_t Request::onBody(const char* data, std::size_t size) {
    progressed_ = true;
    if (streaming_) {
        if (!stream_.write(data, size)) {
            error_ = SendError::Stopped;
            errorText_ = "the body's receiver stopped the transfer";
            // This return makes curl end the transfer with a write error; error_ set here is kept
            // by perform.
            return CURL_WRITEFUNC_ERROR;
        }
        return size;
    }
    const std::int64_t limit = stream_.write ? MAX_UNSTREAMED_BODY : MAX_BODY;
    // Example with a stream set: a 70000-byte error page exceeds 65536, so tooLarge_ is set, the
    // kept bytes dropped and the transfer cut.
    if (static_cast<std::int64_t>(body_.size() + size) > limit) {
        tooLarge_ = true;
        body_.clear();
        return CURL_WRITEFUNC_ERROR;
    }
    // On the first piece the declared length (-1 when curl knows none) and the limit go to the
    // buffer.
    if (body_.size() == 0) {
        curl_off_t declared = -1;
        curl_easy_getinfo(connection_.easy().get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        body_.expect(declared, limit);
    }
    body_.append(data, size);
    return size;
}

void Request::onConnected() {
    // Comes from curl's prereq callback, once the connection stands and before the request goes
    // out.
    connected_ = true;
    progressed_ = true;
}

void Request::onProgress(std::int64_t up, std::int64_t down) {
    // curl calls the progress function also when nothing moved, so only a change in either count
    // is progress.
    if (up != lastUp_ || down != lastDown_) {
        lastUp_ = up;
        lastDown_ = down;
        progressed_ = true;
    }
}

std::int32_t Request::statusCode() const {
    const std::size_t blank = headerBlock_.find(' ');
    if (blank == std::string::npos || headerBlock_.compare(0, 5, "HTTP/") != 0) {
        return 0;
    }
    std::int32_t code = 0;
    // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 404, and a
    // missing or non-digit code gives 0.
    for (std::size_t i = blank + 1; i < headerBlock_.size() && i < blank + 4; ++i) {
        const char ch = headerBlock_[i];
        if (ch < '0' || ch > '9') {
            break;
        }
        code = code * 10 + (ch - '0');
    }
    return code;
}

std::string Request::statusText() const {
    const std::size_t end = headerBlock_.find("\r\n");
    const std::string_view statusLine = std::string_view(headerBlock_).substr(0, end);
    std::size_t blank = statusLine.find(' ');
    if (blank == std::string_view::npos) {
        return {};
    }
    // The text is everything after the second space: "HTTP/1.1 404 Not Found" gives "Not Found",
    // and "HTTP/1.1 200" gives "".
    blank = statusLine.find(' ', blank + 1);
    return blank == std::string_view::npos ? std::string{}
                                           : std::string(statusLine.substr(blank + 1));
}

std::string Request::takeBody() {
    return tooLarge_ ? std::string{} : body_.take();
}

}  // namespace linkhaul::transport
