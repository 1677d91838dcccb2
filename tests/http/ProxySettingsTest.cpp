// Which proxy a request goes through: the addresses a user or the
// environment gives, no_proxy as curl matches it, and the choice per request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "http/ProxySettings.h"

namespace linkhaul {
namespace {

using Variable = ProxyEnvironment::Variable;

struct AddressCase {
    const char* text;
    const char* url;  // nullptr: refused
    const char* user = "";
    const char* password = "";
};

const AddressCase OFFERED_CASES[] = {
    {"127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},
    {"proxy.example", "http://proxy.example:1080", "", ""},
    {"HTTP://Proxy.example:8080/", "http://Proxy.example:8080", "", ""},
    {"https://proxy.example", "https://proxy.example:443", "", ""},
    {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080", "", ""},
    {"http://[::1]:3128", "http://[::1]:3128", "", ""},
    {"http://user:pass@proxy.example:3128", "http://proxy.example:3128", "user", "pass"},
    // Escapes decode; an unescaped "@" in the password is taken too.
    {"http://lh%20user:p%40ss%3Aw%25rd@h:1", "http://h:1", "lh user", "p@ss:w%rd"},
    {"http://user:p@ss@h:1", "http://h:1", "user", "p@ss"},
    {"http://user@h:1", "http://h:1", "user", ""},
    {"socks5://h:1", nullptr},  // the proxy would resolve no names
    {"socks4://h:1", nullptr},
    {"ftp://h:1", nullptr},
    {"http://h:1/path", nullptr},
    {"http://h:1?x", nullptr},
    {"http://h:0", nullptr},
    {"http://h:65536", nullptr},
    {"http://h:", nullptr},
    {"http://h:12a", nullptr},
    {"http://", nullptr},
    {"http://u:p@", nullptr},
    {"http://h st:1", nullptr},
    {"http://h\n:1", nullptr},
    {"http://ho%73t:1", nullptr},
    {"http://[::1:1", nullptr},
    {"http://[nothex]:1", nullptr},
    {"http://u:%4@h:1", nullptr},
    {"http://u:%00@h:1", nullptr},
};

TEST(ProxyAddress, ReadsWhatAUserGives) {
    for (const AddressCase& c : OFFERED_CASES) {
        const auto address = parseProxyAddress(c.text, ProxySchemes::Offered);
        if (c.url == nullptr) {
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->url(), c.url) << c.text;
        EXPECT_EQ(address->user, c.user) << c.text;
        EXPECT_EQ(address->password, c.password) << c.text;
    }
    // The environment may name any proxy curl knows.
    for (const char* text : {"socks5://h:1", "socks4://h:1", "socks4a://h:1"}) {
        EXPECT_TRUE(parseProxyAddress(text, ProxySchemes::Curl)) << text;
    }
    EXPECT_FALSE(parseProxyAddress("ftp://h:1", ProxySchemes::Curl));
}

TEST(ProxyAddress, IsNeverShownWithItsCredentials) {
    const auto http = parseProxyAddress("http://user:s3cret@127.0.0.1:3128", ProxySchemes::Curl);
    const auto socks = parseProxyAddress("socks5h://user:s3cret@[::1]:1080", ProxySchemes::Curl);
    ASSERT_TRUE(http && socks);
    EXPECT_EQ(http->shown(), "127.0.0.1:3128");
    EXPECT_EQ(socks->shown(), "socks5h://[::1]:1080");
    const auto settings = ProxySettings::fromUrl("http://user:s3cret@127.0.0.1:3128");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->describe(), "127.0.0.1:3128");
    EXPECT_EQ(ProxySettings::fromEnvironment().describe(), "the environment");
    EXPECT_EQ(ProxySettings::fromUrl("")->describe(), "none");
}

struct NoProxyCase {
    const char* list;
    const char* host;
    bool listed;
};

const NoProxyCase NO_PROXY_CASES[] = {
    {"*", "pan.baidu.com", true},
    {"baidu.com", "pan.baidu.com", true},
    {".baidu.com", "pan.baidu.com", true},
    {"baidu.com.", "pan.baidu.com.", true},
    {"BAIDU.com", "baidu.COM", true},
    {"idu.com", "pan.baidu.com", false},
    {"pan.baidu.com", "baidu.com", false},
    {"example.org, baidu.com", "pan.baidu.com", true},
    {"example.org baidu.com", "pan.baidu.com", true},
    {"example.org,,", "pan.baidu.com", false},
    {"*, example.org", "pan.baidu.com", false},  // "*" counts only alone, as in curl
    {"10.0.0.0/8", "10.1.2.3", true},
    {"10.0.0.0/8", "11.1.2.3", false},
    {"192.168.1.7", "192.168.1.7", true},
    {"192.168.1.7", "192.168.1.8", false},
    {"fd00::/8", "fd12::1", true},
    {"::1", "[::1]", true},
    {"fd00::/8", "fe80::1", false},
    {"", "pan.baidu.com", false},
    {"*", "", false},
    {"example.org", "[]", false},
};

TEST(NoProxy, MatchesAsCurlDoes) {
    for (const NoProxyCase& c : NO_PROXY_CASES) {
        EXPECT_EQ(noProxyLists(c.list, c.host), c.listed) << c.list << " / " << c.host;
    }
}

TEST(NoProxy, LoopbackHosts) {
    for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.8.9.10", "::1", "[::1]",
                             "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"localhost.example", "128.0.0.1", "::2", "pan.baidu.com", ""}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

// What the proxy choice picked: the proxy's url(), "" for direct, or the
// error text.
std::string picked(const ProxyChoice& choice) {
    if (!choice.error.empty()) {
        return "error: " + choice.error;
    }
    return choice.proxy ? choice.proxy->url() : "";
}

TEST(ProxyChoice, FromTheEnvironmentAsCurlReadsIt) {
    ProxyEnvironment env;
    env.httpProxy = Variable{"http_proxy", "http://h:1"};
    env.httpsProxy = Variable{"https_proxy", "s:2"};
    env.allProxy = Variable{"ALL_PROXY", "socks5h://a:3"};
    const ProxySettings settings = ProxySettings::fromEnvironment();
    EXPECT_EQ(picked(settings.choose(false, "pan.baidu.com", env)), "http://h:1");
    EXPECT_EQ(picked(settings.choose(true, "pan.baidu.com", env)), "http://s:2");
    // all_proxy stands in for a scheme without its own variable.
    env.httpsProxy.reset();
    EXPECT_EQ(picked(settings.choose(true, "pan.baidu.com", env)), "socks5h://a:3");
    // A set but empty variable goes direct rather than on to all_proxy.
    env.httpProxy = Variable{"http_proxy", ""};
    EXPECT_EQ(picked(settings.choose(false, "pan.baidu.com", env)), "");
    // The hosts no_proxy lists and loopback ones go direct.
    env.noProxy = Variable{"no_proxy", ".baidu.com"};
    EXPECT_EQ(picked(settings.choose(true, "pan.baidu.com", env)), "");
    EXPECT_EQ(picked(settings.choose(true, "d.example", env)), "socks5h://a:3");
    EXPECT_EQ(picked(settings.choose(true, "127.0.0.1", env)), "");
    // A variable that holds no proxy stops the request, naming only the variable.
    env.allProxy = Variable{"all_proxy", "ftp://user:s3cret@h:1"};
    EXPECT_EQ(picked(settings.choose(true, "d.example", env)),
              "error: all_proxy holds no usable proxy address");
    // Nothing set: direct.
    EXPECT_EQ(picked(settings.choose(true, "d.example", ProxyEnvironment{})), "");
}

TEST(ProxyChoice, GivenProxiesOverrideTheEnvironment) {
    ProxyEnvironment env;
    env.httpsProxy = Variable{"https_proxy", "http://env:1"};
    env.noProxy = Variable{"no_proxy", "near.example"};
    const auto given = ProxySettings::fromUrl("socks5h://given:2");
    ASSERT_TRUE(given);
    EXPECT_EQ(picked(given->choose(true, "far.example", env)), "socks5h://given:2");
    // no_proxy still lists the hosts that go direct, as with curl -x.
    EXPECT_EQ(picked(given->choose(true, "near.example", env)), "");
    EXPECT_EQ(picked(given->choose(true, "localhost", env)), "");
    EXPECT_EQ(picked(ProxySettings::direct().choose(true, "far.example", env)), "");
    // The original API's proxy takes everything, loopback included.
    const auto always = ProxySettings::always(*parseProxyAddress("h:3", ProxySchemes::Curl));
    EXPECT_EQ(picked(always.choose(true, "near.example", env)), "http://h:3");
    EXPECT_EQ(picked(always.choose(false, "127.0.0.1", env)), "http://h:3");
    EXPECT_FALSE(ProxySettings::fromUrl("ftp://h:1"));
}

TEST(ProxyEnvironment, ReadsLowerCaseFirstAndNeverHttpProxyInCapitals) {
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const char* name : names) {
        ::unsetenv(name);
    }
    ::setenv("HTTP_PROXY", "http://cgi:1", 1);
    ::setenv("HTTPS_PROXY", "http://upper:2", 1);
    ::setenv("ALL_PROXY", "http://all:3", 1);
    ::setenv("no_proxy", "", 1);
    ::setenv("NO_PROXY", "upper.example", 1);
    ProxyEnvironment env = ProxyEnvironment::read();
    EXPECT_FALSE(env.httpProxy);
    ASSERT_TRUE(env.httpsProxy && env.allProxy && env.noProxy);
    EXPECT_EQ(env.httpsProxy->name, "HTTPS_PROXY");
    EXPECT_EQ(env.allProxy->value, "http://all:3");
    EXPECT_EQ(env.noProxy->name, "no_proxy");  // set, though empty
    ::setenv("https_proxy", "http://lower:4", 1);
    env = ProxyEnvironment::read();
    EXPECT_EQ(env.httpsProxy->value, "http://lower:4");
    // A request over http goes by all_proxy, never by HTTP_PROXY.
    EXPECT_EQ(picked(ProxySettings::fromEnvironment().choose(false, "far.example")),
              "http://all:3");
    for (const char* name : names) {
        ::unsetenv(name);
    }
}

}  // namespace
}  // namespace linkhaul
