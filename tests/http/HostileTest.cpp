// Replies a broken or hostile server might send, and cancelling a transfer
// from another thread: the client must answer sensibly, stay within its
// memory bound and never hang.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

using testing::After;
using testing::reply;
using testing::ScriptedReply;
using testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

const std::string OK_REPLY = reply("200 OK", "", "ok");

long elapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class HttpHostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            client.setConnectTo("host.example:80:127.0.0.1:" + std::to_string(server.port())));
        ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
    }
    ScriptedServer server;
    HttpClient client;
};

TEST_F(HttpHostile, BareLineFeedsBecomeCrLf) {
    server.add({"HTTP/1.1 200 OK\nSet-Cookie: a=1; path=/\nX-Y: z\nContent-Length: 2\n\nok"});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.replyHeaderBlock(),
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nX-Y: z\r\nContent-Length: 2\r\n");
    EXPECT_EQ(client.cookieJar(), "; a=1; ");
    EXPECT_EQ(client.replyHeader("X-Y"), "z");
    EXPECT_EQ(client.readBody(), "ok");
}

// A cookie value with a bare CR would make the Cookie line unsendable: it is
// refused on its own, and the cookies stored before it still go out.
TEST_F(HttpHostile, CookieWithABareCrIsRefusedAndTheJarStillGoesOut) {
    server.script({
        {reply("200 OK", "Set-Cookie: BDCLND=abc; path=/\r\n", "")},
        {reply("200 OK",
               "Set-Cookie: evil=x\ry; path=/\r\nSet-Cookie: BDCLND=new\rX-Injected: 1\r\n"
               "Set-Cookie: ok=1\r\n",
               "")},
        {reply("200 OK", "", "fine")},
    });
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(client.openRequest("GET", "host.example/y"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.cookieJar(), "; BDCLND=abc; ok=1; ");
    EXPECT_EQ(client.jarCookie("BDCLND"), "abc");
    ASSERT_TRUE(client.openRequest("GET", "host.example/z"));
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(server.waitForRequests(3));
    const std::string sent = server.requests()[2].raw;
    EXPECT_NE(sent.find("\r\nCookie:BDCLND=abc; ok=1\r\n"), std::string::npos) << sent;
}

// A reply that sets thousands of cookies: the jar keeps the newest within its
// bounds, and later requests still go out with their Cookie line.
TEST_F(HttpHostile, CookieFloodLeavesABoundedJarAndRequestsGoOut) {
    std::string flood;
    for (int i = 0; i < 12000; ++i) {
        flood += "Set-Cookie: f" + std::to_string(i) + "=1\r\n";
    }
    server.script({{reply("200 OK", flood, "")},
                   {reply("200 OK", "Set-Cookie: BDCLND=abc\r\n", "")},
                   {reply("200 OK", "", "fine")}});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.jarCookie("f11999"), "1");
    ASSERT_TRUE(client.openRequest("GET", "host.example/verify"));
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(client.openRequest("GET", "host.example/list"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "fine");
    ASSERT_TRUE(server.waitForRequests(3));
    const std::string sent = server.requests()[2].raw;
    const std::size_t line = sent.find("\r\nCookie:");
    ASSERT_NE(line, std::string::npos);
    const std::size_t end = sent.find("\r\n", line + 2);
    EXPECT_LE(end - line, CookieJar::MAX_JAR_BYTES);
    EXPECT_NE(sent.substr(line, end - line).find("f11999=1; BDCLND=abc"), std::string::npos);
}

// The host a request connects to is the host we split out of its address;
// nothing in the rest of the text may send it elsewhere, nor make it carry
// credentials.
class HttpHostileAddress : public HttpHostile {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            client.setConnectTo("host.example:80:127.0.0.1:" + std::to_string(server.port()) +
                                ",other.example:80:127.0.0.1:" + std::to_string(other.port())));
    }
    ScriptedServer other;
};

