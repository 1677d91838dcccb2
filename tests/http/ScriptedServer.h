#pragma once

// A loopback HTTP(S) server for the client's tests: it records every raw
// request and answers each with the next scripted raw reply, byte for byte.
// It listens on 127.0.0.1 at an OS-picked port and stops with its owner.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linkhaul::testing {

// What the server does with a connection once it has written a reply.
enum class After {
    Keep,     // wait for the next request on the connection
    Close,    // close the connection
    Reset,    // close with an RST
    Endless,  // keep sending body bytes until the client goes away
    Trickle,  // keep sending `trickle` every trickleMs until the client goes away
};

struct ScriptedReply {
    std::string bytes;
    After after = After::Keep;
    std::string trickle = {};
    int trickleMs = 100;
    // Answer nothing at all; hold the connection open until the server stops.
    bool silent = false;
    // Reset the connection as soon as it is accepted, before reading.
    bool resetOnAccept = false;
};

struct RecordedRequest {
    int connection = 0;      // 1-based number of the accepted connection
    std::string raw;         // request line, header lines and body, as received
    std::string serverName;  // TLS server name the client asked for, if any
    std::string peer;        // the connecting side's address, e.g. "127.0.0.1"
};

// Makes the reply to a request from the request itself (a range-serving
// server, a fault for some requests); called on the connection's thread.
using Responder = std::function<ScriptedReply(const RecordedRequest& request)>;

class ScriptedServer {
public:
    enum class Mode { Plain, Tls };

    explicit ScriptedServer(Mode mode = Mode::Plain);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // Tls: a PEM file holding the server's certificate (for host.example,
    // localhost and 127.0.0.1), written on first use and removed with the
    // server; "" for a plain server.
    [[nodiscard]] const std::string& caFile();

    // Replies are used in order; when none is left a request gets a 500.
    void script(std::vector<ScriptedReply> replies);
    void add(ScriptedReply reply);
    // From now on every request is answered by responder instead: for
    // requests that come at once on several connections, in any order.
    void respond(Responder responder);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] int acceptedConnections() const { return accepted_.load(); }
    // Waits until n requests arrived (or the time is up).
    bool waitForRequests(std::size_t n, int timeoutMs = 5000) const;

private:
    struct Stream;
    void acceptLoop();
    void serve(int fd, int number);
    void trickle(const Stream& stream, const std::string& bytes, int everyMs) const;
    ScriptedReply nextReply(const RecordedRequest& request);
    bool stopping() const { return stop_.load(); }

    Mode mode_;
    int listenFd_ = -1;
    int port_ = 0;
    void* sslContext_ = nullptr;
    std::string certificatePem_;
    std::string caFile_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<ScriptedReply> replies_;
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status>\r\n" + header lines + "Content-Length" + body, the usual
// shape of a scripted reply.
[[nodiscard]] std::string reply(const std::string& status, const std::string& headers,
                                const std::string& body);

// The Range header's value of a raw request ("bytes=4-9"), "" without one.
[[nodiscard]] std::string rangeOf(const std::string& rawRequest);

// The bytes of content the raw request's Range asks for, as a download host
// answers: one range "a-b", "a-" or "-n" gives a 206 with its Content-Range
// (cut at the end of content), none (or any other) the whole of it (200);
// after it, the connection stays open. A range past the end gives 416.
[[nodiscard]] std::string rangeReply(const std::string& content, const std::string& rawRequest);

// The part of the raw request's range that rangeReply serves: [first, end).
struct ServedRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool partial = false;  // a 206
};
[[nodiscard]] ServedRange servedRange(std::size_t size, const std::string& rawRequest);

}  // namespace linkhaul::testing
