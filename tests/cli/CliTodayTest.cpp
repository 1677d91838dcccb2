// linkhaul-cli and the service as it is today, through the real binary
// against the simulator: save (a line per file or folder saying where it went
// or why not, JSON lines, the exit status, nothing sent without the user's
// session), usage errors before any request, the agent of --user-agent on
// every request a run makes, and page for reporting a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimProcess.h"

using linkhaul::testsupport::lines;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;
using linkhaul::testsupport::SimRequest;
using Strings = std::vector<std::string>;

namespace {

// The share every save, agent and page test works on; where the tests pass a code with it, it is
// sv26.
const std::string LINK = "https://pan.baidu.com/s/1clisave";
// A desktop-client agent string; each request logged in the agent test must carry exactly this
// value in its User-Agent header.
const std::string AGENT = "netdisk;7.32.0.2;PC;PC-Windows;10.0.19045;WindowsBaiduYunGuanJia";

class CliToday : public ::testing::Test {
protected:
    // One sim serves the whole suite, so what a test saves into an account is still there for
    // later runs; that is why each test names its own account through cookies().
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_TODAY_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    // Only the request log is emptied here, not what the sim holds, so counts such as requestsTo
    // cover every run made since the test began.
    void SetUp() override { sim->clearRequestLog(); }

    // A cookies.txt holding a session of its own for the account bduss.
    static std::string cookies(const std::string& bduss) {
        // The account name is part of the file name, so each account has its own file under
        // gtest's TempDir; calling again with the same name rewrites that file.
        const std::filesystem::path file =
            std::filesystem::path(::testing::TempDir()) / ("cli-save-" + bduss + ".txt");
        // Netscape cookies.txt lines, tab-separated: domain, subdomain flag, path, secure flag,
        // expiry 0, name, value. BDUSS covers .baidu.com and its subdomains, STOKEN only
        // pan.baidu.com. The temporary stream is flushed and closed at the end of the statement,
        // before the path is returned.
        std::ofstream(file) << ".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\t" << bduss << "\n"
                            << "pan.baidu.com\tFALSE\t/\tFALSE\t0\tSTOKEN\tst-" << bduss << "\n";
        return file.string();
    }

    static ProcessResult run(const Strings& args) {
        // The binary gets the sim's client environment and nothing more.
        return runProcess(LINKHAUL_CLI_PATH, args, sim->clientEnvironment(), {});
    }

    // Compares path() exactly and counts every matching request in the log, so several runs in one
    // test add up.
    static std::size_t requestsTo(const std::string& path) {
        std::size_t count = 0;
        for (const SimRequest& request : sim->requestLog()) {
            count += request.path() == path ? 1 : 0;
        }
        return count;
    }

