// linkhaul-cli against a service that misbehaves in every way linkhaul-sim
// can make it: for each fault, a fresh sim with that one fault, the real
// binary run once, and exactly one failure line with exit code 1 (or, where
// the sound answer is to go on, the output it gives), all within a bound far
// below the fault's own delay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FaultText.h"
#include "SimProcess.h"

using linkhaul::testsupport::faultText;
using linkhaul::testsupport::lines;
using linkhaul::testsupport::LONG_DELAY;
using linkhaul::testsupport::OVERSIZED_BODY;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::REPLACED_BYTES;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;

namespace {

using namespace std::chrono_literals;

const std::string SHARE = "https://pan.baidu.com/s/1hostile";
const std::string CODED = "https://pan.baidu.com/s/1hostilecoded";
const std::string CAPTCHA = "https://pan.baidu.com/s/1hostilecaptcha";

// Every request may keep the tool waiting this long; injected delays are far
// longer, so a case that waited for one would overrun its bound (boundFor).
const std::string TIMEOUT_SECONDS = "0.3";

struct Case {
    const char* name;
    std::string fault;  // one fault object
    std::vector<std::string> args;
    std::string reason;  // the one line on stderr; none when empty, and exit code 0
    // With --json and no reason: the server_filename of each line printed.
    std::vector<std::string> names = {};
};

// The case's own arguments come first and --timeout is appended, so every row waits the same
// TIMEOUT_SECONDS per request; the empty braces give the child no input, unlike the captcha test
// below, which feeds it answers.
ProcessResult run(const SimProcess& sim, const Case& c) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", TIMEOUT_SECONDS});
    return runProcess(LINKHAUL_CLI_PATH, args, sim.clientEnvironment(), {}, 20s);
}

// Each row gets a fresh sim holding only its own fault, so nothing from one row reaches the next;
// SCOPED_TRACE tags each failure with the row's name.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sim = SimProcess::withFaults("hostile.json", "[" + c.fault + "]");
        // The clock starts after the sim is up, so only the CLI run is held against boundFor, not
        // sim start-up.
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult r = run(*sim, c);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(r.timedOut);
        // An empty reason means the tool should cope: exit code 0 and nothing at all on stderr,
        // with stderr shown if the code differs.
        if (c.reason.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.exitCode, 1);
            // Comparing with a one-element vector demands exactly one stderr line, so an extra
            // warning or a stack of messages fails the row as surely as a wrong message.
            EXPECT_EQ(lines(r.err), std::vector<std::string>{c.reason});
            EXPECT_EQ(r.out, "");
        }
        // Failing rows leave names empty, so this also demands that no line was printed. For
        // --json rows the count must match, and each line must hold the field with its closing
        // quote and comma, so it must match the whole name. For example, `"server_filename":"` +
        // REPLACED_BYTES + `目录",` passes, but a longer name with that prefix does not.
        const std::vector<std::string> printed = lines(r.out);
        ASSERT_EQ(printed.size(), c.names.size()) << r.out;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            EXPECT_NE(printed[i].find("\"server_filename\":\"" + c.names[i] + "\","),
                      std::string::npos)
                << printed[i];
        }
        // This catches a run that printed the right line only after sitting out the injected
        // delay, which a check on the output alone would let through.
        EXPECT_LT(took, linkhaul::testsupport::boundFor(c.fault));
    }
}

}  // namespace

// Faults on the share page cover plain `open`; faults on the code check run only on the CODED
// share, which is opened with the extraction code hc12.
TEST(CliHostile, OpeningAShare) {
    const std::vector<std::string> open = {"open", SHARE};
    const std::vector<std::string> openCoded = {"open", "-c", "hc12", CODED};
    // Most transport failures keep the same first sentence and add their cause in parentheses. A
    // 503 or a missing data block is reported as a parse failure instead. The flood row expects
    // the count limit rather than a parse error.
    runTable({
        {"page delayed past the time-out", faultText("share_page", "delay", LONG_DELAY), open,
         "打开网页失败."
         " (timed out after 0.3 s without progress)"},
        {"page reset", faultText("share_page", "reset"), open,
         "打开网页失败."
         " (connection reset)"},
        {"page block torn", faultText("share_page", "malformed_json"), open, "凭据JSON解析失败."},
        {"page oversized", faultText("share_page", "oversized", OVERSIZED_BODY), open,
         "打开网页失败."
         " (reply larger than 64 MiB)"},
        {"page redirects to itself", faultText("share_page", "redirect_loop"), open,
         "打开网页失败."
         " (HTTP 302, not followed)"},
        {"page answers 503", faultText("share_page", "status", "\"status\":503"), open,
         "凭据JSON解析失败. (HTTP 503)"},
        {"page without the data block", faultText("share_page", "no_data_block"), open,
         "凭据JSON解析失败."},
        {"page nested 100,000 deep", faultText("share_page", "deep_nesting"), open,
         "凭据JSON解析失败."},
        {"page listing 1,000,001 entries", faultText("share_page", "entry_flood"), open,
         "文件数量超出上限."},
        // Not UTF-8: the bytes read as U+FFFD, the share opens.
        {"page names not UTF-8",
         faultText("share_page", "invalid_utf8"),
         {"--json", "open", SHARE},
         "",
         {REPLACED_BYTES + "目录", REPLACED_BYTES + "一.txt", REPLACED_BYTES + "二.txt"}},
        {"code check torn", faultText("verify", "malformed_json", "", "hostilecoded"), openCoded,
         "Json解析失败."},
        {"code check reset", faultText("verify", "reset", "", "hostilecoded"), openCoded,
         "Json解析失败."
         " (connection reset)"},
        {"code check delayed", faultText("verify", "delay", LONG_DELAY, "hostilecoded"), openCoded,
         "Json解析失败."
         " (timed out after 0.3 s without progress)"},
        {"code check nested", faultText("verify", "deep_nesting", "", "hostilecoded"), openCoded,
         "Json解析失败."},
    });
}

