// Long listings through a fake of the window port, against linkhaul-sim with
// a slow service: how far a listing is shows in the status line, Esc (or a
// new listing) stops it and leaves the rows and the entry list as they
// were, and the packed request's 4 GB guard counts the ticked folders' trees
// first.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeWindowPort.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "WorkflowDriving.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeWindowPort;
using testsupport::SimProcess;
using Strings = std::vector<std::string>;

const std::string MANY = "https://pan.baidu.com/s/1manyW9";
const std::string TREES = "https://pan.baidu.com/s/1treesW10";
const std::string PARSE_STARTED = "解析线程已启动，速度因网络而异，请等待.";
const std::string PARSE_DONE = "解析线程工作已完成.";
const std::string FOLDER_DONE = "目录解析工作已完成.";

// The third list request of the share hangs for 20 s, once.
std::string thirdPageHangs(const std::string& share) {
    return R"([{"endpoint":"list","share":")" + share +
           R"(","kind":"delay","delay_ms":20000,"skip":2,"times":1}])";
}

class LongWork : public testsupport::WorkflowDriving {
protected:
    // A sim of the workflow catalogue with this case's faults (a JSON array).
    void useSim(const std::string& faults) {
        sim_ = SimProcess::withFaults(WORKFLOW_CATALOGUE, faults);
        ASSERT_TRUE(testsupport::sendToSim(client_, *sim_));
    }

    // Double-clicks the row and goes on at once.
    void doubleClick(const std::string& name) {
        port_.select(rowOf(name));
        workflow_.rowDoubleClicked();
    }

    bool statusBecomes(const std::string& utf8, std::chrono::milliseconds timeout = 10s) {
        return port_.waitFor([&](FakeWindowPort& p) { return p.statusUtf8() == utf8; }, timeout);
    }

    std::size_t requestsTo(const std::string& path) {
        std::size_t found = 0;
        for (const testsupport::SimRequest& request : sim_->requestLog())
            found += request.path() == path ? 1 : 0;
        return found;
    }

    std::unique_ptr<SimProcess> sim_;
};

TEST_F(LongWork, EscStopsAListingAtOnceAndLeavesEverythingAsItWas) {
    useSim(thirdPageHangs("manyW9"));
    parse(MANY);
    EXPECT_EQ(port_.statusUtf8(), "当前目录 /：3 项");
    const auto shown = entries_.snapshot();

    // Two pages arrive; the third hangs, and the status line says how far.
    doubleClick("many");
    ASSERT_TRUE(statusBecomes("正在读取 /many：200 项"));
    EXPECT_TRUE(port_.stoppable());
    ASSERT_TRUE(port_.waitFor([&](FakeWindowPort&) { return requestsTo("/share/list") == 3; }));
    const auto stopped = std::chrono::steady_clock::now();
    workflow_.stopChosen();
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);

    EXPECT_EQ(port_.rowNames(), (Strings{"many", "few", "top.txt"}));
    EXPECT_EQ(entries_.snapshot(), shown);
    EXPECT_EQ(port_.logMessages(), (Strings{PARSE_STARTED, PARSE_DONE, "正在解析目录：/many",
                                            "已停止读取 /many，列表未变."}));
    EXPECT_EQ(port_.statusUtf8(), "当前目录 /：3 项");
    EXPECT_FALSE(port_.stoppable());

    // Nothing is left stopped: the next listing goes through.
    doubleClick("few");
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), Strings{"one.txt"});
    EXPECT_EQ(port_.statusUtf8(), "当前目录 /few：1 项");
    EXPECT_EQ(port_.logMessages().back(), FOLDER_DONE);
    // With nothing running, Esc does nothing.
    workflow_.stopChosen();
    ASSERT_TRUE(workflow_.waitIdle(1s));
    EXPECT_EQ(port_.logMessages().back(), FOLDER_DONE);
}

TEST_F(LongWork, ANewListingStopsTheOneThatRunsAndSaysSo) {
    // Every page takes a while.
    useSim(R"([{"endpoint":"list","share":"manyW9","kind":"delay","delay_ms":300}])");
    parse(MANY);

    doubleClick("many");
    ASSERT_TRUE(statusBecomes("正在读取 /many：100 项"));
    doubleClick("few");
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), Strings{"one.txt"});
    EXPECT_EQ(port_.logMessages(),
              (Strings{PARSE_STARTED, PARSE_DONE, "正在解析目录：/many", "正在解析目录：/few",
                       "已停止读取 /many，列表未变.", FOLDER_DONE}));

    // 解析 too: the going up is stopped, the share opened.
    workflow_.parentFolderChosen();
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.stoppable(); }));
    workflow_.parseClicked();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), (Strings{"many", "few", "top.txt"}));
    const Strings log = port_.logMessages();
    EXPECT_EQ(log.front(), PARSE_STARTED);
    EXPECT_EQ(log.back(), PARSE_DONE);
}

