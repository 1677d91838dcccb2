// "保存到我的网盘…" and the settings' user agent through the workflow, over a
// fake of the window port, against linkhaul-sim: the ticked rows saved with
// a log line each, nothing sent without the user's session, and the
// requests carrying the agent of the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "SimClient.h"
#include "SimProcess.h"
#include "WorkflowDriving.h"
#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "workflow/AppSettings.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::SimProcess;
using testsupport::SimRequest;
using Strings = std::vector<std::string>;

const std::string SAVE_LINK = "https://pan.baidu.com/s/1wfsave";
const std::string AGENT_LINK = "https://pan.baidu.com/s/1wfagent";

class SaveWorkflowSim : public testsupport::WorkflowDriving {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(SAVE_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(testsupport::sendToSim(client_, *sim_));
        sim_->clearRequestLog();
    }

    void loadSession(const std::string& bduss) {
        const std::vector<FileCookie> cookies = {
            {"baidu.com", true, "/", false, "BDUSS", bduss, 0},
            {"pan.baidu.com", false, "/", false, "STOKEN", "st", 0}};
        ASSERT_EQ(client_.takeCookies(cookies, std::time(nullptr)), 2u);
    }

    // Saves what is ticked into folder; the log lines the save added.
    Strings save(const std::string& folder) {
        const std::size_t before = port_.logMessages().size();
        workflow_.saveChosen(folder);
        EXPECT_TRUE(workflow_.waitIdle(10s));
        const Strings all = port_.logMessages();
        return Strings(all.begin() + static_cast<long>(before), all.end());
    }

    static std::size_t transfers() {
        std::size_t count = 0;
        for (const SimRequest& request : sim_->requestLog()) {
            count += request.path() == "/share/transfer" ? 1 : 0;
        }
        return count;
    }

    static std::unique_ptr<SimProcess> sim_;
};

std::unique_ptr<SimProcess> SaveWorkflowSim::sim_;

TEST_F(SaveWorkflowSim, TheTickedRowsAreSavedWithALineEach) {
    loadSession("wf-lines");
    parse(SAVE_LINK, "ws26");
    ASSERT_EQ(port_.rowNames(), (Strings{"文件夹", "a.txt", "b.txt"}));
    port_.tick(0);
    port_.tick(1);

    EXPECT_EQ(
        save("/我的资源"),
        (Strings{"正在保存到网盘：/我的资源", "已保存：/文件夹 -> /我的资源/文件夹",
                 "已保存：/a.txt -> /我的资源/a.txt", "保存到网盘完成：成功 2 个，失败 0 个."}));
    // The list is busy while the save runs, and usable again after it.
    const Strings calls = port_.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setBusyControls(3)"), calls.end());
    EXPECT_EQ(calls.back().rfind("appendLog", 0), 0u);
    EXPECT_TRUE(port_.isEnabled("Filelist"));

    // Again: the names are taken, and the save says so item by item.
    EXPECT_EQ(save("/我的资源"),
              (Strings{"正在保存到网盘：/我的资源", "未能保存：/文件夹：文件已存在",
                       "未能保存：/a.txt：文件已存在", "保存到网盘完成：成功 0 个，失败 2 个."}));
    EXPECT_EQ(transfers(), 2u);
}

TEST_F(SaveWorkflowSim, WithoutTheUsersSessionOneLineAndNoRequest) {
    parse(SAVE_LINK, "ws26");
    port_.tick(1);
    sim_->clearRequestLog();
    EXPECT_EQ(save("/我的资源"),
              (Strings{"正在保存到网盘：/我的资源",
                       "保存到网盘需要您自己的登录 Cookie：请先导入 Cookie 文件（菜单“导入 Cookie "
                       "文件…”，或 linkhaul-cli --cookies）."}));
    EXPECT_TRUE(sim_->requestLog().empty());
}

TEST_F(SaveWorkflowSim, NothingTickedNothingSent) {
    loadSession("wf-none");
    parse(SAVE_LINK, "ws26");
    sim_->clearRequestLog();
    EXPECT_EQ(save("/我的资源"), (Strings{"请勾选要保存到网盘的文件."}));
    EXPECT_TRUE(sim_->requestLog().empty());
}

TEST_F(SaveWorkflowSim, RequestsCarryTheUserAgentOfTheSettings) {
    const std::string agent = "netdisk;7.32.0.2;PC;PC-Windows;10.0.19045;WindowsBaiduYunGuanJia";
    AppSettings settings = defaultSettings();
    settings.userAgent = agent;
    workflow_.settingsChanged(settings);
    parse(AGENT_LINK);
    ASSERT_EQ(port_.rowNames(), (Strings{"c.txt"}));
    auto log = sim_->requestLog();
    ASSERT_FALSE(log.empty());
    for (const SimRequest& request : log) {
        EXPECT_EQ(request.header("User-Agent"), agent);
    }

    // Back to the default: the program's own agent again.
    workflow_.settingsChanged(defaultSettings());
    sim_->clearRequestLog();
    parse(AGENT_LINK);
    log = sim_->requestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().header("User-Agent"), DEFAULT_USER_AGENT);
}

}  // namespace
}  // namespace linkhaul