// Every fault here targets the listing of /目录 and not the share page, so opening succeeds and only
// the listing fails.
TEST(CliHostile, ListingAFolder) {
    const std::vector<std::string> ls = {"ls", SHARE, "/目录"};
    // All listing failures share this first sentence, and the cause, where known, follows in
    // parentheses.
    const std::string failed = "凭据JSON解析失败.";
    // A single page of 1,001 entries is already over the limit, as is a listing of a million, so
    // the limit is enforced per page and not only on the total.
    runTable({
        {"list delayed past the time-out", faultText("list", "delay", LONG_DELAY), ls,
         failed + " (timed out after 0.3 s without progress)"},
        {"list reset", faultText("list", "reset"), ls, failed + " (connection reset)"},
        {"list torn", faultText("list", "malformed_json"), ls, failed},
        {"list oversized", faultText("list", "oversized", OVERSIZED_BODY), ls,
         failed + " (reply larger than 64 MiB)"},
        {"list redirects to itself", faultText("list", "redirect_loop"), ls,
         failed + " (HTTP 302, not followed)"},
        {"list nested 100,000 deep", faultText("list", "deep_nesting"), ls, failed},
        {"list page of 1,001 entries", faultText("list", "entry_flood", "\"count\":1001"), ls,
         "文件数量超出上限."},
        {"list of a million entries", faultText("list", "entry_flood"), ls, "文件数量超出上限."},
        {"list names not UTF-8",
         faultText("list", "invalid_utf8"),
         {"--json", "ls", SHARE, "/目录"},
         "",
         {REPLACED_BYTES + "里面.txt"}},
    });
}

// Asking for files 1 and 2 means the reply must carry two addresses, which is what the
// short_dlinks row breaks.
TEST(CliHostile, AskingForAddresses) {
    const std::vector<std::string> links = {"links", SHARE, "1", "2"};
    // The misspelled text is the exact stderr line the tool gives, so it stays as written.
    const std::string failed = "JOSN解析失败.";
    // A 503 on this request yields a different message from the parse failure, with the status
    // appended.
    runTable({
        {"addresses delayed past the time-out", faultText("sharedownload", "delay", LONG_DELAY),
         links, failed + " (timed out after 0.3 s without progress)"},
        {"addresses reset", faultText("sharedownload", "reset"), links,
         failed + " (connection reset)"},
        {"addresses torn", faultText("sharedownload", "malformed_json"), links, failed},
        {"addresses oversized", faultText("sharedownload", "oversized", OVERSIZED_BODY), links,
         failed + " (reply larger than 64 MiB)"},
        {"addresses redirect to themselves", faultText("sharedownload", "redirect_loop"), links,
         failed + " (HTTP 302, not followed)"},
        {"addresses nested 100,000 deep", faultText("sharedownload", "deep_nesting"), links,
         failed},
        {"one address fewer than asked", faultText("sharedownload", "short_dlinks"), links,
         "下载链接少于所选文件."},
        {"addresses answer 503", faultText("sharedownload", "status", "\"status\":503"), links,
         "由于您分享了违反相关法律法规的文件，分享功能已被禁用，之前分享出去的文件不受影响。 (HTTP "
         "503)"},
    });
}

