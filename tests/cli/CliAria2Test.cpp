// links handing a share's tree to Debian's aria2c: through its JSON-RPC
// (aria2c started here on a free loopback port) and as an input file for
// "aria2c -i". aria2c reaches linkhaul-sim as its proxy, so it downloads
// from the addresses exactly as they were handed over.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "Aria2Daemon.h"
#include "ChildProcess.h"
#include "FileChecks.h"
#include "Loopback.h"
#include "SimProcess.h"

using linkhaul::testing::Aria2Daemon;
using linkhaul::testsupport::lines;
using linkhaul::testsupport::NAMES_SHARE_FILES;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::readFile;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::ServedFile;
using linkhaul::testsupport::SimProcess;
using linkhaul::testsupport::SimRequest;
namespace fs = std::filesystem;

namespace {

const std::string TREE = "https://pan.baidu.com/s/1gettree";
const std::string NAMES = "https://pan.baidu.com/s/1getnames";
const std::string USER_AGENT = linkhaul::testsupport::PROGRAM_USER_AGENT;

const std::vector<ServedFile> TREE_FILES = {{"文档/报告.pdf", 11, 150001},
                                            {"文档/子目录/노트 😀.txt", 13, 3000},
                                            {"文档/子目录/empty.bin", 14, 0},
                                            {"top.bin", 20, 70000}};
// The one file of the names share that no command takes.
const std::string LEFT_OUT =
    "left out /\\x1b[2J" + std::string(256, 'n') + ": a name is longer than 255 bytes\n";

// Whether aria2 has finished every one of files in dir: there with the
// sim's bytes, without aria2's control file beside it.
bool finished(const fs::path& dir, const std::vector<ServedFile>& files) {
    for (const ServedFile& file : files) {
        if (!linkhaul::testsupport::landed(dir, file) || fs::exists(dir / (file.path + ".aria2")))
            return false;
    }
    return true;
}

void waitUntilFinished(const fs::path& dir, const std::vector<ServedFile>& files) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished(dir, files) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class CliAria2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_GET_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override {
        sim->clearRequestLog();
        root = linkhaul::testsupport::makeTempFolder("linkhaul-aria2");
        proxy = "http://127.0.0.1:" + std::to_string(sim->httpPort());
    }
    void TearDown() override { fs::remove_all(root); }

    ProcessResult cli(const std::vector<std::string>& args) {
        return runProcess(LINKHAUL_CLI_PATH, args, sim->clientEnvironment(), {});
    }

    void expectTheTree(const fs::path& dir) {
        EXPECT_TRUE(finished(dir, TREE_FILES));
        // aria2 asked with the user agent the addresses were asked with.
        std::size_t fetched = 0;
        for (const SimRequest& request : sim->requestLog()) {
            if (request.path().starts_with("http://d.pcs.baidu.com/file/")) {
                ++fetched;
                EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
            } else if (request.path() == "/api/sharedownload") {
                EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
            }
        }
        EXPECT_GE(fetched, 3u);
    }

    static std::unique_ptr<SimProcess> sim;
    fs::path root;
    std::string proxy;
};

std::unique_ptr<SimProcess> CliAria2::sim;

}  // namespace

