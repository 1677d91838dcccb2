// linkhaul-sim: the share service's side of the protocol on loopback, for tests and demos.

#include "Catalogue.h"
#include "Certificate.h"
#include "RequestLog.h"
#include "ShareService.h"
#include "SimServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The hosts whose ports 80 and 443 are sent to the two loopback listeners in the
// LINKHAUL_CONNECT_TO line printed at start-up.
constexpr const char* HOSTS[] = {"pan.baidu.com", "yun.baidu.com", "d.pcs.baidu.com",
                                 "qdall01.baidupcs.com"};

// A port of 0 is kept as 0 and later asks the system for a free port when the server is bound.
struct Options {
    std::string catalogue;
    int httpPort = 0;
    int httpsPort = 0;
    std::string requestLog;
    std::string caFile;  // where the certificate goes; a temporary file when empty
    // Bytes a second a download connection gets; 0: unpaced.
    std::int64_t downloadRate = 0;
};

void usage() {
    std::cerr << "usage: linkhaul-sim --catalogue FILE [--http-port P] [--https-port P] "
                 "[--request-log FILE] [--ca-file FILE]\n"
                 "                    [--download-rate BYTES_PER_SECOND]\n"
                 "  ports: 0 (the default) lets the system pick; listens on 127.0.0.1 only\n"
                 "  --ca-file: where to write the TLS certificate for clients to trust\n"
                 "    (default: a temporary file, removed when the sim stops)\n"
                 "  --download-rate: pace each download connection at this many bytes a\n"
                 "    second, for shares without their own download_rate (default 0: unpaced)\n";
}

// Only 1 to 5 decimal digits reach stoi, so it cannot throw or overflow. "65536" passes the length
// test and fails the range test, "0" gives 0 (any port), and "-1" or "" give nullopt.
std::optional<int> portOf(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = std::stoi(text);
    if (port > 65535)
        return std::nullopt;
    return port;
}

// Every option takes a value, so the loop reads name and value in pairs, and a repeated option
// keeps its last value. Any error, and --help too, returns nullopt, which main answers with the
// usage text and status 2.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h")
            return std::nullopt;
        // A final option with no value stops here, before argv[++i] would read past argc.
        if (i + 1 >= argc) {
            std::cerr << "linkhaul-sim: " << name << " needs a value\n";
            return std::nullopt;
        }
        std::string value = argv[++i];
        if (name == "--catalogue") {
            options.catalogue = value;
        } else if (name == "--request-log") {
            options.requestLog = value;
        } else if (name == "--ca-file") {
            options.caFile = value;
        } else if (name == "--download-rate") {
            // At most 15 digits keeps the number far below the int64 limit of 19 digits, so stoll
            // cannot throw out_of_range.
            if (value.empty() || value.size() > 15 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                std::cerr << "linkhaul-sim: --download-rate must be a number of bytes a second\n";
                return std::nullopt;
            }
            options.downloadRate = std::stoll(value);
        } else if (name == "--http-port" || name == "--https-port") {
            auto port = portOf(value);
            if (!port) {
                std::cerr << "linkhaul-sim: " << name << " must be a port number 0 to 65535\n";
                return std::nullopt;
            }
            (name == "--http-port" ? options.httpPort : options.httpsPort) = *port;
        } else {
            std::cerr << "linkhaul-sim: unknown option " << name << "\n";
            return std::nullopt;
        }
    }
    // Every other option has a default, but without a catalogue there is nothing to serve.
    if (options.catalogue.empty()) {
        std::cerr << "linkhaul-sim: --catalogue is required\n";
        return std::nullopt;
    }
    return options;
}

