// What the share client lets out of the machine and what it believes: the
// user's cookies only over HTTPS to the hosts their file names, links and
// redirects only on the service's hosts, certificates checked, listings that
// fail when the service refuses, and the transport's cause in every failure.
// Against linkhaul-sim and, for "another host", a scripted server that logs
// whatever reaches it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FaultText.h"
#include "ScriptedServer.h"
#include "ShareResult.h"
#include "SimProcess.h"
#include "http/CookieFile.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/ShareClient.h"

namespace linkhaul {
namespace {

using testing::ScriptedServer;
using testsupport::faultText;
using testsupport::SimProcess;
using testsupport::SimRequest;

const std::string SECRET = "c2Vzc2lvbi1zZWNyZXQ";

// A browser's export: a domain cookie, a host-only one for the share host, a
// host-only one for a host we never ask, one for a path we never ask, a
// Secure one, and one of another site.
const char* const COOKIE_FILE =
    ".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tc2Vzc2lvbi1zZWNyZXQ\n"
    "pan.baidu.com\tFALSE\t/\tFALSE\t0\tSTOKEN\tstoken-pan-only\n"
    "pcs.baidu.com\tFALSE\t/\tFALSE\t0\tPCSONLY\tnever-sent\n"
    ".baidu.com\tTRUE\t/share\tFALSE\t0\tSHAREPATH\tpath-limited\n"
    ".baidu.com\tTRUE\t/\tTRUE\t0\tSECURE\tsecure-flag\n"
    ".example.org\tTRUE\t/\tFALSE\t0\tTRACKER\tother-site\n";

std::string cookieOf(const SimRequest& request) {
    return request.header("Cookie");
}

bool sends(const SimRequest& request, const std::string& pair) {
    const std::string line = "; " + cookieOf(request) + ";";
    return line.find("; " + pair + ";") != std::string::npos;
}

std::string hostOf(const SimRequest& request) {
    const std::string host = request.header("Host");
    return host.substr(0, host.find(':'));
}

// Requests that reached a scripted server, as raw text.
std::string rawRequests(const ScriptedServer& server) {
    std::string all;
    for (const auto& request : server.requests()) {
        all += request.raw;
    }
    return all;
}

class ShareClientTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(TRUST_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        sim_->clearRequestLog();
        use(*sim_);
    }

    // Points the client at sim, and "elsewhere.example" at a server that logs.
    void use(const SimProcess& sim) {
        ASSERT_TRUE(client_.setConnectTo(sim.connectTo() + ",elsewhere.example:80:127.0.0.1:" +
                                         std::to_string(elsewhere_.port())));
        client_.setCaFile(sim.caFile());
    }

    void loadSession() {
        const CookieFileRead read = readCookieFile(COOKIE_FILE);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(client_.takeCookies(read.cookies, 1'800'000'000), 5u);
        EXPECT_TRUE(client_.hasSession());
    }

    static std::unique_ptr<SimProcess> sim_;
    ScriptedServer elsewhere_;
    ShareClient client_;
    ShareEntryList entries_;
};

std::unique_ptr<SimProcess> ShareClientTrust::sim_;

TEST_F(ShareClientTrust, TheSessionGoesOverHttpsOnlyToTheHostsAndPathsItsFileNames) {
    loadSession();
    ASSERT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustcoded",
                                             std::string("tc12")))
                    .state);
    ASSERT_TRUE(readResult(client_.listDirectory("/", entries_)).state);
    // A captcha round: the address request, the token, the picture, and again.
    EXPECT_EQ(readResult(client_.requestDownloadLinks({20}, false)).reason, "下载验证码错误");
    std::string picture;
    ASSERT_TRUE(readResult(client_.fetchCaptcha(picture)).state);
    ASSERT_FALSE(picture.empty());
    ASSERT_TRUE(readResult(client_.requestDownloadLinks({20}, false, std::string("TR26"))).state);

