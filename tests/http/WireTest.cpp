// The client against the scripted loopback server: the exact bytes it sends,
// how it reads replies, follows redirects, merges cookies, reuses connections
// and retries. Hosts are real-looking names sent to 127.0.0.1 through the
// connect-to mapping, so Host headers are checked as the service sees them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>

#include "Packing.h"
#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

using testing::After;
using testing::gzip;
using testing::pack;
using testing::reply;
using testing::ScriptedReply;
using testing::ScriptedServer;

// The default User-Agent line. Expected requests splice it in verbatim, so changing the client's
// default changes every expectation below.
const std::string UA = "User-Agent: Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)\r\n";
// reply() adds "Content-Length: 5" for the body "hello".
const std::string OK_HELLO = reply("200 OK", "", "hello");

// A page like the service's share page: mostly markup, so it packs well and
// its decoded size is many times the size it is sent in.
std::string sharePage() {
    std::string page = "<!DOCTYPE html><html><head><title>share</title></head><body>\n";
    for (int i = 0; i < 60; ++i) {
        page += "<div class=\"row\"><span>\xE6\x96\x87\xE4\xBB\xB6 " + std::to_string(i) +
                "</span></div>\n";
    }
    page += "<script>yunData.setData({\"uk\":1001,\"shareid\":2001});</script>\n";
    // Padding until the page is at least 5000 bytes keeps the compressed form far smaller than the
    // page. ReadsEveryBodyShape asserts that ratio (packed size times 4 below the page size)
    // before relying on it.
    while (page.size() < 5000) {
        page += "<!-- padding padding padding padding padding padding padding -->\n";
    }
    return page + "</body></html>\n";
}

// The bytes as one chunked body, in pieces of at most size bytes.
std::string inChunks(const std::string& bytes, std::size_t size) {
    std::string out;
    // The last piece may be short. 250 bytes in pieces of 100 give chunks of 100, 100 and 50, sent
    // as sizes "64", "64" and "32".
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const std::string piece = bytes.substr(at, size);
        char length[16];
        // Chunk sizes are written in hex as the chunked encoding requires, so a 100-byte piece is
        // announced as "64".
        std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
        out += length + piece + "\r\n";
    }
    // The zero-size chunk followed by a blank line ends the body.
    return out + "0\r\n\r\n";
}

// A reply whose body is sent as packed, with its packed length declared.
std::string packedReply(const std::string& encoding, const std::string& packed,
                        const std::string& headers = "", const std::string& status = "200 OK") {
    // Any headers passed in must each end in CR LF already. Content-Length counts the packed
    // bytes, which is what travels on the wire.
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Encoding: " + encoding +
           "\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n" + packed;
}

class HttpWire : public ::testing::Test {
protected:
    // All three host:port pairs map to the one loopback server. host.example:80, other.example:80
    // and host.example:8080 are therefore separate connection keys that reach the same server, and
    // the connection-reuse tests count on that.
    void SetUp() override {
        const std::string port = std::to_string(server.port());
        ASSERT_TRUE(client.setConnectTo("host.example:80:127.0.0.1:" + port +
                                        ",other.example:80:127.0.0.1:" + port +
                                        ",host.example:8080:127.0.0.1:" + port));
    }
    // A missing index returns a marker rather than indexing past the end, so a lost request fails
    // the comparison with a readable message.
    std::string request(std::size_t i) const {
        const auto all = server.requests();
        return i < all.size() ? all[i].raw : std::string("<no request>");
    }

    // Members are destroyed in reverse order, so the client is torn down before the server.
    ScriptedServer server;
    HttpClient client;
};

// --- exact requests ---------------------------------------------------------

struct RequestCase {
    const char* name;
    const char* verb;
    const char* url;
    const char* body;
    // Runs between openRequest and sendText, the only time the header setters act on the request.
    std::function<void(HttpClient&)> beforeSend;
    // The entire raw request, from the request line through the body, compared byte for byte.
    std::string expected;
};

