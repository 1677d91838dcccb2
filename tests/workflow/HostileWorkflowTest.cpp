// The window's tasks against a service that misbehaves in every way
// linkhaul-sim can make it, through the fake port: for each fault, a fresh
// sim with that one fault, one action, and then what the user sees: one log
// line, the controls enabled again, the rows as the action leaves them on
// failure (a parse none, a folder listing or an address request the old
// ones), within a bound far below the fault's delay (boundFor); and the next
// action (opening another share) working.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeWindowPort.h"
#include "FaultText.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "shareapi/ShareClient.h"
#include "workflow/EntryList.h"
#include "workflow/SectionLock.h"
#include "workflow/ShareWorkflow.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeWindowPort;
using testsupport::faultText;
using testsupport::LONG_DELAY;
using testsupport::OVERSIZED_BODY;
using testsupport::REPLACED_BYTES;
using testsupport::SimProcess;
using Strings = std::vector<std::string>;

const std::string SHARE = "https://pan.baidu.com/s/1hostile";
const std::string CODED = "https://pan.baidu.com/s/1hostilecoded";
const std::string CAPTCHA = "https://pan.baidu.com/s/1hostilecaptcha";
const std::string GOOD = "https://pan.baidu.com/s/1good";

const std::string PARSE_STARTED = "解析线程已启动，速度因网络而异，请等待.";
const std::string PARSE_DONE = "解析线程工作已完成.";
const std::string ADDRESSES_STARTED = "解析下载线程已启动，速度因网络而异，请等待.";
const std::string ENTERING = "正在解析目录：/目录";
const Strings SHARE_ROWS = {"目录", "一.txt", "二.txt"};
// What the sim's injected error status carries in its body: errno -1.
const std::string ERRNO_MINUS_ONE =
    "由于您分享了违反相关法律法规的文件，分享功能已被禁用，之前分享出去的文件不受影响。";

constexpr std::int32_t TIMEOUT_MS = 300;

enum class Action {
    Parse,        // the button, on SHARE (after GOOD was shown)
    ParseCoded,   // the button, on CODED with its code
    EnterFolder,  // a double-click on 目录 of SHARE
    GoUp,         // "返回上级" from inside 目录, to the top: the share page again
    Addresses,    // 解析选中 with 一.txt and 二.txt of SHARE ticked
    Captcha,      // 解析选中 on the captcha share, whose every request needs one
};

struct Case {
    const char* name;
    std::string fault;
    Action action;
    Strings log;   // the lines the action adds
    Strings rows;  // what the rows show afterwards
};

// One window's objects, on a sim of its own.
struct Window {
    explicit Window(const std::string& fault)
        : sim(SimProcess::withFaults("hostile.json", "[" + fault + "]")) {
        EXPECT_TRUE(testsupport::sendToSim(client, *sim));
        EXPECT_TRUE(client.setTimeouts(TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS));
    }

    void parse(const std::string& link, const std::string& code = "") {
        port.type(TextControl::ConnectionURL, link);
        port.type(TextControl::ConnectionPAS, code);
        workflow.parseClicked();
        ASSERT_TRUE(workflow.waitIdle(10s));
    }

    std::unique_ptr<SimProcess> sim;
    FakeWindowPort port;
    ShareClient client;
    EntryList entries;
    SectionLock lock;
    ShareWorkflow workflow{port, client, entries, lock};
};

// Brings the window to where the action starts; the rows it then shows.
void prepare(Window& w, Action action) {
    switch (action) {
        case Action::Parse:
        case Action::ParseCoded:
            w.parse(GOOD);
            break;
        case Action::EnterFolder:
            w.parse(SHARE);
            break;
        case Action::GoUp:
            w.parse(SHARE);
            w.port.select(0);
            w.workflow.rowDoubleClicked();
            ASSERT_TRUE(w.workflow.waitIdle(10s));
            break;
        case Action::Addresses:
            w.parse(SHARE);
            w.port.tick(1);
            w.port.tick(2);
            break;
        case Action::Captcha:
            w.parse(CAPTCHA);
            w.port.tick(0);
            break;
    }
}

void act(Window& w, Action action) {
    switch (action) {
        case Action::Parse:
            w.port.type(TextControl::ConnectionURL, SHARE);
            w.workflow.parseClicked();
            break;
        case Action::ParseCoded:
            w.port.type(TextControl::ConnectionURL, CODED);
            w.port.type(TextControl::ConnectionPAS, "hc12");
            w.workflow.parseClicked();
            break;
        case Action::EnterFolder:
            w.port.select(0);
            w.workflow.rowDoubleClicked();
            break;
        case Action::GoUp:
            w.workflow.parentFolderChosen();
            break;
        case Action::Addresses:
        case Action::Captcha:
            w.workflow.addressesChosen();
            break;
    }
}

