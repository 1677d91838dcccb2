// Requests through proxies as the environment or the user names them: which
// proxy gets which request, what each server receives, certificates checked
// through the proxy, and failures that name the proxy, never its password.
// The proxies are real: tinyproxy (HTTP, CONNECT), microsocks (SOCKS5), and
// scripted servers where a test must see the bytes a proxy is sent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>

#include "Loopback.h"
#include "ProxyServers.h"
#include "ScriptedServer.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

using testing::Microsocks;
using testing::reply;
using testing::ScriptedServer;
using testing::Tinyproxy;

const std::string OK = reply("200 OK", "", "fine");

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const std::string& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string firstLine(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

bool get(HttpClient& client, const std::string& url, std::int32_t retries = 0) {
    return client.openRequest("GET", url) && client.sendText({}, false, retries);
}

class Collector : public DownloadSink {
public:
    bool begin(const BodyStart& start) override {
        first = start.firstByte;
        return true;
    }
    bool write(std::string_view bytes) override {
        body.append(bytes);
        return true;
    }
    std::string body;
    std::int64_t first = -1;
};

TEST(HttpProxy, TheEnvironmentChoosesAProxyPerRequest) {
    ScriptedServer httpProxy;
    ScriptedServer httpsProxy;
    ScriptedServer origin;
    httpProxy.script(
        {{OK}, {reply("206 Partial Content", "Content-Range: bytes 4-7/8\r\n", "tail")}});
    httpsProxy.add({reply("403 Forbidden", "", "")});
    origin.script({{OK}, {OK}});
    const std::string a = "127.0.0.1:" + std::to_string(httpProxy.port());
    const std::string b = "127.0.0.1:" + std::to_string(httpsProxy.port());
    const ScopedEnvironment env{{"http_proxy", "http://u%40x:p%3Ass@" + a},
                                {"https_proxy", "http://" + b},
                                {"no_proxy", "near.example"}};
    HttpClient client;
    ASSERT_TRUE(client.setConnectTo("near.example:80:127.0.0.1:" + std::to_string(origin.port())));

    // http: http_proxy, with its credentials decoded.
    ASSERT_TRUE(get(client, "http://far.example/x"));
    EXPECT_EQ(client.readBody(), "fine");
    EXPECT_EQ(client.lastProxy(), a);
    ASSERT_TRUE(httpProxy.waitForRequests(1));
    const std::string seen = httpProxy.requests()[0].raw;
    EXPECT_EQ(firstLine(seen), "GET http://far.example/x HTTP/1.1");
    EXPECT_NE(seen.find("\r\nProxy-Authorization: Basic dUB4OnA6c3M=\r\n"), std::string::npos)
        << seen;

    // https: https_proxy, asked for a tunnel; its refusal names it.
    EXPECT_FALSE(get(client, "https://far.example/y", 2));
    EXPECT_EQ(client.lastCause(), "proxy " + b + " answered 403");
    ASSERT_EQ(httpsProxy.requests().size(), 1u);
    EXPECT_EQ(firstLine(httpsProxy.requests()[0].raw), "CONNECT far.example:443 HTTP/1.1");

    // A host no_proxy lists, and a loopback one, go straight to the server.
    ASSERT_TRUE(get(client, "http://near.example/z"));
    EXPECT_EQ(client.lastProxy(), "");
    ASSERT_TRUE(get(client, "http://127.0.0.1:" + std::to_string(origin.port()) + "/w"));
    ASSERT_TRUE(origin.waitForRequests(2));
    EXPECT_EQ(firstLine(origin.requests()[0].raw), "GET /z HTTP/1.1");
    EXPECT_EQ(firstLine(origin.requests()[1].raw), "GET /w HTTP/1.1");

    // A download runs on the same session, so through the same proxy.
    Collector sink;
    DownloadOptions from;
    from.from = 4;
    const DownloadResult result = client.download("http://far.example/file", sink, from);
    EXPECT_EQ(result.end, DownloadEnd::Complete) << result.error;
    EXPECT_EQ(sink.body, "tail");
    ASSERT_EQ(httpProxy.requests().size(), 2u);
    const std::string download = httpProxy.requests()[1].raw;
    EXPECT_EQ(firstLine(download), "GET http://far.example/file HTTP/1.1");
    EXPECT_NE(download.find("\r\nRange:bytes=4-\r\n"), std::string::npos) << download;
}

TEST(HttpProxy, GivenSettingsOverrideTheEnvironmentAndOutliveTheSession) {
    ScriptedServer envProxy;
    ScriptedServer given;
    ScriptedServer origin;
    given.add({OK});
    origin.script({{OK}, {OK}});
    const ScopedEnvironment env{
        {"http_proxy", "http://127.0.0.1:" + std::to_string(envProxy.port())}};
    HttpClient client;
    const auto settings =
        ProxySettings::fromUrl("http://127.0.0.1:" + std::to_string(given.port()));
    ASSERT_TRUE(settings);
    client.setProxySettings(*settings);
    client.reinitialize();
    ASSERT_TRUE(get(client, "http://far.example/given"));
    ASSERT_TRUE(given.waitForRequests(1));
    EXPECT_EQ(firstLine(given.requests()[0].raw), "GET http://far.example/given HTTP/1.1");

    // Direct: neither proxy, whatever the environment says.
    client.setProxySettings(ProxySettings::direct());
    ASSERT_TRUE(client.setConnectTo("far.example:80:127.0.0.1:" + std::to_string(origin.port())));
    ASSERT_TRUE(get(client, "http://far.example/direct"));
    client.reinitialize();
    EXPECT_TRUE(client.proxySettings().isDirect());
    ASSERT_TRUE(get(client, "http://far.example/again"));
    ASSERT_TRUE(origin.waitForRequests(2));
    EXPECT_EQ(firstLine(origin.requests()[1].raw), "GET /again HTTP/1.1");
    EXPECT_TRUE(envProxy.requests().empty());
    EXPECT_EQ(given.requests().size(), 1u);

    // A proxy variable that is no address stops the request: it goes
    // neither direct nor anywhere else.
    client.setProxySettings(ProxySettings::fromEnvironment());
    const ScopedEnvironment broken{{"http_proxy", "ftp://user:s3cret@h:1"}};
    EXPECT_FALSE(get(client, "http://far.example/broken"));
    EXPECT_EQ(client.lastCause(), "http_proxy holds no usable proxy address");
    EXPECT_EQ(origin.requests().size(), 2u);
}

TEST(HttpProxy, AnUnreachableProxyIsNamedWithoutItsPassword) {
    const int dead = testing::freeLoopbackPorts(1).front();
    const ScopedEnvironment env{
        {"https_proxy", "http://user:s3cret@127.0.0.1:" + std::to_string(dead)}};
    HttpClient client;
    EXPECT_FALSE(get(client, "https://far.example/", 2));
    EXPECT_EQ(client.lastCause(),
              "proxy 127.0.0.1:" + std::to_string(dead) + " refused the connection");
}

// --- tinyproxy: a real HTTP proxy ------------------------------------------

class HttpThroughTinyproxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Tinyproxy::installed()) << "make deps installs tinyproxy";
        tinyproxy_ = std::make_unique<Tinyproxy>("lhuser", "lhpass");
    }
    [[nodiscard]] std::string proxyUrl(const std::string& credentials) const {
        return "http://" + credentials + "@" + tinyproxy_->hostPort();
    }

    std::unique_ptr<Tinyproxy> tinyproxy_;
};

