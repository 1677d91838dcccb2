// linkhaul-cli as a user runs it: a real process against linkhaul-sim.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "ChildProcess.h"
#include "FileChecks.h"
#include "Redirection.h"
#include "SimProcess.h"

using linkhaul::testsupport::lines;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;
namespace fs = std::filesystem;

namespace {

// The contents behind these links come from the catalogue the suite's sim is started with
// (LINKHAUL_CLI_CATALOGUE). The expected listings, codes and file ids in the tests depend on it.
const std::string OPEN_LINK = "https://pan.baidu.com/s/1cliopen";
const std::string CODED_LINK = "https://pan.baidu.com/s/1clicoded";
const std::string CAPTCHA_LINK = "https://pan.baidu.com/s/1clicaptcha";
const std::string NAMES_LINK = "https://pan.baidu.com/s/1clinames";

// One sim process serves every test in the suite. The suite has no per-test SetUp, so the sim's
// request log carries over from test to test. A test that inspects the log either clears it first
// or compares against its size beforehand.
class CliWorkflow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_CLI_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    // Runs the program directly. LINKHAUL_CONNECT_TO sends its connections to the sim, and
    // LINKHAUL_CA_FILE makes it trust the sim's certificate. TZ=UTC pins the time zone, so the
    // dates in the listings come out the same on any machine. input is what the program reads on
    // standard input, for example the captcha answers.
    ProcessResult cli(const std::vector<std::string>& args, const std::string& input = {}) {
        return runProcess(LINKHAUL_CLI_PATH, args,
                          {{"LINKHAUL_CONNECT_TO", sim->connectTo()},
                           {"LINKHAUL_CA_FILE", sim->caFile()},
                           {"TZ", "UTC"}},
                          input);
    }

    // The program with a redirection of its own (Redirection.h).
    static ProcessResult redirectedCli(
        const std::string& redirection, const std::vector<std::string>& args,
        std::vector<std::pair<std::string, std::string>> env = {},
        std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt) {
        // The sim's client entries are appended after the caller's own, so an extra variable such
        // as TMPDIR travels alongside them.
        for (auto& entry : sim->clientEnvironment())
            env.push_back(entry);
        // Runs SHELL instead of the program itself. sh applies the redirection and then execs the
        // program, so the exit code and the interrupt sent after interruptAfter belong to the
        // program. The 15 seconds cap a run that would otherwise hang.
        return runProcess(linkhaul::testsupport::SHELL,
                          linkhaul::testsupport::redirected(redirection, LINKHAUL_CLI_PATH, args),
                          env, {}, std::chrono::seconds(15), interruptAfter);
    }

    static std::unique_ptr<SimProcess> sim;
};

std::unique_ptr<SimProcess> CliWorkflow::sim;

}  // namespace

