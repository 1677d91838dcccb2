#include "ProxyServers.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Loopback.h"
#include "TiedProcess.h"

namespace linkhaul::testing {

ProxyProcess::ProxyProcess() : port_(freeLoopbackPorts(1).front()) {
    char dir[] = "/tmp/linkhaul-proxy-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        throw std::runtime_error("cannot make a folder for the proxy");
    }
    folder_ = dir;
}

ProxyProcess::~ProxyProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
}

std::string ProxyProcess::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void ProxyProcess::start(const std::vector<std::string>& argv) {
    // Quiet: the test reads what it needs from a log file.
    pid_ = startTiedProcess(argv, true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!acceptsOnLoopback(port_)) {
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error(argv[0] + " did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Tinyproxy::installed() {
    return ::access(BINARY, X_OK) == 0;
}

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password) {
    const std::string config = folder() + "/tinyproxy.conf";
    // No ConnectPort line: CONNECT reaches every port, the servers' own
    // loopback ports included.
    std::ofstream file(config);
    file << "Port " << port() << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\n"
         << "Allow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Connect\n"
         << "LogFile \"" << folder() << "/log\"\n";
    if (!user.empty()) {
        file << "BasicAuth " << user << " " << password << "\n";
    }
    file.close();
    start({BINARY, "-d", "-c", config});
}

std::vector<std::string> Tinyproxy::requests() const {
    // Lines like "CONNECT   Dec 13 01:10:22.929 [13785]: Request (file
    // descriptor 5): GET http://127.0.0.1:39180/ HTTP/1.1".
    static const std::string MARK = "): ";
    std::vector<std::string> lines;
    std::ifstream log(folder() + "/log");
    for (std::string line; std::getline(log, line);) {
        const std::size_t request = line.find("Request (file descriptor ");
        if (request == std::string::npos) {
            continue;
        }
        const std::size_t start = line.find(MARK, request);
        if (start != std::string::npos) {
            lines.push_back(line.substr(start + MARK.size()));
        }
    }
    return lines;
}

bool Microsocks::installed() {
    return ::access(BINARY, X_OK) == 0;
}

Microsocks::Microsocks(const std::string& bindAddress, const std::string& user,
                       const std::string& password) {
    std::vector<std::string> argv = {BINARY, "-i",       "127.0.0.1", "-p", std::to_string(port()),
                                     "-b",   bindAddress};
    if (!user.empty()) {
        argv.insert(argv.end(), {"-u", user, "-P", password});
    }
    start(argv);
}

}  // namespace linkhaul::testing
