#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/ProxySettings.h"
#include "http/transport/BodyBuffer.h"

namespace linkhaul::transport {

class Connection;
class AbortSignal;
class CurlList;
class CurlUrl;
struct Timeouts;

// Why a send failed. The first two are the connection errors a caller may
// retry; the rest end a send.
enum class SendError {
    None,
    CannotConnect,
    ConnectionReset,
    TimedOut,
    Untrusted,  // the server's certificate was refused
    Aborted,
    Refused,  // the reply broke one of our bounds
    Stopped,  // the body stream refused the reply or a piece of its body
    Failed,
};

// Where the body of a successful reply goes as it arrives, instead of being
// kept: for bodies of any size, such as files.
struct BodyStream {
    // A final reply with a 2xx status begins: its status and header block,
    // before its first body byte. False refuses the body and ends the send.
    std::function<bool(std::int32_t status, const std::string& headerBlock)> begin;
    // The next piece of the body; false ends the send.
    std::function<bool(const char* data, std::size_t size)> write;
    // Called on every turn of the transfer's loop (at least once a second),
    // also while no byte arrives.
    std::function<void()> tick;
};

struct RequestFlags {
    bool secure = false;         // https
    bool noAutoRedirect = true;  // never follow Location in the transport
    bool noCookies = true;       // no transport cookie store
    bool ignoreCertErrors = false;
    // Decode a packed reply body (gzip, deflate, and br and zstd, which curl
    // also knows) before it is kept, whether or not the request asked for
    // packing; it never does. An encoding curl does not know ends the body.
    bool decoding = false;
};

// One request on a connection: verb, path, header lines as composed, a body.
// send() runs the whole exchange; the reply's header block and body are then
// held here. Only the headers added here go out, besides Host, User-Agent,
// credentials and Content-Length, which the protocol needs.
class Request {
public:
    // Body bytes kept per reply; a longer body marks the reply as too large.
    static constexpr std::int64_t MAX_BODY = 64LL * 1024 * 1024;
    // Header bytes per reply, interim replies and trailers included. Below
    // curl's own bound (300 KiB), whose failure reads like a reset connection.
    static constexpr std::size_t MAX_HEADER_BYTES = 256 * 1024;
    // Body bytes kept of a reply that does not go to a body stream (an error
    // page, a redirect) while one is set.
    static constexpr std::int64_t MAX_UNSTREAMED_BODY = 64 * 1024;

    Request(Connection& connection, std::string verb, std::string path, RequestFlags flags);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // One or more "Name:value" lines separated by CR LF, with the add/replace
    // modifiers (HeaderModifiers.h). False when nothing could be applied.
    bool addHeaders(std::string_view lines, std::uint32_t modifiers);
    [[nodiscard]] const std::vector<std::string>& headerLines() const { return lines_; }

    // The bodies of 2xx replies go to stream rather than being kept, and the
    // send is bounded only by the idle time-outs, not by all three together,
    // so a long transfer that keeps moving is never cut.
    void streamBody(BodyStream stream) { stream_ = std::move(stream); }

    void setIgnoreCertErrors(bool on) { flags_.ignoreCertErrors = on; }
    void setDecoding(bool on) { flags_.decoding = on; }
    [[nodiscard]] const RequestFlags& flags() const { return flags_; }

    // True when a reply's headers arrived (even if its body was then cut).
    [[nodiscard]] bool send(std::string_view body);
    [[nodiscard]] SendError lastError() const { return error_; }
    // How the transfer ended, also when it only cut the body of a reply whose
    // headers had arrived (the send then counts as a success).
    [[nodiscard]] SendError endError() const { return endError_; }
    // Why the transfer failed or was cut, in a few English words for a
    // person ("connection refused", "timed out after 15 s", "certificate not
    // trusted (...)", "proxy 127.0.0.1:3128 answered 407"); empty when it
    // ended well. A proxy is named without its credentials.
    [[nodiscard]] const std::string& errorText() const { return errorText_; }
    // The proxy the last send went through (the session's settings chose
    // it for this request's scheme and host); none when it went direct.
    [[nodiscard]] const std::optional<ProxyAddress>& proxy() const { return proxy_; }

    // Status line and header lines of the final reply, each ended by CR LF.
    [[nodiscard]] const std::string& headerBlock() const { return headerBlock_; }
    [[nodiscard]] std::int32_t statusCode() const;
    [[nodiscard]] std::string statusText() const;

    // Hands over the reply's body once the send returned: decoded when the
    // flags say so, so its size may differ from the declared length; what
    // arrived before a broken connection or undecodable bytes cut it; empty
    // when it was too large. Later calls give empty bytes.
    [[nodiscard]] std::string takeBody();
    [[nodiscard]] bool bodyTooLarge() const { return tooLarge_; }

    // Called from curl's callbacks.
    std::size_t onHeader(const char* data, std::size_t size);
    std::size_t onBody(const char* data, std::size_t size);
    void onProgress(std::int64_t up, std::int64_t down);
    void onConnected();

private:
    // Fills url and headers and sets the transfer's options; false when curl
    // would not read the address as ours.
    [[nodiscard]] bool configure(std::string_view body, const CurlUrl& url, CurlList& headers);
    // Runs the transfer to its end, a time-out or an abort, and notes how it
    // ended in error_ and errorText_.
    void perform(const Timeouts& timeouts, AbortSignal& abort);
    // errorText() for a transfer curl ended with code (a CURLcode).
    [[nodiscard]] std::string describe(int code, const Timeouts& timeouts) const;
    // errorText() for a failure of the proxy itself (unreachable, refusing,
    // untrusted); empty when the failure was not the proxy's.
    [[nodiscard]] std::string describeProxyFailure(int code, const std::string& detail,
                                                   long osError) const;
    // A status line after a final reply: the reply of curl's next redirect
    // hop, or (false) a trailer that only looks like one.
    bool startsNewHop();
    // Whether a final reply's body goes to the body stream, asking the
    // stream; false when the stream refused it.
    bool startStream(std::int32_t status);

    Connection& connection_;
    std::string verb_;
    std::string path_;
    RequestFlags flags_;
    std::optional<ProxyAddress> proxy_;
    std::vector<std::string> lines_;
    SendError error_ = SendError::None;
    SendError endError_ = SendError::None;
    std::string errorText_;
    // curl's own words on a failure (CURLOPT_ERRORBUFFER, CURL_ERROR_SIZE).
    std::array<char, 256> errorBuffer_{};
    BodyStream stream_;
    bool streaming_ = false;  // the current reply's body goes to stream_
    std::string headerBlock_;
    bool headersDone_ = false;
    bool inFinalReply_ = false;
    long hop_ = 0;                 // curl's redirect count when the current reply began
    std::size_t headerBytes_ = 0;  // of the current hop
    bool tooLarge_ = false;
    BodyBuffer body_;
    std::int64_t lastUp_ = 0;
    std::int64_t lastDown_ = 0;
    std::int64_t uploadSize_ = 0;
    bool progressed_ = false;
    bool connected_ = false;
};

}  // namespace linkhaul::transport
