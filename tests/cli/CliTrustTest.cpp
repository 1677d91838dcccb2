// linkhaul-cli with the user's account at stake: certificates checked unless
// --insecure says otherwise, links only on the service's hosts, and a
// listing the service refuses reported as a failure, not an empty folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ChildProcess.h"
#include "SimProcess.h"

using linkhaul::testsupport::lines;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;

namespace {

const std::string OPEN_LINK = "https://pan.baidu.com/s/1cliopen";
const std::string INSECURE_NOTICE =
    "linkhaul-cli: --insecure: certificates are not checked in this run\n";

class CliTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_CLI_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override { sim->clearRequestLog(); }

    static ProcessResult run(const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env) {
        return runProcess(LINKHAUL_CLI_PATH, args, env, {});
    }

    static std::unique_ptr<SimProcess> sim;
};

std::unique_ptr<SimProcess> CliTrust::sim;

TEST_F(CliTrust, AnUntrustedCertificateIsOneLineAndNothingIsSent) {
    const std::vector<std::pair<std::string, std::string>> untrusted = {
        {"LINKHAUL_CONNECT_TO", sim->connectTo()}};
    const ProcessResult refused = run({"open", OPEN_LINK}, untrusted);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    ASSERT_EQ(lines(refused.err).size(), 1u) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("打开网页失败. (certificate not trusted (")) << refused.err;
    EXPECT_TRUE(sim->requestLog().empty());

    // --insecure before or after the command word: the run goes on, out loud.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--insecure", "open", OPEN_LINK}, {"open", OPEN_LINK, "--insecure"}}) {
        const ProcessResult skipped = run(args, untrusted);
        EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
        EXPECT_EQ(skipped.err, INSECURE_NOTICE);
        EXPECT_EQ(lines(skipped.out).size(), 3u);
    }

    // A certificate file that cannot be read stops the run before any request.
    sim->clearRequestLog();
    const ProcessResult unreadable =
        run({"open", OPEN_LINK},
            {{"LINKHAUL_CONNECT_TO", sim->connectTo()}, {"LINKHAUL_CA_FILE", "/nonexistent.pem"}});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(
        unreadable.err,
        "linkhaul-cli: LINKHAUL_CA_FILE names a file that cannot be read: /nonexistent.pem\n");
    EXPECT_TRUE(sim->requestLog().empty());
}

TEST_F(CliTrust, ALinkOnAnotherHostIsRefusedBeforeAnyRequest) {
    const std::filesystem::path cookies =
        std::filesystem::path(::testing::TempDir()) / "cli-trust-cookies.txt";
    std::ofstream(cookies) << ".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecret-session\n";
    // The other host is the sim too, so any request to it would show in its log.
    auto env = sim->clientEnvironment();
    env.front().second += ",elsewhere.example:80:127.0.0.1:" + std::to_string(sim->httpPort()) +
                          ",elsewhere.example:443:127.0.0.1:" + std::to_string(sim->httpsPort());
    for (const std::string& link :
         {std::string("http://elsewhere.example/s/1cliopen"),
          std::string("链接: https://elsewhere.example/s/1cliopen 提取码: ab12")}) {
        SCOPED_TRACE(link);
        const ProcessResult r = run({"--cookies", cookies.string(), "open", link}, env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "链接不是网盘的分享链接.\n");
        EXPECT_TRUE(sim->requestLog().empty());
    }
    std::filesystem::remove(cookies);
}

TEST_F(CliTrust, AFolderTheServiceRefusesIsAFailureNotAnEmptyListing) {
    const auto env = sim->clientEnvironment();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"ls", OPEN_LINK, "/没有"}, {"--json", "ls", OPEN_LINK, "/没有"}}) {
        const ProcessResult r = run(args, env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "文件不存在,请刷新页面后重试\n");
    }
    // A link pasted without its scheme opens like any other.
    const ProcessResult bare = run({"open", "pan.baidu.com/s/1cliopen"}, env);
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_EQ(lines(bare.out).size(), 3u);
}

}  // namespace
