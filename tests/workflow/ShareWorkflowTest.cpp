// The window's tasks against linkhaul-sim over real sockets, through a fake
// of the window port: what the user sees in the rows, the log, the captcha
// controls and the message box, and what went out to the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeWindowPort.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "WorkflowDriving.h"
#include "platform/CodePage.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/ShareClient.h"
#include "workflow/EntryList.h"
#include "workflow/SectionLock.h"
#include "workflow/ShareWorkflow.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeWindowPort;
using testsupport::SimProcess;
using testsupport::SimRequest;
using Strings = std::vector<std::string>;

// Each link names a share the sim serves from the workflow catalogue; the tests show what each
// gives: CODED needs code wf42 and has three top rows, SIZES four rows around the 4 GB line,
// CAPTCHA asks for a captcha, SLOW holds its page request, FLAKY tears a listing's second page,
// MANY lists 1234 rows.
const std::string CODED = "https://pan.baidu.com/s/1codedW1";
const std::string SIZES = "https://pan.baidu.com/s/1sizesW2";
const std::string CAPTCHA = "https://pan.baidu.com/s/1captchaW3";
const std::string SLOW = "https://pan.baidu.com/s/1slowW4";
const std::string FLAKY = "https://pan.baidu.com/s/1flakyW7";
const std::string MANY = "https://pan.baidu.com/s/1thousandsW12";
// The answer the sim takes for its captcha; typing only its first three characters must keep the
// addresses task waiting.
const std::string CAPTCHA_ANSWER = "K7QX";

// Compared with logMessages(), which hands lines back in UTF-8 although text goes into the port
// converted with utf8ToAnsi.
const std::string PARSE_STARTED = "解析线程已启动，速度因网络而异，请等待.";
const std::string PARSE_DONE = "解析线程工作已完成.";
const std::string FOLDER_DONE = "目录解析工作已完成.";
const std::string ADDRESSES_STARTED = "解析下载线程已启动，速度因网络而异，请等待.";

// One sim process serves every test of the suite; the port, client, entry list, workflow, parse()
// and rowOf() come from WorkflowDriving and are used here as given.
class ShareWorkflowSim : public testsupport::WorkflowDriving {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(WORKFLOW_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    // Points this test's client at the shared sim and empties the request log, so requestsTo and
    // requestLog see only this test's traffic.
    void SetUp() override {
        ASSERT_TRUE(testsupport::sendToSim(client_, *sim_));
        sim_->clearRequestLog();
    }

    // Selects the row by its shown name and waits up to 10 s for the task; an ASSERT failing here
    // returns from this helper only, and the test goes on.
    void doubleClick(const std::string& name) {
        port_.select(rowOf(name));
        workflow_.rowDoubleClicked();
        ASSERT_TRUE(workflow_.waitIdle(10s));
    }

    // Matches on path(), so a query string after the path does not stop a request from counting;
    // each match is a copy.
    std::vector<SimRequest> requestsTo(const std::string& path) {
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.path() == path)
                found.push_back(request);
        }
        return found;
    }

    static std::unique_ptr<SimProcess> sim_;
};

std::unique_ptr<SimProcess> ShareWorkflowSim::sim_;

// ---- parse ----------------------------------------------------------------

TEST_F(ShareWorkflowSim, ParseShowsTheTopLevelAndEmptiesTheLogFirst) {
    // Text is appended to a created window, so the parse below must empty the log first:
    // afterwards only its two lines remain.
    workflow_.windowCreated();
    port_.appendLog(platform::utf8ToAnsi("an earlier line"));
    parse(CODED, "wf42");

    EXPECT_EQ(port_.rowNames(), (Strings{"资料", "说明.txt", "视频 🎬.mp4"}));
    EXPECT_EQ(port_.logMessages(), (Strings{PARSE_STARTED, PARSE_DONE}));
    // The third row's id is compared exactly with a large integer, so an id must reach the entry
    // list as a 64-bit integer without loss.
    EXPECT_EQ(entries_.snapshot()->at(2).fs_id, 9007199254740993);
    for (const char* control : {"ConnectionURL", "ConnectionPAS", "ConnectionButton"})
        EXPECT_TRUE(port_.isEnabled(control)) << control;

    // The controls are disabled and the rows removed before anything is sent.
    const Strings calls = port_.calls();
    // Index of the first call equal to the string; a call never made gives calls.size(), the end.
    const auto first = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // Order traced: log emptied, controls made busy with 1, rows cleared, three rows shown; the
    // last call of all sets the controls with 2.
    EXPECT_LT(first("setLogText"), first("setBusyControls(1)"));
    EXPECT_LT(first("setBusyControls(1)"), first("clearRows"));
    EXPECT_LT(first("clearRows"), first("showEntryRows(3)"));
    EXPECT_EQ(calls.back(), "setBusyControls(2)");
}