    static std::unique_ptr<SimProcess> sim;
};

std::unique_ptr<SimProcess> CliToday::sim;

TEST_F(CliToday, EachFileAndFolderSaysWhereItWentOrWhyNot) {
    const std::string session = cookies("bduss-lines");
    // "14" is an fs_id, not a path; the output names it /b.txt, so ids are turned into paths
    // before anything is printed, and the lines keep the order of the arguments.
    const ProcessResult saved = run({"--cookies", session, "save", "--to", "/我的资源", "-c",
                                     "sv26", LINK, "/a.txt", "/文件夹", "14"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(lines(saved.out),
              (Strings{"saved /a.txt -> /我的资源/a.txt", "saved /文件夹 -> /我的资源/文件夹",
                       "saved /b.txt -> /我的资源/b.txt"}));
    EXPECT_EQ(saved.err, "");
    // All three items, folder included, go to the service in a single transfer request.
    EXPECT_EQ(requestsTo("/share/transfer"), 1u);

    // The same again: every name is taken now, and nothing is overwritten.
    const ProcessResult again = run({"save", "--cookies", session, "--to", "/我的资源/", "-c",
                                     "sv26", LINK, "/a.txt", "/b.txt"});
    // The second run puts --cookies after the command word and gives --to a trailing slash, and
    // still reaches the same folder; any failed item makes the exit status 1, and failures go to
    // stderr while stdout stays empty.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(lines(again.err),
              (Strings{"failed /a.txt: 文件已存在", "failed /b.txt: 文件已存在"}));
}

TEST_F(CliToday, JsonLinesForSavedAndRefusedAlike) {
    const std::string session = cookies("bduss-json");
    // This first run saves /c.txt, so the run after it finds the name taken.
    ASSERT_EQ(run({"--cookies", session, "save", "--to", "/我的资源", "-c", "sv26", LINK, "/c.txt"})
                  .exitCode,
              0);
    const ProcessResult saved = run({"--json", "--cookies", session, "save", "--to", "/我的资源",
                                     "-c", "sv26", LINK, "/c.txt", "/d.txt"});
    // With --json a refused item is a JSON line on stdout with saved false and a reason, not a
    // line on stderr; the exit status is still 1 because an item failed.
    EXPECT_EQ(saved.exitCode, 1);
    EXPECT_EQ(lines(saved.out),
              (Strings{R"({"fs_id":16,"path":"/c.txt","saved":false,"reason":"文件已存在"})",
                       R"({"fs_id":17,"path":"/d.txt","saved":false,"reason":"批量转存出错"})"}));
    EXPECT_EQ(saved.err, "");
}

TEST_F(CliToday, ManyFilesAreAJobFollowedToItsEndWithNamesEscaped) {
    // More files than the service saves at once: a job, asked after.
    const ProcessResult saved = run(
        {"--cookies", cookies("bduss-job"), "save", "--to", "/我的资源", "-c", "sv26", LINK, "/"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    const Strings out = lines(saved.out);
    ASSERT_EQ(out.size(), 6u);
    // A name holding an ESC byte is printed as the four characters \x1b, so it cannot reach the
    // terminal as a control sequence.
    EXPECT_EQ(out[3], "saved /esc\\x1b[2J.txt -> /我的资源/esc\\x1b[2J.txt");
    // The job is asked after twice before its end.
    EXPECT_EQ(requestsTo("/share/taskquery"), 2u);
}

TEST_F(CliToday, AFolderThatDoesNotExistFailsEveryItem) {
    const ProcessResult saved = run({"--cookies", cookies("bduss-nofolder"), "save", "--to",
                                     "/没有", "-c", "sv26", LINK, "/a.txt", "14"});
    EXPECT_EQ(saved.exitCode, 1);
    EXPECT_EQ(saved.out, "");
    // The id 14 is still turned into /b.txt, and each item gets its own failed line.
    EXPECT_EQ(lines(saved.err),
              (Strings{"failed /a.txt: 保存路径不存在", "failed /b.txt: 保存路径不存在"}));
}

// No --cookies at all, and a cookies.txt whose BDUSS belongs to another domain, are refused alike:
// exit 1 and the same two-line message on stderr.
TEST_F(CliToday, WithoutASessionNothingIsSent) {
    const std::filesystem::path otherSite =
        std::filesystem::path(::testing::TempDir()) / "cli-save-other.txt";
    std::ofstream(otherSite) << ".example.org\tTRUE\t/\tFALSE\t0\tBDUSS\tnot-ours\n";
    for (const Strings& args :
         {Strings{"save", "--to", "/我的资源", "-c", "sv26", LINK, "/a.txt"},
          Strings{"--cookies", otherSite.string(), "save", "--to", "/我的资源", LINK, "13"}}) {
        const ProcessResult refused = run(args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  "linkhaul-cli: save puts the files into your own netdisk and needs your "
                  "session:\n  --cookies FILE, a cookies.txt of your logged-in browser (with "
                  "BDUSS and STOKEN)\n");
    }
    // Checked after both runs, so neither of them sent a request.
    EXPECT_TRUE(sim->requestLog().empty());
}

// Each case has a session prepended, so the missing-session refusal cannot be what stops it; all
// end with exit 2 and a message naming the problem.
TEST_F(CliToday, UsageErrorsComeBeforeAnyRequest) {
    const std::string session = cookies("bduss-usage");
    const std::pair<Strings, std::string> cases[] = {
        {{"save", LINK, "/a.txt"}, "save needs --to FOLDER"},
        {{"save", "--to", "我的资源", LINK, "/a.txt"},
         "--to takes a folder of your netdisk, beginning with \"/\": 我的资源"},
        {{"save", "--to", "/a/../b", LINK, "/a.txt"},
         "--to takes a folder of your netdisk, beginning with \"/\": /a/../b"},
        {{"open", "--to", "/我的资源", LINK}, "--to belongs to save"},
        {{"save", "-r", "--to", "/我的资源", LINK, "/a.txt"}, "-r belongs to ls, links and get"},
        {{"save", "--to", "/我的资源", LINK}, "save needs at least one FILE"},
        {{"--user-agent", "bad\r\nX-Injected: 1", "open", LINK},
         "--user-agent takes 1 to 512 bytes of printable ASCII, without control characters"},
        {{"open", LINK, "--user-agent", ""},
         "--user-agent takes 1 to 512 bytes of printable ASCII, without control characters"},
    };
    for (const auto& [args, message] : cases) {
        Strings withSession = args;
        withSession.insert(withSession.begin(), {"--cookies", session});
        const ProcessResult refused = run(withSession);
        EXPECT_EQ(refused.exitCode, 2) << message;
        // starts_with because more text may follow the first line.
        EXPECT_TRUE(refused.err.starts_with("linkhaul-cli: " + message + "\n")) << refused.err;
    }
    EXPECT_TRUE(sim->requestLog().empty());
}

TEST_F(CliToday, TheUserAgentGoesOnEveryRequestBeforeOrAfterTheCommandWord) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "cli-agent";
    // Removes what an earlier run left, so file_size below measures this run's download.
    std::filesystem::remove_all(dir);
    for (const Strings& args : {Strings{"--user-agent", AGENT, "open", "-c", "sv26", LINK},
                                Strings{"get", "-q", "-o", dir.string(), "-c", "sv26", LINK,
                                        "/a.txt", "--user-agent", AGENT}}) {
        // The log is cleared at the start of each run, so after the loop it holds only the get
        // run's requests.
        sim->clearRequestLog();
        const ProcessResult ran = run(args);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        const auto log = sim->requestLog();
        ASSERT_FALSE(log.empty());
        for (const SimRequest& request : log) {
            EXPECT_EQ(request.header("User-Agent"), AGENT) << request.target;
        }
    }
    // The download itself went out with the agent that asked for its address.
    EXPECT_EQ(requestsTo("/api/sharedownload"), 1u);
    // The file a.txt served by the sim is 100 bytes long.
    EXPECT_EQ(std::filesystem::file_size(dir / "a.txt"), 100u);
}

// page writes the share page to the file named last and prints its size and a verdict; it exits 0
// even when the page could not be read, and holds is a piece of text the written page must
// contain.
TEST_F(CliToday, PageWritesTheSharePageAndSaysWhatTheToolMadeOfIt) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
    struct Case {
        Strings args;
        std::string file;
        std::string verdict;
        std::string holds;
    };
    const Case cases[] = {
        {{"page", "-c", "sv26", LINK}, "read.html", "read, 6 entries", "locals.mset("},
        {{"page", "https://pan.baidu.com/s/1clinoblock"},
         "noblock.html",
         "not read: 凭据JSON解析失败.",
         "<title>x.txt_免费高速下载</title>"},
        {{"page", "https://pan.baidu.com/s/1cligone"},
         "gone.html",
         "not read: 该分享不存在或已失效.",
         "error-404"},
    };
    for (const Case& c : cases) {
        const std::string file = (dir / c.file).string();
        Strings args = c.args;
        args.push_back(file);
        const ProcessResult ran = run(args);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        // Binary mode, so the size read back is the byte count printed.
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(ran.out,
                  file + ": " + std::to_string(text.size()) + " bytes; " + c.verdict + "\n");
        EXPECT_NE(text.find(c.holds), std::string::npos) << text;
    }

    // The page is for sending to others: it never carries the user's session.
    sim->clearRequestLog();
    // With --cookies given, page refuses with exit 2 before sending anything.
    const ProcessResult refused =
        run({"--cookies", cookies("bduss-page"), "page", LINK, (dir / "x.html").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.starts_with("linkhaul-cli: page never sends your session"))
        << refused.err;
    EXPECT_TRUE(sim->requestLog().empty());
}

}  // namespace