TEST_F(HttpHostileAddress, AnAddressNeverReachesAnotherHost) {
    const char* urls[] = {
        "http://host.example@other.example/x",
        "http://other.example#.host.example/x",
        "http://other.example?.host.example/x",
        "http://other.example\\.host.example/x",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        other.add({reply("200 OK", "", "stolen")});
        if (client.openRequest("GET", url)) {
            EXPECT_FALSE(client.sendText());
        }
        EXPECT_EQ(client.readBody(), "");
    }
    // A user part is refused before anything is opened.
    EXPECT_FALSE(client.openRequest("GET", "http://host.example@other.example/x"));
    EXPECT_EQ(other.requests().size(), 0u);
    EXPECT_EQ(server.requests().size(), 0u);
    // The client goes on with its own host.
    server.add({reply("200 OK", "", "fine")});
    ASSERT_TRUE(client.openRequest("GET", "http://host.example/a%2Fb?dir=%2F%E6"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "fine");
    EXPECT_EQ(server.requests()[0].raw.substr(0, 33), "GET /a%2Fb?dir=%2F%E6 HTTP/1.1\r\nH");
}

TEST_F(HttpHostileAddress, ALocationWithAUserPartIsNotFollowed) {
    server.add({reply("302 Found", "Location: http://host.example@other.example/steal\r\n", "")});
    other.add({reply("200 OK", "", "stolen")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/s/1abc"));
    ASSERT_TRUE(client.sendText());
    // The redirect stays the current reply, as at the end of a chain.
    EXPECT_EQ(client.statusCode(), 302);
    EXPECT_EQ(client.redirectLocation(), "http://host.example@other.example/steal");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(other.requests().size(), 0u);

    server.add({reply("302 Found", "Location: http://other.example#.host.example/\r\n", "")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/s/2abc"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(other.requests().size(), 0u);
}

// Trailers after a chunked body are not headers of the reply: their cookies
// do not enter the jar and their Location is not followed, even when a
// trailer line looks like the start of another reply.
TEST_F(HttpHostile, ChunkedTrailersAreNoReplyHeaders) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\n\r\n"
        "5\r\nhello\r\n0\r\n";
    const std::string trailers[] = {
        "Set-Cookie: t=1\r\nLocation: /evil\r\nX-Late: 1\r\n\r\n",
        "HTTP/1.1 302 Found\r\nSet-Cookie: t=1\r\nLocation: /evil\r\n\r\n",
    };
    for (const std::string& trailer : trailers) {
        SCOPED_TRACE(trailer);
        (void)client.cookieJarText("");
        server.add({head + trailer});
        server.add({reply("200 OK", "Set-Cookie: evil=1\r\n", "evil")});
        ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
        ASSERT_TRUE(client.sendText());
        EXPECT_EQ(client.statusCode(), 200);
        EXPECT_EQ(client.readBody(), "hello");
        EXPECT_EQ(client.replyHeaderBlock(),
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\n");
        EXPECT_EQ(client.replyHeader("X-Late"), "");
        EXPECT_EQ(client.redirectLocation(), "");
        EXPECT_EQ(client.cookieJar(), "; a=1; ");
        server.script({});
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

struct BrokenCase {
    const char* name;
    std::string raw;
};

TEST_F(HttpHostile, RepliesThatAreNoHttpFailTheSend) {
    const std::vector<BrokenCase> cases = {
        {"no line end at all", "HTTP/1.1 200 OK no line end then close"},
        {"garbage", std::string("\x00\xFF\x10garbage", 10)},
        {"nothing", ""},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.add({c.raw, After::Close});
        ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
        const auto start = Clock::now();
        EXPECT_FALSE(client.sendText());
        EXPECT_LT(elapsedMs(start), 3000);
        EXPECT_EQ(client.statusCode(), 0);
        EXPECT_EQ(client.readBody(), "");
        EXPECT_EQ(client.cookieJar(), "; ");
    }
}

TEST_F(HttpHostile, StatusLineAloneIsAnEmptyReply) {
    server.add({"HTTP/1.1 204 No Content\r\n", After::Close});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 204);
    EXPECT_EQ(client.readBody(), "");
}

TEST_F(HttpHostile, HugeDeclaredLengthWithAShortBody) {
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nshort", After::Close});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.contentLength(), 2147483648LL);
    EXPECT_EQ(client.readBody(), "short");
}

TEST_F(HttpHostile, AbsurdDeclaredLengthDigits) {
    server.add(
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\nab", After::Close});
    // curl refuses such a length; either way nothing overflows or hangs.
    if (client.sendText()) {
        EXPECT_GT(client.contentLength(), 0);
        EXPECT_LE(client.readBody().size(), 2u);
    } else {
        EXPECT_EQ(client.readBody(), "");
    }
}

TEST_F(HttpHostile, ConnectionClosedMidBodyKeepsWhatArrived) {
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", After::Close});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "0123456789");
}

TEST_F(HttpHostile, EndlessBodyIsCutAndReadsEmpty) {
    server.add({"HTTP/1.1 200 OK\r\n\r\n", After::Endless});
    const auto start = Clock::now();
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "");
    EXPECT_EQ(client.readBodyUtf8(), "");
    EXPECT_LT(elapsedMs(start), 20000);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers add shadow memory of their own; only plain builds measure.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 400L * 1024);  // kilobytes: well under 400 MiB
#endif
    // The client stays usable.
    server.add({reply("200 OK", "", "fine")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/after"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "fine");
}

TEST_F(HttpHostile, BodyJustUnderTheCapIsKept) {
    const std::string body(MAX_BODY_BYTES, 'k');
    server.add({reply("200 OK", "", body)});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody().size(), body.size());
}

// count zero bytes, gzip-packed without holding them all at once.
std::string gzipZeros(std::size_t count) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::size_t left = count; left > 0 || z.avail_in > 0;) {
        const std::size_t part = std::min(left, zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(part);
        left -= part;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// A small packed reply that decodes past the body limit: the limit counts the
// decoded bytes, so it reads as empty like any oversized body.
TEST_F(HttpHostile, PackedBodyDecodingPastTheCapReadsEmpty) {
    const std::string packed = gzipZeros(static_cast<std::size_t>(MAX_BODY_BYTES) + (1 << 20));
    ASSERT_LT(packed.size(), 1u << 20);
    server.add({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                std::to_string(packed.size()) + "\r\n\r\n" + packed});
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "");
    server.add({reply("200 OK", "", "fine")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/after"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "fine");
}

TEST_F(HttpHostile, OversizedHeaderBlockFails) {
    std::string headers;
    while (headers.size() < 2 * 1024 * 1024) {
        headers += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    }
    server.add({"HTTP/1.1 200 OK\r\n" + headers + "Content-Length: 0\r\n\r\n", After::Close});
    EXPECT_FALSE(client.sendText());
    EXPECT_EQ(client.replyHeaderBlock(), "");
}

// A header block too large to take is a refused reply, not a broken
// connection: it is not asked for again, however many retries are allowed.
TEST_F(HttpHostile, HeaderBlockTooLargeIsRefusedOnce) {
    std::string headers;
    while (headers.size() < 400 * 1024) {
        headers += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    }
    for (int i = 0; i < 3; ++i) {
        server.add({"HTTP/1.1 200 OK\r\n" + headers + "Content-Length: 0\r\n\r\n", After::Close});
    }
    EXPECT_FALSE(client.sendText({}, false, 2));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(client.statusCode(), 0);
    EXPECT_EQ(client.replyHeaderBlock(), "");
    // Many interim replies count together with the final one.
    std::string interim;
    while (interim.size() < 400 * 1024) {
        interim += "HTTP/1.1 100 Continue\r\nX-Filler: " + std::string(1000, 'f') + "\r\n\r\n";
    }
    server.script({{interim + reply("200 OK", "", "late"), After::Close}, {OK_REPLY}, {OK_REPLY}});
    ASSERT_TRUE(client.openRequest("GET", "host.example/y"));
    EXPECT_FALSE(client.sendText({}, false, 2));
    EXPECT_EQ(server.requests().size(), 2u);
    // A block just within bounds is read.
    server.add(
        {"HTTP/1.1 200 OK\r\n" + headers.substr(0, 200 * 1024) + "Content-Length: 2\r\n\r\nok"});
    ASSERT_TRUE(client.openRequest("GET", "host.example/z"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "ok");
}

TEST_F(HttpHostile, SilentServerHitsTheReceiveTimeout) {
    ScriptedReply silent;
    silent.silent = true;
    server.add(silent);
    ASSERT_TRUE(client.setTimeouts(2000, 2000, 300));
    ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
    const auto start = Clock::now();
    EXPECT_FALSE(client.sendText());
    const long took = elapsedMs(start);
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 1500);
}

// A server that keeps each phase alive with a byte now and then resets the
// idle timers forever; the time-outs together still end the request.
TEST_F(HttpHostile, TricklingServerIsCutAtTheTimeoutsTogether) {
    struct Case {
        const char* name;
        std::string start;
        std::string trickle;
        bool replied;
    };
    const Case cases[] = {
        {"body byte by byte", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x", true},
        {"endless 100 Continue", "", "HTTP/1.1 100 Continue\r\n\r\n", false},
        {"header lines that never end", "HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n", false},
    };
    // Each time-out ten beats long, so that a loaded machine (a sanitizer
    // run) missing a beat does not end it early.
    ASSERT_TRUE(client.setTimeouts(400, 400, 400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply trickling{c.start, After::Trickle};
        trickling.trickle = c.trickle;
        trickling.trickleMs = 40;
        server.add(trickling);
        ASSERT_TRUE(client.openRequest("GET", "host.example/slow"));
        const auto start = Clock::now();
        EXPECT_EQ(client.sendText(), c.replied);
        const long took = elapsedMs(start);
        EXPECT_GE(took, 1150);
        EXPECT_LT(took, 4000);  // 1.2 s and a loaded machine's slack
        if (c.replied) {
            EXPECT_EQ(client.statusCode(), 200);
            EXPECT_FALSE(client.readBody().empty());
            EXPECT_LT(client.readBody().size(), 100000u);
        } else {
            EXPECT_EQ(client.statusCode(), 0);
        }
    }
}

TEST_F(HttpHostile, StalledBodyHitsTheReceiveTimeoutAndKeepsTheStart) {
    ScriptedReply partial{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nstart"};
    server.add(partial);
    ASSERT_TRUE(client.setTimeouts(2000, 2000, 300));
    ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "start");
}

TEST_F(HttpHostile, AbortFromAnotherThreadEndsTheSendPromptly) {
    ScriptedReply silent;
    silent.silent = true;
    server.add(silent);
    std::thread aborter([this] {
        ASSERT_TRUE(server.waitForRequests(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.abortTransfers();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(client.sendText());  // default time-outs are minutes long
    const long took = elapsedMs(start);
    aborter.join();
    EXPECT_LT(took, 1000);
    // Later sends fail at once until transfers are resumed.
    ASSERT_TRUE(client.openRequest("GET", "host.example/y"));
    EXPECT_FALSE(client.sendText());
    client.resumeTransfers();
    server.add({reply("200 OK", "", "back")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/z"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "back");
}

TEST_F(HttpHostile, AbortStopsARetryLoop) {
    ScriptedReply resetAtOnce;
    resetAtOnce.resetOnAccept = true;
    for (int i = 0; i < 2000; ++i) {
        server.add(resetAtOnce);
    }
    std::thread aborter([this] {
        while (server.acceptedConnections() < 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client.abortTransfers();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(client.sendText({}, false, 1000000));
    EXPECT_LT(server.acceptedConnections(), 2000);
    EXPECT_LT(elapsedMs(start), 3000);
    aborter.join();
}

TEST_F(HttpHostile, RedirectLoopEnds) {
    for (int i = 0; i < 25; ++i) {
        server.add({reply("302 Found", "Location: /x\r\n", "")});
    }
    const auto start = Clock::now();
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 302);
    EXPECT_EQ(server.requests().size(), 21u);
    EXPECT_LT(elapsedMs(start), 3000);
}

}  // namespace
}  // namespace linkhaul
