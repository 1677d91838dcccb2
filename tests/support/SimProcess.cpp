/*
 * Starts a linkhaul-sim child for a test and learns its connect-to mapping, CA file and ports from
 * the first two lines it prints. The object stops the child again when it is destroyed. The sim
 * writes JSON records to a temporary log file; requestLog parses them into SimRequest values that
 * tests query by header and path, and clearRequestLog empties the file between phases. withFaults
 * writes a copy of a catalogue with its faults replaced and starts a sim on that copy.
 * captchaAnswer and contentByte compute their values from their inputs alone.
 */
#include "SimProcess.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace linkhaul::testsupport {
namespace {

// Compares byte by byte through std::tolower, so "Content-Type" matches "content-type"; the
// lengths must agree first.
bool sameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Reads the first line of the sim's stdout, giving up after the timeout.
// The first two lines the sim prints (the connect-to mapping and the certificate file).
std::pair<std::string, std::string> readFirstLines(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bytes accumulate until two newlines have arrived; anything read past the second line is
    // dropped.
    while (std::count(line.begin(), line.end(), '\n') < 2) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("linkhaul-sim printed no connect-to line in time");
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll, or one that timed out, loops back, and the deadline check above
        // then decides whether to give up.
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // A read of 0 means the sim closed its stdout, that is, it exited before printing both
        // lines.
        if (n <= 0)
            throw std::runtime_error("linkhaul-sim exited before printing its connect-to line");
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t first = line.find('\n');
    const std::size_t second = line.find('\n', first + 1);
    // For example, "A\nB\nextra" gives {"A", "B"}.
    return {line.substr(0, first), line.substr(first + 1, second - first - 1)};
}

// Decodes standard base64 by collecting 6 bits per digit. For example, "TWE=": T (19) and W (22)
// give 12 bits, and the top 8 yield 77 'M'; E (4) brings the count to 6 bits again, yielding 97
// 'a'; then '=' stops the loop, giving "Ma".
std::string base64Decode(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else
            break;  // "=" padding ends the data
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // Each full byte is taken from the top of the collected bits; the bits left below it wait
        // for the next digit.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// A text member of a log record; the sim adds "<key>_base64" when the bytes are not UTF-8.
std::string exactText(const nlohmann::json& record, const std::string& key) {
    if (auto exact = record.find(key + "_base64"); exact != record.end() && exact->is_string())
        return base64Decode(exact->get<std::string>());
    return record.value(key, "");
}

int portFor(const std::string& connectTo, const std::string& hostPort) {
    auto at = connectTo.find(hostPort);
    if (at == std::string::npos)
        return 0;
    auto target = connectTo.find("127.0.0.1:", at);
    if (target == std::string::npos)
        return 0;
    return std::atoi(connectTo.c_str() + target + 10);
}

}  // namespace

// The first header whose name matches regardless of case wins. A missing header and an empty one
// both return "", and only hasHeader tells them apart.
std::string SimRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameLetters(key, name))
            return value;
    }
    return "";
}

bool SimRequest::hasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (sameLetters(header.first, name))
            return true;
    }
    return false;
}

std::string SimRequest::path() const {
    // With no '?', find returns npos and substr keeps the whole target.
    return target.substr(0, target.find('?'));
}

std::string SimProcess::cataloguePath(const std::string& fileName) {
    return std::string(LINKHAUL_SIM_CATALOGUE_DIR) + "/" + fileName;
}

SimProcess::SimProcess(const std::string& catalogue, const std::vector<std::string>& options) {
    // A bare file name is looked up in the catalogue directory; anything containing a '/' is used
    // as the path itself.
    std::string cataloguePath =
        catalogue.find('/') == std::string::npos ? SimProcess::cataloguePath(catalogue) : catalogue;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/linkhaul-sim-log-XXXXXX";
    // mkstemp fills in the XXXXXX in place and creates the file; only its name is kept and handed
    // to the sim as its request log.
    int logFd = mkstemp(pattern.data());
    if (logFd < 0)
        throw std::runtime_error("cannot create a temporary request log");
    close(logFd);
    logPath_ = pattern;

    int pipeFds[2];
    // O_CLOEXEC keeps the original pipe ends out of the sim; it inherits only the dup2 copy on its
    // stdout.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe for linkhaul-sim");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args = {LINKHAUL_SIM_PATH, "--catalogue", cataloguePath,
                                     "--request-log", logPath_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, LINKHAUL_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets readFirstLines see end of file if the sim dies early.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        unlink(logPath_.c_str());
        throw std::runtime_error(std::string("cannot start ") + LINKHAUL_SIM_PATH);
    }
    // On any failure below, the started sim is stopped and the log removed before the exception
    // propagates, since a constructor that throws runs no destructor.
    try {
        const auto [line, caLine] = readFirstLines(pipeFds[0], std::chrono::seconds(10));
        const std::string prefix = "LINKHAUL_CONNECT_TO=";
        if (line.rfind(prefix, 0) != 0)
            throw std::runtime_error("unexpected first line from linkhaul-sim: " + line);
        connectTo_ = line.substr(prefix.size());
        const std::string caPrefix = "LINKHAUL_CA_FILE=";
        if (caLine.rfind(caPrefix, 0) != 0)
            throw std::runtime_error("unexpected second line from linkhaul-sim: " + caLine);
        caFile_ = caLine.substr(caPrefix.size());
        httpPort_ = portFor(connectTo_, "pan.baidu.com:80:");
        httpsPort_ = portFor(connectTo_, "pan.baidu.com:443:");
        if (httpPort_ <= 0 || httpsPort_ <= 0)
            throw std::runtime_error("cannot read the ports from: " + line);
    } catch (...) {
        close(pipeFds[0]);
        stop();
        unlink(logPath_.c_str());
        throw;
    }
    // The sim writes nothing more to stdout; closing our end costs it nothing.
    close(pipeFds[0]);
}

