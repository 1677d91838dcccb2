// linkhaul-cli get as a user runs it: a real process downloading from
// linkhaul-sim into a temporary folder, the bytes checked against the sim's
// content formula and the requests against its request log.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "ChildProcess.h"
#include "FileChecks.h"
#include "Redirection.h"
#include "SimProcess.h"

using linkhaul::testsupport::firstDifference;
using linkhaul::testsupport::landed;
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

const std::string USER_AGENT = linkhaul::testsupport::PROGRAM_USER_AGENT;

std::string link(const std::string& id) {
    return "https://pan.baidu.com/s/1" + id;
}

class CliGet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>(LINKHAUL_GET_CATALOGUE); }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override {
        sim->clearRequestLog();
        root = linkhaul::testsupport::makeTempFolder("linkhaul-get");
        dir = root / "downloads";
    }
    void TearDown() override { fs::remove_all(root); }

    ProcessResult cli(const std::vector<std::string>& args, const std::string& input = {},
                      std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt) {
        return runProcess(LINKHAUL_CLI_PATH, args, sim->clientEnvironment(), input,
                          std::chrono::seconds(60), interruptAfter);
    }

    static std::vector<SimRequest> requestsTo(const std::string& pathPrefix) {
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim->requestLog()) {
            if (request.path().starts_with(pathPrefix))
                found.push_back(request);
        }
        return found;
    }

    static std::set<std::string> lineSet(const std::string& text) {
        const auto all = lines(text);
        return {all.begin(), all.end()};
    }

    static std::unique_ptr<SimProcess> sim;
    fs::path root;
    fs::path dir;
};

std::unique_ptr<SimProcess> CliGet::sim;

}  // namespace