TEST_F(ShareWorkflowSim, ParseFailuresAreOneLogLineWithTheRowsRemoved) {
    struct Case {
        const char* name;
        std::string link;
        std::string code;
        std::string reason;
    };
    // Each case starts from a good parse of SIZES, which shows four rows, so the emptied rows and
    // the kept four entries are both visible.
    const std::vector<Case> cases = {
        {"wrong code", CODED, "zzzz", "访问密码错误"},
        {"no code", CODED, "", "请输入提取密码."},
        {"missing share", "https://pan.baidu.com/s/1goneW5", "", "链接不存在."},
        {"not a link", "no link here", "", "链接不是网盘的分享链接."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parse(SIZES);
        ASSERT_EQ(port_.rowNames().size(), 4u);
        // A failed parse leaves exactly PARSE_STARTED and the reason, no rows, and the parse
        // button enabled again.
        parse(c.link, c.code);
        EXPECT_EQ(port_.logMessages(), (Strings{PARSE_STARTED, c.reason}));
        EXPECT_TRUE(port_.rowNames().empty());
        EXPECT_TRUE(port_.isEnabled("ConnectionButton"));
        // The entry list keeps the last listing that worked.
        EXPECT_EQ(entries_.snapshot()->size(), 4u);
    }
    // Ties the wrong-code line to the errno table: errnoText(-9), brought back to UTF-8, is that
    // same text.
    EXPECT_EQ(platform::ansiToUtf8(errnoText(-9)), "访问密码错误");
}

// An empty link box sends nothing and leaves the log untouched; the 1 s wait covers a task that
// should never have started.
TEST_F(ShareWorkflowSim, AnEmptyLinkBoxStartsNothing) {
    port_.setLogText(platform::utf8ToAnsi("kept"));
    workflow_.parseClicked();
    ASSERT_TRUE(workflow_.waitIdle(1s));
    EXPECT_EQ(port_.logUtf8(), "kept");
    EXPECT_TRUE(sim_->requestLog().empty());
}

// An empty share is a success: no rows, yet the last line is PARSE_DONE and not a failure.
TEST_F(ShareWorkflowSim, AShareWithNoEntriesParsesIntoNoRows) {
    parse("https://pan.baidu.com/s/1emptyW6");
    EXPECT_TRUE(port_.rowNames().empty());
    EXPECT_EQ(port_.logMessages().back(), PARSE_DONE);
}

TEST_F(ShareWorkflowSim, PastedMessagesOpenTheLinkTheyHoldWithTheirCode) {
    struct Case {
        const char* name;
        std::string box;
        std::string code;
        std::string outcome;  // the last log line
        std::string pwdSent;  // the code check's body
    };
    // The box holds pasted text; the link and code are found inside it, and a typed code is used
    // instead of the text's even when the typed one is wrong, as the last case's pwd=nope shows.
    const std::vector<Case> cases = {
        {"the service's message",
         "链接: " + CODED + "?pwd=wf42 提取码: wf42 复制这段内容后打开百度网盘", "", PARSE_DONE,
         "pwd=wf42&"},
        {"full-width colon, Chinese after the link", "链接：" + CODED + "密码：wf42", "",
         PARSE_DONE, "pwd=wf42&"},
        {"pwd alone", CODED + "?pwd=wf42", "", PARSE_DONE, "pwd=wf42&"},
        {"a typed code wins over the text's", CODED + " 提取码: zzzz", "wf42", PARSE_DONE,
         "pwd=wf42&"},
        {"even when the text's is right", CODED + "?pwd=wf42", "nope", "访问密码错误", "pwd=nope&"},
    };
    // Each case builds its own objects; declared in this order, the workflow is destroyed before
    // the port, client, entries and lock it refers to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own each time: the share's cookie would spare the
        // code check.
        FakeWindowPort port;
        ShareClient client;
        ASSERT_TRUE(testsupport::sendToSim(client, *sim_));
        EntryList entries;
        SectionLock lock;
        ShareWorkflow workflow{port, client, entries, lock};
        sim_->clearRequestLog();
        port.type(TextControl::ConnectionURL, c.box);
        port.type(TextControl::ConnectionPAS, c.code);
        workflow.parseClicked();
        ASSERT_TRUE(workflow.waitIdle(10s));

        EXPECT_EQ(port.logMessages().back(), c.outcome);
        EXPECT_EQ(port.rowNames().size(), c.outcome == PARSE_DONE ? 3u : 0u);
        // The link alone goes out, as a bare link would; the box keeps the text.
        const std::vector<SimRequest> log = sim_->requestLog();
        ASSERT_FALSE(log.empty());
        // The first request is the bare share path, with neither the surrounding message nor its
        // ?pwd part.
        EXPECT_EQ(log.front().target, "/s/1codedW1");
        const std::vector<SimRequest> checks = requestsTo("/share/verify");
        ASSERT_EQ(checks.size(), 1u);
        // The code goes out as the first form field of the check's body, so its value ends at the
        // first ampersand.
        EXPECT_TRUE(checks[0].body.starts_with(c.pwdSent)) << checks[0].body;
        // The box keeps the whole pasted text, read back from ANSI to UTF-8 unchanged.
        EXPECT_EQ(platform::ansiToUtf8(port.text(TextControl::ConnectionURL)), c.box);
    }
}