void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.fault);
        prepare(w, c.action);
        const Strings before = w.port.logMessages();
        const std::size_t entriesBefore = w.entries.snapshot()->size();

        const auto start = std::chrono::steady_clock::now();
        act(w, c.action);
        ASSERT_TRUE(w.workflow.waitIdle(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::boundFor(c.fault));

        // A parse empties the log first; the other actions add to it.
        const Strings after = w.port.logMessages();
        const bool emptied = c.action == Action::Parse || c.action == Action::ParseCoded;
        const Strings added(after.begin() + static_cast<long>(emptied ? 0 : before.size()),
                            after.end());
        EXPECT_EQ(added, c.log);
        EXPECT_EQ(w.port.rowNames(), c.rows);
        for (const char* control : {"ConnectionURL", "ConnectionPAS", "ConnectionButton",
                                    "SelectAll", "Filelist", "FileRAR"})
            EXPECT_TRUE(w.port.isEnabled(control)) << control;
        // A failure keeps the entry list the rows were made from.
        if (c.log.back() != PARSE_DONE && c.log.back() != "目录解析工作已完成.") {
            EXPECT_EQ(w.entries.snapshot()->size(), entriesBefore);
        }

        // The next action works.
        w.parse(GOOD);
        EXPECT_EQ(w.port.rowNames(), Strings{"好.txt"});
        EXPECT_EQ(w.port.logMessages().back(), PARSE_DONE);
    }
}

TEST(HostileWorkflow, ParseFailuresLeaveNoRows) {
    const auto parseFails = [](const std::string& reason) {
        return Strings{PARSE_STARTED, reason};
    };
    runTable({
        {"page delayed past the time-out",
         faultText("share_page", "delay", LONG_DELAY),
         Action::Parse,
         parseFails("打开网页失败. (timed out after 0.3 s without progress)"),
         {}},
        {"page reset",
         faultText("share_page", "reset"),
         Action::Parse,
         parseFails("打开网页失败. (connection reset)"),
         {}},
        {"page block torn",
         faultText("share_page", "malformed_json"),
         Action::Parse,
         parseFails("凭据JSON解析失败."),
         {}},
        {"page oversized",
         faultText("share_page", "oversized", OVERSIZED_BODY),
         Action::Parse,
         parseFails("打开网页失败. (reply larger than 64 MiB)"),
         {}},
        {"page redirects to itself",
         faultText("share_page", "redirect_loop"),
         Action::Parse,
         parseFails("打开网页失败. (HTTP 302, not followed)"),
         {}},
        {"page answers 503",
         faultText("share_page", "status", "\"status\":503"),
         Action::Parse,
         parseFails("凭据JSON解析失败. (HTTP 503)"),
         {}},
        {"page without the data block",
         faultText("share_page", "no_data_block"),
         Action::Parse,
         parseFails("凭据JSON解析失败."),
         {}},
        {"page nested 100,000 deep",
         faultText("share_page", "deep_nesting"),
         Action::Parse,
         parseFails("凭据JSON解析失败."),
         {}},
        {"page listing 1,000,001 entries",
         faultText("share_page", "entry_flood"),
         Action::Parse,
         parseFails("文件数量超出上限."),
         {}},
        {"code check torn",
         faultText("verify", "malformed_json", "", "hostilecoded"),
         Action::ParseCoded,
         parseFails("Json解析失败."),
         {}},
        {"code check reset",
         faultText("verify", "reset", "", "hostilecoded"),
         Action::ParseCoded,
         parseFails("Json解析失败. (connection reset)"),
         {}},
        {"code check delayed",
         faultText("verify", "delay", LONG_DELAY, "hostilecoded"),
         Action::ParseCoded,
         parseFails("Json解析失败. (timed out after 0.3 s without progress)"),
         {}},
        {"names not UTF-8", faultText("share_page", "invalid_utf8"), Action::Parse,
         Strings{PARSE_STARTED, PARSE_DONE},
         Strings{REPLACED_BYTES + "目录", REPLACED_BYTES + "一.txt", REPLACED_BYTES + "二.txt"}},
    });
}

