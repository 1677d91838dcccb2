// "下载选中", "发送到 aria2" and the proxy setting through the workflow, over a
// fake of the window port, against linkhaul-sim: folders whole, the files
// with the served bytes, pause, resume and cancel from the downloads list,
// the window's captcha box, closing mid-file and resuming, and the proxy
// handed to the client in the order it was set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileChecks.h"
#include "Loopback.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "WorkflowDriving.h"
#include "workflow/AppSettings.h"
#include "workflow/DownloadSession.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeWindowPort;
using testsupport::ServedFile;
using testsupport::SimProcess;
using testsupport::SimRequest;
using transfer::FileState;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Each link opens one share the sim serves; parse() reads it, and the tests tick rows by name from
// its listing.
const std::string TREE = "https://pan.baidu.com/s/1dltree";
const std::string PAUSE = "https://pan.baidu.com/s/1dlpause";
const std::string CANCEL = "https://pan.baidu.com/s/1dlcancel";
const std::string CLOSE = "https://pan.baidu.com/s/1dlclose";
const std::string CAPTCHA = "https://pan.baidu.com/s/1dlcaptcha";
const std::string SLOW = "https://pan.baidu.com/s/1dlslow";
const std::string EXPIRE = "https://pan.baidu.com/s/1dlexpire";
const std::string SEGMENTS = "https://pan.baidu.com/s/1dlsegments";
// The sim stalls the first transfer of these after 300,000 bytes.
constexpr std::int64_t STALLED_AT = 300000;

// Each entry is a path in the share, its fs id and its size in bytes; id and size also name the
// partial file. The last file is empty.
const std::vector<ServedFile> TREE_FILES = {{"资料/深处/g.bin", 53, 70000},
                                            {"资料/f.bin", 54, 150001},
                                            {"a.bin", 56, 5000},
                                            {"零.bin", 57, 0}};

class DownloadWorkflowSim : public testsupport::WorkflowDriving {
protected:
    // One sim serves the whole suite and is dropped only when the suite ends, so tests share its
    // state apart from the request log.
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(DOWNLOAD_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    // Each test points the client at the sim and clears the request log, so counts cover only its
    // own requests. It also gets a fresh download folder.
    void SetUp() override {
        ASSERT_TRUE(testsupport::sendToSim(client_, *sim_));
        sim_->clearRequestLog();
        dir_ = testsupport::makeTempFolder("linkhaul-window-downloads");
    }
    void TearDown() override {
        WorkflowDriving::TearDown();
        fs::remove_all(dir_);
    }

    DownloadBoard& board() { return workflow_.downloads().board(); }

    // The port's tick throws for a row outside the shown listing.
    void tickNamed(const std::string& name) { port_.tick(rowOf(name)); }

    void download(ShareWorkflow& workflow) {
        // Empty TransferOptions means the defaults, unlike TheConnectionsSettingSplitsABigFile,
        // which builds them from settings.
        workflow.downloadChosen({dir_.string(), transfer::TransferOptions{}});
    }

    // Waits until row holds what done() wants of its latest value.
    bool waitRow(DownloadBoard& on, std::size_t row,
                 const std::function<bool(const transfer::FileProgress&)>& done,
                 std::chrono::milliseconds timeout = 10s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            // The row count is checked before progress is read, because the row may not exist yet.
            // The loop polls every 10 ms and gives false once the timeout passes.
            if (row < on.rowCount() && done(on.progress(row)))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool waitState(std::size_t row, FileState state, std::chrono::milliseconds timeout = 10s) {
        return waitRow(
            board(), row, [state](const transfer::FileProgress& p) { return p.state == state; },
            timeout);
    }
    // Until row has stalled where the sim stalls it.
    bool waitStalled(DownloadBoard& on, std::size_t row) {
        // Running at exactly STALLED_AT means the transfer is held mid-file, so pause, cancel or
        // close act on a partly written file.
        return waitRow(on, row, [](const transfer::FileProgress& p) {
            return p.state == FileState::Running && p.bytes == STALLED_AT;
        });
    }

    std::uintmax_t sizeOf(const fs::path& file) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        // A missing file reads as 0 instead of throwing.
        return error ? 0 : size;
    }

    static std::size_t requestsTo(const std::string& path) {
        std::size_t count = 0;
        for (const SimRequest& request : sim_->requestLog())
            count += request.path() == path ? 1 : 0;
        return count;
    }

    static std::vector<std::string> ranges(long long fsId) {
        std::vector<std::string> found;
        // Each file request naming the id adds its Range header. A request without one adds an
        // empty string, which is how a fetch from byte 0 shows in the expectations.
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.path().find("/file/") != std::string::npos &&
                request.target.find(std::to_string(fsId)) != std::string::npos)
                found.push_back(request.header("Range"));
        }
        return found;
    }

    static std::unique_ptr<SimProcess> sim_;
    fs::path dir_;
};