// From a first-level folder, going up reads the message in the box again and fetches the share
// page exactly once, showing the three top rows.
TEST_F(ShareWorkflowSim, GoingUpToTheTopReadsThePastedMessageAgain) {
    parse("链接: " + CODED + " 提取码: wf42 复制这段内容");
    doubleClick("资料");
    sim_->clearRequestLog();
    workflow_.parentFolderChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), (Strings{"资料", "说明.txt", "视频 🎬.mp4"}));
    EXPECT_EQ(requestsTo("/s/1codedW1").size(), 1u);
}

// ---- folders --------------------------------------------------------------

TEST_F(ShareWorkflowSim, FoldersAreEnteredAndLeftUpToTheTop) {
    parse(CODED, "wf42");

    // Each double-click adds a folder line with its full path and then FOLDER_DONE; the rows
    // become that folder's entries.
    doubleClick("资料");
    EXPECT_EQ(port_.rowNames(), (Strings{"深处", "表.xlsx"}));
    doubleClick("深处");
    EXPECT_EQ(port_.rowNames(), (Strings{"底.txt"}));
    EXPECT_EQ(port_.logMessages(), (Strings{PARSE_STARTED, PARSE_DONE, "正在解析目录：/资料",
                                            FOLDER_DONE, "正在解析目录：/资料/深处", FOLDER_DONE}));

    // Two levels down, going up is a folder listing of /资料, ending with FOLDER_DONE rather than a
    // page request.
    workflow_.parentFolderChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), (Strings{"深处", "表.xlsx"}));
    EXPECT_EQ(port_.logMessages().back(), FOLDER_DONE);

    // From one level below the top, going up opens the share again, with the
    // link the box holds now.
    sim_->clearRequestLog();
    port_.type(TextControl::ConnectionURL, SIZES);
    workflow_.parentFolderChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.rowNames(), (Strings{"exact4g.bin", "fourhalf.bin", "justunder.bin", "dir"}));
    const Strings messages = port_.logMessages();
    EXPECT_EQ(messages[messages.size() - 2], "正在解析目录：/");
    EXPECT_EQ(requestsTo("/s/1sizesW2").size(), 1u);
    EXPECT_TRUE(port_.isEnabled("ConnectionButton"));
}

// Neither an empty selection nor a file row starts anything: the log is unchanged and no listing
// is asked for.
TEST_F(ShareWorkflowSim, DoubleClicksThatAreNotOnAFolderDoNothing) {
    parse(CODED, "wf42");
    const Strings before = port_.logMessages();

    port_.select(std::nullopt);
    workflow_.rowDoubleClicked();
    port_.select(rowOf("说明.txt"));
    workflow_.rowDoubleClicked();
    ASSERT_TRUE(workflow_.waitIdle(1s));

    EXPECT_EQ(port_.logMessages(), before);
    EXPECT_TRUE(requestsTo("/share/list").empty());
}

