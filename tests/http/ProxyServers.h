#pragma once

// Real proxies for the tests, each started on a free loopback port for as
// long as its object lives: Debian's tinyproxy (HTTP, CONNECT) and
// microsocks (SOCKS5). They also stop when the thread that started them
// ends (PR_SET_PDEATHSIG), so a crashed test leaves none behind.
#include <sys/types.h>

#include <string>
#include <vector>

namespace linkhaul::testing {

class ProxyProcess {
public:
    ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT".
    [[nodiscard]] std::string hostPort() const;

protected:
    ProxyProcess();
    // Runs argv, and waits until the port accepts connections; throws
    // std::runtime_error when it does not.
    void start(const std::vector<std::string>& argv);
    [[nodiscard]] const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

class Tinyproxy : public ProxyProcess {
public:
    static constexpr const char* BINARY = "/usr/bin/tinyproxy";
    [[nodiscard]] static bool installed();

    // user empty: no credentials asked for. tinyproxy takes only letters,
    // digits and "-._" in them.
    explicit Tinyproxy(const std::string& user = {}, const std::string& password = {});

    // The request lines it was sent, in order: "GET http://host/x HTTP/1.1",
    // "CONNECT 127.0.0.1:443 HTTP/1.1".
    [[nodiscard]] std::vector<std::string> requests() const;
};

class Microsocks : public ProxyProcess {
public:
    static constexpr const char* BINARY = "/usr/bin/microsocks";
    [[nodiscard]] static bool installed();

    // Its connections to servers leave from bindAddress (another loopback
    // address, such as 127.0.0.2, tells a server that they came through it).
    explicit Microsocks(const std::string& bindAddress, const std::string& user = {},
                        const std::string& password = {});
};

}  // namespace linkhaul::testing