std::unique_ptr<SimProcess> DownloadWorkflowSim::sim_;

TEST_F(DownloadWorkflowSim, TickedFoldersComeWholeAndLandWithTheServedBytes) {
    parse(TREE);
    // Ticking the folder brings its two files, four files in all, and its empty subfolder 空 is
    // still made.
    tickNamed("资料");
    tickNamed("a.bin");
    tickNamed("零.bin");
    download(workflow_);
    ASSERT_TRUE(port_.waitForLastLog("下载结束：完成 4 个，失败 0 个."));
    const Strings log = port_.logMessages();
    // The start line comes just before the summary, and the downloads list is shown once.
    EXPECT_EQ(log[log.size() - 2], "开始下载 4 个文件到 " + dir_.string());
    const Strings calls = port_.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "showDownloads"), 1);
    for (const ServedFile& file : TREE_FILES)
        EXPECT_TRUE(testsupport::landed(dir_, file)) << file.path;
    EXPECT_TRUE(fs::is_directory(dir_ / "资料" / "空"));

    // One row a file, in the walk's order, each with its folder.
    ASSERT_EQ(board().rowCount(), TREE_FILES.size());
    for (std::size_t row = 0; row < TREE_FILES.size(); ++row) {
        EXPECT_EQ(board().row(row).name, TREE_FILES[row].path);
        EXPECT_EQ(board().progress(row).state, FileState::Done);
    }
    // In this walk the file of the deeper folder comes first, so row 0's folder is 资料/深处 under the
    // download folder.
    EXPECT_EQ(board().row(0).folder, (dir_ / "资料" / "深处").string());

    // The same rows again: everything is in place, nothing is fetched.
    sim_->clearRequestLog();
    download(workflow_);
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) {
        const Strings lines = p.logMessages();
        return std::count(lines.begin(), lines.end(), "下载结束：完成 4 个，失败 0 个.") == 2;
    }));
    // Rows are appended, not replaced, so the second run's first row is index 4 and is marked
    // complete from the start. The log keeps both summaries, hence the count of 2.
    ASSERT_EQ(board().rowCount(), 2 * TREE_FILES.size());
    EXPECT_TRUE(board().progress(TREE_FILES.size()).wasComplete);
    for (const SimRequest& request : sim_->requestLog())
        EXPECT_EQ(request.path().find("/file/"), std::string::npos) << request.target;
}

TEST_F(DownloadWorkflowSim, TheConnectionsSettingSplitsABigFile) {
    parse(SEGMENTS);
    // rounds is the number of summary lines expected so far, since the log keeps earlier rounds'
    // lines.
    long rounds = 0;
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        ++rounds;
        sim_->clearRequestLog();
        // Emptying the folder makes each round fetch big.bin again instead of finding it complete.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        AppSettings settings = defaultSettings();
        settings.connections = connections;
        tickNamed("big.bin");
        workflow_.downloadChosen({dir_.string(), transferOptions(settings)});
        ASSERT_TRUE(port_.waitFor([rounds](FakeWindowPort& p) {
            const Strings lines = p.logMessages();
            return std::count(lines.begin(), lines.end(), "下载结束：完成 1 个，失败 0 个.") ==
                   rounds;
        }));
        EXPECT_TRUE(testsupport::landed(dir_, {"big.bin", 121, 5000003}));
        const Strings asked = ranges(121);
        // One connection makes a single request with no Range header.
        if (connections == 1) {
            EXPECT_EQ(asked, Strings{""});
        } else {
            // A bounded range a connection (more where one took over the
            // rest of another).
            ASSERT_GE(asked.size(), 4u);
            for (const std::string& range : asked)
                EXPECT_TRUE(range.starts_with("bytes=") && range.back() != '-') << range;
        }
    }
}

TEST_F(DownloadWorkflowSim, PauseKeepsThePartialFileAndResumeFinishesIt) {
    parse(PAUSE);
    tickNamed("paused.bin");
    download(workflow_);
    ASSERT_TRUE(waitStalled(board(), 0));
    ASSERT_TRUE(workflow_.downloads().pause(0));
    ASSERT_TRUE(waitState(0, FileState::Paused));
    // The partial file is named after the file, its fs id and its size, and holds exactly the
    // stalled bytes. Pausing a paused row returns false.
    EXPECT_EQ(sizeOf(dir_ / "paused.bin.linkhaul-61-1000000.part"), STALLED_AT);
    EXPECT_FALSE(workflow_.downloads().pause(0));

    ASSERT_TRUE(workflow_.downloads().resume(0));
    ASSERT_TRUE(waitState(0, FileState::Done));
    EXPECT_TRUE(testsupport::landed(dir_, {"paused.bin", 61, 1000000}));
    // Resuming asks only for the rest: the first request had no Range, and the second starts at
    // byte 300000.
    EXPECT_EQ(ranges(61), (Strings{"", "bytes=300000-"}));
}