TEST_F(ShareWorkflowSim, AFailedListingKeepsTheRowsAndTheEntriesTheyShow) {
    parse(FLAKY);
    // The listing of big fails partway, yet the rows stay the top level's and the entry list is
    // not replaced by the part that came.
    doubleClick("big");  // the second page of the listing arrives torn
    EXPECT_EQ(port_.logMessages().back(), "凭据JSON解析失败.");
    EXPECT_EQ(port_.rowNames(), (Strings{"top.bin", "big"}));

    // A tick on the rows still means the entry that row shows.
    port_.tick(rowOf("top.bin"));
    // Ticking top.bin sends its id 701, so a row still maps to the entry the row shows after the
    // failure.
    workflow_.addressesChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].body.ends_with("&fid_list=%5B701%5D")) << asked[0].body;
}

// With the box emptied, going up from a first-level folder only asks for a link, and the folder's
// rows stay.
TEST_F(ShareWorkflowSim, GoingUpWithEmptyLinkBoxAsksForALink) {
    parse(CODED, "wf42");
    doubleClick("资料");
    port_.type(TextControl::ConnectionURL, "");
    workflow_.parentFolderChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.logMessages().back(), "请输入解析链接后重试.");
    EXPECT_EQ(port_.rowNames(), (Strings{"深处", "表.xlsx"}));
}

// ---- download addresses ---------------------------------------------------

TEST_F(ShareWorkflowSim, TickedFilesGiveTheirAddressesInPlaceOfTheLog) {
    parse(CODED, "wf42");
    port_.tick(rowOf("视频 🎬.mp4"));
    port_.tick(rowOf("说明.txt"));
    // Ticked last, yet row order decides, and the folder is dropped because packing is off.
    port_.tick(rowOf("资料"));  // a folder: left out unless packed
    sim_->clearRequestLog();

    workflow_.addressesChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));

    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 1u);
    // Row order, not tick order.
    EXPECT_TRUE(asked[0].body.ends_with("&fid_list=%5B200,9007199254740993%5D")) << asked[0].body;
    // The log is replaced by the addresses: exactly one CRLF means two lines, with no line break
    // after the last.
    const std::string log = port_.logUtf8();
    const std::size_t split = log.find("\r\n");
    ASSERT_NE(split, std::string::npos) << log;
    EXPECT_EQ(log.find("\r\n", split + 2), std::string::npos) << log;
    EXPECT_TRUE(log.starts_with("http://d.pcs.baidu.com/file/")) << log;
    EXPECT_NE(log.find("fid=7001-250528-200&"), std::string::npos) << log;
    EXPECT_NE(log.find("fid=7001-250528-9007199254740993&"), std::string::npos) << log;
    for (const char* control : {"SelectAll", "Filelist", "FileRAR"})
        EXPECT_TRUE(port_.isEnabled(control)) << control;
}

// 1234 ticked rows go out as 999 then 235 ids; the second request's list runs from 9100+999=10099
// to 9100+1233=10333, which the lambda builds comma-separated.
TEST_F(ShareWorkflowSim, ThousandsOfTickedRowsGoOutInRequestsOf999) {
    parse(MANY);
    ASSERT_EQ(port_.rowCount(), 1234);
    for (std::int32_t row = 0; row < 1234; ++row)
        port_.tick(row);
    sim_->clearRequestLog();

    workflow_.addressesChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));

    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].body.ends_with("&fid_list=%5B" +
                                        [] {
                                            std::string ids;
                                            for (int id = 9100 + 999; id < 9100 + 1234; ++id)
                                                ids +=
                                                    (ids.empty() ? "" : ",") + std::to_string(id);
                                            return ids;
                                        }() +
                                        "%5D"))
        << asked[1].body;
    // Every address, one a line, in the rows' order.
    const std::string log = port_.logUtf8();
    // The loop counts one for the start and one per CRLF found, so 1234 lines means 1233
    // separators; an empty log would still count 1.
    std::size_t lines = 0;
    for (std::size_t at = 0; at != std::string::npos; at = log.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 1234u);
    EXPECT_NE(log.find("fid=7012-250528-9100&"), std::string::npos);
    EXPECT_NE(log.rfind("fid=7012-250528-10333&"), std::string::npos);
    EXPECT_LT(log.find("fid=7012-250528-9100&"), log.find("fid=7012-250528-10333&"));
    EXPECT_TRUE(port_.isEnabled("Filelist"));
}

