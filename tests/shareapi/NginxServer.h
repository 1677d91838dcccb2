#pragma once

// Debian's nginx as a real web server for the client's tests. The object
// owns a temporary directory holding the configuration, the document root, a
// fresh self-signed certificate, the logs and nginx's own temporary files;
// nginx runs in the foreground as a child, listens on 127.0.0.1 on a plain
// and a TLS port the OS picked, and is stopped by the destructor (and killed
// with the test process if that dies first). No root needed.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace linkhaul::testsupport {

class NginxServer {
public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The server's directory; the document root is root() below it.
    [[nodiscard]] const std::string& directory() const { return directory_; }
    [[nodiscard]] std::string root() const { return directory_ + "/www"; }
    // Writes bytes to a file below the document root, making its folders.
    void writeFile(const std::string& relativePath, const std::string& bytes) const;

    // Starts nginx with these directives inside its http block, where {dir}
    // stands for directory(), {http} and {https} for the two ports and {tls}
    // for the certificate lines a TLS listener needs. Throws
    // std::runtime_error when nginx does not come up within a few seconds.
    void start(const std::string& httpDirectives);
    [[nodiscard]] int httpPort() const { return httpPort_; }
    [[nodiscard]] int httpsPort() const { return httpsPort_; }
    // The TLS listener's certificate (for pan.baidu.com and yun.baidu.com),
    // for the client to trust.
    [[nodiscard]] std::string caFile() const { return directory_ + "/cert.pem"; }

    // The access log's lines, each `METHOD TARGET STATUS "Content-Encoding"
    // "Transfer-Encoding" "Accept-Encoding"` ("-" for none), the first two
    // of the reply, the last of the request. Waits until at least count
    // lines are there: nginx writes a line just after its reply, so a client
    // may be ahead of it.
    [[nodiscard]] std::vector<std::string> accessLog(std::size_t count) const;
    // nginx's error log, for failure messages.
    [[nodiscard]] std::string errorLog() const;

private:
    void stop();

    std::string directory_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace linkhaul::testsupport
