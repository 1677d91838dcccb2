// linkhaul-cli behind proxies, through the real binary: the proxy variables
// of the environment carry every request (pages, API, downloads, the aria2
// hand-off), no_proxy and loopback addresses go direct, --proxy overrides the
// environment, and a failing proxy is one line that names it without its
// password.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "ChildProcess.h"
#include "FileChecks.h"
#include "Loopback.h"
#include "ProxyServers.h"
#include "ScriptedServer.h"
#include "SimProcess.h"

using linkhaul::testing::Microsocks;
using linkhaul::testing::ScriptedServer;
using linkhaul::testing::Tinyproxy;
using linkhaul::testsupport::firstDifference;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::readFile;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;
using linkhaul::testsupport::SimRequest;
namespace fs = std::filesystem;

namespace {

const std::string TREE = "https://pan.baidu.com/s/1gettree";
using Environment = std::vector<std::pair<std::string, std::string>>;

class CliProxy : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_GET_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override {
        ASSERT_TRUE(Tinyproxy::installed()) << "make deps installs tinyproxy";
        sim->clearRequestLog();
        tinyproxy = std::make_unique<Tinyproxy>("lhuser", "lhpass");
        dead = "127.0.0.1:" + std::to_string(linkhaul::testing::freeLoopbackPorts(1).front());
    }