TEST_F(HttpThroughTinyproxy, TheOriginsCertificateIsCheckedThroughTheTunnel) {
    ScriptedServer origin(ScriptedServer::Mode::Tls);
    origin.add({OK});
    const std::string target = "127.0.0.1:" + std::to_string(origin.port());
    ScopedEnvironment env{{"https_proxy", proxyUrl("lhuser:lhpass")}};
    const std::string mapping = "host.example:443:" + target;

    // Not trusted: the tunnel stands, but nothing goes through it.
    HttpClient untrusting;
    ASSERT_TRUE(untrusting.setConnectTo(mapping));
    EXPECT_FALSE(get(untrusting, "https://host.example/tls"));
    EXPECT_TRUE(untrusting.lastCause().starts_with("certificate not trusted ("))
        << untrusting.lastCause();
    EXPECT_TRUE(origin.requests().empty());

    // Trusted through LINKHAUL_CA_FILE, as the front ends trust a local service.
    env.set("LINKHAUL_CA_FILE", origin.caFile());
    HttpClient trusting;
    ASSERT_TRUE(trusting.setConnectTo(mapping));
    ASSERT_TRUE(get(trusting, "https://host.example/tls"));
    EXPECT_EQ(trusting.readBody(), "fine");
    ASSERT_TRUE(origin.waitForRequests(1));
    EXPECT_EQ(firstLine(origin.requests()[0].raw), "GET /tls HTTP/1.1");
    EXPECT_EQ(origin.requests()[0].serverName, "host.example");
    const std::vector<std::string> asked = tinyproxy_->requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "CONNECT " + target + " HTTP/1.1");

    // The wrong password: tinyproxy refuses the tunnel.
    env.set("https_proxy", proxyUrl("lhuser:wrong"));
    EXPECT_FALSE(get(trusting, "https://host.example/tls"));
    EXPECT_EQ(trusting.lastCause(), "proxy " + tinyproxy_->hostPort() + " answered 401");
}