// Unpacked, a lone folder counts as nothing chosen: one line and no request. Packed, its id 304
// goes out with type=batch and the log shows a packed address.
TEST_F(ShareWorkflowSim, FoldersGoOnlyIntoPackedRequests) {
    parse(SIZES);
    port_.tick(rowOf("dir"));
    workflow_.addressesChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    EXPECT_EQ(port_.logMessages().back(), "请选中要解析的文件.");
    EXPECT_TRUE(requestsTo("/api/sharedownload").empty());

    port_.check(CheckControl::FileRAR, true);
    workflow_.addressesChosen();
    ASSERT_TRUE(workflow_.waitIdle(10s));
    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].body.ends_with("&fid_list=%5B304%5D&type=batch")) << asked[0].body;
    EXPECT_TRUE(port_.logUtf8().starts_with("http://d.pcs.baidu.com/packed/")) << port_.logUtf8();
}

TEST_F(ShareWorkflowSim, PackedSelectionsOfFourGigabytesWarnInsteadOfAsking) {
    struct Case {
        const char* file;
        bool packed;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"exact4g.bin", true, true},     // "4 GB"
        {"fourhalf.bin", true, true},    // "4.5 GB"
        {"justunder.bin", true, false},  // "3.99 GB"
        {"fourhalf.bin", false, false},  // no check without packing
    };
    parse(SIZES);
    // Every round unticks rows 0 to 3, ticks one file and sets packing, on the same parse; a
    // warning adds one message box and sends no request, and exact4g.bin warning shows that
    // exactly 4 GB already warns.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.packed ? " packed" : ""));
        const std::size_t shown = port_.messages().size();
        sim_->clearRequestLog();
        for (std::int32_t row = 0; row < 4; ++row)
            port_.tick(row, false);
        port_.tick(rowOf(c.file));
        port_.check(CheckControl::FileRAR, c.packed);

        workflow_.addressesChosen();
        ASSERT_TRUE(workflow_.waitIdle(10s));

        EXPECT_EQ(port_.messages().size(), shown + (c.warns ? 1 : 0));
        EXPECT_EQ(requestsTo("/api/sharedownload").size(), c.warns ? 0u : 1u);
        EXPECT_TRUE(port_.isEnabled("Filelist"));
    }
    ASSERT_FALSE(port_.messages().empty());
    // The first message box is the 4 GB warning, compared as a pair of text and caption.
    EXPECT_EQ(port_.messages().front(),
              std::make_pair(std::string("大于 4GB 文件压缩后会解压错误，请取消压缩."),
                             std::string("注意")));
}

// The first address request is answered with a captcha: a PNG picture is shown, the log asks for
// the code, and the file list stays disabled during the wait.
TEST_F(ShareWorkflowSim, ACaptchaIsAnsweredByTypingFourCharacters) {
    parse(CAPTCHA);
    port_.tick(rowOf("guarded.bin"));
    workflow_.addressesChosen();
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));
    EXPECT_TRUE(port_.captchaPicture()->starts_with("\x89PNG"));
    EXPECT_EQ(port_.logMessages().back(), "请输入验证码");
    EXPECT_FALSE(port_.isEnabled("Filelist"));

    // Three characters keep it waiting.
    port_.type(TextControl::Connection_CAPTCHA, CAPTCHA_ANSWER.substr(0, 3));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 1u);

    // The fourth ends the wait within about a second.
    const auto typed = std::chrono::steady_clock::now();
    port_.type(TextControl::Connection_CAPTCHA, CAPTCHA_ANSWER);
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1500ms);

    // Afterwards the log holds the address, the picture is removed, the captcha box is emptied,
    // and the second request carries the answer before vcode_str.
    EXPECT_TRUE(port_.logUtf8().starts_with("http://d.pcs.baidu.com/file/")) << port_.logUtf8();
    EXPECT_FALSE(port_.captchaPicture().has_value());
    EXPECT_TRUE(port_.text(TextControl::Connection_CAPTCHA).empty());
    EXPECT_TRUE(port_.isEnabled("Filelist"));
    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].body.find("vcode_input=" + CAPTCHA_ANSWER + "&vcode_str="),
              std::string::npos)
        << asked[1].body;
}