std::unique_ptr<SimProcess> SimProcess::withFaults(const std::string& catalogue,
                                                   const std::string& faultsJson) {
    const std::string source =
        catalogue.find('/') == std::string::npos ? cataloguePath(catalogue) : catalogue;
    std::ifstream in(source, std::ios::binary);
    // The catalogue's faults member is replaced, not merged, by the parsed faultsJson. A file that
    // cannot be read or parsed makes parse throw.
    nlohmann::json document = nlohmann::json::parse(in);
    document["faults"] = nlohmann::json::parse(faultsJson);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/linkhaul-sim-catalogue-XXXXXX.json";
    // mkstemps keeps the 5-character ".json" suffix after the XXXXXX it fills in.
    const int fd = mkstemps(pattern.data(), 5);
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary catalogue");
    close(fd);
    {
        // The inner scope closes the stream, flushing the catalogue to disk, before the sim is
        // started on it.
        std::ofstream out(pattern, std::ios::binary | std::ios::trunc);
        out << document.dump();
    }
    // The sim has read its catalogue once it prints its line, so the file goes right after.
    try {
        auto sim = std::make_unique<SimProcess>(pattern);
        unlink(pattern.c_str());
        return sim;
    } catch (...) {
        unlink(pattern.c_str());
        throw;
    }
}

SimProcess::~SimProcess() {
    stop();
    unlink(logPath_.c_str());
}

void SimProcess::stop() {
    // pid_ is -1 after an earlier stop, so a second call does nothing.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // The sim gets five seconds to exit on SIGTERM, checked every 5 ms without blocking; after
    // that it is killed and reaped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        // If waitpid fails other than by EINTR, there is nothing left to wait for, so the loop
        // stops as well.
        if (done == pid_ || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

std::vector<SimRequest> SimProcess::requestLog() const {
    std::vector<SimRequest> records;
    std::ifstream in(logPath_);
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions gives a discarded value for bad text; that value is not an
        // object, so the line is skipped.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object())
            continue;  // a line being written right now
        SimRequest request;
        request.connection = record.value("connection", 0ull);
        request.scheme = record.value("scheme", "");
        request.method = record.value("method", "");
        request.target = exactText(record, "target");
        request.body = exactText(record, "body");
        // Headers arrive as [name, value] pairs and keep their order; a malformed pair throws from
        // at or get.
        for (const auto& pair : record.value("headers", nlohmann::json::array()))
            request.headers.emplace_back(pair.at(0).get<std::string>(),
                                         pair.at(1).get<std::string>());
        for (const auto& text : record.value("header_lines", nlohmann::json::array()))
            request.headerLines.push_back(text.get<std::string>());
        records.push_back(std::move(request));
    }
    return records;
}

void SimProcess::clearRequestLog() {
    // The sim appends (O_APPEND), so it keeps writing at the new end.
    if (truncate(logPath_.c_str(), 0) != 0)
        throw std::runtime_error("cannot clear the request log");
}

std::string SimProcess::captchaAnswer(const std::string& vcodeStr) {
    // The answer is the last four characters of the vcode string, e.g. "xyz1234" gives "1234"; a
    // shorter string gives "".
    return vcodeStr.size() >= 4 ? vcodeStr.substr(vcodeStr.size() - 4) : "";
}

unsigned char SimProcess::contentByte(long long fsId, unsigned long long offset) {
    auto mix64 = [](unsigned long long x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    // Each aligned 8-byte block comes from one mixed word: fsId is shifted into the high half,
    // plus the block number offset >> 3, and offset & 7 picks a byte, lowest first. For example,
    // offset 13 is block 1, byte 5, so the word is shifted right by 40. The same inputs always
    // give the same byte.
    unsigned long long word = mix64((static_cast<unsigned long long>(fsId) << 32) + (offset >> 3));
    return static_cast<unsigned char>(word >> (8 * (offset & 7)));
}

}  // namespace linkhaul::testsupport
