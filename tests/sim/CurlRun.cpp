/*
 * Helpers that let tests reach the simulator from outside the client: a raw loopback socket, a
 * curl run that trusts the simulator's certificate and follows its host mapping, and readers for a
 * reply's header block, JSON body and setData block. curl writes its headers to a file beside the
 * simulator's request log, and curl() reads that file, keeps only the last response head, and
 * deletes it.
 */
#include "CurlRun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace linkhaul::testsupport {

// Returns a connected descriptor that the caller must close, or -1 when the socket or the
// connection fails; a socket that fails to connect is closed here.
int connectToLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string CurlReply::header(const std::string& name) const {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        // The colon must sit exactly at the name's length, so asking for Content-Type does not
        // match Content-Type-Extra; names compare without case and the first match wins.
        // "Location:   /x" gives "/x", and a value of only spaces gives an empty string.
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0)
            return line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                   ? line.size()
                                   : line.find_first_not_of(' ', colon + 1));
    }
    return "";
}

nlohmann::json CurlReply::json() const {
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return nlohmann::json::parse(body, nullptr, false);
}

CurlReply curl(const SimProcess& sim, const std::string& url,
               const std::vector<std::string>& extra) {
    // A file of its own for each run, so runs may go at once.
    static std::atomic<unsigned> runs{0};
    std::string headFile = sim.requestLogPath() + ".head" + std::to_string(runs++);
    // curl checks the sim's certificate like any other, trusting the file the sim wrote.
    std::vector<std::string> args = {LINKHAUL_CURL, "-s", "--cacert", sim.caFile(),
                                     "--max-time",  "20", "-D",       headFile};
    std::string mapping = sim.connectTo();
    size_t pos = 0;
    // Each comma-separated mapping becomes its own --connect-to pair, so two mappings add four
    // arguments.
    while (pos < mapping.size()) {
        size_t end = mapping.find(',', pos);
        if (end == std::string::npos)
            end = mapping.size();
        args.push_back("--connect-to");
        args.push_back(mapping.substr(pos, end - pos));
        pos = end + 1;
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    auto start = std::chrono::steady_clock::now();
    const ProcessResult run = runProcess(args);
    CurlReply reply;
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reply.exitCode = run.exitCode;
    reply.body = run.out;
    reply.err = run.err;
    std::ifstream in(headFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // With -L several heads follow one another; the last one belongs to the body.
    auto last = all.rfind("HTTP/");
    reply.head = last == std::string::npos ? "" : all.substr(last);
    // In "HTTP/1.1 200 OK" the code starts at offset 9; the size check keeps that offset inside
    // the text.
    if (reply.head.size() > 12)
        reply.status = std::atoi(reply.head.c_str() + 9);
    std::remove(headFile.c_str());
    return reply;
}

// The text between the first opening and the next ");", or empty when either is missing.
std::string dataBlock(const std::string& page) {
    const std::string open = "yunData.setData(";
    auto begin = page.find(open);
    if (begin == std::string::npos)
        return "";
    begin += open.size();
    auto end = page.find(");", begin);
    return end == std::string::npos ? "" : page.substr(begin, end - begin);
}

}  // namespace linkhaul::testsupport