TEST_F(CliGet, TreeArrivesInItsFoldersByteForByte) {
    const ProcessResult r = cli({"get", "-r", "-o", dir.string(), link("gettree"), "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lineSet(r.out), (std::set<std::string>{
                                  "downloaded 文档/报告.pdf", "downloaded 文档/子目录/노트 😀.txt",
                                  "downloaded 文档/子目录/empty.bin", "downloaded top.bin"}));
    EXPECT_EQ(r.err, "");
    struct Expected {
        const char* path;
        long long fsId;
        std::size_t size;
    };
    const Expected files[] = {{"文档/报告.pdf", 11, 150001},
                              {"文档/子目录/노트 😀.txt", 13, 3000},
                              {"文档/子目录/empty.bin", 14, 0},
                              {"top.bin", 20, 70000}};
    std::size_t onDisk = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        onDisk += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(onDisk, 4u);  // no .part left behind
    for (const Expected& file : files) {
        SCOPED_TRACE(file.path);
        const std::string bytes = readFile(dir / file.path);
        ASSERT_EQ(bytes.size(), file.size);
        EXPECT_EQ(firstDifference(bytes, file.fsId), file.size);
    }

    // The files are fetched as the addresses were asked for: one request for
    // the addresses, the same user agent, no range, no empty file fetched.
    const auto asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("User-Agent"), USER_AGENT);
    const auto fetched = requestsTo("/file/");
    ASSERT_EQ(fetched.size(), 3u);
    for (const SimRequest& request : fetched) {
        EXPECT_EQ(request.header("Host"), "d.pcs.baidu.com");
        EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
        EXPECT_FALSE(request.hasHeader("Range"));
    }

    // Again: everything is complete, nothing is asked or fetched.
    sim->clearRequestLog();
    const ProcessResult again = cli({"get", "-r", "-o", dir.string(), link("gettree"), "/文档"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(lineSet(again.out),
              (std::set<std::string>{"complete 文档/报告.pdf", "complete 文档/子目录/노트 😀.txt",
                                     "complete 文档/子目录/empty.bin"}));
    EXPECT_TRUE(requestsTo("/api/sharedownload").empty());

    // A file of another size is no complete one; --force fetches even those.
    // (Paths as open and ls print them: the share's top is the folder
    // 我的分享, which the local paths leave out.)
    fs::resize_file(dir / "top.bin", 100);
    const ProcessResult forced = cli({"get", "--force", "-o", dir.string(), link("gettree"),
                                      "/我的分享/top.bin", "/我的分享/文档/报告.pdf"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(lineSet(forced.out),
              (std::set<std::string>{"downloaded top.bin", "downloaded 文档/报告.pdf"}));
    EXPECT_EQ(firstDifference(readFile(dir / "top.bin"), 20), 70000u);
    EXPECT_EQ(requestsTo("/file/").size(), 2u);
}

TEST_F(CliGet, OnATerminalAProgressLineComesAndGoes) {
    // script(1) runs the program on a terminal of its own and copies what it
    // writes there (both streams) to its standard output.
    const auto onTerminal = [&](const std::string& options) {
        const std::string command = std::string(LINKHAUL_CLI_PATH) + " get " + options + " -o " +
                                    dir.string() + " " + link("gettree") + " /我的分享/top.bin";
        return runProcess(LINKHAUL_SCRIPT, {"-q", "-e", "-c", command, "/dev/null"},
                          sim->clientEnvironment(), {});
    };
    const ProcessResult shown = onTerminal("");
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    // Drawn at the start (nothing known of the speed yet), then erased
    // before the file's line.
    EXPECT_NE(shown.out.find("\rtop.bin  0 B / 68.36 KB  --  --:-- left\x1b[K"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("\r\x1b[Kdownloaded top.bin\r\n"), std::string::npos) << shown.out;

    const ProcessResult quiet = onTerminal("--force -q");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out, "downloaded top.bin\r\n");
}

TEST_F(CliGet, NamesThatWouldLeaveTheFolderAreRefused) {
    const ProcessResult r = cli({"get", "-r", "-o", dir.string(), link("getunsafe"), "/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "failed /..: the name \"..\" would leave the download folder\n");
    EXPECT_EQ(lineSet(r.out),
              (std::set<std::string>{"downloaded bell__line.txt", "downloaded ok.txt"}));
    EXPECT_EQ(firstDifference(readFile(dir / "bell__line.txt"), 31), 20u);
    // Nothing landed beside the download folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

    // A symbolic link in the way is not followed out of the folder.
    const fs::path outside = root / "outside";
    const fs::path linked = root / "linked";
    fs::create_directories(outside);
    fs::create_directories(linked);
    fs::create_directory_symlink(outside, linked / "文档");
    const ProcessResult viaLink = cli({"get", "-r", "-o", linked.string(), link("gettree"), "/"});
    EXPECT_EQ(viaLink.exitCode, 1);
    EXPECT_NE(viaLink.err.find("failed 文档/报告.pdf: cannot enter the folder 文档/"),
              std::string::npos)
        << viaLink.err;
    EXPECT_NE(viaLink.out.find("downloaded top.bin"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside));
}

// Names that are the same once made safe, names that a renamed one would
// take (files and folders), "x.part" beside "x", a name in the form of our
// own partial files: each file lands as a file of its own with the served
// bytes, its line says where, and every run finds it at the same name.
TEST_F(CliGet, EveryFileOfAFolderKeepsANameOfItsOwn) {
    const ProcessResult r = cli({"get", "-r", "-o", dir.string(), link("getnames"), "/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "failed /\\x1b[2J" + std::string(256, 'n') + ": a name is longer than 255 bytes\n");
    std::set<std::string> expectedLines;
    for (const ServedFile& file : NAMES_SHARE_FILES) {
        EXPECT_TRUE(landed(dir, file)) << file.path;
        // A backslash is doubled on the terminal, as in every name printed.
        const std::string printed = file.fsId == 58 ? "back\\\\slash.txt" : file.path;
        expectedLines.insert("downloaded " + printed);
    }
    EXPECT_EQ(lineSet(r.out), expectedLines);
    std::size_t onDisk = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        onDisk += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(onDisk, NAMES_SHARE_FILES.size());  // no partial file left
    EXPECT_TRUE(fs::is_directory(dir / "empty"));

    // Again, whole or a file alone: the same names, all complete.
    sim->clearRequestLog();
    const ProcessResult again = cli({"get", "-r", "-o", dir.string(), link("getnames"), "/"});
    std::set<std::string> complete;
    for (const std::string& line : expectedLines)
        complete.insert("complete" + line.substr(line.find(' ')));
    EXPECT_EQ(lineSet(again.out), complete);
    EXPECT_TRUE(requestsTo("/file/").empty());
    const ProcessResult alone = cli({"get", "-o", dir.string(), link("getnames"),
                                     "/ctl\x01"
                                     "a.txt",
                                     "/d\xC2\x85/f.txt"});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(lineSet(alone.out),
              (std::set<std::string>{"complete ctl_a (2).txt", "complete d_ (1)/f.txt"}));
}

// Files that look like partial downloads but are not this file's (another
// program's "y.part", a partial of y at another size) are neither continued
// nor removed; the partial file of y itself is.
TEST_F(CliGet, OnlyTheFilesOwnPartialIsContinued) {
    fs::create_directories(dir);
    std::ofstream(dir / "y.part") << "junk of another program";
    std::ofstream(dir / "y.linkhaul-70-999.part") << "y when it was smaller";
    const ProcessResult fresh = cli({"get", "-o", dir.string(), link("getstray"), "/y"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "downloaded y\n");
    EXPECT_EQ(firstDifference(readFile(dir / "y"), 70), 1000u);
    ASSERT_EQ(requestsTo("/file/").size(), 1u);
    EXPECT_FALSE(requestsTo("/file/")[0].hasHeader("Range"));

    // y's own partial file, 400 bytes in.
    fs::remove(dir / "y");
    std::string begun;
    for (unsigned long long i = 0; i < 400; ++i)
        begun += static_cast<char>(SimProcess::contentByte(70, i));
    std::ofstream(dir / "y.linkhaul-70-1000.part", std::ios::binary) << begun;
    sim->clearRequestLog();
    const ProcessResult resumed = cli({"get", "-o", dir.string(), link("getstray"), "/y"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(firstDifference(readFile(dir / "y"), 70), 1000u);
    ASSERT_EQ(requestsTo("/file/").size(), 1u);
    EXPECT_EQ(requestsTo("/file/")[0].header("Range"), "bytes=400-");

    EXPECT_EQ(readFile(dir / "y.part"), "junk of another program");
    EXPECT_EQ(readFile(dir / "y.linkhaul-70-999.part"), "y when it was smaller");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(CliGet, AnEmptyFolderIsMadeAndIsNoFailure) {
    for (const char* folder : {"/空", "/"}) {
        SCOPED_TRACE(folder);
        const ProcessResult r = cli({"get", "-r", "-o", dir.string(), link("getempty"), folder});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_TRUE(fs::is_directory(dir / "空" / "里面"));
        EXPECT_TRUE(requestsTo("/api/sharedownload").empty());
        fs::remove_all(dir);
    }
}

// The lines that say what landed cannot be written: the command stops there.
TEST_F(CliGet, ResultsThatCannotBeWrittenStopTheDownloads) {
    const ProcessResult r = runProcess(
        linkhaul::testsupport::SHELL,
        linkhaul::testsupport::redirected(">/dev/full", LINKHAUL_CLI_PATH,
                                          {"get", "-o", dir.string(), link("gettree"),
                                           "/我的分享/top.bin", "/我的分享/文档/报告.pdf"}),
        sim->clientEnvironment(), {});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, linkhaul::testsupport::FULL_DEVICE_LINE);
    EXPECT_EQ(requestsTo("/file/").size(), 1u);
    EXPECT_EQ(firstDifference(readFile(dir / "top.bin"), 20), 70000u);
    EXPECT_FALSE(fs::exists(dir / "文档" / "报告.pdf"));
}

TEST_F(CliGet, ACutDownloadContinuesWithOnlyTheRest) {
    const ProcessResult r = cli({"get", "-o", dir.string(), link("getcut"), "/cut.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "downloaded cut.bin\n");
    EXPECT_EQ(firstDifference(readFile(dir / "cut.bin"), 40), 1000000u);
    const auto fetched = requestsTo("/file/");
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_FALSE(fetched[0].hasHeader("Range"));
    EXPECT_EQ(fetched[1].header("Range"), "bytes=500000-");
    EXPECT_EQ(fetched[1].target, fetched[0].target);

    // A host that cuts every transfer: five more tries, then the file fails
    // and its part stays for another run.
    sim->clearRequestLog();
    const ProcessResult again =
        cli({"get", "-o", dir.string(), link("getcutalways"), "/always.bin"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.starts_with(
        "failed always.bin: the transfer broke off at 984375 of 1000000 bytes"))
        << again.err;
    EXPECT_EQ(requestsTo("/file/").size(), 6u);
    EXPECT_EQ(firstDifference(readFile(dir / "always.bin.linkhaul-47-1000000.part"), 47), 984375u);
}

TEST_F(CliGet, AnInterruptKeepsThePartAndTheNextRunContinuesIt) {
    // The sim sends 300000 bytes and then stalls; Ctrl-C comes meanwhile.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult r = cli({"get", "-o", dir.string(), link("getstall"), "/stall.bin"}, {},
                                std::chrono::milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err,
              "interrupted: stall.bin.linkhaul-41-1000000.part is kept; the next run continues "
              "it\n");
    EXPECT_FALSE(fs::exists(dir / "stall.bin"));
    const std::string part = readFile(dir / "stall.bin.linkhaul-41-1000000.part");
    ASSERT_EQ(part.size(), 300000u);
    EXPECT_EQ(firstDifference(part, 41), 300000u);

    sim->clearRequestLog();
    const ProcessResult next = cli({"get", "-o", dir.string(), link("getstall"), "/stall.bin"});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(fs::exists(dir / "stall.bin.linkhaul-41-1000000.part"));
    EXPECT_EQ(firstDifference(readFile(dir / "stall.bin"), 41), 1000000u);
    const auto fetched = requestsTo("/file/");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].header("Range"), "bytes=300000-");
}

TEST_F(CliGet, AFileOf4MiBOrMoreComesOverSeveralConnections) {
    // 6 MiB: a quarter a connection by default, each its own range.
    ASSERT_EQ(cli({"get", "-q", "-o", dir.string(), link("getsegments"), "/six.bin"}).exitCode, 0);
    EXPECT_EQ(firstDifference(readFile(dir / "six.bin"), 60), 6291456u);
    std::set<std::string> ranges;
    for (const SimRequest& request : requestsTo("/file/"))
        ranges.insert(request.header("Range"));
    EXPECT_EQ(ranges, (std::set<std::string>{"bytes=0-1572863", "bytes=1572864-3145727",
                                             "bytes=3145728-4718591", "bytes=4718592-6291455"}));
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "six.bin");

    // One connection: one request for the whole file, as for a small one.
    sim->clearRequestLog();
    ASSERT_EQ(cli({"get", "-q", "--force", "--connections", "1", "-o", dir.string(),
                   link("getsegments"), "/six.bin"})
                  .exitCode,
              0);
    EXPECT_EQ(firstDifference(readFile(dir / "six.bin"), 60), 6291456u);
    const auto fetched = requestsTo("/file/");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(fetched[0].hasHeader("Range"));
}

TEST_F(CliGet, AnInterruptedFileOfSegmentsIsContinuedWhereEachStopped) {
    // 12 MiB at 4 MiB a second a connection: Ctrl-C comes with every
    // segment on its way.
    const std::string part = "paced.bin.linkhaul-61-12582912.part";
    const std::string record = "paced.bin.linkhaul-61-12582912.segments";
    const ProcessResult r = cli({"get", "-o", dir.string(), link("getpaced"), "/paced.bin"}, {},
                                std::chrono::milliseconds(500));
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, "interrupted: " + part + " is kept; the next run continues it\n");
    // The record says which bytes are there, and they are the file's.
    std::vector<std::pair<std::size_t, std::size_t>> done;
    for (const std::string& line : lines(readFile(dir / record))) {
        std::size_t from = 0;
        std::size_t to = 0;
        if (std::sscanf(line.c_str(), "done %zu %zu", &from, &to) == 2)
            done.emplace_back(from, to);
    }
    ASSERT_GE(done.size(), 2u);
    const std::string bytes = readFile(dir / part);
    std::size_t recorded = 0;
    for (const auto& [from, to] : done) {
        EXPECT_EQ(firstDifference(bytes.substr(from, to - from), 61, from), to - from) << from;
        recorded += to - from;
    }
    EXPECT_LT(recorded, 12582912u);

    // The next run, over two connections, fetches only what is missing.
    sim->clearRequestLog();
    const ProcessResult next = cli(
        {"get", "-q", "--connections", "2", "-o", dir.string(), link("getpaced"), "/paced.bin"});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(firstDifference(readFile(dir / "paced.bin"), 61), 12582912u);
    EXPECT_FALSE(fs::exists(dir / part));
    EXPECT_FALSE(fs::exists(dir / record));
    for (const SimRequest& request : requestsTo("/file/")) {
        std::size_t first = 0;
        std::size_t last = 0;
        ASSERT_EQ(std::sscanf(request.header("Range").c_str(), "bytes=%zu-%zu", &first, &last), 2);
        for (const auto& [from, to] : done)
            EXPECT_TRUE(last < from || first >= to) << request.header("Range");
    }
}

TEST_F(CliGet, ARefusedAddressIsAskedForAgainOnce) {
    // Refused once (expired by the time it is used): a fresh one works.
    const ProcessResult once = cli({"get", "-o", dir.string(), link("getrefused"), "/once.bin"});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    EXPECT_EQ(firstDifference(readFile(dir / "once.bin"), 43), 5000u);
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 2u);
    EXPECT_EQ(requestsTo("/file/").size(), 2u);

    // Every address expired: asked again once, then the file fails alone.
    sim->clearRequestLog();
    const ProcessResult stale = cli({"get", "-o", dir.string(), link("getstale"), "/stale.bin"});
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_EQ(stale.err,
              "failed stale.bin: the download host answered 403 (url is expired), also for a "
              "fresh address\n");
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 2u);
    EXPECT_EQ(requestsTo("/file/").size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "stale.bin"));
    EXPECT_FALSE(fs::exists(dir / "stale.bin.linkhaul-44-5000.part"));
}

// ASan's shadow and quarantine add their own tens of MiB; the bound still
// shows the gigabyte is streamed, never held.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kFlatMemoryLimitKb = 256 * 1024;
#else
constexpr long kFlatMemoryLimitKb = 50 * 1024;
#endif

TEST_F(CliGet, AGigabyteStreamsWithFlatMemory) {
    const ProcessResult r = cli({"get", "-q", "-o", dir.string(), link("getbig"), "/big.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.peakMemoryKb, kFlatMemoryLimitKb) << "peak resident memory, KiB";
    const fs::path big = dir / "big.bin";
    ASSERT_EQ(fs::file_size(big), 1073741824u);
    // Samples across the file: the start, every 64 MiB, the end.
    std::ifstream in(big, std::ios::binary);
    for (std::size_t at = 0; at < 1073741824u; at += 64u << 20) {
        std::string sample(4096, '\0');
        in.seekg(static_cast<std::streamoff>(at));
        in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
        ASSERT_EQ(firstDifference(sample, 42, at), sample.size()) << at;
    }
    std::string tail(4096, '\0');
    in.seekg(-4096, std::ios::end);
    in.read(tail.data(), 4096);
    EXPECT_EQ(firstDifference(tail, 42, 1073741824u - 4096), 4096u);
    fs::remove(big);
}

TEST_F(CliGet, OwnCookiesOpenALoginOnlyShareAndStayPrivate) {
    const std::string secret = "Zm9vYmFyLXNlY3JldC1iZHVzcw";
    const fs::path cookies = root / "cookies.txt";
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                           << "#HttpOnly_.baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\t" << secret << "\n"
                           << ".example.org\tTRUE\t/\tFALSE\t0\tTRACKER\tnot-for-baidu\n"
                           << ".baidu.com\tTRUE\t/\tFALSE\t1000\tOLD\texpired-long-ago\n";
    const std::vector<std::string> get = {
        "get", "-c", "mb12", "-o", dir.string(), link("getlogin"), "/member.bin"};

    const ProcessResult anonymous = cli(get);
    EXPECT_EQ(anonymous.exitCode, 1);
    EXPECT_EQ(anonymous.err, "failed member.bin: no download address: 请重新登录\n");

    sim->clearRequestLog();
    std::vector<std::string> withCookies = get;
    withCookies.insert(withCookies.begin() + 1, {"--cookies", cookies.string()});
    const ProcessResult own = cli(withCookies);
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(firstDifference(readFile(dir / "member.bin"), 45), 7000u);
    const auto log = sim->requestLog();
    ASSERT_FALSE(log.empty());
    // From the first request on, to the service's hosts only and never in
    // clear: the service's own requests go over HTTPS once the session is
    // loaded; the file itself comes over plain HTTP, without it.
    for (const SimRequest& request : log) {
        SCOPED_TRACE(request.scheme + " " + request.target);
        const bool file = request.path().starts_with("/file/");
        EXPECT_EQ(request.scheme, file ? "http" : "https");
        EXPECT_EQ(request.header("Cookie").find("BDUSS=" + secret) != std::string::npos, !file);
        EXPECT_EQ(request.header("Cookie").find("TRACKER"), std::string::npos);
        EXPECT_EQ(request.header("Cookie").find("OLD="), std::string::npos);
    }
    EXPECT_EQ(own.out.find(secret) + own.err.find(secret), 2 * std::string::npos);

    // Before the command word too, for links as for every command.
    const ProcessResult links = cli(
        {"--cookies", cookies.string(), "links", "-c", "mb12", link("getlogin"), "/member.bin"});
    ASSERT_EQ(links.exitCode, 0) << links.err;
    EXPECT_EQ(lines(links.out).size(), 1u);

    // A broken file: its line is named, no value is shown, nothing is sent.
    sim->clearRequestLog();
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n\n"
                           << ".baidu.com TRUE / FALSE 0 BDUSS " << secret << "\n";
    const ProcessResult broken = cli(withCookies);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.err, "--cookies " + cookies.string() +
                              ": line 3: expected 7 fields separated by tabs (domain, "
                              "subdomains, path, secure, expiry, name, value)\n");
    EXPECT_TRUE(sim->requestLog().empty());
    const ProcessResult missing =
        cli({"--cookies", (root / "none.txt").string(), "open", link("getlogin")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "--cookies " + (root / "none.txt").string() + ": No such file or directory\n");
}

TEST_F(CliGet, TheCaptchaRoundComesBeforeTheDownload) {
    const ProcessResult r = cli({"get", "-o", dir.string(), "--captcha-image",
                                 (root / "c.png").string(), link("getcaptcha"), "/guarded.bin"},
                                "K7QX\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, (root / "c.png").string() + "\n请输入验证码\n");
    EXPECT_EQ(firstDifference(readFile(dir / "guarded.bin"), 46), 4096u);
    EXPECT_TRUE(fs::exists(root / "c.png"));  // the user's file
}

// A picture in a temporary file lasts as long as its prompt: gone after the
// answer, and gone when Ctrl-C ends the wait, which it does at once.
TEST_F(CliGet, ACaptchaPictureOfOurOwnGoesWithItsPrompt) {
    const fs::path pictures = root / "pictures";
    fs::create_directory(pictures);
    auto env = sim->clientEnvironment();
    env.emplace_back("TMPDIR", pictures.string());
    const std::vector<std::string> get = {"get", "-o", dir.string(), link("getcaptcha"),
                                          "/guarded.bin"};
    const ProcessResult answered = runProcess(LINKHAUL_CLI_PATH, get, env, "K7QX\n");
    ASSERT_EQ(answered.exitCode, 0) << answered.err;
    EXPECT_TRUE(fs::is_empty(pictures));

    fs::remove_all(dir);
    const fs::path answers = root / "answers";
    ASSERT_EQ(::mkfifo(answers.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult stopped = runProcess(
        linkhaul::testsupport::SHELL,
        linkhaul::testsupport::redirected("0<>'" + answers.string() + "'", LINKHAUL_CLI_PATH, get),
        env, {}, std::chrono::seconds(15), std::chrono::milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(stopped.exitCode, 130);
    const auto err = lines(stopped.err);
    ASSERT_EQ(err.size(), 2u) << stopped.err;
    EXPECT_TRUE(err[0].starts_with(pictures.string() + "/linkhaul-captcha-")) << err[0];
    EXPECT_EQ(err[1], "请输入验证码");
    EXPECT_TRUE(fs::is_empty(pictures));
    EXPECT_TRUE(fs::is_empty(dir));
}