TEST(HostileWorkflow, FailedFolderListingsKeepTheRows) {
    const auto enterFails = [](const std::string& reason) { return Strings{ENTERING, reason}; };
    const std::string failed = "凭据JSON解析失败.";
    runTable({
        {"list delayed past the time-out", faultText("list", "delay", LONG_DELAY),
         Action::EnterFolder, enterFails(failed + " (timed out after 0.3 s without progress)"),
         SHARE_ROWS},
        {"list reset", faultText("list", "reset"), Action::EnterFolder,
         enterFails(failed + " (connection reset)"), SHARE_ROWS},
        {"list torn", faultText("list", "malformed_json"), Action::EnterFolder, enterFails(failed),
         SHARE_ROWS},
        {"list oversized", faultText("list", "oversized", OVERSIZED_BODY), Action::EnterFolder,
         enterFails(failed + " (reply larger than 64 MiB)"), SHARE_ROWS},
        {"list redirects to itself", faultText("list", "redirect_loop"), Action::EnterFolder,
         enterFails(failed + " (HTTP 302, not followed)"), SHARE_ROWS},
        {"list nested 100,000 deep", faultText("list", "deep_nesting"), Action::EnterFolder,
         enterFails(failed), SHARE_ROWS},
        // The service's refusal is no empty folder: the rows stay.
        {"list answers 503", faultText("list", "status", "\"status\":503"), Action::EnterFolder,
         enterFails(ERRNO_MINUS_ONE + " (HTTP 503)"), SHARE_ROWS},
        {"list page of 1,001 entries", faultText("list", "entry_flood", "\"count\":1001"),
         Action::EnterFolder, enterFails("文件数量超出上限."), SHARE_ROWS},
        {"names not UTF-8", faultText("list", "invalid_utf8"), Action::EnterFolder,
         Strings{ENTERING, "目录解析工作已完成."}, Strings{REPLACED_BYTES + "里面.txt"}},
        // Going up to the top opens the share page again.
        {"going up: page reset", faultText("share_page", "reset", "\"skip\":1"), Action::GoUp,
         Strings{"正在解析目录：/", "打开网页失败. (connection reset)"}, Strings{"里面.txt"}},
        {"going up: page delayed", faultText("share_page", "delay", LONG_DELAY + ",\"skip\":1"),
         Action::GoUp,
         Strings{"正在解析目录：/", "打开网页失败. (timed out after 0.3 s without progress)"},
         Strings{"里面.txt"}},
    });
}

TEST(HostileWorkflow, FailedAddressRequestsKeepTheRowsAndTheLog) {
    const auto addressesFail = [](const std::string& reason) {
        return Strings{ADDRESSES_STARTED, reason};
    };
    const std::string failed = "JOSN解析失败.";
    runTable({
        {"addresses delayed past the time-out", faultText("sharedownload", "delay", LONG_DELAY),
         Action::Addresses, addressesFail(failed + " (timed out after 0.3 s without progress)"),
         SHARE_ROWS},
        {"addresses reset", faultText("sharedownload", "reset"), Action::Addresses,
         addressesFail(failed + " (connection reset)"), SHARE_ROWS},
        {"addresses torn", faultText("sharedownload", "malformed_json"), Action::Addresses,
         addressesFail(failed), SHARE_ROWS},
        {"addresses oversized", faultText("sharedownload", "oversized", OVERSIZED_BODY),
         Action::Addresses, addressesFail(failed + " (reply larger than 64 MiB)"), SHARE_ROWS},
        {"addresses redirect to themselves", faultText("sharedownload", "redirect_loop"),
         Action::Addresses, addressesFail(failed + " (HTTP 302, not followed)"), SHARE_ROWS},
        {"addresses nested 100,000 deep", faultText("sharedownload", "deep_nesting"),
         Action::Addresses, addressesFail(failed), SHARE_ROWS},
        {"one address fewer than asked", faultText("sharedownload", "short_dlinks"),
         Action::Addresses, addressesFail("下载链接少于所选文件."), SHARE_ROWS},
        {"captcha token torn", faultText("getcaptcha", "malformed_json", "", ""), Action::Captcha,
         addressesFail("Json解析失败."), Strings{"验证.bin"}},
        {"captcha token delayed", faultText("getcaptcha", "delay", LONG_DELAY, ""), Action::Captcha,
         addressesFail("Json解析失败. (timed out after 0.3 s without progress)"),
         Strings{"验证.bin"}},
        // The token came, its picture did not: the captcha result has no
        // reason, and its empty text is the line.
        {"captcha picture reset", faultText("genimage", "reset", "", ""), Action::Captcha,
         addressesFail(""), Strings{"验证.bin"}},
    });
}

TEST(HostileWorkflow, ACaptchaPictureThatIsNoImageIsReplacedByAClick) {
    Window w(faultText("genimage", "malformed_json", "\"times\":1", ""));
    prepare(w, Action::Captcha);
    w.workflow.addressesChosen();
    // The bytes go to the window as they came (the window shows nothing for
    // them); the task waits for an answer as ever.
    ASSERT_TRUE(w.port.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));
    EXPECT_EQ(*w.port.captchaPicture(), "this is not a picture");
    EXPECT_EQ(w.port.logMessages().back(), "请输入验证码");

    // A click brings a real picture, whose answer then goes through.
    w.workflow.captchaPictureClicked();
    ASSERT_TRUE(w.port.waitFor(
        [](FakeWindowPort& p) { return p.captchaPicture().value_or("").starts_with("\x89PNG"); }));
    w.port.type(TextControl::Connection_CAPTCHA, "K7QX");
    ASSERT_TRUE(w.workflow.waitIdle(5s));
    EXPECT_TRUE(w.port.logUtf8().starts_with("http://d.pcs.baidu.com/file/")) << w.port.logUtf8();
    EXPECT_TRUE(w.port.isEnabled("Filelist"));
}

}  // namespace
}  // namespace linkhaul
