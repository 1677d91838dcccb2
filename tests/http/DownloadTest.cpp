// Downloads: a reply body streamed to a sink over a real loopback socket, with
// ranges, redirects, refusals, cuts, cookies by domain, abort from another
// thread and bodies past the client's kept-body bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Packing.h"
#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

using testing::After;
using testing::reply;
using testing::ScriptedReply;
using testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

// Keeps what it is given, and can refuse a start or stop after some bytes.
class RecordingSink : public DownloadSink {
public:
    // Records every start; an acceptStart of false makes the download end Stopped before any body
    // byte is written, as the refusing case checks.
    bool begin(const BodyStart& start) override {
        starts.push_back(start);
        return acceptStart;
    }
    // Counts bytes even when keep is false, and asks to stop once received reaches stopAfter: with
    // 100000, the write that brings the total to 100000 or more returns false.
    bool write(std::string_view bytes) override {
        received += bytes.size();
        if (keep) {
            body.append(bytes);
        }
        return stopAfter < 0 || received < static_cast<std::size_t>(stopAfter);
    }
    // Counted so the slow-body test can see progress calls come while a body trickles.
    void tick() override { ++ticks; }

    std::vector<BodyStart> starts;
    std::string body;
    std::size_t received = 0;
    int ticks = 0;
    bool acceptStart = true;
    bool keep = true;
    // Negative means never stop; keep false spares memory on endless or huge bodies.
    long stopAfter = -1;
};

// Every test shares one scripted server and one client; SetUp points both host names at port 80 to
// the server's loopback port, so requests keep their Host names yet reach it.
class HttpDownload : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string port = std::to_string(server.port());
        ASSERT_TRUE(client.setConnectTo("dl.example.com:80:127.0.0.1:" + port +
                                        ",files.other.org:80:127.0.0.1:" + port));
    }

    // The request line and headers of the nth request (from 0).
    std::string requestHead(std::size_t n) const {
        // auto drops the reference, so this is one copy that both the bound check and the
        // substring use.
        const auto all = server.requests();
        // The +2 keeps the CRLF of the last header and drops the blank line and body; an index
        // past the requests gives an empty head.
        return n < all.size() ? all[n].raw.substr(0, all[n].raw.find("\r\n\r\n") + 2) : "";
    }

    ScriptedServer server;
    HttpClient client;
};