// The certificate clients trust (LINKHAUL_CA_FILE, curl --cacert); a file made here
// is removed when the sim stops.
class CertificateFile {
public:
    // An empty path means a temporary file. mkstemps fills the XXXXXX and keeps the 4-character
    // ".pem" suffix, creating the file so the name is reserved. The descriptor is then closed and
    // the file reopened with fopen for writing. Every failure throws, and main reports it and
    // returns 1.
    CertificateFile(std::string path, const std::string& pem) : temporary_(path.empty()) {
        if (temporary_) {
            const char* dir = std::getenv("TMPDIR");
            std::string pattern =
                std::string(dir && *dir ? dir : "/tmp") + "/linkhaul-sim-XXXXXX.pem";
            const int fd = mkstemps(pattern.data(), 4);
            if (fd < 0)
                throw std::runtime_error("cannot make a file for the certificate in " + pattern);
            close(fd);
            path = pattern;
        }
        path_ = std::move(path);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        // The write counts only if every byte went out and fclose succeeded, since buffered data
        // is flushed, and can fail, on close.
        const bool written =
            file != nullptr && std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
        if (file == nullptr || std::fclose(file) != 0 || !written)
            throw std::runtime_error("cannot write the certificate to " + path_);
    }
    // Only a file made here is removed; a --ca-file given by the user stays for later runs.
    ~CertificateFile() {
        if (temporary_)
            std::remove(path_.c_str());
    }
    // Copies are deleted so that two objects can never remove the same temporary file.
    CertificateFile(const CertificateFile&) = delete;
    CertificateFile& operator=(const CertificateFile&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    bool temporary_;
    std::string path_;
};

// Gives the port actually bound. With 0 it is the one the system picked; -1 means a fixed port
// could not be bound. main takes any result of 0 or less as failure.
int bindServer(linkhaul::sim::SimServer& server, int port) {
    if (port == 0)
        return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Stop with the test (or script) that started us, even if it never sends a signal.
    // (If the parent died before prctl took effect, we have been reparented already.)
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1;

    auto options = parseOptions(argc, argv);
    // Bad arguments exit with status 2, apart from the status 1 of later failures.
    if (!options) {
        usage();
        return 2;
    }

    // Signals are taken by one thread with sigwait; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-reply then gives a write error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        auto catalogue = linkhaul::sim::loadCatalogue(options->catalogue);
        // Shares without a rate of their own take --download-rate, which defaults to 0 (unpaced).
        for (auto& share : catalogue.shares) {
            if (!share.downloadRate)
                share.downloadRate = options->downloadRate;
        }
        std::unique_ptr<linkhaul::sim::RequestLog> log =
            options->requestLog.empty()
                ? std::make_unique<linkhaul::sim::RequestLog>()
                : std::make_unique<linkhaul::sim::RequestLog>(options->requestLog);
        // The service holds the log by reference. log is declared first, so it is destroyed after
        // the service.
        linkhaul::sim::ShareService service(std::move(catalogue), *log);
        auto tls = linkhaul::sim::makeSelfSignedContext();
        // Written before the servers start, so the path printed later already holds the
        // certificate.
        const CertificateFile certificate(options->caFile, tls.certificatePem);

        // One counter shared by both servers.
        std::atomic<std::uint64_t> connections{0};
        linkhaul::sim::SimServer http("http", nullptr, connections);
        linkhaul::sim::SimServer https("https", tls.context.get(), connections);
        service.install(http);
        service.install(https);
        int httpPort = bindServer(http, options->httpPort);
        int httpsPort = bindServer(https, options->httpsPort);
        // Returning from inside the try runs the destructors, so a temporary certificate is
        // removed here too.
        if (httpPort <= 0 || httpsPort <= 0) {
            std::cerr << "linkhaul-sim: cannot listen on 127.0.0.1 (port taken?)\n";
            return 1;
        }

        std::thread httpThread([&] { http.listen_after_bind(); });
        std::thread httpsThread([&] { https.listen_after_bind(); });
        // stop() does nothing to a server whose thread has not begun listening yet, and that
        // thread would then accept forever; so both are running before anyone may stop us.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every millisecond for up to 10 seconds.
        while ((!http.is_running() || !https.is_running()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!http.is_running() || !https.is_running()) {
            std::cerr << "linkhaul-sim: the servers did not start listening\n";
            // _Exit skips all destructors. Returning would destroy two still-joinable std::thread
            // objects, which calls std::terminate. A temporary certificate file is left behind in
            // this case.
            std::_Exit(1);
        }

        std::string connectTo;
        for (const char* host : HOSTS) {
            if (!connectTo.empty())
                connectTo += ',';
            connectTo += std::string(host) + ":80:127.0.0.1:" + std::to_string(httpPort) + "," +
                         host + ":443:127.0.0.1:" + std::to_string(httpsPort);
        }
        std::printf("LINKHAUL_CONNECT_TO=%s\nLINKHAUL_CA_FILE=%s\n", connectTo.c_str(),
                    certificate.path().c_str());
        // stdout to a pipe is fully buffered; without the flush a parent reading the two lines
        // would wait until exit.
        std::fflush(stdout);

        int signalNumber = 0;
        // Blocks until SIGTERM, SIGINT or SIGHUP arrives. The service is stopped before the
        // servers, and both threads are joined before the try scope releases the servers, the
        // service, the log and the certificate.
        sigwait(&stopSignals, &signalNumber);
        service.stop();
        http.stop();
        https.stop();
        httpThread.join();
        httpsThread.join();
    } catch (const std::exception& error) {
        // Failures while loading the catalogue, making the TLS context or writing the certificate
        // end here with status 1.
        std::cerr << "linkhaul-sim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