    const std::vector<SimRequest> log = sim_->requestLog();
    std::vector<std::string> paths;
    for (const SimRequest& request : log) {
        SCOPED_TRACE(hostOf(request) + request.target);
        paths.push_back(request.path());
        // Every request of the service, those the protocol names as plain HTTP included.
        EXPECT_EQ(request.scheme, "https");
        EXPECT_TRUE(sends(request, "BDUSS=" + SECRET));
        EXPECT_TRUE(sends(request, "SECURE=secure-flag"));
        EXPECT_EQ(sends(request, "STOKEN=stoken-pan-only"), hostOf(request) == "pan.baidu.com");
        EXPECT_EQ(sends(request, "SHAREPATH=path-limited"), request.path().starts_with("/share"));
        EXPECT_EQ(cookieOf(request).find("PCSONLY"), std::string::npos);
        EXPECT_EQ(cookieOf(request).find("TRACKER"), std::string::npos);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/s/1trustcoded", "/share/init", "/share/verify",
                                               "/s/1trustcoded", "/share/list", "/share/list",
                                               "/api/sharedownload", "/api/getcaptcha", "/genimage",
                                               "/api/sharedownload"}));
    // The cookie the service set keeps going with the service's requests,
    // and the session never shows in the jar's text.
    EXPECT_NE(cookieOf(log.back()).find("BDCLND="), std::string::npos);
    EXPECT_EQ(client_.cookieJarText().find(SECRET), std::string::npos);
}

TEST_F(ShareClientTrust, WithoutASessionTheServicesPlainAddressesStayPlain) {
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustopen")).state);
    ASSERT_TRUE(readResult(client_.listDirectory("/folder", entries_)).state);
    EXPECT_EQ(sim_->requestLog().back().scheme, "http");
    EXPECT_FALSE(client_.hasSession());
}

TEST_F(ShareClientTrust, LinksOpenOnlyOnTheShareHosts) {
    loadSession();
    struct Case {
        const char* link;
        bool opens;
    };
    const Case cases[] = {
        {"http://elsewhere.example/s/1trustopen", false},
        {"https://pan.baidu.com.elsewhere.example/s/1trustopen", false},
        {"https://pan.baidu.com@elsewhere.example/s/1trustopen", false},
        {"http://d.pcs.baidu.com/s/1trustopen", false},
        {"pan.baidu.com/s/1trustopen", true},
        {"http://PAN.BAIDU.COM/s/1trustopen", true},
        {"https://yun.baidu.com/s/1trustopen", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        sim_->clearRequestLog();
        const Outcome opened = readResult(client_.openShare(entries_, c.link));
        EXPECT_EQ(opened.state, c.opens) << opened.reason;
        if (c.opens) {
            // Over HTTPS, with the session, also where the link said http.
            ASSERT_FALSE(sim_->requestLog().empty());
            EXPECT_EQ(sim_->requestLog().front().scheme, "https");
        } else {
            EXPECT_EQ(opened.reason, "链接不是网盘的分享链接.");
            EXPECT_TRUE(sim_->requestLog().empty());
        }
    }
    EXPECT_TRUE(elsewhere_.requests().empty());
}

TEST_F(ShareClientTrust, ACodedPageThatAsksWithoutARedirectIsCheckedUnderItsOwnId) {
    const Outcome opened = readResult(
        client_.openShare(entries_, "https://pan.baidu.com/s/1trustdirect", std::string("td34")));
    ASSERT_TRUE(opened.state) << opened.reason;
    const std::vector<SimRequest> log = sim_->requestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].target.starts_with("/share/verify?surl=trustdirect&")) << log[1].target;
    EXPECT_EQ(log[1].header("Referer"), "https://pan.baidu.com/s/1trustdirect");
}

