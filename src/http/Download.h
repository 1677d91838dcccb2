#pragma once

// A download: a GET whose reply body goes to a sink as it arrives instead of
// being kept, so its size is bounded only by what the sink takes. It runs on
// an HttpClient's session (user agent, connect-to mapping, proxy, time-outs,
// certificate settings and abort signal) and follows redirects itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

// Where the body of a successful reply starts.
struct BodyStart {
    std::int32_t status = 0;       // 200, 206, or another 2xx
    std::int64_t firstByte = 0;    // the body's place in the whole resource
    std::int64_t totalBytes = -1;  // the whole resource's size; -1 unknown
    std::int64_t lastByte = -1;    // a partial reply's last byte; -1 unknown
};

// Takes the body of a download's successful reply.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // A 2xx reply begins, before its first body byte. False refuses the body
    // and ends the download.
    [[nodiscard]] virtual bool begin(const BodyStart& start) = 0;
    // The next piece of the body; false ends the download.
    [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
    // Called often while the download runs (at least once a second), also
    // while no byte arrives: a moment to show progress.
    virtual void tick() {}
};

struct DownloadOptions {
    // Above 0: asks for the body from this byte on ("Range: bytes=FROM-").
    // The server may still send it whole (a 200 with firstByte 0).
    std::int64_t from = 0;
    // At least from: asks for the bytes from FROM to this one, inclusive
    // ("Range: bytes=FROM-TO"), also for FROM 0. -1: to the end.
    std::int64_t to = -1;
    // The cookie jar's cookies go only to a host equal to one of these names
    // or ending in "." and one of them; none when empty.
    std::vector<std::string> cookieDomains;
};

enum class DownloadEnd {
    Complete,  // the body of a 2xx reply arrived whole
    Cut,       // the body of a 2xx reply ended early (connection lost, time-out)
    Refused,   // the reply was not a 2xx: see status and body
    Stopped,   // the sink refused the body or a piece of it
    NoReply,   // no reply (no connection, reset, unusable address, redirect loop)
    Aborted,   // HttpClient::abortTransfers()
};

struct DownloadResult {
    DownloadEnd end = DownloadEnd::NoReply;
    std::int32_t status = 0;  // of the last reply; 0 without one
    std::string body;         // a refused reply's body, at most 64 KiB
    std::string error;        // what went wrong, in English; empty when complete
};

}  // namespace linkhaul