// Each case's starts list gives status, first byte and total, with -1 for an unknown total.
TEST_F(HttpDownload, BodyStartsWhereTheReplySays) {
    struct Case {
        const char* name;
        std::int64_t from;
        std::string reply;
        DownloadEnd end;
        std::vector<BodyStart> starts;
        std::string body;
        const char* range;  // the header line sent, "" for none
    };
    // Only a 200 or a well-formed 206 starts the sink; a 206 without Content-Range, or with a
    // backward range like 9-4, ends Stopped with no start.
    const Case cases[] = {
        {"whole",
         0,
         reply("200 OK", "", "0123456789"),
         DownloadEnd::Complete,
         {{200, 0, 10}},
         "0123456789",
         ""},
        {"the rest",
         4,
         reply("206 Partial Content", "Content-Range: bytes 4-9/10\r\n", "456789"),
         DownloadEnd::Complete,
         {{206, 4, 10}},
         "456789",
         "Range:bytes=4-\r\n"},
        {"unknown total",
         4,
         reply("206 Partial", "Content-Range: bytes 4-9/*\r\n", "456789"),
         DownloadEnd::Complete,
         {{206, 4, -1}},
         "456789",
         "Range:bytes=4-\r\n"},
        {"range ignored",
         4,
         reply("200 OK", "", "0123456789"),
         DownloadEnd::Complete,
         {{200, 0, 10}},
         "0123456789",
         "Range:bytes=4-\r\n"},
        {"no length",
         0,
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc",
         DownloadEnd::Complete,
         {{200, 0, -1}},
         "abc",
         ""},
        {"partial without its range",
         4,
         reply("206 Partial Content", "", "456789"),
         DownloadEnd::Stopped,
         {},
         "",
         "Range:bytes=4-\r\n"},
        {"bad range",
         4,
         reply("206 Partial", "Content-Range: bytes 9-4/10\r\n", "456789"),
         DownloadEnd::Stopped,
         {},
         "",
         "Range:bytes=4-\r\n"},
        {"packed bytes stay packed",
         0,
         reply("200 OK", "Content-Encoding: gzip\r\n", testing::gzip("text")),
         DownloadEnd::Complete,
         {{200, 0, static_cast<std::int64_t>(testing::gzip("text").size())}},
         testing::gzip("text"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server and client live across cases, so the count of earlier requests picks out this
        // case's request.
        const std::size_t before = server.requests().size();
        server.add({c.reply, After::Close});
        RecordingSink sink;
        DownloadOptions options;
        options.from = c.from;
        const DownloadResult result = client.download("http://dl.example.com/f", sink, options);
        EXPECT_EQ(result.end, c.end) << result.error;
        // ASSERT keeps the loop from indexing starts the sink never got.
        ASSERT_EQ(sink.starts.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(sink.starts[i].status, c.starts[i].status);
            EXPECT_EQ(sink.starts[i].firstByte, c.starts[i].firstByte);
            EXPECT_EQ(sink.starts[i].totalBytes, c.starts[i].totalBytes);
        }
        EXPECT_EQ(sink.body, c.body);
        const std::string head = requestHead(before);
        EXPECT_TRUE(head.starts_with("GET /f HTTP/1.1\r\nHost: dl.example.com\r\n")) << head;
        // A Range line is sent exactly in the cases with a non-zero from; the server may still
        // answer 200 from byte 0.
        EXPECT_EQ(head.find("Range:") == std::string::npos, std::string(c.range).empty()) << head;
        if (*c.range != '\0') {
            EXPECT_NE(head.find(c.range), std::string::npos) << head;
        }
        // Downloads ask for no encoding, so a gzip body reaches the sink packed, with its packed
        // size as total.
        EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos) << head;
    }
}

// Only the last reply's body reaches the sink, and the Range with its start 2 goes on to the new
// host.
TEST_F(HttpDownload, RedirectsKeepTheRangeAndOnlyTheFinalBodyIsTaken) {
    server.script({
        {reply("302 Found", "Location: http://files.other.org/real?x=1\r\n", "moved away"),
         After::Close},
        {reply("206 Partial Content", "Content-Range: bytes 2-4/5\r\n", "cde")},
    });
    RecordingSink sink;
    DownloadOptions options;
    options.from = 2;
    // Off for the client's other requests, not for a download.
    client.setFollowRedirects(false);
    const DownloadResult result = client.download("http://dl.example.com/a", sink, options);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(sink.body, "cde");
    // The second request goes to the Location's host, path and query.
    const std::string second = requestHead(1);
    EXPECT_TRUE(second.starts_with("GET /real?x=1 HTTP/1.1\r\nHost: files.other.org\r\n"))
        << second;
    EXPECT_NE(second.find("Range:bytes=2-\r\n"), std::string::npos) << second;
    // statusCode reports the final hop, not the 302.
    EXPECT_EQ(client.statusCode(), 206);
}

// With both from and to set, each hop asks for bytes=2-3 and the start reports lastByte 3 beside
// the total 5.
TEST_F(HttpDownload, ABoundedRangeIsAskedForOnEveryHop) {
    server.script({
        {reply("302 Found", "Location: http://files.other.org/real\r\n", "moved"), After::Close},
        {reply("206 Partial Content", "Content-Range: bytes 2-3/5\r\n", "cd")},
        {reply("206 Partial Content", "Content-Range: bytes 0-0/5\r\n", "a")},
    });
    RecordingSink sink;
    DownloadOptions options;
    options.from = 2;
    options.to = 3;
    DownloadResult result = client.download("http://dl.example.com/a", sink, options);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(sink.body, "cd");
    ASSERT_EQ(sink.starts.size(), 1u);
    EXPECT_EQ(sink.starts[0].firstByte, 2);
    EXPECT_EQ(sink.starts[0].lastByte, 3);
    EXPECT_EQ(sink.starts[0].totalBytes, 5);
    EXPECT_NE(requestHead(0).find("Range:bytes=2-3\r\n"), std::string::npos) << requestHead(0);
    EXPECT_NE(requestHead(1).find("Range:bytes=2-3\r\n"), std::string::npos) << requestHead(1);

    // The first byte alone: a range from 0 is still a range.
    RecordingSink first;
    // Setting to makes a range even from 0, whereas the whole case earlier, from 0 with no to,
    // sent none.
    options.from = 0;
    options.to = 0;
    // The third scripted reply answers this second download.
    result = client.download("http://dl.example.com/a", first, options);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(first.body, "a");
    EXPECT_NE(requestHead(2).find("Range:bytes=0-0\r\n"), std::string::npos) << requestHead(2);
}

TEST_F(HttpDownload, RefusalsCutsAndStopsAreTold) {
    // A refused address: its status and (small) body, nothing in the sink.
    server.add({reply("403 Forbidden", "", "{\"error_code\":31360}")});
    RecordingSink refused;
    DownloadResult result = client.download("http://dl.example.com/old", refused);
    // A refusal keeps its status and body in the result, not the sink.
    EXPECT_EQ(result.end, DownloadEnd::Refused);
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(result.body, "{\"error_code\":31360}");
    EXPECT_TRUE(refused.starts.empty());

    // The connection closes half-way: what came is in the sink.
    server.add(
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'h'), After::Close});
    RecordingSink cut;
    result = client.download("http://dl.example.com/cut", cut);
    // Fifty of the hundred declared bytes, then a close: Cut with an error, and the fifty kept.
    EXPECT_EQ(result.end, DownloadEnd::Cut);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(cut.body, std::string(50, 'h'));

    // The sink stops it (a full disk, more bytes than expected).
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", After::Endless});
    RecordingSink stopping;
    stopping.stopAfter = 100000;
    result = client.download("http://dl.example.com/big", stopping);
    EXPECT_EQ(result.end, DownloadEnd::Stopped);
    // Stopping soon after 100000 bytes keeps the total well under 1000000 though the server never
    // ends.
    EXPECT_LT(stopping.received, 1000000u);

    // The sink refuses the start: no body byte reaches it.
    server.add({reply("200 OK", "", "never")});
    RecordingSink refusing;
    refusing.acceptStart = false;
    result = client.download("http://dl.example.com/no", refusing);
    EXPECT_EQ(result.end, DownloadEnd::Stopped);
    EXPECT_EQ(refusing.received, 0u);

    // Nothing listens there.
    ASSERT_TRUE(client.setConnectTo("dl.example.com:80:127.0.0.1:1"));
    RecordingSink nobody;
    EXPECT_EQ(client.download("http://dl.example.com/x", nobody).end, DownloadEnd::NoReply);
}