    // The sim's mapping and certificate, and these variables.
    static Environment withSim(const Environment& more) {
        Environment env = sim->clientEnvironment();
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    static ProcessResult cli(const std::vector<std::string>& args, const Environment& env) {
        return runProcess(LINKHAUL_CLI_PATH, args, withSim(env), {});
    }
    [[nodiscard]] std::string viaTinyproxy(const std::string& password = "lhpass") const {
        return "http://lhuser:" + password + "@" + tinyproxy->hostPort();
    }

    static std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Tinyproxy> tinyproxy;
    std::string dead;  // a loopback port nothing listens on
};

std::unique_ptr<SimProcess> CliProxy::sim;

TEST_F(CliProxy, TheEnvironmentsProxyCarriesPagesApiAndDownloads) {
    const fs::path dir = linkhaul::testsupport::makeTempFolder("linkhaul-proxy");
    const ProcessResult r = cli({"get", "-q", "-o", dir.string(), TREE, "/top.bin"},
                                {{"https_proxy", viaTinyproxy()}, {"http_proxy", viaTinyproxy()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = readFile(dir / "top.bin");
    EXPECT_EQ(bytes.size(), 70000u);
    EXPECT_EQ(firstDifference(bytes, 20), bytes.size());
    fs::remove_all(dir);

    // The mapped hosts are reached through tunnels tinyproxy opened to the
    // sim's two ports, and through nothing else.
    const std::vector<std::string> asked = tinyproxy->requests();
    const std::set<std::string> tunnels(asked.begin(), asked.end());
    const std::set<std::string> expected = {
        "CONNECT 127.0.0.1:" + std::to_string(sim->httpsPort()) + " HTTP/1.1",
        "CONNECT 127.0.0.1:" + std::to_string(sim->httpPort()) + " HTTP/1.1"};
    EXPECT_EQ(tunnels, expected);
    std::set<std::string> seen;
    for (const SimRequest& request : sim->requestLog()) {
        seen.insert(request.scheme + " " + request.path().substr(0, request.path().find('/', 1)));
    }
    EXPECT_TRUE(seen.contains("https /s")) << r.err;
    EXPECT_TRUE(seen.contains("http /api")) << r.err;
    EXPECT_TRUE(seen.contains("http /file")) << r.err;
    EXPECT_EQ((r.out + r.err).find("lhpass"), std::string::npos);
}

TEST_F(CliProxy, AFailingProxyIsOneLineWithoutItsPassword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://lhuser:s3cret@" + dead, "proxy " + dead + " refused the connection"},
        {viaTinyproxy("s3cret"), "proxy " + tinyproxy->hostPort() + " answered 401"},
        {"socks5h://lhuser:s3cret@" + dead, "proxy socks5h://" + dead + " refused the connection"},
    };
    for (const auto& [proxy, cause] : cases) {
        const ProcessResult r = cli({"open", TREE}, {{"https_proxy", proxy}});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "打开网页失败. (" + cause + ")\n");
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    }
    EXPECT_TRUE(sim->requestLog().empty());
}

TEST_F(CliProxy, NoProxyAndTheOptionDecideOverTheEnvironment) {
    const Environment deadProxy = {{"https_proxy", "http://" + dead},
                                   {"http_proxy", "http://" + dead}};
    Environment listed = deadProxy;
    listed.emplace_back("no_proxy", "localhost,.baidu.com");
    EXPECT_EQ(cli({"open", TREE}, listed).exitCode, 0);
    // HTTP_PROXY in capitals is never read (a CGI program's environment sets
    // it from a request header); http_proxy and HTTPS_PROXY are. The
    // addresses are asked for over http.
    const std::vector<std::string> links = {"links", TREE, "/top.bin"};
    EXPECT_EQ(cli(links, {{"HTTP_PROXY", "http://" + dead}}).exitCode, 0);
    EXPECT_EQ(cli(links, {{"http_proxy", "http://" + dead}}).exitCode, 1);
    EXPECT_EQ(cli({"open", TREE}, {{"HTTPS_PROXY", "http://" + dead}}).exitCode, 1);

    // --proxy '' goes direct; --proxy URL, before or after the command
    // word, takes the place of the environment's proxy.
    EXPECT_EQ(cli({"--proxy", "", "open", TREE}, deadProxy).exitCode, 0);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--proxy", viaTinyproxy(), "open", TREE},
                                               {"open", TREE, "--proxy", viaTinyproxy()}}) {
        const ProcessResult r = cli(args, deadProxy);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(tinyproxy->requests().size(), 2u);

    // Other schemes and malformed addresses are usage errors, and the
    // message does not repeat what may be a password.
    for (const char* bad :
         {"ftp://u:s3cret@h:21", "socks4://h:1", "http://u:s3cret@h:99999", "http://h:1/path"}) {
        const ProcessResult r = cli({"open", TREE, "--proxy", bad}, {});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(
            r.err.starts_with("linkhaul-cli: --proxy takes http://, https:// or "
                              "socks5h://"))
            << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    }
}

TEST_F(CliProxy, Socks5hThroughMicrosocks) {
    ASSERT_TRUE(Microsocks::installed()) << "make deps installs microsocks";
    const Microsocks socks("127.0.0.1", "lh user", "p@ss");
    const std::string name = "socks5h://" + socks.hostPort();
    const ProcessResult ok =
        cli({"--proxy", "socks5h://lh%20user:p%40ss@" + socks.hostPort(), "open", TREE}, {});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_FALSE(sim->requestLog().empty());
    const ProcessResult refused =
        cli({"--proxy", "socks5h://lh%20user:guess@" + socks.hostPort(), "open", TREE}, {});
    EXPECT_EQ(refused.err,
              "打开网页失败. (proxy " + name + " refused the user name and password)\n");
}

TEST_F(CliProxy, TheAria2HandOffGoesTheSameWay) {
    const std::string answer = linkhaul::testing::reply(
        "200 OK", "Content-Type: application/json\r\n",
        R"({"jsonrpc":"2.0","id":"linkhaul-1","result":"2089b05ecca3d829"})");
    // An aria2 elsewhere is reached through http_proxy (a scripted proxy
    // answering as aria2 would), while no_proxy sends the service direct.
    ScriptedServer proxy;
    proxy.add({answer});
    const std::string remote = "http://nas.example:6800/jsonrpc";
    const Environment env = {{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())},
                             {"no_proxy", ".baidu.com"}};
    const ProcessResult r = cli({"links", "--aria2-rpc", remote, TREE, "/top.bin"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2089b05ecca3d829\n");
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string raw = proxy.requests()[0].raw;
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "POST " + remote + " HTTP/1.1");
    EXPECT_NE(raw.find("\"aria2.addUri\""), std::string::npos);

    // A dead proxy is named; an aria2 on this machine is reached directly
    // even then.
    const Environment deadProxy = {{"http_proxy", "http://" + dead}, {"no_proxy", ".baidu.com"}};
    const ProcessResult unreached =
        cli({"links", "--aria2-rpc", remote, TREE, "/top.bin"}, deadProxy);
    EXPECT_EQ(unreached.exitCode, 1);
    EXPECT_EQ(unreached.err,
              "cannot reach aria2 at " + remote + " (proxy " + dead + " refused the connection)\n");
    ScriptedServer local;
    local.add({answer});
    const std::string near = "http://127.0.0.1:" + std::to_string(local.port()) + "/jsonrpc";
    const ProcessResult direct = cli({"links", "--aria2-rpc", near, TREE, "/top.bin"}, deadProxy);
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(local.requests().size(), 1u);
}

}  // namespace