TEST_F(DownloadWorkflowSim, CancelDropsThePartialFileAndTheOthersGoOn) {
    parse(CANCEL);
    tickNamed("dropped.bin");
    tickNamed("kept.bin");
    download(workflow_);
    ASSERT_TRUE(waitStalled(board(), 0));
    ASSERT_TRUE(workflow_.downloads().cancel(0));
    ASSERT_TRUE(port_.waitForLastLog("下载结束：完成 1 个，失败 0 个，取消 1 个."));
    EXPECT_EQ(board().progress(0).state, FileState::Cancelled);
    // Cancel removes the partial file and leaves no final file. kept.bin in the same batch still
    // completes, so the summary counts one done and one cancelled.
    EXPECT_FALSE(fs::exists(dir_ / "dropped.bin.linkhaul-71-1000000.part"));
    EXPECT_FALSE(fs::exists(dir_ / "dropped.bin"));
    EXPECT_TRUE(testsupport::landed(dir_, {"kept.bin", 72, 20000}));
    // A cancelled file cannot be resumed; a new download takes it again.
    EXPECT_FALSE(workflow_.downloads().resume(0));
}

TEST_F(DownloadWorkflowSim, ClosingStopsTheFileAtOnceAndTheNextDownloadResumesIt) {
    parse(CLOSE);
    tickNamed("目录");
    download(workflow_);
    ASSERT_TRUE(waitStalled(board(), 0));
    const auto closing = std::chrono::steady_clock::now();
    workflow_.shutdown();
    // Shutdown does not wait for the stalled transfer: it returns within a second and leaves the
    // partial at 300000 bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
    const fs::path partial = dir_ / "目录" / "closed.bin.linkhaul-81-1000000.part";
    EXPECT_EQ(sizeOf(partial), STALLED_AT);

    // The next run of the window, over the same folder.
    FakeWindowPort port;
    // The new run shares the client, entries and lock with the first workflow, and the link is
    // typed and parsed as a user would.
    ShareWorkflow next(port, client_, entries_, lock_);
    port.type(TextControl::ConnectionURL, CLOSE);
    next.parseClicked();
    ASSERT_TRUE(next.waitIdle(10s));
    // Row 0 is the folder 目录.
    port.tick(0);
    download(next);
    ASSERT_TRUE(waitRow(next.downloads().board(), 0, [](const transfer::FileProgress& p) {
        return p.state == FileState::Done;
    }));
    EXPECT_TRUE(testsupport::landed(dir_, {"目录/closed.bin", 81, 1000000}));
    EXPECT_FALSE(fs::exists(partial));
    // The partial left by the earlier run is continued from byte 300000 and removed once the file
    // is whole.
    EXPECT_EQ(ranges(81), (Strings{"", "bytes=300000-"}));
}

TEST_F(DownloadWorkflowSim, AFileIsAskedForAgainOnlyWhileItsShareIsOpen) {
    parse(EXPIRE);
    tickNamed("stale.bin");
    download(workflow_);
    // Every address of this share has expired when it is used.
    ASSERT_TRUE(waitState(0, FileState::Failed));

    // Another share is open now: trying again asks the service nothing.
    parse(TREE);
    sim_->clearRequestLog();
    ASSERT_TRUE(workflow_.downloads().resume(0));
    // The failure reason names the other open share.
    ASSERT_TRUE(waitRow(board(), 0, [](const transfer::FileProgress& p) {
        return p.state == FileState::Failed &&
               p.reason.find("窗口已打开另一个分享") != std::string::npos;
    }));
    EXPECT_EQ(requestsTo("/api/sharedownload"), 0u);

    // Its own share open again, it is asked for (and expires again).
    parse(EXPIRE);
    sim_->clearRequestLog();
    ASSERT_TRUE(workflow_.downloads().resume(0));
    ASSERT_TRUE(waitRow(board(), 0, [](const transfer::FileProgress& p) {
        return p.state == FileState::Failed && p.reason.find("expired") != std::string::npos;
    }));
    EXPECT_EQ(requestsTo("/api/sharedownload"), 2u);
}

