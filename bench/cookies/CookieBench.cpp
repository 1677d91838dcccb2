// A server that sets 12,000 new cookies in every reply, 20 replies in a row:
// how long each request takes with the jar's merge, whether later requests
// still go out, and how large the jar ends up. Then the merge alone, timed on
// the jar those replies left. The server is a few lines over a raw socket, as
// a library server would refuse the large Cookie lines before we see them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "http/CookieJar.h"
#include "http/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int COOKIES_PER_REPLY = 12000;
constexpr int REPLIES = 20;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Four letters and digits, new for every reply and cookie, so that 12,000
// "Set-Cookie: name=1" lines stay within what a reply's header block may hold.
std::string cookieName(int reply, int i) {
    static constexpr char DIGITS[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int n = reply * COOKIES_PER_REPLY + i;
    std::string name(4, '0');
    for (char& ch : name) {
        ch = DIGITS[n % 62];
        n /= 62;
    }
    return name;
}

// The status line and Set-Cookie lines of one reply.
std::string headerLines(int reply) {
    std::string block = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < COOKIES_PER_REPLY; ++i) {
        block.append("Set-Cookie: ").append(cookieName(reply, i)).append("=1\r\n");
    }
    return block;
}

// Answers each request on one kept-alive connection with the next reply.
class Server {
public:
    Server() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listenFd_, 4) == 0) {
            getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
            thread_ = std::thread([this] { serve(); });
        }
    }
    ~Server() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listenFd_);
    }
    [[nodiscard]] int port() const { return port_; }

private:
    bool readable(int fd) const {
        pollfd p{fd, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }
    void serve() {
        if (!readable(listenFd_)) {
            return;
        }
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        std::string in;
        char buffer[65536];
        for (int reply = 0; fd >= 0 && reply < REPLIES; ++reply) {
            while (in.find("\r\n\r\n") == std::string::npos) {
                const long got = readable(fd) ? ::recv(fd, buffer, sizeof buffer, 0) : 0;
                if (got <= 0) {
                    ::close(fd);
                    return;
                }
                in.append(buffer, static_cast<std::size_t>(got));
            }
            in.erase(0, in.find("\r\n\r\n") + 4);
            const std::string out = headerLines(reply) + "Content-Length: 2\r\n\r\nok";
            for (std::size_t done = 0; done < out.size();) {
                const long put = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                if (put <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(put);
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main() {
    Server server;
    if (server.port() == 0) {
        std::fprintf(stderr, "bench-cookies: cannot listen on 127.0.0.1\n");
        return 1;
    }
    linkhaul::HttpClient client;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/set";
    double first = 0;
    double last = 0;
    double slowest = 0;
    int failed = 0;
    for (int r = 0; r < REPLIES; ++r) {
        const auto start = Clock::now();
        const bool ok =
            client.openRequest("GET", url) && client.sendText() && client.readBody() == "ok";
        const double took = msSince(start);
        failed += ok ? 0 : 1;
        first = r == 0 ? took : first;
        last = took;
        slowest = std::max(slowest, took);
    }
    const std::string jar = client.cookieJar();
    client.close();

    // The merge alone: one more reply's cookies into the jar left above.
    const std::string block = headerLines(REPLIES);
    linkhaul::CookieJar merged;
    merged.assign(jar);
    const auto start = Clock::now();
    merged.mergeReply(block, false);
    const double mergeMs = msSince(start);

    std::printf("cookies_per_reply: %d\n", COOKIES_PER_REPLY);
    std::printf("replies: %d\n", REPLIES);
    std::printf("failed_requests: %d\n", failed);
    std::printf("first_request_ms: %.1f\n", first);
    std::printf("last_request_ms: %.1f\n", last);
    std::printf("slowest_request_ms: %.1f\n", slowest);
    std::printf("jar_cookies: %zu\n",
                static_cast<std::size_t>(std::count(jar.begin(), jar.end(), '=')));
    std::printf("jar_bytes: %zu\n", jar.size());
    std::printf("merge_one_reply_into_that_jar_ms: %.1f\n", mergeMs);
    return 0;
}