TEST_F(HttpWire, SendsExactlyTheComposedRequest) {
    const std::string host = "Host: host.example\r\n";
    // Header order is Host, then the User-Agent and named setters, then any explicitly set header
    // such as Accept, then Cookie, Accept and Accept-Language. A header set explicitly replaces
    // its default and moves ahead of Cookie. A lowercase "post" goes out as POST. Every POST gets
    // the form Content-Type, and its Content-Length counts the body ("pwd=abcd&vcode=" is 15
    // bytes).
    const std::vector<RequestCase> cases = {
        {"get", "GET", "host.example/s/1abc", "", nullptr,
         "GET /s/1abc HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"form post", "post", "http://host.example/share/verify?x=1", "pwd=abcd&vcode=", nullptr,
         "POST /share/verify?x=1 HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n"
             "Content-Type:application/x-www-form-urlencoded\r\nContent-Length: 15\r\n\r\n"
             "pwd=abcd&vcode="},
        {"post without body still declares the form", "POST", "http://host.example/p", "", nullptr,
         "POST /p HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n"
             "Content-Type:application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n"},
        {"setAccept wins over the default", "GET", "http://host.example/a", "",
         [](HttpClient& c) { EXPECT_TRUE(c.setAccept("text/html")); },
         "GET /a HTTP/1.1\r\n" + host + UA +
             "Accept:text/html\r\nCookie:\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"removeHeader brings the default back", "GET", "http://host.example/a", "",
         [](HttpClient& c) {
             EXPECT_TRUE(c.setAccept("text/html"));
             // After the override is removed, Accept is back at its default value and default
             // position.
             EXPECT_TRUE(c.removeHeader("Accept"));
         },
         "GET /a HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"referer without a value is the current url", "GET", "host.example/a/b.html", "",
         [](HttpClient& c) { EXPECT_TRUE(c.setReferer()); },
         "GET /a/b.html HTTP/1.1\r\n" + host + UA +
             "Referer:http://host.example/a/b.html\r\nCookie:\r\nAccept:*/*\r\n"
             "Accept-Language:zh-cn\r\n\r\n"},
        {"referer given empty is sent empty", "GET", "host.example/a", "",
         [](HttpClient& c) { EXPECT_TRUE(c.setReferer("")); },
         "GET /a HTTP/1.1\r\n" + host + UA +
             "Referer:\r\nCookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"named setters and the client address", "GET", "host.example/a", "",
         [](HttpClient& c) {
             EXPECT_TRUE(c.setRequestedWith());
             EXPECT_TRUE(c.setUserAgent("agent/1"));
             EXPECT_TRUE(c.setClientAddress("10.0.0.1"));
         },
         "GET /a HTTP/1.1\r\n" + host +
             "x-requested-with:XMLHttpRequest\r\nUser-Agent:agent/1\r\n"
             "X-Forwarded-For:10.0.0.1\r\nCLIENT_IP:10.0.0.1\r\nVIA:10.0.0.1\r\n"
             "REMOTE_ADDR:10.0.0.1\r\nCookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"jar goes out as one Cookie line", "GET", "host.example:8080/x", "",
         [](HttpClient& c) { (void)c.cookieJarText("a=1; BDCLND=x%2F"); },
         "GET /x HTTP/1.1\r\nHost: host.example:8080\r\n" + UA +
             "Cookie:a=1; BDCLND=x%2F\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"without default headers only the cookie line is added", "GET", "host.example/x", "",
         [](HttpClient& c) { c.setAutoDefaultHeaders(false); },
         "GET /x HTTP/1.1\r\n" + host + UA + "Cookie:\r\n\r\n"},
        {"an explicit port of 10 or less is port 80", "GET", "http://host.example:5/x", "", nullptr,
         "GET /x HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
        {"spaces and ANSI bytes in the path are escaped", "GET", "host.example/a b\xC4\xE3", "",
         nullptr,
         "GET /a%20b%C4%E3 HTTP/1.1\r\n" + host + UA +
             "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n"},
    };
    // Each case queues exactly one reply and reads request(i), so the case index matches the
    // recorded request index. All cases share the one kept connection.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RequestCase& c = cases[i];
        SCOPED_TRACE(c.name);
        server.add({OK_HELLO});
        // Clears what an earlier case may have changed, because header and jar settings outlast a
        // request. Without it, the case that turns defaults off or fills the jar would change the
        // cases after it.
        client.setAutoDefaultHeaders(true);
        (void)client.cookieJarText("");
        ASSERT_TRUE(client.openRequest(c.verb, c.url));
        if (c.beforeSend) {
            c.beforeSend(client);
        }
        ASSERT_TRUE(client.sendText(c.body));
        EXPECT_EQ(request(i), c.expected);
        // Reading the body also checks that this reply, and not a neighbour's, answered the
        // request.
        EXPECT_EQ(client.readBody(), "hello");
    }
}

