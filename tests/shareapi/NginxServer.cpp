#include "NginxServer.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Two distinct ports nobody listens on now; nginx binds them a moment later.
std::pair<int, int> twoFreePorts() {
    int ports[2] = {0, 0};
    int fds[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fds[i] < 0 || ::bind(fds[i], reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot find a free loopback port");
        }
        ports[i] = ntohs(address.sin_port);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return {ports[0], ports[1]};
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A self-signed P-256 certificate for the service's host names.
void writeCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("pan.baidu.com"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* certFile = std::fopen(certPath.c_str(), "w");
    FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    const bool written =
        certFile != nullptr && keyFile != nullptr && PEM_write_X509(certFile, cert) == 1 &&
        PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    for (FILE* file : {certFile, keyFile}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!written) {
        throw std::runtime_error("cannot write the test certificate");
    }
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

NginxServer::NginxServer() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/linkhaul-nginx-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for nginx");
    }
    directory_ = pattern;
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(directory_ + "/tmp");
}

NginxServer::~NginxServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void NginxServer::writeFile(const std::string& relativePath, const std::string& bytes) const {
    const std::filesystem::path path = std::filesystem::path(root()) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void NginxServer::start(const std::string& httpDirectives) {
    writeCertificate(directory_ + "/cert.pem", directory_ + "/key.pem");
    std::tie(httpPort_, httpsPort_) = twoFreePorts();
    std::string config = CONFIG;
    replaceAll(config, "{directives}", httpDirectives);
    replaceAll(config, "{tls}",
               "ssl_certificate {dir}/cert.pem; ssl_certificate_key {dir}/key.pem;");
    replaceAll(config, "{dir}", directory_);
    replaceAll(config, "{http}", std::to_string(httpPort_));
    replaceAll(config, "{https}", std::to_string(httpsPort_));
    const std::string configPath = directory_ + "/nginx.conf";
    std::ofstream(configPath) << config;

    const std::string errorLogPath = directory_ + "/error.log";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // nginx goes when the test process goes, even after a crash.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // -e: the error log before the configuration is read, which would
        // otherwise be a system path.
        ::execl(LINKHAUL_NGINX, LINKHAUL_NGINX, "-p", directory_.c_str(), "-c", configPath.c_str(),
                "-e", errorLogPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        throw std::runtime_error("cannot start nginx");
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!(accepts(httpPort_) && accepts(httpsPort_))) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx stopped at once: " + errorLog());
        }
        if (Clock::now() > until) {
            stop();
            throw std::runtime_error("nginx did not start: " + errorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NginxServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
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