// With no task waiting, a click on the picture asks the sim for nothing and shows no picture.
TEST_F(ShareWorkflowSim, AWrongAnswerIsSaidAndOnlyAnAwaitedPictureIsFetched) {
    parse(CAPTCHA);
    // Nobody waits for an answer: a click on the picture asks for nothing.
    sim_->clearRequestLog();
    workflow_.captchaPictureClicked();
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_TRUE(requestsTo("/api/getcaptcha").empty());
    EXPECT_FALSE(port_.captchaPicture().has_value());

    // Four characters typed before any picture came are not an answer.
    port_.type(TextControl::Connection_CAPTCHA, "ZZZZ");
    port_.tick(rowOf("guarded.bin"));
    workflow_.addressesChosen();
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));
    EXPECT_TRUE(port_.text(TextControl::Connection_CAPTCHA).empty());

    // A wrong answer is said before the next picture.
    port_.type(TextControl::Connection_CAPTCHA, "ABCD");
    ASSERT_TRUE(
        port_.waitFor([&](FakeWindowPort&) { return requestsTo("/genimage").size() == 2; }));
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));
    EXPECT_EQ(port_.logMessages().back(), "验证码错误，请重新输入");
    port_.type(TextControl::Connection_CAPTCHA, CAPTCHA_ANSWER);
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_TRUE(port_.logUtf8().starts_with("http://d.pcs.baidu.com/file/")) << port_.logUtf8();
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 3u);
}

// A parse of the same share runs to PARSE_DONE while the addresses task keeps waiting, and the
// wait still ends on a picture click and the typed answer.
TEST_F(ShareWorkflowSim, AParseStartedDuringACaptchaWaitCompletes) {
    parse(CAPTCHA);
    port_.tick(rowOf("second.bin"));
    workflow_.addressesChosen();
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));

    // The same share: opening another one would change what the pending
    // request refers to.
    workflow_.parseClicked();
    ASSERT_TRUE(port_.waitForLastLog(PARSE_DONE));
    EXPECT_EQ(port_.rowNames().size(), 2u);

    // A click on the picture brings a new one while the task waits.
    sim_->clearRequestLog();
    workflow_.captchaPictureClicked();
    ASSERT_TRUE(port_.waitFor([&](FakeWindowPort&) { return !requestsTo("/genimage").empty(); }));

    port_.type(TextControl::Connection_CAPTCHA, CAPTCHA_ANSWER);
    ASSERT_TRUE(workflow_.waitIdle(5s));
    EXPECT_TRUE(port_.logUtf8().starts_with("http://d.pcs.baidu.com/file/")) << port_.logUtf8();
}

// ---- shutdown -------------------------------------------------------------

TEST_F(ShareWorkflowSim, ShutdownEndsACaptchaWaitAndASlowRequestAtOnce) {
    // Two tasks are pending here, the captcha wait and the SLOW page request; shutdown must end
    // both in under 1 s, after which waitIdle with no wait at all succeeds.
    parse(CAPTCHA);
    port_.tick(rowOf("guarded.bin"));
    workflow_.addressesChosen();
    ASSERT_TRUE(port_.waitFor([](FakeWindowPort& p) { return p.captchaPicture().has_value(); }));

    port_.type(TextControl::ConnectionURL, SLOW);
    workflow_.parseClicked();
    ASSERT_TRUE(port_.waitFor([&](FakeWindowPort&) { return !requestsTo("/s/1slowW4").empty(); }));

    const auto start = std::chrono::steady_clock::now();
    workflow_.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(workflow_.waitIdle(0ms));
}

// ---- rows and counts ------------------------------------------------------

TEST(AddEntryRows, TheCountIsBoundedByTheEntryList) {
    // No sim here: addEntryRows is driven directly on a fake port with a two-entry list.
    FakeWindowPort port;
    ShareClient client;
    EntryList entries;
    SectionLock lock;
    // The last member is left at its default.
    TaskContext task{port, client, entries, lock, {}};
    struct Case {
        std::int64_t count;
        std::int32_t rows;
    };
    // The shown count never exceeds the list: 5 gives 2, -1 gives 0, a count above the 32-bit
    // range gives 1; each call's row count matching its case shows rows are replaced, not added.
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{5, 2}, Case{-1, 0}, Case{0x100000001, 1}}) {
        addEntryRows(task, std::make_shared<const ShareEntryList>(2), c.count);
        EXPECT_EQ(port.rowCount(), c.rows) << c.count;
        // After every call the entry list holds the two entries that were passed in.
        EXPECT_EQ(entries.snapshot()->size(), 2u);
    }
}

}  // namespace
}  // namespace linkhaul
