// Requests through a real proxy, Debian's tinyproxy, given the way the
// original internet API gives a proxy (HttpClient::setProxy: every request
// through it, loopback included).
#include <gtest/gtest.h>

#include <memory>

#include "ProxyServers.h"
#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

using testing::reply;
using testing::ScriptedServer;
using testing::Tinyproxy;

class HttpTinyproxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Tinyproxy::installed()) << "make deps installs tinyproxy";
        tinyproxy_ = std::make_unique<Tinyproxy>("user", "pass");
    }
    std::string proxy() const { return tinyproxy_->hostPort(); }

    std::unique_ptr<Tinyproxy> tinyproxy_;
};

TEST_F(HttpTinyproxy, PlainRequestWithCredentials) {
    ScriptedServer origin;
    origin.add({reply("200 OK", "Set-Cookie: p=1\r\n", "through")});
    HttpClient client;
    ASSERT_TRUE(client.setProxy(proxy(), "user", "pass"));
    ASSERT_TRUE(
        client.openRequest("GET", "http://127.0.0.1:" + std::to_string(origin.port()) + "/via"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "through");
    EXPECT_EQ(client.cookieJar(), "; p=1; ");
    ASSERT_TRUE(origin.waitForRequests(1));
    const std::string seen = origin.requests()[0].raw;
    EXPECT_EQ(seen.substr(0, seen.find("\r\n")), "GET /via HTTP/1.1");
    EXPECT_EQ(seen.find("Proxy-Authorization"), std::string::npos);
}

TEST_F(HttpTinyproxy, WrongCredentialsGetTheProxysRefusal) {
    ScriptedServer origin;
    HttpClient client;
    ASSERT_TRUE(client.setProxy(proxy(), "user", "wrong"));
    ASSERT_TRUE(
        client.openRequest("GET", "http://127.0.0.1:" + std::to_string(origin.port()) + "/via"));
    ASSERT_TRUE(client.sendText());
    // tinyproxy answers a failed Basic check with 401 rather than 407.
    EXPECT_TRUE(client.statusCode() == 401 || client.statusCode() == 407) << client.statusCode();
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(HttpTinyproxy, HttpsThroughATunnel) {
    ScriptedServer origin(ScriptedServer::Mode::Tls);
    origin.add({reply("200 OK", "", "secret")});
    HttpClient client;
    // Checked end to end through the tunnel: the origin's certificate, not the proxy's.
    client.setCaFile(origin.caFile());
    ASSERT_TRUE(client.setProxy(proxy(), "user", "pass"));
    ASSERT_TRUE(
        client.openRequest("GET", "https://127.0.0.1:" + std::to_string(origin.port()) + "/tls"));
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.readBody(), "secret");
    // Only the origin's reply is in the header block, not the tunnel's.
    EXPECT_EQ(client.replyHeaderBlock().find("Connection established"), std::string::npos);
}

}  // namespace
}  // namespace linkhaul