// An address that would rewrite the terminal and add an option to an aria2
// input file ("\n  out=../../x"): its file is left out with a line saying
// so, the others go on, and the exit code says that one did not.
TEST(CliHostile, AnAddressWithControlsIsLeftOut) {
    // Unlike runTable, one sim serves all three runs, so the same hostile address comes back to
    // the plain, aria2 and packed outputs.
    const auto sim = SimProcess::withFaults(
        "hostile.json", "[" + faultText("sharedownload", "hostile_dlinks") + "]");
    // The same refusal suffix ends the one stderr line in all three runs; only what is left out
    // differs.
    const std::string refused = ": its address holds blanks or control characters";
    const auto cli = [&](const std::vector<std::string>& args) {
        return runProcess(LINKHAUL_CLI_PATH, args, sim->clientEnvironment(), {}, 20s);
    };

    // Exit code 1 even though one address is printed: the kept file's address is the one with
    // fid=9001-250528-2.
    const ProcessResult printed = cli({"links", SHARE, "1", "2"});
    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_EQ(printed.err, "left out /一.txt" + refused + "\n");
    const std::vector<std::string> addresses = lines(printed.out);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_TRUE(addresses[0].starts_with("http://d.pcs.baidu.com/file/")) << addresses[0];
    EXPECT_NE(addresses[0].find("fid=9001-250528-2&"), std::string::npos) << addresses[0];

    const std::string input = ::testing::TempDir() + "hostile.aria2";
    // The same refusal must hold when the addresses go into an aria2 input file rather than to
    // stdout.
    const ProcessResult aria2 = cli({"links", "--aria2", input, SHARE, "1", "2"});
    EXPECT_EQ(aria2.exitCode, 1);
    EXPECT_EQ(aria2.err, "left out /一.txt" + refused + "\n");
    std::ifstream file(input, std::ios::binary);
    // The input file is read whole in binary, so a stray newline from the hostile address would
    // show up as an extra line.
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const std::vector<std::string> written = lines(text);
    // Five lines are one entry, for the kept file alone. Its out= line names 二.txt, so the refused
    // file added neither an entry nor an injected option.
    ASSERT_EQ(written.size(), 5u) << text;  // the address, out, header, split, connections
    EXPECT_NE(written[0].find("fid=9001-250528-2&"), std::string::npos) << written[0];
    EXPECT_EQ(written[1], "  out=二.txt");
    // The refused address must not reach the file in any escaped form either.
    EXPECT_EQ(text.find("linkhaul-escaped"), std::string::npos);
    // The input file lives in the shared temp dir and is removed so a later run starts without it.
    std::remove(input.c_str());

    // The packed form covers both files in one archive, so a single bad address leaves the whole
    // archive out and nothing is printed.
    const ProcessResult packed = cli({"links", "--packed", SHARE, "1", "2"});
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(packed.err, "left out the packed archive" + refused + "\n");
}

// File 4 of the CAPTCHA share is the one whose address request goes through captcha rounds. A
// fault in the token request gives a parse failure, while a reset on the picture has its own
// message.
TEST(CliHostile, CaptchaRounds) {
    const std::vector<std::string> links = {"links", CAPTCHA, "4"};
    runTable({
        {"token torn", faultText("getcaptcha", "malformed_json", "", ""), links, "Json解析失败."},
        {"token delayed", faultText("getcaptcha", "delay", LONG_DELAY, ""), links,
         "Json解析失败."
         " (timed out after 0.3 s without progress)"},
        {"token nested", faultText("getcaptcha", "deep_nesting", "", ""), links, "Json解析失败."},
        {"picture reset", faultText("genimage", "reset", "", ""), links,
         "the captcha picture did not arrive"},
    });
}

TEST(CliHostile, ACaptchaPictureThatIsNoImageCanBeSkippedWithAnEmptyAnswer) {
    // The bytes are saved as they came, under a name that claims no format;
    // an empty answer brings the next picture, which is real.
    const auto sim = SimProcess::withFaults(
        "hostile.json", "[" + faultText("genimage", "malformed_json", "\"times\":1", "") + "]");
    // Two answer lines: the empty first one skips the broken picture, and K7QX answers the real
    // one that follows.
    const ProcessResult r =
        runProcess(LINKHAUL_CLI_PATH, {"links", CAPTCHA, "4", "--timeout", TIMEOUT_SECONDS},
                   sim->clientEnvironment(), "\nK7QX\n", 20s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> err = lines(r.err);
    // Four stderr lines: the path where the broken picture was saved, the prompt, the real
    // picture's path, and a fourth line this test does not inspect.
    ASSERT_EQ(err.size(), 4u) << r.err;
    // The broken bytes are saved under .img and the real picture under .png, which tells the two
    // apart.
    EXPECT_TRUE(err[0].ends_with(".img")) << err[0];
    EXPECT_EQ(err[1], "请输入验证码");
    EXPECT_TRUE(err[2].ends_with(".png")) << err[2];
    EXPECT_EQ(lines(r.out).size(), 1u);
    EXPECT_TRUE(r.out.starts_with("http://d.pcs.baidu.com/file/")) << r.out;
    // Both saved pictures are removed using the paths the tool printed to stderr.
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}})
        std::remove(err[at].c_str());
}