TEST_F(HttpThroughTinyproxy, AProxyAskingForCredentialsIsNamed) {
    HttpClient client;
    const auto settings = ProxySettings::fromUrl("http://" + tinyproxy_->hostPort());
    ASSERT_TRUE(settings);
    client.setProxySettings(*settings);
    // No credentials: a plain request's reply is the proxy's 407.
    ASSERT_TRUE(get(client, "http://far.example/x"));
    EXPECT_EQ(client.statusCode(), 407);
    EXPECT_EQ(client.lastCause(), "proxy " + tinyproxy_->hostPort() + " answered 407");
    EXPECT_EQ(tinyproxy_->requests(),
              std::vector<std::string>{"GET http://far.example/x HTTP/1.1"});
}

// --- an HTTPS proxy: its own certificate is checked too ---------------------

TEST(HttpProxy, AnHttpsProxysCertificateIsChecked) {
    ScriptedServer proxy(ScriptedServer::Mode::Tls);
    proxy.add({OK});
    const std::string name = "https://127.0.0.1:" + std::to_string(proxy.port());
    HttpClient client;
    client.setProxySettings(*ProxySettings::fromUrl(name));
    EXPECT_FALSE(get(client, "http://far.example/x"));
    EXPECT_TRUE(client.lastCause().starts_with("proxy " + name + ": certificate not trusted ("))
        << client.lastCause();
    EXPECT_TRUE(proxy.requests().empty());

    client.setCaFile(proxy.caFile());
    ASSERT_TRUE(get(client, "http://far.example/x"));
    EXPECT_EQ(client.readBody(), "fine");
    ASSERT_TRUE(proxy.waitForRequests(1));
    EXPECT_EQ(firstLine(proxy.requests()[0].raw), "GET http://far.example/x HTTP/1.1");
}

// --- microsocks: SOCKS5, names resolved by the proxy ------------------------

TEST(HttpProxy, Socks5hCarriesNamesAndCredentialsToTheProxy) {
    ASSERT_TRUE(Microsocks::installed()) << "make deps installs microsocks";
    // It connects from 127.0.0.2: what reaches the server came through it.
    const Microsocks socks("127.0.0.2", "lh user", "p@ss:w%rd");
    ScriptedServer origin;
    origin.add({OK});
    const std::string name = "socks5h://127.0.0.1:" + std::to_string(socks.port());
    HttpClient client;
    ASSERT_TRUE(client.setConnectTo("far.example:80:127.0.0.1:" + std::to_string(origin.port())));
    client.setProxySettings(
        *ProxySettings::fromUrl("socks5h://lh%20user:p%40ss%3Aw%25rd@" + socks.hostPort()));
    ASSERT_TRUE(get(client, "http://far.example/s"));
    EXPECT_EQ(client.readBody(), "fine");
    EXPECT_EQ(client.lastProxy(), name);
    ASSERT_TRUE(origin.waitForRequests(1));
    EXPECT_EQ(origin.requests()[0].peer, "127.0.0.2");
    EXPECT_NE(origin.requests()[0].raw.find("\r\nHost: far.example\r\n"), std::string::npos);

    // A name only the proxy is asked to resolve: the proxy fails to reach
    // it, where a client resolving it itself would not have found it.
    ASSERT_TRUE(client.setConnectTo(""));
    EXPECT_FALSE(get(client, "http://far.invalid/"));
    EXPECT_EQ(client.lastCause(), "proxy " + name + " could not reach the server");

    client.setProxySettings(
        *ProxySettings::fromUrl("socks5h://lh%20user:guess@" + socks.hostPort()));
    EXPECT_FALSE(get(client, "http://far.invalid/"));
    EXPECT_EQ(client.lastCause(), "proxy " + name + " refused the user name and password");
    EXPECT_EQ(origin.requests().size(), 1u);
}

}  // namespace
}  // namespace linkhaul