TEST_F(ShareClientTrust, NothingGoesToAnotherHostThatTheServiceNames) {
    elsewhere_.script({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nPNG"}});
    // A share page redirecting off the service is refused before any request.
    {
        const auto sim = SimProcess::withFaults(
            TRUST_CATALOGUE,
            "[" +
                faultText("share_page", "offsite", "\"url\":\"http://elsewhere.example/s/1x\"",
                          "trustopen") +
                "]");
        use(*sim);
        loadSession();
        const Outcome opened =
            readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustopen"));
        EXPECT_FALSE(opened.state);
        EXPECT_EQ(opened.reason, "分享链接跳转到了网盘以外的地址.");
        EXPECT_TRUE(elsewhere_.requests().empty());
    }
    // A captcha picture elsewhere is fetched without any of our cookies.
    {
        const auto sim = SimProcess::withFaults(
            TRUST_CATALOGUE, "[" +
                                 faultText("getcaptcha", "offsite",
                                           "\"url\":\"http://elsewhere.example/p.png\"", "") +
                                 "]");
        use(*sim);
        ASSERT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustcoded",
                                                 std::string("tc12")))
                        .state);
        std::string picture;
        ASSERT_TRUE(readResult(client_.fetchCaptcha(picture)).state);
        EXPECT_EQ(picture, "PNG");
        ASSERT_EQ(elsewhere_.requests().size(), 1u);
        const std::string raw = rawRequests(elsewhere_);
        EXPECT_NE(raw.find("\r\nCookie:\r\n"), std::string::npos) << raw;
        for (const char* secret : {"BDUSS", "STOKEN", "BDCLND", SECRET.c_str()}) {
            EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
        }
    }
}

TEST_F(ShareClientTrust, AnUntrustedCertificateEndsTheRequestBeforeItIsSent) {
    ShareClient stranger;
    ASSERT_TRUE(stranger.setConnectTo(sim_->connectTo()));
    stranger.setCaFile("");
    const ShareResult refused =
        ShareResult::read(stranger.openShare(entries_, "https://pan.baidu.com/s/1trustopen"));
    EXPECT_FALSE(refused.state);
    EXPECT_EQ(platform::ansiToUtf8(refused.reason), "打开网页失败.");
    EXPECT_TRUE(refused.cause.starts_with("certificate not trusted (")) << refused.cause;
    EXPECT_TRUE(sim_->requestLog().empty());

    stranger.setIgnoreCertErrors(true);
    EXPECT_TRUE(
        ShareResult::read(stranger.openShare(entries_, "https://pan.baidu.com/s/1trustopen"))
            .succeeded());
}

TEST_F(ShareClientTrust, AListingTheServiceRefusesFails) {
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustopen")).state);
    // A folder the share does not have: the service's errno, not an empty folder.
    const ShareResult missing = ShareResult::read(client_.listDirectory("/no such", entries_));
    EXPECT_FALSE(missing.state);
    EXPECT_EQ(missing.reason, errnoText(-3));
    EXPECT_EQ(missing.cause, "");

    struct Case {
        const char* name;
        std::string fault;
        std::string cause;
    };
    const Case cases[] = {
        {"an error status", faultText("list", "status", "\"status\":503", "trustopen"), "HTTP 503"},
        {"a reply cut short", faultText("list", "cut", "\"bytes\":20", "trustopen"),
         "reply cut short: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sim = SimProcess::withFaults(TRUST_CATALOGUE, "[" + c.fault + "]");
        use(*sim);
        ASSERT_TRUE(
            readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1trustopen")).state);
        const ShareResult failed = ShareResult::read(client_.listDirectory("/folder", entries_));
        EXPECT_FALSE(failed.state);
        EXPECT_TRUE(failed.cause.starts_with(c.cause)) << failed.cause;
    }
}

TEST_F(ShareClientTrust, AFolderIsListedPastAThousandPages) {
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1manypages")).state);
    sim_->clearRequestLog();
    const Outcome listed = readResult(client_.listDirectory("/pages", entries_));
    ASSERT_TRUE(listed.state) << listed.reason;
    EXPECT_EQ(listed.count, 100050);
    ASSERT_EQ(entries_.size(), 100050u);
    EXPECT_EQ(entries_.back().fs_id, 1000000 + 100049);
    // 1,001 pages of entries and the empty one after them.
    EXPECT_EQ(sim_->requestLog().size(), 1002u);
}

}  // namespace
}  // namespace linkhaul