TEST_F(LongWork, AStoppedParseBringsTheRowsBack) {
    // The share page hangs the second time.
    useSim(R"([{"endpoint":"share_page","share":"manyW9","kind":"delay","delay_ms":20000,)"
           R"("skip":1,"times":1}])");
    parse(MANY);
    const auto shown = entries_.snapshot();

    workflow_.parseClicked();
    ASSERT_TRUE(port_.waitFor([&](FakeWindowPort&) { return requestsTo("/s/1manyW9") == 2; }));
    EXPECT_TRUE(port_.rowNames().empty());
    EXPECT_FALSE(port_.isEnabled("ConnectionButton"));
    workflow_.stopChosen();
    ASSERT_TRUE(workflow_.waitIdle(5s));

    EXPECT_EQ(port_.rowNames(), (Strings{"many", "few", "top.txt"}));
    EXPECT_EQ(entries_.snapshot(), shown);
    EXPECT_EQ(port_.logMessages(), (Strings{PARSE_STARTED, "已停止读取 /，列表未变."}));
    EXPECT_TRUE(port_.isEnabled("ConnectionButton"));
    EXPECT_EQ(port_.statusUtf8(), "当前目录 /：3 项");
}

TEST_F(LongWork, PackedRequestsCountTheTickedFoldersTreesFirst) {
    useSim("[]");
    parse(TREES);
    port_.check(CheckControl::FileRAR, true);
    struct Case {
        Strings ticked;
        bool warns;  // else the request goes out
        std::string fidList;
    };
    // heavy holds 3 GiB and, one level down, 1.5 GiB; small.bin is 3 GiB.
    const std::vector<Case> cases = {
        {{"heavy"}, true, ""},
        {{"light", "small.bin"}, false, "%5B1010,1020%5D"},
        {{"light"}, false, "%5B1010%5D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked.front());
        sim_->clearRequestLog();
        const std::size_t shown = port_.messages().size();
        for (std::int32_t row = 0; row < 3; ++row)
            port_.tick(row, false);
        for (const std::string& name : c.ticked)
            port_.tick(rowOf(name));
        workflow_.addressesChosen();
        ASSERT_TRUE(workflow_.waitIdle(10s));
        EXPECT_EQ(port_.messages().size(), shown + (c.warns ? 1 : 0));
        EXPECT_GE(requestsTo("/share/list"), 1u);
        const std::vector<testsupport::SimRequest> log = sim_->requestLog();
        std::size_t asked = 0;
        for (const testsupport::SimRequest& request : log) {
            if (request.path() == "/api/sharedownload") {
                ++asked;
                EXPECT_TRUE(request.body.ends_with("&fid_list=" + c.fidList + "&type=batch"))
                    << request.body;
            }
        }
        EXPECT_EQ(asked, c.warns ? 0u : 1u);
        EXPECT_TRUE(port_.isEnabled("Filelist"));
        EXPECT_EQ(port_.statusUtf8(), "当前目录 /：3 项");
    }
}

TEST_F(LongWork, ATreeThatCannotBeCountedOrIsStoppedSendsNothing) {
    struct Case {
        const char* name;
        std::string faults;
        bool stop;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"torn listing", R"([{"endpoint":"list","share":"treesW10","kind":"malformed_json"}])",
         false, "无法统计文件夹大小，未请求下载地址：/light 凭据JSON解析失败."},
        {"stopped", R"([{"endpoint":"list","share":"treesW10","kind":"delay","delay_ms":20000}])",
         true, "已停止统计 /light，未请求下载地址."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSim(c.faults);
        parse(TREES);
        port_.check(CheckControl::FileRAR, true);
        port_.tick(rowOf("light"));
        workflow_.addressesChosen();
        if (c.stop) {
            ASSERT_TRUE(statusBecomes("正在统计 /light：0 项"));
            workflow_.stopChosen();
        }
        ASSERT_TRUE(workflow_.waitIdle(5s));
        EXPECT_EQ(port_.logMessages().back(), c.said);
        EXPECT_EQ(requestsTo("/api/sharedownload"), 0u);
        EXPECT_TRUE(port_.messages().empty());
        EXPECT_TRUE(port_.isEnabled("Filelist"));
        port_.tick(rowOf("light"), false);
    }
}

}  // namespace
}  // namespace linkhaul