// Jar cookies go only to hosts under a named domain: dl.example.com gets the whole Cookie line,
// files.other.org no trace of the value.
TEST_F(HttpDownload, CookiesGoOnlyToTheNamedDomains) {
    client.addJarCookies("BDUSS=secret; other=1");
    DownloadOptions options;
    options.cookieDomains = {"example.com"};
    struct Case {
        const char* url;
        bool cookies;
    };
    const Case cases[] = {
        {"http://dl.example.com/f", true},
        {"http://files.other.org/f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = server.requests().size();
        server.add({reply("200 OK", "", "x")});
        RecordingSink sink;
        ASSERT_EQ(client.download(c.url, sink, options).end, DownloadEnd::Complete);
        const std::string head = requestHead(before);
        EXPECT_EQ(head.find("Cookie:BDUSS=secret; other=1\r\n") != std::string::npos, c.cookies)
            << head;
        EXPECT_EQ(head.find("secret") != std::string::npos, c.cookies) << head;
    }
    // No domains named: no cookies anywhere.
    server.add({reply("200 OK", "", "x")});
    RecordingSink sink;
    ASSERT_EQ(client.download("http://dl.example.com/f", sink).end, DownloadEnd::Complete);
    // Index 2, as the loop's two downloads came first.
    EXPECT_EQ(requestHead(2).find("Cookie"), std::string::npos);
}

// keep is false so the test holds no 80 MiB copy; an empty readBody afterwards shows the client
// kept none either.
TEST_F(HttpDownload, BodiesPastTheKeptBoundStreamWhole) {
    // 80 MiB: more than a reply kept in memory may hold.
    constexpr std::int64_t SIZE = 80LL << 20;
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(SIZE) + "\r\n\r\n",
                After::Endless});
    RecordingSink sink;
    sink.keep = false;
    const DownloadResult result = client.download("http://dl.example.com/big", sink);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(sink.received, static_cast<std::size_t>(SIZE));
    EXPECT_TRUE(client.readBody().empty());
}