TEST_F(DownloadWorkflowSim, ACaptchaIsAnsweredInTheWindowsBox) {
    parse(CAPTCHA);
    tickNamed("guarded.bin");
    download(workflow_);
    // The download stops for a captcha: the picture shows in the port, and the last log line asks
    // for the code.
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));
    EXPECT_EQ(port_.logMessages().back(), "请输入验证码");
    // Typing the answer into the captcha box is enough for the download to finish, and the picture
    // is cleared afterwards.
    port_.type(TextControl::Connection_CAPTCHA, "K7QX");
    ASSERT_TRUE(port_.waitForLastLog("下载结束：完成 1 个，失败 0 个."));
    EXPECT_TRUE(testsupport::landed(dir_, {"guarded.bin", 91, 5000}));
    EXPECT_FALSE(port_.captchaPicture().has_value());
}

TEST_F(DownloadWorkflowSim, WhatCannotBeDownloadedSaysWhy) {
    parse(TREE);
    download(workflow_);
    ASSERT_TRUE(workflow_.waitIdle(10s));
    // Nothing ticked: the download stops with this log line.
    EXPECT_EQ(port_.logMessages().back(), "请勾选要下载的文件.");

    // A download folder below a file cannot be made.
    std::ofstream(dir_ / "plain") << "x";
    tickNamed("a.bin");
    workflow_.downloadChosen({(dir_ / "plain" / "sub").string(), {}});
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_TRUE(port_.logMessages().back().starts_with("无法使用下载文件夹 " +
                                                       (dir_ / "plain" / "sub").string() + "："))
        << port_.logMessages().back();
    EXPECT_EQ(board().rowCount(), 0u);
}

TEST_F(DownloadWorkflowSim, EscStopsTheWalkOfASlowFolder) {
    parse(SLOW);
    tickNamed("慢");
    download(workflow_);
    ASSERT_TRUE(port_.waitFor(
        [](FakeWindowPort& p) { return p.stoppable() && p.statusUtf8() == "正在读取 /慢：0 项"; }));
    workflow_.stopChosen();
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_EQ(port_.logMessages().back(), "已停止读取 /慢，未开始下载.");
    EXPECT_EQ(board().rowCount(), 0u);
    EXPECT_FALSE(port_.stoppable());
}

TEST_F(DownloadWorkflowSim, AnAria2ThatIsNotThereIsOneLineAndTheSum) {
    parse(TREE);
    tickNamed("a.bin");
    tickNamed("零.bin");
    const std::string rpc =
        "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPorts(1).front()) + "/jsonrpc";
    workflow_.aria2Chosen({rpc, std::nullopt});
    ASSERT_TRUE(workflow_.waitIdle(10s));
    const Strings log = port_.logMessages();
    ASSERT_GE(log.size(), 2u);
    // The failure is logged as one line, and the summary follows as the last line.
    EXPECT_EQ(log[log.size() - 2], "未能发送到 aria2：a.bin：无法连接 aria2：" + rpc +
                                       "（它是否以 --enable-rpc 运行？）");
    EXPECT_EQ(log.back(), "发送到 aria2 完成：成功 0 个，失败 2 个，其余 1 个未发送.");
}

TEST_F(DownloadWorkflowSim, TheProxySettingReachesTheClientInTheOrderItWasSet) {
    AppSettings settings = defaultSettings();
    // Three changes in a row. After waitIdle the client holds the last one, socks5h, so the
    // changes were applied in the order they were made.
    for (const char* proxy : {"http://127.0.0.1:3128", "", "socks5h://127.0.0.1:1080"}) {
        settings.proxy = proxy;
        workflow_.settingsChanged(settings);
    }
    ASSERT_TRUE(workflow_.waitIdle(10s));
    ASSERT_TRUE(client_.proxy().proxy().has_value());
    EXPECT_EQ(client_.proxy().describe(),
              ProxySettings::fromUrl("socks5h://127.0.0.1:1080")->describe());

    // One the field cannot take changes nothing; "系统设置" is the environment's.
    settings.proxy = "ftp://127.0.0.1";
    workflow_.settingsChanged(settings);
    ASSERT_TRUE(workflow_.waitIdle(10s));
    // The client still holds an explicit proxy, the socks5h one set before.
    EXPECT_TRUE(client_.proxy().proxy().has_value());
    settings.proxy = "系统设置";
    workflow_.settingsChanged(settings);
    ASSERT_TRUE(workflow_.waitIdle(10s));
    // 系统设置 switches the client to the environment's proxy rather than a URL.
    EXPECT_TRUE(client_.proxy().usesEnvironment());
}

}  // namespace
}  // namespace linkhaul