TEST_F(CliAria2, RpcTakesTheTreeWithOneGidPerFile) {
    const fs::path dir = root / "rpc";
    Aria2Daemon aria2(dir, proxy, "s3cret");
    // aria2 takes the connections as its own options (it refuses a call with bad ones).
    const ProcessResult r = cli({"links", "-r", "--aria2-rpc", aria2.url(), "--aria2-secret",
                                 "s3cret", "--connections", "2", TREE, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto gids = lines(r.out);
    ASSERT_EQ(gids.size(), 4u);
    for (const std::string& gid : gids) {
        EXPECT_EQ(gid.size(), 16u) << gid;
        EXPECT_EQ(gid.find_first_not_of("0123456789abcdef"), std::string::npos) << gid;
    }
    waitUntilFinished(dir, TREE_FILES);
    expectTheTree(dir);

    // Names that collide once made safe reach aria2 as get names them.
    const ProcessResult names =
        cli({"links", "-r", "--aria2-rpc", aria2.url(), "--aria2-secret", "s3cret", NAMES, "/"});
    EXPECT_EQ(names.exitCode, 1);
    EXPECT_EQ(names.err, LEFT_OUT);
    EXPECT_EQ(lines(names.out).size(), NAMES_SHARE_FILES.size());
    waitUntilFinished(dir, NAMES_SHARE_FILES);
    EXPECT_TRUE(finished(dir, NAMES_SHARE_FILES));

    // A secret aria2 refuses, and an aria2 that is not there.
    const ProcessResult wrong = cli(
        {"links", "-r", "--aria2-rpc", aria2.url(), "--aria2-secret", "guess", TREE, "/top.bin"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "aria2 refused the download: Unauthorized (a wrong --aria2-secret)\n");
    const std::string nowhere =
        "http://127.0.0.1:" + std::to_string(linkhaul::testing::freeLoopbackPorts(1).front()) +
        "/jsonrpc";
    const ProcessResult absent = cli({"links", "--aria2-rpc", nowhere, TREE, "/top.bin"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err,
              "cannot reach aria2 at " + nowhere + " (is it running with --enable-rpc?)\n");
}

TEST_F(CliAria2, InputFileGivesTheSameTreeToAria2c) {
    const fs::path input = root / "tree.aria2";
    const ProcessResult r = cli({"links", "-r", "--aria2", input.string(), TREE, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto text = lines(readFile(input));
    ASSERT_EQ(text.size(), 20u);
    EXPECT_TRUE(text[0].starts_with("http://d.pcs.baidu.com/file/")) << text[0];
    EXPECT_EQ(text[1], "  out=文档/报告.pdf");
    EXPECT_EQ(text[2], "  header=User-Agent: " + USER_AGENT);
    // As many connections a file as get would use.
    EXPECT_EQ(text[3], "  split=4");
    EXPECT_EQ(text[4], "  max-connection-per-server=4");
    EXPECT_EQ(text[6], "  out=文档/子目录/노트 😀.txt");
    ASSERT_EQ(
        cli({"links", "-r", "--connections", "8", "--aria2", input.string(), TREE, "/"}).exitCode,
        0);
    text = lines(readFile(input));
    ASSERT_EQ(text.size(), 20u);
    EXPECT_EQ(text[8], "  split=8");
    EXPECT_EQ(text[9], "  max-connection-per-server=8");

    const fs::path dir = root / "input";
    const ProcessResult aria2 =
        runProcess(LINKHAUL_ARIA2C,
                   {"--no-conf=true", "--quiet=true", "--all-proxy=" + proxy,
                    "--dir=" + dir.string(), "-i", input.string()},
                   {}, {}, std::chrono::seconds(30));
    ASSERT_EQ(aria2.exitCode, 0) << aria2.out << aria2.err;
    expectTheTree(dir);

    // Names that collide once made safe: the same names as get gives them.
    const ProcessResult names = cli({"links", "-r", "--aria2", input.string(), NAMES, "/"});
    EXPECT_EQ(names.exitCode, 1);
    EXPECT_EQ(names.err, LEFT_OUT);
    std::set<std::string> outs, expected;
    for (const std::string& line : lines(readFile(input))) {
        if (line.starts_with("  out="))
            outs.insert(line.substr(6));
    }
    for (const ServedFile& file : NAMES_SHARE_FILES)
        expected.insert(file.path);
    EXPECT_EQ(outs, expected);
    const ProcessResult named =
        runProcess(LINKHAUL_ARIA2C,
                   {"--no-conf=true", "--quiet=true", "--all-proxy=" + proxy,
                    "--dir=" + (root / "names").string(), "-i", input.string()},
                   {}, {}, std::chrono::seconds(30));
    ASSERT_EQ(named.exitCode, 0) << named.out << named.err;
    EXPECT_TRUE(finished(root / "names", NAMES_SHARE_FILES));
}
