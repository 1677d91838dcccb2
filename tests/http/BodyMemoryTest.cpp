// How much heap a large reply body takes while it arrives and is read: the
// bytes this thread holds through operator new are counted, so the figures
// are exact and the servers' own threads do not disturb them. Its own
// executable, as it replaces the global operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace {

// Only the thread that measures counts; what it frees it had counted.
thread_local bool counting = false;
std::atomic<long> held{0};
std::atomic<long> peak{0};

void* countedNew(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (counting) {
        const long now = held += static_cast<long>(malloc_usable_size(p));
        long top = peak.load();
        while (now > top && !peak.compare_exchange_weak(top, now)) {
        }
    }
    return p;
}

void countedDelete(void* p) noexcept {
    if (p != nullptr && counting) {
        held -= static_cast<long>(malloc_usable_size(p));
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return countedNew(size);
}
void* operator new[](std::size_t size) {
    return countedNew(size);
}
void operator delete(void* p) noexcept {
    countedDelete(p);
}
void operator delete[](void* p) noexcept {
    countedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedDelete(p);
}

namespace linkhaul {
namespace {

using testing::ScriptedServer;

constexpr std::size_t BODY = 40u << 20;
constexpr double MIB = 1024.0 * 1024.0;

// The body as one chunked reply, in pieces of 1 MiB.
std::string chunked(const std::string& body) {
    std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 1u << 20) {
        const std::string piece = body.substr(at, 1u << 20);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        raw.append(size).append(piece).append("\r\n");
    }
    return raw + "0\r\n\r\n";
}

struct Held {
    double peakMiB;
    double afterMiB;
};

// Sends one request for raw and reads it with read; what this thread held
// at most from the send on, and still held at the end, beyond what it held
// before.
Held measure(const std::string& raw, const std::function<std::size_t(HttpClient&)>& read) {
    ScriptedServer server;
    server.add({raw});
    HttpClient client;
    EXPECT_TRUE(client.openRequest("GET", "http://127.0.0.1:" + std::to_string(server.port())));
    counting = true;
    const long before = held.load();
    peak = before;
    EXPECT_TRUE(client.sendText());
    EXPECT_EQ(read(client), BODY);
    const Held result{static_cast<double>(peak.load() - before) / MIB,
                      static_cast<double>(held.load() - before) / MIB};
    counting = false;
    return result;
}

TEST(HttpBodyMemory, ALargeBodyIsHeldOnce) {
    const std::string body(BODY, 'a');
    const std::string declared = testing::reply("200 OK", "", body);
    const std::string unknownLength = chunked(body);
    const double size = static_cast<double>(BODY) / MIB;
    // A declared length is reserved at once, so the body is held once even
    // while it arrives. Without one it arrives in pieces that are joined once
    // at the end: then, for a moment, twice and the last piece's spare room.
    struct Case {
        const char* name;
        const std::string& raw;
        bool asText;
        double peakBodies;
        double peakSlackMiB;
    };
    const Case cases[] = {
        {"declared", declared, false, 1, 1},
        {"declared_text", declared, true, 2, 1},
        {"chunked", unknownLength, false, 2, 5},
        {"chunked_text", unknownLength, true, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        const Held held = measure(c.raw, [&](HttpClient& client) {
            if (!c.asText) {
                return client.readBody().size();
            }
            text = client.readBodyUtf8();
            return text.size();
        });
        std::printf("%s_peak_mib: %.1f\n%s_held_after_mib: %.1f\n", c.name, held.peakMiB, c.name,
                    held.afterMiB);
        EXPECT_LE(held.peakMiB, c.peakBodies * size + c.peakSlackMiB);
        // The raw body once, and the text the caller asked for.
        EXPECT_LE(held.afterMiB, (c.asText ? 2 : 1) * size + 1);
    }
}

}  // namespace
}  // namespace linkhaul