TEST_F(HttpDownload, ASlowSteadyBodyIsNotCutByTheTimeoutsTogether) {
    // Time-outs wide enough that a loaded machine (sanitizers, a parallel
    // run) never misses a 150 ms beat by a whole one.
    ASSERT_TRUE(client.setTimeouts(500, 500, 500));
    // A body that stops moving ends at the receive time-out.
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nstart"});
    RecordingSink stalled;
    // Five of fifty bytes then silence: the wait ends at the receive time-out as Cut, with the
    // five bytes kept.
    EXPECT_EQ(client.download("http://dl.example.com/stall", stalled).end, DownloadEnd::Cut);
    EXPECT_EQ(stalled.body, "start");

    // A plain send would end after the three time-outs together (1.5 s);
    // a download that keeps moving runs until its body is complete (2.4 s).
    ScriptedReply slow{"HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n", After::Trickle};
    // Sixteen bytes, one every 150 ms, take about 2.4 s, past the 1.5 s the three time-outs add up
    // to.
    slow.trickle = "x";
    slow.trickleMs = 150;
    server.add(slow);
    RecordingSink sink;
    const auto start = Clock::now();
    const DownloadResult result = client.download("http://dl.example.com/slow", sink);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(sink.body, std::string(16, 'x'));
    // Lasting at least 1.5 s shows the download outlived the summed time-outs; more than five
    // ticks show progress was reported while it waited.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_GT(sink.ticks, 5);
}

TEST_F(HttpDownload, AbortFromAnotherThreadEndsItPromptly) {
    server.add({"HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n", After::Endless});
    std::atomic<bool> started{false};
    // Waits until the body has begun, then 100 ms more, so the abort lands mid-body and received
    // is above zero.
    std::thread aborter([&] {
        while (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.abortTransfers();
    });
    // Raises the flag from begin, the first point where the body is known to be coming.
    struct StartSignal : RecordingSink {
        explicit StartSignal(std::atomic<bool>& flag) : flag_(flag) {}
        bool begin(const BodyStart& start) override {
            flag_ = true;
            return RecordingSink::begin(start);
        }
        std::atomic<bool>& flag_;
    } signalling(started);
    // The endless body must not be kept in memory.
    signalling.keep = false;
    const auto start = Clock::now();
    const DownloadResult result = client.download("http://dl.example.com/endless", signalling);
    const auto took = Clock::now() - start;
    // Joined before checking, so the aborter is done with the client.
    aborter.join();
    EXPECT_EQ(result.end, DownloadEnd::Aborted);
    EXPECT_GT(signalling.received, 0u);
    // Under 2 s shows the abort ends a download that would otherwise never finish.
    EXPECT_LT(took, std::chrono::seconds(2));
    // Lifts the abort again once the download has returned.
    client.resumeTransfers();
}

}  // namespace
}  // namespace linkhaul
