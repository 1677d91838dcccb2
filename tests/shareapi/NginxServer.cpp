/*
 * Runs nginx as a child process for the client tests. The constructor makes a private temporary
 * directory with a document root and a tmp folder. start then writes a certificate, takes two free
 * loopback ports, fills the configuration template, launches nginx and polls until both ports
 * accept connections. stop sends SIGTERM and falls back to SIGKILL, and the destructor stops the
 * process and deletes the directory. The log readers read files in that directory, so they only
 * have content after start.
 */
#include "NginxServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Loopback.h"
#include "TestCertificate.h"
#include "TiedProcess.h"

namespace linkhaul::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The fixed part around the caller's directives. nginx stays in the
// foreground as one process, and every path it would take from its build
// (pid, logs, temporary files) points into the server's directory, so it
// needs no root and leaves nothing behind.
constexpr const char* CONFIG = R"(daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events { worker_connections 64; }
http {
    client_body_temp_path {dir}/tmp/body;
    proxy_temp_path {dir}/tmp/proxy;
    fastcgi_temp_path {dir}/tmp/fastcgi;
    uwsgi_temp_path {dir}/tmp/uwsgi;
    scgi_temp_path {dir}/tmp/scgi;
    types { text/html html; application/json json; }
    default_type application/octet-stream;
    log_format linkhaul '$request_method $request_uri $status "$sent_http_content_encoding" '
                        '"$sent_http_transfer_encoding" "$http_accept_encoding"';
    access_log {dir}/access.log linkhaul;
{directives}
}
)";

// Each new search begins after the inserted text. A replacement that contains the placeholder is
// therefore not expanded again and cannot loop.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A missing or empty file yields an empty string, so the log readers work before nginx has written
// anything.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

NginxServer::NginxServer() {
    // TMPDIR is used when it is set and non-empty; otherwise /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/linkhaul-nginx-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for nginx");
    }
    directory_ = pattern;
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(directory_ + "/tmp");
}

NginxServer::~NginxServer() {
    stop();
    // Removal errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void NginxServer::writeFile(const std::string& relativePath, const std::string& bytes) const {
    const std::filesystem::path path = std::filesystem::path(root()) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of the statement, before any request
    // can read the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

void NginxServer::start(const std::string& httpDirectives) {
    // A fresh certificate is written on each start, naming both hosts.
    if (!testing::TestCertificate("pan.baidu.com", "DNS:pan.baidu.com,DNS:yun.baidu.com")
             .writePem(directory_ + "/cert.pem", directory_ + "/key.pem")) {
        throw std::runtime_error("cannot write the test certificate");
    }
    const std::vector<int> ports = testing::freeLoopbackPorts(2);
    httpPort_ = ports[0];
    httpsPort_ = ports[1];
    std::string config = CONFIG;
    // The caller's directives go in first, so their placeholders are filled by the passes after
    // this one. {tls} must come before {dir} because its text contains {dir}.
    replaceAll(config, "{directives}", httpDirectives);
    replaceAll(config, "{tls}",
               "ssl_certificate {dir}/cert.pem; ssl_certificate_key {dir}/key.pem;");
    replaceAll(config, "{dir}", directory_);
    replaceAll(config, "{http}", std::to_string(httpPort_));
    replaceAll(config, "{https}", std::to_string(httpsPort_));
    const std::string configPath = directory_ + "/nginx.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // nginx reads it.
    std::ofstream(configPath) << config;

    const std::string errorLogPath = directory_ + "/error.log";
    // -e: the error log before the configuration is read, which would
    // otherwise be a system path.
    pid_ = testing::startTiedProcess({LINKHAUL_NGINX, "-p", directory_, "-c", configPath, "-e",
                                      errorLogPath},
                                     false);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!(testing::acceptsOnLoopback(httpPort_) && testing::acceptsOnLoopback(httpsPort_))) {
        int status = 0;
        // If nginx has already exited, waitpid reaps it. pid_ is cleared so the destructor does
        // not signal a pid that no longer belongs to it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx stopped at once: " + errorLog());
        }
        // On timeout the process is stopped before the throw, so no server outlives the failed
        // start.
        if (Clock::now() > until) {
            stop();
            throw std::runtime_error("nginx did not start: " + errorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NginxServer::stop() {
    // Returns at once when nothing is running, so a second call or a call after a failed start
    // does nothing.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child still runs. After five seconds the loop sends
    // SIGKILL and then waits without a limit.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::vector<std::string> NginxServer::accessLog(std::size_t count) const {
    const auto until = Clock::now() + std::chrono::seconds(2);
    // Re-reads the whole file on each pass. After two seconds it returns whatever lines are there,
    // even if fewer than count.
    while (true) {
        std::vector<std::string> lines;
        std::istringstream text(readAll(directory_ + "/access.log"));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        if (lines.size() >= count || Clock::now() > until) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string NginxServer::errorLog() const {
    return readAll(directory_ + "/error.log");
}

}  // namespace linkhaul::testsupport