TEST_F(CliWorkflow, OpenPrintsAlignedColumns) {
    const ProcessResult r = cli({"open", OPEN_LINK});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Columns are aligned by display width, with each CJK character counting as two.
    // 2018年3月10日2时20分5秒 is 23 columns wide, so 2018年3月10日1时 (16 columns) gets 7 spaces of padding
    // plus the two-space gap, 9 spaces in all. Sizes are right-aligned to the six columns of 文件夹.
    EXPECT_EQ(r.out,
              "文件夹  2018年3月10日2时20分5秒  /文档\n"
              "  5 GB  2018年3月10日1时         /big.iso\n"
              "文件夹  2018年3月10日            /many\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliWorkflow, JsonLinesKeepEveryFieldExactly) {
    const ProcessResult r = cli({"--json", "ls", OPEN_LINK, "/文档"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"fs_id\":11,\"parent_path\":\"/文档\",\"server_mtime\":1520640000,"
              "\"server_filename\":\"报告.pdf\",\"size\":1536,\"isdir\":0,"
              "\"path\":\"/文档/报告.pdf\"}\n"
              "{\"fs_id\":12,\"parent_path\":\"/文档\",\"server_mtime\":1520641800,"
              "\"server_filename\":\"노트 😀.txt\",\"size\":2621440,\"isdir\":0,"
              "\"path\":\"/文档/노트 😀.txt\"}\n");

    const ProcessResult top = cli({"open", "--json", OPEN_LINK});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    // 9007199254740993 is 2^53 + 1, which a double cannot represent. Finding it printed exactly
    // shows the id never passed through a floating-point value.
    EXPECT_NE(top.out.find("\"fs_id\":9007199254740993,"), std::string::npos) << top.out;
    // 5368709120 is the exact byte count shown as "5 GB" in the column view.
    EXPECT_NE(top.out.find("\"size\":5368709120,"), std::string::npos);
}

TEST_F(CliWorkflow, NamesFromTheServiceAreEscapedOnTheTerminalAndExactInJson) {
    const ProcessResult r = cli({"ls", "-r", NAMES_LINK, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "  10 B  2018年3月10日  /red\\x1b[31m\\nline.txt\n"
              "  20 B  2018年3月10日  /evil\\u202etxt.exe\n"
              "  30 B  2018年3月10日  /back\\\\x1b.txt\n"
              "文件夹  2018年3月10日  /tab\\tc1\\u009b2J\n"
              "  40 B  2018年3月10日  /tab\\tc1\\u009b2J/\\r.txt\n");
    const auto tree = lines(r.out);
    // open lists only the top level, so its lines must equal the first four lines of the recursive
    // listing. The fifth line is inside the folder.
    EXPECT_EQ(lines(cli({"open", NAMES_LINK}).out),
              std::vector<std::string>(tree.begin(), tree.begin() + 4));

    // JSON escapes them its own way: decoded, each name is the service's.
    const ProcessResult json = cli({"--json", "ls", "-r", NAMES_LINK, "/"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto rows = lines(json.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0],
              "{\"fs_id\":50,\"parent_path\":\"/\",\"server_mtime\":1520640000,"
              "\"server_filename\":\"red\\u001b[31m\\nline.txt\",\"size\":10,\"isdir\":0,"
              "\"path\":\"/red\\u001b[31m\\nline.txt\"}");
    EXPECT_NE(rows[1].find("\"server_filename\":\"evil\\u202etxt.exe\""), std::string::npos);
    EXPECT_NE(rows[2].find("\"server_filename\":\"back\\\\x1b.txt\""), std::string::npos);
    // The carriage return inside the folder's child is written with JSON's short form \r, and the
    // tab with \t.
    EXPECT_NE(rows[4].find("\"path\":\"/tab\\tc1\\u009b2J/\\r.txt\""), std::string::npos);
}

// Results that cannot be written end the command as a failure, with one
// line saying so, whatever the command.
TEST_F(CliWorkflow, ResultsThatCannotBeWrittenAreAFailure) {
    // Every command here, including --version and --help, which need no service, is run with
    // standard output on /dev/full, where every write fails with ENOSPC.
    const std::vector<std::vector<std::string>> commands = {
        {"open", OPEN_LINK},
        {"--json", "open", OPEN_LINK},
        {"ls", OPEN_LINK, "/many"},
        {"ls", "-r", OPEN_LINK, "/"},
        {"--json", "ls", "-r", OPEN_LINK, "/"},
        {"links", "-c", "ab12", CODED_LINK, "30", "31"},
        {"links", "--packed", "-c", "ab12", CODED_LINK, "30", "31"},
        {"--version"},
        {"--help"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const ProcessResult r = redirectedCli(">/dev/full", args);
        EXPECT_EQ(r.exitCode, 1);
        // The same single line is expected whatever the command; its text ends with the system
        // message for ENOSPC.
        EXPECT_EQ(r.err, linkhaul::testsupport::FULL_DEVICE_LINE);
    }
}

TEST_F(CliWorkflow, ListsAFolderOf250EntriesInOrder) {
    const ProcessResult r = cli({"ls", "--json", OPEN_LINK, "/many"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = lines(r.out);
    // The exact count, together with the first and last names, fails a listing that drops entries
    // or puts them out of order at either end.
    ASSERT_EQ(rows.size(), 250u);
    EXPECT_NE(rows.front().find("\"server_filename\":\"item 001.dat\""), std::string::npos);
    EXPECT_NE(rows.back().find("\"server_filename\":\"item 250.dat\""), std::string::npos);
    // The column view of the same folder must give one line per entry as well.
    EXPECT_EQ(lines(cli({"ls", OPEN_LINK, "/many"}).out).size(), 250u);
}

TEST_F(CliWorkflow, CodedShareNeedsTheRightCode) {
    // The code is accepted both as -c after the link and as --code before it (in the wrong-code
    // call below).
    const ProcessResult right = cli({"open", CODED_LINK, "-c", "ab12"});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(lines(right.out).size(), 2u);

    const ProcessResult wrong = cli({"open", "--code", "zzzz", CODED_LINK});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    // The service's own message for a wrong code is the whole error output, and nothing is listed.
    EXPECT_EQ(wrong.err, "访问密码错误\n");

    const ProcessResult none = cli({"open", CODED_LINK});
    EXPECT_EQ(none.exitCode, 1);
    // A coded share opened without any code fails with a message of its own.
    EXPECT_EQ(none.err, "请输入提取密码.\n");
}

TEST_F(CliWorkflow, LinkMayBeAWholePastedMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // The link is picked out of the surrounding text. The code can come from ?pwd=, or from a 提取码
    // or 密码 label with an ASCII or full-width colon. --code takes precedence over the code in the
    // text in both directions: a right --code beats a wrong code in the text, and a wrong --code
    // beats a right one.
    const Case cases[] = {
        {"the service's message",
         {"open",
          "链接: " + CODED_LINK + "?pwd=ab12 提取码: ab12 复制这段内容后打开百度网盘手机App"},
         0,
         ""},
        {"full-width colon", {"open", "链接：" + CODED_LINK + " 密码：ab12"}, 0, ""},
        {"pwd alone", {"open", CODED_LINK + "?pwd=ab12"}, 0, ""},
        {"--code wins over a wrong code in the text",
         {"open", "-c", "ab12", CODED_LINK + " 提取码: zzzz"},
         0,
         ""},
        {"--code wins over a right one too",
         {"open", CODED_LINK + "?pwd=ab12", "--code", "zzzz"},
         1,
         "访问密码错误\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that log.front() is this case's first request.
        sim->clearRequestLog();
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        // A successful open lists the coded share's two entries; a failed one prints nothing.
        EXPECT_EQ(lines(r.out).size(), c.exitCode == 0 ? 2u : 0u);
        // The link alone went out, byte for byte the bare link.
        const auto log = sim->requestLog();
        ASSERT_FALSE(log.empty());
        // Only the share path is requested: no ?pwd= query and nothing from the surrounding text.
        EXPECT_EQ(log.front().target, "/s/1clicoded");
    }
}

TEST_F(CliWorkflow, MissingShareAndUsageErrors) {
    const ProcessResult gone = cli({"open", "https://pan.baidu.com/s/1cligone"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.out, "");
    // For a share that does not exist, only the presence of some error message is checked.
    EXPECT_FALSE(gone.err.empty());

    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"open"}, {"links", OPEN_LINK}, {"links", OPEN_LINK, "x1"}, {"dance"}}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
    // --help prints the same usage text, but on standard output and with success.
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
    EXPECT_EQ(cli({"--version"}).exitCode, 0);
}

TEST_F(CliWorkflow, MalformedConnectToIsAUsageError) {
    // runProcess is called directly, so only the malformed variable is set. The sim's entries have
    // the form host:port:address:port, as built in CliTrustTest, and this value stops after the
    // port.
    const ProcessResult r = runProcess(LINKHAUL_CLI_PATH, {"open", OPEN_LINK},
                                       {{"LINKHAUL_CONNECT_TO", "pan.baidu.com:443"}}, {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "linkhaul-cli: LINKHAUL_CONNECT_TO is malformed: pan.baidu.com:443\n");
}

TEST_F(CliWorkflow, LinksForFilesAndPacked) {
    const ProcessResult two = cli({"links", "-c", "ab12", CODED_LINK, "30", "31"});
    ASSERT_EQ(two.exitCode, 0) << two.err;
    const auto addresses = lines(two.out);
    ASSERT_EQ(addresses.size(), 2u);
    for (const auto& a : addresses) {
        // rfind(prefix, 0) == 0 is a starts-with test: every address points at the d.pcs.baidu.com
        // host.
        EXPECT_EQ(a.rfind("http://d.pcs.baidu.com/", 0), 0u) << a;
    }

    const ProcessResult replaced = cli({"links", "--replace-host", "-c", "ab12", CODED_LINK, "30"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    // --replace-host puts qdall01.baidupcs.com in place of that host.
    EXPECT_EQ(replaced.out.rfind("http://qdall01.baidupcs.com/", 0), 0u) << replaced.out;

    const ProcessResult packed = cli({"links", "--packed", "-c", "ab12", CODED_LINK, "30", "31"});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    // --packed gives a single address covering both files together.
    EXPECT_EQ(lines(packed.out).size(), 1u);
}

TEST_F(CliWorkflow, CaptchaWrongThenRightThroughStandardInput) {
    const std::string picture = ::testing::TempDir() + "cli-captcha.png";
    const ProcessResult r =
        cli({"links", CAPTCHA_LINK, "40", "--captcha-image", picture}, "AAAA\nK7QX\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 1u);
    // Two rounds: the wrong answer brings a second picture.
    const auto prompts = lines(r.err);
    // Each of the two rounds writes the picture's path, then the prompt.
    ASSERT_EQ(prompts.size(), 4u) << r.err;
    EXPECT_EQ(prompts[0], picture);
    EXPECT_EQ(prompts[1], "请输入验证码");
    std::ifstream file(picture, std::ios::binary);
    std::string magic(4, '\0');
    file.read(magic.data(), 4);
    // The first four bytes of the picture must be the start of the PNG signature.
    EXPECT_EQ(magic, "\x89PNG");

    const auto before = sim->requestLog().size();
    // Here only the wrong answer is given before input ends, and without --captcha-image. The
    // picture goes to a temporary linkhaul-captcha-*.png, whose path is the first error line.
    const ProcessResult ended = cli({"links", CAPTCHA_LINK, "40"}, "AAAA\n");
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.out, "");
    const auto errLines = lines(ended.err);
    ASSERT_GE(errLines.size(), 2u);
    EXPECT_TRUE(std::regex_match(errLines[0], std::regex(".*linkhaul-captcha-.*\\.png")))
        << errLines[0];
    // Requests did go out before the run failed, so the failure comes from the answers, not from
    // setup.
    EXPECT_GT(sim->requestLog().size(), before);
    // The temporary picture went with its round; the user's own stays.
    EXPECT_FALSE(fs::exists(errLines[0]));
    EXPECT_TRUE(fs::exists(picture));
}

// Ctrl-C while the prompt waits for an answer that is not coming (standard
// input stays open): the program ends at once and takes its picture along.
TEST_F(CliWorkflow, CtrlCAtTheCaptchaPromptEndsAtOnce) {
    const fs::path folder = linkhaul::testsupport::makeTempFolder("linkhaul-prompt");
    const fs::path answers = folder / "answers";
    // Standard input is a FIFO opened read-write ("0<>"). The open does not block, and because the
    // program itself holds a write end, reading never reaches end of input. The prompt therefore
    // waits until it is interrupted.
    ASSERT_EQ(::mkfifo(answers.c_str(), 0600), 0);
    const fs::path pictures = folder / "pictures";
    // TMPDIR points at this empty folder, so the temporary picture can be found and its removal
    // checked.
    fs::create_directory(pictures);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        redirectedCli("0<>'" + answers.string() + "'", {"links", CAPTCHA_LINK, "40"},
                      {{"TMPDIR", pictures.string()}}, std::chrono::milliseconds(1500));
    const auto took = std::chrono::steady_clock::now() - start;
    // 130 is 128 plus SIGINT's number 2, the usual exit status for a process ended by an
    // interrupt.
    EXPECT_EQ(r.exitCode, 130);
    // The interrupt is sent 1500 ms in, so this allows the program about a second to end.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    const auto err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[0].starts_with(pictures.string() + "/linkhaul-captcha-")) << err[0];
    EXPECT_EQ(err[1], "请输入验证码");
    // The empty folder shows the picture was deleted on the interrupt path too.
    EXPECT_TRUE(fs::is_empty(pictures));
    fs::remove_all(folder);
}

TEST_F(CliWorkflow, InterruptEndsARequestInFlightAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = runProcess(
        LINKHAUL_CLI_PATH, {"open", "https://pan.baidu.com/s/1clislow"}, sim->clientEnvironment(),
        {}, std::chrono::seconds(15), std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    // timedOut being false means the run ended on the interrupt sent at 300 ms, not at the
    // 15-second limit.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.out, "");
    EXPECT_LT(took, std::chrono::seconds(2));
}