TEST_F(HttpWire, ReinitializeTakesANewUserAgent) {
    server.script({{OK_HELLO}, {OK_HELLO}});
    // The User-Agent given to reinitialize goes out with a space after the colon ("User-Agent:
    // agent/2"). setUserAgent writes none ("User-Agent:agent/1").
    client.reinitialize("agent/2");
    ASSERT_TRUE(client.setConnectTo("host.example:80:127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(client.openRequest("GET", "host.example/ua"));
    ASSERT_TRUE(client.sendText());
    EXPECT_NE(request(0).find("\r\nUser-Agent: agent/2\r\n"), std::string::npos) << request(0);
    // Without an argument, the default User-Agent comes back.
    client.reinitialize();
    ASSERT_TRUE(client.openRequest("GET", "host.example/ua"));
    ASSERT_TRUE(client.sendText());
    EXPECT_NE(request(1).find("\r\n" + UA), std::string::npos) << request(1);
}

TEST_F(HttpWire, HeaderOperationsNeedAnOpenRequest) {
    // With no open request, every header call and sendText return false, and the status stays 0.
    EXPECT_FALSE(client.setHeader("X-A", "1"));
    EXPECT_FALSE(client.removeHeader("Accept"));
    EXPECT_FALSE(client.setReferer());
    EXPECT_FALSE(client.sendText());
    EXPECT_EQ(client.statusCode(), 0);
    ASSERT_TRUE(client.openRequest("GET", "host.example/"));
    // After openRequest, an empty name, a value holding a line break, and REPLACE of a header not
    // yet set all fail.
    EXPECT_FALSE(client.setHeader("", "1"));
    EXPECT_FALSE(client.setHeader("X-A", "1\nInjected: yes"));
    EXPECT_FALSE(client.setHeader("X-A", "1", transport::HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_TRUE(client.setHeader("X-A", "1", transport::HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    // ADD_IF_NEW refuses "x-a" after "X-A", so header names compare without regard to case.
    EXPECT_FALSE(client.setHeader("x-a", "2", transport::HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(client.statusCode(), 0);
}

// --- connections ------------------------------------------------------------

TEST_F(HttpWire, ConnectionIsReusedWhileHostAndPortStay) {
    for (int i = 0; i < 6; ++i) {
        server.add({OK_HELLO});
    }
    // The first two URLs are the same host and port in two spellings, so they share a connection.
    const char* urls[] = {"host.example/1",  "http://host.example/2", "other.example/3",
                          "other.example/4", "host.example:8080/5",   "host.example:8080/6"};
    for (const char* url : urls) {
        ASSERT_TRUE(client.openRequest("GET", url));
        ASSERT_TRUE(client.sendText()) << url;
        EXPECT_EQ(client.readBody(), "hello");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // A new connection is opened only when host or port changes. Six requests over three keys give
    // connections 1,1,2,2,3,3.
    const int expectedConnection[] = {1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(requests[i].connection, expectedConnection[i]) << urls[i];
    }
    EXPECT_EQ(server.acceptedConnections(), 3);
    // These report the most recent connection, the :8080 one.
    EXPECT_EQ(client.connectedHost(), "host.example");
    EXPECT_EQ(client.connectedPort(), 8080);
}

TEST_F(HttpWire, ClosedConnectionIsReplacedOnTheNextRequest) {
    // The first reply closes its connection. The second request must notice that, open a new
    // connection and succeed, with no error reaching the caller.
    server.script({{OK_HELLO, After::Close}, {OK_HELLO}});
    ASSERT_TRUE(client.openRequest("GET", "host.example/1"));
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(client.openRequest("GET", "host.example/2"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "hello");
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// --- replies and bodies -----------------------------------------------------

struct BodyCase {
    const char* name;
    std::string raw;
    After after;
    std::int64_t contentLength;
    std::string body;
};

TEST_F(HttpWire, ReadsEveryBodyShape) {
    // Three MiB plus 17 bytes makes the body span many reads and end at an odd size.
    const std::string big(3 * 1048576 + 17, 'b');
    std::string chunked;
    const std::string unknownLength(25000, 'u');
    const std::string page = sharePage();
    const std::string packedPage = gzip(page);
    // Guards the premise of the "longer than its declared length" case. If this fails, that case
    // proves nothing.
    ASSERT_LT(packedPage.size() * 4, page.size());
    const std::string pageChunked =
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        inChunks(packedPage, 100);
    // contentLength is -1 whenever no usable length is declared. That covers no header, chunked,
    // and also an explicit "Content-Length: 0". For packed replies it is the packed size, although
    // the body read back is longer.
    const std::vector<BodyCase> cases = {
        {"declared", reply("200 OK", "", "abc"), After::Keep, 3, "abc"},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", After::Keep, -1, ""},
        {"no length, ended by close", "HTTP/1.1 200 OK\r\n\r\n" + unknownLength, After::Close, -1,
         unknownLength},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n"
         "0\r\n\r\n",
         After::Keep, -1, "hello world"},
        {"gzip decoded",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
             std::to_string(gzip("packed text packed text").size()) + "\r\n\r\n" +
             gzip("packed text packed text"),
         After::Keep, static_cast<std::int64_t>(gzip("packed text packed text").size()),
         "packed text packed text"},
        // The declared length counts the packed bytes; the page is longer.
        {"gzip page longer than its declared length", packedReply("gzip", packedPage), After::Keep,
         static_cast<std::int64_t>(packedPage.size()), page},
        {"deflate with the zlib wrapper", packedReply("deflate", pack(page, 15)), After::Keep,
         static_cast<std::int64_t>(pack(page, 15).size()), page},
        {"deflate as bare data", packedReply("deflate", pack(page, -15)), After::Keep,
         static_cast<std::int64_t>(pack(page, -15).size()), page},
        {"gzip sent chunked", pageChunked, After::Keep, -1, page},
        {"larger than one buffer step", reply("200 OK", "", big), After::Keep,
         static_cast<std::int64_t>(big.size()), big},
        {"binary with zero bytes", reply("200 OK", "", std::string("a\0b", 3)), After::Keep, 3,
         std::string("a\0b", 3)},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The close case ends its connection, so the case after it runs on a fresh one. The other
        // cases stay on the kept connection.
        server.add({c.raw, c.after});
        ASSERT_TRUE(client.openRequest("GET", "host.example/body"));
        ASSERT_TRUE(client.sendText());
        EXPECT_EQ(client.statusCode(), 200);
        EXPECT_EQ(client.statusText(), "OK");
        EXPECT_EQ(client.contentLength(), c.contentLength);
        EXPECT_EQ(client.readBody(), c.body);
        EXPECT_EQ(client.readBody(), c.body);  // served again from the buffer
    }
}

// Lowercases a copy so that any spelling of Accept-Encoding is found.
bool asksForEncoding(std::string raw) {
    for (char& ch : raw) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return raw.find("accept-encoding") != std::string::npos;
}

// A form post, a request on the kept connection, a redirect whose own body is
// packed and the chunked reply of its hop: every packed body arrives decoded,
// and no request asks for packing.
TEST_F(HttpWire, PackedRepliesAreDecodedForEveryRequest) {
    const std::string page = sharePage();
    const std::string movedBody = gzip("moved elsewhere");
    // Four replies for three sendText calls. The 302 is followed automatically, so its hop uses
    // the fourth reply.
    server.script({
        {packedReply("gzip", gzip(page))},
        {packedReply("deflate", pack(page, 15))},
        {packedReply("gzip", movedBody, "Location: /landing\r\n", "302 Found")},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
         inChunks(gzip(page), 333)},
    });
    ASSERT_TRUE(client.openRequest("POST", "host.example/share/verify"));
    ASSERT_TRUE(client.sendText("pwd=ab12"));
    EXPECT_EQ(client.readBody().size(), page.size());
    EXPECT_EQ(client.readBody(), page);

    ASSERT_TRUE(client.openRequest("GET", "host.example/share/list"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), page);

    ASSERT_TRUE(client.openRequest("GET", "host.example/s/1short"));
    ASSERT_TRUE(client.sendText());
    // The root-relative Location is made absolute with an explicit ":80".
    EXPECT_EQ(client.currentUrl(), "http://host.example:80/landing");
    // The length reported is the final chunked reply's, not the redirect's.
    EXPECT_EQ(client.contentLength(), -1);
    EXPECT_EQ(client.readBody(), page);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(request(0), "POST /share/verify HTTP/1.1\r\nHost: host.example\r\n" + UA +
                              "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n"
                              "Content-Type:application/x-www-form-urlencoded\r\n"
                              "Content-Length: 8\r\n\r\npwd=ab12");
    EXPECT_EQ(request(3).substr(0, request(3).find("\r\n")), "GET /landing HTTP/1.1");
    // Every request, the redirect hop included, went over connection 1, and none asked for a
    // content encoding.
    for (const auto& sent : requests) {
        EXPECT_FALSE(asksForEncoding(sent.raw)) << sent.raw;
        EXPECT_EQ(sent.connection, 1);
    }
}

// Bytes that do not decode end the body at once; the reply itself stands and
// the client goes on with the next request.
TEST_F(HttpWire, PackedBodyThatDoesNotDecodeFailsCleanly) {
    const std::string page = sharePage();
    std::string spoiled = gzip(page);
    // Flipping 16 bytes in the middle leaves a valid gzip header. Decoding therefore starts and
    // fails partway, rather than being refused at once.
    for (std::size_t i = spoiled.size() / 2; i < spoiled.size() / 2 + 16; ++i) {
        spoiled[i] = static_cast<char>(~spoiled[i]);
    }
    struct Case {
        const char* name;
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"not gzip at all", packedReply("gzip", "plain words, no gzip")},
        {"not deflate at all", packedReply("deflate", "plain words, no deflate")},
        {"spoiled in the middle", packedReply("gzip", spoiled)},
        {"not gzip, chunked",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
             inChunks(std::string(3000, 'x'), 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add({c.raw});
        // The reply queued after each broken one checks that the client recovers and the next
        // exchange still works.
        server.add({OK_HELLO});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.openRequest("GET", "host.example/s/1broken"));
        ASSERT_TRUE(client.sendText());
        EXPECT_EQ(client.statusCode(), 200);
        const std::string body = client.readBody();
        // At most the part that decoded before the fault, never the page.
        EXPECT_LT(body.size(), page.size());
        EXPECT_EQ(page.compare(0, body.size(), body), 0);
        // Three seconds is far below the default receive timeout of 300000 ms. A failed decode
        // must not wait for more data.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        ASSERT_TRUE(client.openRequest("GET", "host.example/next"));
        ASSERT_TRUE(client.sendText());
        EXPECT_EQ(client.readBody(), "hello");
    }
}

TEST_F(HttpWire, BodyIsEmptyAgainAfterTheNextOpenRequest) {
    server.script({{OK_HELLO}, {reply("404 Not Found", "", "gone")}});
    ASSERT_TRUE(client.openRequest("GET", "host.example/1"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "hello");
    // openRequest clears the previous reply's body, status and headers before anything is sent.
    ASSERT_TRUE(client.openRequest("GET", "host.example/2"));
    EXPECT_EQ(client.readBody(), "");
    EXPECT_EQ(client.statusCode(), 0);
    EXPECT_EQ(client.replyHeaderBlock(), "");
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(client.statusText(), "Not Found");
    EXPECT_EQ(client.readBodyText(), "gone");
}

TEST_F(HttpWire, BodyTextAndUtf8Decoding) {
    server.script({{reply("200 OK", "", std::string("ab\0cd", 5))},
                   {reply("200 OK", "", "\xE4\xBD\xA0")},
                   {reply("200 OK", "", "ok\xFFgo")}});
    ASSERT_TRUE(client.openRequest("GET", "host.example/1"));
    ASSERT_TRUE(client.sendText());
    // readBodyText stops at the first zero byte.
    EXPECT_EQ(client.readBodyText(), "ab");
    ASSERT_TRUE(client.openRequest("GET", "host.example/2"));
    ASSERT_TRUE(client.sendText());
    // readBodyUtf8 re-encodes the UTF-8 body. Here three bytes become two.
    EXPECT_EQ(client.readBodyUtf8(), "\xC4\xE3");
    // An invalid byte is replaced; the rest of the text survives.
    ASSERT_TRUE(client.openRequest("GET", "host.example/3"));
    ASSERT_TRUE(client.sendText());
    const std::string text = client.readBodyUtf8();
    EXPECT_EQ(text.substr(0, 2), "ok");
    EXPECT_EQ(text.substr(text.size() - 2), "go");
    // The replacement for the bad byte is more than one byte long, so the text is longer than the
    // four plain letters.
    EXPECT_GT(text.size(), 4u);
}

TEST_F(HttpWire, ReplyHeaderLookups) {
    // Both "Content-Location" and a lowercase "location" are present, so the Location lookup must
    // match the whole name and ignore case.
    server.add(
        {"HTTP/1.1 200 OK\r\nX-Thing:   spaced  \r\nContent-Location: /wrong\r\n"
         "location:  /right \r\nContent-Length: 0\r\n\r\n"});
    client.setFollowRedirects(false);
    ASSERT_TRUE(client.openRequest("GET", "host.example/h"));
    // Arguments are the body, keepExisting for cookies, and the number of extra attempts. Zero
    // means a single try.
    ASSERT_TRUE(client.sendText({}, false, 0));
    // replyHeader trims the leading spaces but keeps the trailing ones.
    EXPECT_EQ(client.replyHeader("x-thing"), "spaced  ");
    EXPECT_EQ(client.replyHeader("Missing"), "");
    // The status line is not a header, even when asked for by its full text.
    EXPECT_EQ(client.replyHeader("HTTP/1.1 200 OK"), "");
    // redirectLocation trims both ends ("  /right " gives "/right"). With true, it resolves the
    // location against the current URL.
    EXPECT_EQ(client.redirectLocation(), "/right");
    EXPECT_EQ(client.redirectLocation(true), "http://host.example:80/right");
    EXPECT_EQ(client.replyHeaderBlock().substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

// --- redirects --------------------------------------------------------------

TEST_F(HttpWire, FollowsRelativeAndAbsoluteLocations) {
    // The chain resolves "next.html" against /a/b.html to /a/next.html. The POST turns into a GET
    // without a body. Each hop's Set-Cookie is merged without attributes and sent on the next hop.
    // The absolute hop to other.example changes the Host line.
    server.script({
        {reply("302 Found", "Location: next.html\r\nSet-Cookie: a=1; path=/\r\n", "")},
        {reply("301 Moved", "Location: /c\r\nSet-Cookie: b=2\r\n", "")},
        {reply("302 Found", "Location: http://other.example/d?e=1\r\n", "")},
        {reply("200 OK", "", "landed")},
    });
    ASSERT_TRUE(client.openRequest("POST", "http://host.example/a/b.html"));
    ASSERT_TRUE(client.sendText("x=1"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "landed");
    EXPECT_EQ(client.currentUrl(), "http://other.example/d?e=1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(request(1), "GET /a/next.html HTTP/1.1\r\nHost: host.example\r\n" + UA +
                              "Cookie:a=1\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n");
    EXPECT_EQ(request(2), "GET /c HTTP/1.1\r\nHost: host.example\r\n" + UA +
                              "Cookie:a=1; b=2\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n");
    EXPECT_EQ(request(3), "GET /d?e=1 HTTP/1.1\r\nHost: other.example\r\n" + UA +
                              "Cookie:a=1; b=2\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n");
    // The jar is written with a leading "; " and a trailing "; " around the entries.
    EXPECT_EQ(client.cookieJar(), "; a=1; b=2; ");
}

// Thirty hops are queued but only 21 requests go out, the first plus 20 follow-ups. The 21st reply
// is handed back unfollowed, with its Location still readable.
TEST_F(HttpWire, StopsAfterTwentyFollowUps) {
    for (int i = 0; i < 30; ++i) {
        server.add({reply("302 Found", "Location: /hop" + std::to_string(i + 1) + "\r\n", "")});
    }
    ASSERT_TRUE(client.openRequest("GET", "host.example/hop0"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(server.requests().size(), 21u);
    EXPECT_EQ(client.statusCode(), 302);
    EXPECT_EQ(client.currentUrl(), "http://host.example:80/hop20");
    EXPECT_EQ(client.redirectLocation(), "/hop21");
    // The counter starts again for the next chain.
    server.script({{reply("302 Found", "Location: /again\r\n", "")}, {OK_HELLO}});
    // 23 requests means the new chain took the 302 and the 200 from the new script, with the
    // follow-up count started afresh.
    ASSERT_TRUE(client.openRequest("GET", "host.example/start"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(server.requests().size(), 23u);
}

TEST_F(HttpWire, FollowingOffKeepsTheRedirect) {
    server.add({reply("302 Found", "Location: /s/1abc?surl=1\r\n", "")});
    client.setFollowRedirects(false);
    ASSERT_TRUE(client.openRequest("GET", "http://host.example/short"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 302);
    EXPECT_EQ(client.redirectLocation(true), "http://host.example:80/s/1abc?surl=1");
    EXPECT_EQ(server.requests().size(), 1u);
    // Called without an argument, following is turned back on.
    client.setFollowRedirects();
    server.script({{reply("302 Found", "Location: /s/1abc\r\n", "")}, {OK_HELLO}});
    ASSERT_TRUE(client.openRequest("GET", "http://host.example/short"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
}

// Against a base with no path, the relative location resolves to "/next", and here no ":80" is
// added.
TEST_F(HttpWire, RelativeLocationOnAUrlWithoutPath) {
    server.script({{reply("302 Found", "Location: next\r\n", "")}, {OK_HELLO}});
    ASSERT_TRUE(client.openRequest("GET", "http://host.example"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.currentUrl(), "http://host.example/next");
    EXPECT_EQ(client.readBody(), "hello");
}

// --- cookies from replies ---------------------------------------------------

struct MergeCase {
    const char* name;
    const char* jarBefore;
    std::string setCookieLines;
    bool keepExisting;
    const char* jarAfter;
};

// The jar rules shown by these rows are as follows. Attributes after the first ';' are dropped,
// and values may hold ':'. A known name is replaced in place and a new one appended in line order.
// "deleted" in any case removes the cookie. keepExisting keeps a value against an empty one and
// ignores deletions. Names are exact and case-sensitive, while the header name "set-cookie" is
// not. A line without '=' is skipped.
TEST_F(HttpWire, MergesReplyCookiesIntoTheJar) {
    const std::vector<MergeCase> cases = {
        {"first cookie drops attributes", "",
         "Set-Cookie: SID=AB:FG=1; expires=Thu, 31-Dec-37 23:55:55 GMT; path=/\r\n", false,
         "; SID=AB:FG=1; "},
        {"new value replaces in place", "SID=AB:FG=1; z=9", "Set-Cookie: SID=XY; path=/\r\n", false,
         "; SID=XY; z=9; "},
        {"new cookie appended", "SID=XY", "Set-Cookie: N=1\r\n", false, "; SID=XY; N=1; "},
        {"deletion removes", "a=1; BDCLND=x; b=2", "Set-Cookie: BDCLND=deleted; path=/\r\n", false,
         "; a=1; b=2; "},
        {"deletion of an unknown cookie", "a=1", "Set-Cookie: BDCLND=DELETED; path=/\r\n", false,
         "; a=1; "},
        {"keepExisting keeps a value against an empty one", "A=1", "Set-Cookie: A=\r\n", true,
         "; A=1; "},
        {"empty value replaces without keepExisting", "A=1", "Set-Cookie: A=\r\n", false, "; A=; "},
        {"keepExisting ignores deletions", "A=1", "Set-Cookie: A=Deleted\r\n", true, "; A=1; "},
        {"line without semicolon ends at its CR LF", "", "Set-Cookie: A=1\r\nX-After: leak\r\n",
         false, "; A=1; "},
        {"names are whole and case-sensitive", "ab=1; B=2",
         "Set-Cookie: b=3\r\nset-cookie: B=4\r\n", false, "; ab=1; B=4; b=3; "},
        {"a line without = is skipped", "a=1", "Set-Cookie: flag; path=/\r\n", false, "; a=1; "},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)client.cookieJarText(c.jarBefore);
        server.add({reply("200 OK", c.setCookieLines, "")});
        ASSERT_TRUE(client.openRequest("GET", "host.example/c"));
        ASSERT_TRUE(client.sendText({}, c.keepExisting));
        EXPECT_EQ(client.cookieJar(), c.jarAfter);
    }
}

TEST_F(HttpWire, ReplyCookiesAndReplyCookie) {
    // replyCookies lists this reply's cookies with deleted ones left out. Each value runs to the
    // ';' untrimmed (" spaced "), and no space is needed after "Set-Cookie:".
    server.add({reply("200 OK",
                      "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=deleted\r\n"
                      "Set-Cookie:c=3\r\nSet-Cookie: d= spaced ; x\r\n",
                      "")});
    ASSERT_TRUE(client.openRequest("GET", "host.example/c"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.replyCookies(), "a=1; c=3; d= spaced ");
    EXPECT_EQ(client.replyCookie("a"), "1");
    EXPECT_EQ(client.replyCookie("c"), "3");
    EXPECT_EQ(client.replyCookie("d"), " spaced ");
    EXPECT_EQ(client.replyCookie("zz"), "");
    // The next request carries everything but the deleted one.
    server.add({OK_HELLO});
    ASSERT_TRUE(client.openRequest("GET", "host.example/next"));
    ASSERT_TRUE(client.sendText());
    EXPECT_NE(request(1).find("\r\nCookie:a=1; c=3; d= spaced \r\n"), std::string::npos)
        << request(1);
}

// --- retries ----------------------------------------------------------------

TEST_F(HttpWire, RetriesResetConnectionsOnly) {
    // resetOnAccept resets each connection before anything is read, so these attempts record no
    // request.
    ScriptedReply resetAtOnce;
    resetAtOnce.resetOnAccept = true;
    server.script({resetAtOnce, resetAtOnce, resetAtOnce, resetAtOnce});
    ASSERT_TRUE(client.openRequest("GET", "host.example/r"));
    // Two extra attempts after the first make three connections, all reset, and then sendText
    // returns false.
    EXPECT_FALSE(client.sendText({}, false, 2));
    EXPECT_EQ(server.acceptedConnections(), 3);

    // Two resets, then an answer: the third attempt succeeds.
    server.script({resetAtOnce, resetAtOnce, {OK_HELLO}});
    // other.example gives a new connection key. The two resets use up the retries' first two
    // attempts and the third gets "hello".
    ASSERT_TRUE(client.openRequest("GET", "other.example/r"));
    EXPECT_TRUE(client.sendText({}, false, 2));
    EXPECT_EQ(client.readBody(), "hello");

    // A reply that is no HTTP at all is not retried.
    const int before = server.acceptedConnections();
    // After a reply that is not HTTP, only one new connection is made. The two OK replies queued
    // behind it are never used, so a malformed reply counts as final and is not retried.
    server.script({{"\x01\x02 not http\r\n\r\n", After::Close}, {OK_HELLO}, {OK_HELLO}});
    ASSERT_TRUE(client.openRequest("GET", "host.example:8080/r"));
    EXPECT_FALSE(client.sendText({}, false, 2));
    EXPECT_EQ(server.acceptedConnections(), before + 1);
}

TEST_F(HttpWire, LargePostGoesOutWithoutExpect) {
    // The three-MiB body must go out with Content-Length, without an "Expect: 100-continue" round
    // trip and without chunking. The server got all of it when its size after the head equals the
    // body's.
    const std::string body(3 * 1024 * 1024, 'p');
    server.add({OK_HELLO});
    ASSERT_TRUE(client.openRequest("POST", "host.example/upload"));
    ASSERT_TRUE(client.sendBytes(body));
    const std::string sent = request(0);
    const std::string head = sent.substr(0, sent.find("\r\n\r\n") + 4);
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    EXPECT_EQ(sent.size() - head.size(), body.size());
}

TEST_F(HttpWire, RefusedConnectionFailsEveryAttempt) {
    int closedPort;
    {
        // The server is destroyed at the end of the block, so its port is known to have just
        // stopped listening.
        ScriptedServer gone;
        closedPort = gone.port();
    }
    ASSERT_TRUE(client.setConnectTo("host.example:80:127.0.0.1:" + std::to_string(closedPort)));
    ASSERT_TRUE(client.openRequest("GET", "host.example/x"));
    // Every attempt is refused, and afterwards status and body stay empty.
    EXPECT_FALSE(client.sendText({}, false, 2));
    EXPECT_EQ(client.statusCode(), 0);
    EXPECT_EQ(client.readBody(), "");
}

// --- TLS --------------------------------------------------------------------

TEST(HttpTls, HttpsWithATrustedCertificate) {
    // The client trusts the server only through the CA file written by the TLS server.
    ScriptedServer tls(ScriptedServer::Mode::Tls);
    tls.script({{OK_HELLO}, {OK_HELLO}});
    HttpClient client;
    client.setCaFile(tls.caFile());
    ASSERT_TRUE(client.setConnectTo("host.example:443:127.0.0.1:" + std::to_string(tls.port())));
    // The scheme is accepted in upper case, and the connect-to entry for port 443 applies to it.
    ASSERT_TRUE(client.openRequest("GET", "HTTPS://host.example/a?b=1"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "hello");
    EXPECT_EQ(client.lastCause(), "");
    ASSERT_TRUE(client.openRequest("GET", "https://host.example/b"));
    ASSERT_TRUE(client.sendText());
    // The server records requests on its own threads, so the test waits before reading them.
    ASSERT_TRUE(tls.waitForRequests(2));
    const auto requests = tls.requests();
    EXPECT_EQ(requests[0].raw, "GET /a?b=1 HTTP/1.1\r\nHost: host.example\r\n" + UA +
                                   "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n");
    EXPECT_EQ(requests[0].serverName, "host.example");
    // Both requests went over one TLS connection.
    EXPECT_EQ(requests[1].connection, 1);
}

// Certificates are checked by default, host names included: a certificate
// nobody trusts, or one for another name, ends the exchange before any
// request goes out, with a cause that says so.
TEST(HttpTls, CertificatesAreCheckedUnlessTheCheckIsSkipped) {
    struct Case {
        const char* name;
        const char* host;     // the name the request uses
        bool trustServer;     // the server's certificate in the CA file
        bool viaEnvironment;  // the CA file named by LINKHAUL_CA_FILE
        bool ignoreErrors;
        bool reaches;
    };
    // Only skipping the check lets other.example through without trust. Trusted, another name
    // fails on the name alone, because the certificate covers host.example, localhost and
    // 127.0.0.1.
    const Case cases[] = {
        {"untrusted", "host.example", false, false, false, false},
        {"trusted", "host.example", true, false, false, true},
        {"trusted from the environment", "host.example", true, true, false, true},
        {"trusted, another name", "other.example", true, false, false, false},
        {"check skipped", "other.example", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer tls(ScriptedServer::Mode::Tls);
        tls.script({{OK_HELLO}});
        if (c.viaEnvironment) {
            // The environment variable is read when the client is built, so it is set before
            // construction.
            setenv("LINKHAUL_CA_FILE", tls.caFile().c_str(), 1);
        }
        HttpClient client;
        // It is removed at once so that later cases and tests do not pick it up. The client keeps
        // what it already read.
        unsetenv("LINKHAUL_CA_FILE");
        if (c.trustServer && !c.viaEnvironment) {
            client.setCaFile(tls.caFile());
        }
        client.setIgnoreCertErrors(c.ignoreErrors);
        ASSERT_TRUE(client.setConnectTo(std::string(c.host) +
                                        ":443:127.0.0.1:" + std::to_string(tls.port())));
        ASSERT_TRUE(client.openRequest("GET", std::string("https://") + c.host + "/x"));
        EXPECT_EQ(client.sendText(), c.reaches);
        if (c.reaches) {
            EXPECT_EQ(client.readBody(), "hello");
        } else {
            // rfind at position 0 tests for a prefix, since the detail in parentheses varies.
            EXPECT_EQ(client.lastCause().rfind("certificate not trusted (", 0), 0)
                << client.lastCause();
            // A failed handshake ends the exchange before any request bytes reach the server.
            EXPECT_TRUE(tls.requests().empty());
        }
    }
}

TEST(HttpTls, PackedRepliesOverTls) {
    ScriptedServer tls(ScriptedServer::Mode::Tls);
    const std::string page = sharePage();
    // The second reply is deflate with the zlib wrapper, sent chunked over TLS in 512-byte pieces.
    tls.script({{packedReply("gzip", gzip(page))},
                {"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked"
                 "\r\n\r\n" +
                 inChunks(pack(page, 15), 512)}});
    HttpClient client;
    client.setCaFile(tls.caFile());
    ASSERT_TRUE(client.setConnectTo("host.example:443:127.0.0.1:" + std::to_string(tls.port())));
    ASSERT_TRUE(client.openRequest("GET", "https://host.example/s/1abc"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), page);
    ASSERT_TRUE(client.openRequest("POST", "https://host.example/share/list"));
    ASSERT_TRUE(client.sendText("a=1"));
    EXPECT_EQ(client.readBody(), page);
    ASSERT_TRUE(tls.waitForRequests(2));
    const auto requests = tls.requests();
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[0].raw, "GET /s/1abc HTTP/1.1\r\nHost: host.example\r\n" + UA +
                                   "Cookie:\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n\r\n");
    // The POST on the kept TLS connection does not ask for an encoding either.
    EXPECT_EQ(requests[1].raw.find("Accept-Encoding"), std::string::npos);
}

// --- proxy ------------------------------------------------------------------

TEST(HttpProxy, CredentialsWaitForTheNextSend) {
    // A plain scripted server stands in as the proxy and records the proxy-form requests it gets.
    ScriptedServer proxy;
    proxy.script({{OK_HELLO}, {OK_HELLO}, {OK_HELLO}});
    HttpClient client;
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    // Set before any request is open, the credentials are stored and used by the next send.
    ASSERT_TRUE(client.setProxy(address, "user", "pass"));
    ASSERT_TRUE(client.openRequest("GET", "http://far.example/x"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "hello");
    ASSERT_TRUE(proxy.waitForRequests(1));
    const std::string first = proxy.requests()[0].raw;
    // Through a proxy, the request line carries the absolute URL.
    EXPECT_EQ(first.substr(0, first.find("\r\n")), "GET http://far.example/x HTTP/1.1");
    // The Basic value is built from the user and password given to setProxy.
    EXPECT_NE(first.find("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos)
        << first;

    // With a request open the credentials apply at once.
    ASSERT_TRUE(client.openRequest("GET", "http://far.example/y"));
    // With a request already open, the new credentials apply to that request.
    ASSERT_TRUE(client.setProxy(address, "other", "secret"));
    ASSERT_TRUE(client.sendText());
    const std::string second = proxy.requests()[1].raw;
    EXPECT_NE(second.find("\r\nProxy-Authorization: Basic b3RoZXI6c2VjcmV0\r\n"), std::string::npos)
        << second;

    // "" goes direct again: the proxy sees nothing more.
    ScriptedServer direct;
    direct.add({OK_HELLO});
    // An empty address turns the proxy off, and the user and password are ignored.
    ASSERT_TRUE(client.setProxy("", "ignored", "ignored"));
    ASSERT_TRUE(
        client.openRequest("GET", "http://127.0.0.1:" + std::to_string(direct.port()) + "/z"));
    ASSERT_TRUE(client.sendText());
    // The proxy still has only its two requests, and the direct server got the third.
    EXPECT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(direct.requests().size(), 1u);
}

// --- options ----------------------------------------------------------------

TEST(HttpOptions, TimeoutsAndConnectToNeedASession) {
    HttpClient client;
    EXPECT_TRUE(client.setTimeouts(5000));
    // A connect-to entry needs four colon-separated fields and a nonzero port.
    EXPECT_FALSE(client.setConnectTo("bad-entry"));
    EXPECT_FALSE(client.setConnectTo("a:80:b"));
    EXPECT_FALSE(client.setConnectTo("a:0:b:1"));
    // Spaces around entries and commas are trimmed, and the list is stored joined by bare commas.
    EXPECT_TRUE(client.setConnectTo(" a.example:80:127.0.0.1:1 , b.example:443:127.0.0.1:2 "));
    EXPECT_EQ(client.connectTo(), "a.example:80:127.0.0.1:1,b.example:443:127.0.0.1:2");
    // A port above 65535 is refused, and a refused call leaves the earlier mapping in place.
    EXPECT_FALSE(client.setConnectTo("a:80:b:99999"));
    EXPECT_EQ(client.connectTo(), "a.example:80:127.0.0.1:1,b.example:443:127.0.0.1:2");
    // After close, the session calls fail until reinitialize. The connect-to mapping survives
    // both.
    client.close();
    EXPECT_FALSE(client.setTimeouts());
    EXPECT_FALSE(client.setProxy("127.0.0.1:1"));
    EXPECT_FALSE(client.openRequest("GET", "host.example/"));
    client.reinitialize();
    EXPECT_EQ(client.connectTo(), "a.example:80:127.0.0.1:1,b.example:443:127.0.0.1:2");
    EXPECT_FALSE(client.setServerCredentials("u", "p"));  // no connection yet
    ASSERT_TRUE(client.openRequest("GET", "a.example/"));
    EXPECT_TRUE(client.setServerCredentials("u", "p"));
    // A user name with ':' is refused, because Basic credentials use the colon to separate user
    // and password.
    EXPECT_FALSE(client.setServerCredentials("u:x", "p"));
}

TEST(HttpOptions, ServerCredentialsGoOutAsBasic) {
    ScriptedServer server;
    server.add({OK_HELLO});
    HttpClient client;
    ASSERT_TRUE(
        client.openRequest("GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/p"));
    // Set after openRequest, the credentials go out on that request as an Authorization header.
    ASSERT_TRUE(client.setServerCredentials("user", "pass"));
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_NE(server.requests()[0].raw.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace linkhaul

namespace linkhaul {
namespace {

TEST(HttpOptions, TimeoutDefaultsAndOptionNumbers) {
    HttpClient client;
    auto t = client.timeouts();
    ASSERT_TRUE(t);
    // The defaults are 15000 ms to connect, 120000 ms to send and 300000 ms to receive.
    EXPECT_EQ(t->connectMs, 15000);
    EXPECT_EQ(t->sendMs, 120000);
    EXPECT_EQ(t->receiveMs, 300000);
    // With one argument, only the connect timeout changes.
    EXPECT_TRUE(client.setTimeouts(5000));
    t = client.timeouts();
    EXPECT_EQ(t->connectMs, 5000);
    EXPECT_EQ(t->sendMs, 120000);
    EXPECT_EQ(t->receiveMs, 300000);
    EXPECT_TRUE(client.setTimeouts(0, 0, 0));
    EXPECT_EQ(client.timeouts()->receiveMs, 0);
    // A nullopt handle sets a session option, here the receive timeout.
    EXPECT_TRUE(client.setOption(std::nullopt, INTERNET_OPTION_RECEIVE_TIMEOUT, 700));
    EXPECT_EQ(client.timeouts()->receiveMs, 700);
    // Request and connection options need their handle.
    EXPECT_FALSE(client.setOption(2, INTERNET_OPTION_HTTP_DECODING, 1));
    EXPECT_FALSE(client.setOption(1, INTERNET_OPTION_USERNAME, "u"));
    // An option number the client does not know is refused.
    EXPECT_FALSE(client.setOption(std::nullopt, 12345, 1));
    ASSERT_TRUE(client.openRequest("GET", "host.example/"));
    // Once a request is open, the same calls that failed above succeed.
    EXPECT_TRUE(client.setOption(2, INTERNET_OPTION_HTTP_DECODING, 1));
    EXPECT_TRUE(client.setOption(2, INTERNET_OPTION_SECURITY_FLAGS, IGNORE_CERT_ERROR_FLAGS));
    EXPECT_TRUE(client.setOption(1, INTERNET_OPTION_USERNAME, "u"));
    EXPECT_TRUE(client.setOption(1, INTERNET_OPTION_PROXY_PASSWORD, "p"));
    // resetDefaults restores the default timeouts, undoing the 700 set above.
    client.resetDefaults();
    EXPECT_EQ(client.timeouts()->receiveMs, 300000);
    client.close();
    // After close there is no session, so timeouts() returns nothing.
    EXPECT_FALSE(client.timeouts());
}

TEST(HttpOptions, ConnectToComesFromTheEnvironment) {
    ::setenv("LINKHAUL_CONNECT_TO", "pan.example:443:127.0.0.1:18443", 1);
    {
        // LINKHAUL_CONNECT_TO is read when the client is built.
        HttpClient client;
        EXPECT_EQ(client.connectTo(), "pan.example:443:127.0.0.1:18443");
    }
    ::setenv("LINKHAUL_CONNECT_TO", "pan.example:443", 1);
    {
        ::testing::internal::CaptureStderr();
        HttpClient client;
        // A malformed value leaves the mapping empty and writes a warning naming the variable to
        // stderr.
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(client.connectTo(), "");
        EXPECT_NE(message.find("LINKHAUL_CONNECT_TO"), std::string::npos);
    }
    ::unsetenv("LINKHAUL_CONNECT_TO");
}

TEST(HttpOptions, DecodingOffHandsOutTheCompressedBytes) {
    ScriptedServer server;
    // One gzip body is sent with a declared length and a larger one chunked in 100-byte pieces.
    const std::string packed = gzip("plain words");
    const std::string bigPacked = gzip(sharePage());
    server.script({{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(packed.size()) + "\r\n\r\n" + packed},
                   {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked"
                    "\r\n\r\n" +
                    inChunks(bigPacked, 100)},
                   {packedReply("gzip", packed)}});
    HttpClient client;
    // With decoding off, the body is de-chunked but not decompressed. The chunked reply reads back
    // as the whole packed stream.
    client.setHttpDecoding(false);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/p";
    ASSERT_TRUE(client.openRequest("GET", url));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), packed);
    ASSERT_TRUE(client.openRequest("GET", url));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), bigPacked);
    // Decoding changes what is read, never what is sent.
    client.setHttpDecoding(true);
    // With decoding on again, the same packed bytes read back as the text.
    ASSERT_TRUE(client.openRequest("GET", url));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.readBody(), "plain words");
    ASSERT_TRUE(server.waitForRequests(3));
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].raw.find("Accept-Encoding"), std::string::npos);
    // The first and third requests are identical, so the decoding setting never shows in what is
    // sent.
    EXPECT_EQ(requests[2].raw, requests[0].raw);
}

TEST(HttpOptions, CookieModeTwoLeavesCookiesAndRedirectsToTheTransport) {
    ScriptedServer server;
    server.script({{reply("302 Found", "Set-Cookie: t=1; path=/\r\nLocation: /next\r\n", "")},
                   {reply("200 OK", "", "there")},
                   {OK_HELLO}});
    HttpClient client;
    // Mode 2 hands cookies and redirects to the transport, so the client's own jar stays empty (";
    // ").
    client.setCookieMode(2);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(client.openRequest("GET", base + "/first"));
    // Cookies given with setCookies go out as "Cookie: given=2", with a space, unlike the client's
    // own "Cookie:" line.
    ASSERT_TRUE(client.setCookies("given=2"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "there");
    EXPECT_EQ(client.cookieJar(), "; ");
    ASSERT_TRUE(client.openRequest("GET", base + "/third"));
    ASSERT_TRUE(client.sendText());
    ASSERT_TRUE(server.waitForRequests(3));
    const auto requests = server.requests();
    // The 302 was still followed, by the transport.
    EXPECT_EQ(requests[1].raw.substr(0, 14), "GET /next HTTP");
    EXPECT_NE(requests[0].raw.find("Cookie: given=2"), std::string::npos) << requests[0].raw;
    // The cookie set on the redirect was kept by the transport and sent on the third request.
    EXPECT_NE(requests[2].raw.find("t=1"), std::string::npos) << requests[2].raw;
    // In this mode the client adds no empty Cookie line of its own.
    EXPECT_EQ(requests[2].raw.find("\r\nCookie:\r\n"), std::string::npos);
}

}  // namespace
}  // namespace linkhaul
