// The share client against linkhaul-sim playing the service as it is today:
// share pages in every template, shares that are gone, sign and time stamp
// from tplconfig, and saving into the user's own netdisk with its outcomes,
// batches, jobs and errors. What went out is read from the sim's log.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ShareResult.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "http/CookieFile.h"
#include "http/Download.h"
#include "http/HttpClient.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/TransferSetup.h"
#include "transfer/TransferClient.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using testsupport::SimProcess;
using testsupport::SimRequest;

// The percent-encoded UTF-8 bytes the client must put in the transfer body's path field; the
// saving test compares the whole body against it, so both the folder and its encoding are fixed by
// this value.
const std::string MY_FOLDER_ENCODED = "%2F%E6%88%91%E7%9A%84%E8%B5%84%E6%BA%90";  // /我的资源

// The templates' shares: the same tree under different ids (base + 1 the
// folder "文件夹" holding "里面.txt", base + 3 "a.txt", base + 4 "b.txt").
struct TemplateShare {
    // Template name, used as the trace label and, in the saving test, as the suffix of that
    // template's BDUSS value.
    const char* page;
    std::string id;
    // Extraction code handed to openShare; its presence also decides whether the transfer request
    // must carry a BDCLND cookie.
    std::optional<std::string> code;
    // uk and shareid are what the client's context must report once the share is opened.
    std::int64_t uk;
    std::int64_t shareid;
    // Offset of the tree's ids, so base + 1 names the folder and base + 3 names "a.txt", e.g. 103
    // for setdata.
    std::int64_t base;
};

// Two templates need a code and two do not; only the setdata page is expected to be served without
// a tplconfig request.
const TemplateShare TEMPLATES[] = {
    {"setdata", "setdataT1", std::nullopt, 3001, 4001, 100},
    {"mset", "msetT2", "ms26", 3002, 4002, 200},
    {"locals-data", "localsT3", std::nullopt, 3003, 4003, 300},
    {"trycatch", "trycatchT4", "tc26", 3004, 4004, 400},
};

// Matches on the path alone, so any query string is ignored, and keeps the log's order, so index 0
// is the earliest matching request.
std::vector<SimRequest> requestsTo(const std::vector<SimRequest>& log, const std::string& path) {
    std::vector<SimRequest> found;
    for (const SimRequest& request : log) {
        if (request.path() == path) {
            found.push_back(request);
        }
    }
    return found;
}

// Stops at whichever is smaller, count or size: asking for 60 of 1200 entries gives the first 60,
// and asking for more than exist gives them all.
std::vector<std::int64_t> firstIds(const ShareEntryList& entries, std::size_t count) {
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
        ids.push_back(entries[i].fs_id);
    }
    return ids;
}

// Prefixing "; " to both sides lets the first cookie match like the others and stops a longer name
// ending in the same letters from matching; e.g. "BDUSS=b; STOKEN=s" becomes "; BDUSS=b;
// STOKEN=s", which contains "; STOKEN=".
bool sendsCookie(const SimRequest& request, const std::string& name) {
    return ("; " + request.header("Cookie")).find("; " + name + "=") != std::string::npos;
}

// Names and reasons come back from the client in the ANSI code page; converting them lets the
// checks compare against this file's UTF-8 literals.
std::string utf8(const std::string& ansiText) {
    return platform::ansiToUtf8(ansiText);
}

// One sim process serves the whole suite, started once and stopped once, while each case gets a
// fresh client.
class ShareClientToday : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(TODAY_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    // Without this, requests from earlier cases would stay in the log and throw off the per-case
    // counts.
    void SetUp() override { sim_->clearRequestLog(); }

    // A client of its own for each case, on the sim, with the user's session
    // (BDUSS bduss and an STOKEN) unless bduss is empty.
    std::unique_ptr<ShareClient> client(const std::string& bduss = {}) {
        // EXPECT rather than ASSERT because the helper returns a value; a failure is still
        // recorded and the case goes on with the client.
        auto made = std::make_unique<ShareClient>();
        EXPECT_TRUE(testsupport::sendToSim(*made, *sim_));
        if (!bduss.empty()) {
            // BDUSS goes on the parent domain with subdomains allowed, STOKEN is host-only on the
            // pan host; deriving STOKEN from bduss keeps each case's session distinct, and both
            // cookies must be accepted.
            std::vector<FileCookie> cookies(2);
            cookies[0] = {"baidu.com", true, "/", false, "BDUSS", bduss, 0};
            cookies[1] = {"pan.baidu.com", false, "/", false, "STOKEN", "stoken-" + bduss, 0};
            EXPECT_EQ(made->takeCookies(cookies, std::time(nullptr)), 2u);
        }
        return made;
    }

    // Builds the short share link from the id; a failed open is recorded but the entries filled so
    // far are still returned.
    static ShareEntryList open(ShareClient& client, const std::string& id,
                               std::optional<std::string> code = std::nullopt) {
        ShareEntryList entries;
        const Outcome opened =
            readResult(client.openShare(entries, "https://pan.baidu.com/s/1" + id, code));
        EXPECT_TRUE(opened.state) << id << ": " << opened.reason;
        return entries;
    }

    // Static so the one process outlives the cases; created in SetUpTestSuite and released in
    // TearDownTestSuite.
    static std::unique_ptr<SimProcess> sim_;
};

std::unique_ptr<SimProcess> ShareClientToday::sim_;

// ---- every template ------------------------------------------------------

TEST_F(ShareClientToday, EveryTemplateOpensListsAndGivesAddresses) {
    for (const TemplateShare& share : TEMPLATES) {
        SCOPED_TRACE(share.page);
        sim_->clearRequestLog();
        // A fresh client per template, so the sign fetched for one share cannot serve the next and
        // the tplconfig count below is per template.
        auto c = client();
        const ShareEntryList top = open(*c, share.id, share.code);
        // The folder comes first, then "a.txt" at base + 3, then "b.txt".
        ASSERT_EQ(top.size(), 3u);
        EXPECT_EQ(utf8(top[0].server_filename), "文件夹");
        EXPECT_EQ(top[1].fs_id, share.base + 3);
        // The sharer, never the visitor or the decoy beside locals.mset.
        EXPECT_EQ(c->context().uk, share.uk);
        EXPECT_EQ(c->context().shareid, share.shareid);

        ShareEntryList inner;
        // Lists the folder by the path the top listing gave for it.
        ASSERT_TRUE(readResult(c->listDirectory(top[0].path, inner)).state);
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(utf8(inner[0].server_filename), "里面.txt");

        // Two address requests in a row: the second must reuse the sign from the first, which the
        // single tplconfig request checked below proves.
        for (int round = 0; round < 2; ++round) {
            const Outcome links = readResult(c->requestDownloadLinks({share.base + 3}, false));
            ASSERT_TRUE(links.state) << links.reason;
            EXPECT_NE(links.dlink.find("d.pcs.baidu.com/file/"), std::string::npos);
        }
        // The later pages carry no sign: it is asked for once, over HTTPS,
        // before the first address request.
        const auto log = sim_->requestLog();
        const auto signs = requestsTo(log, "/share/tplconfig");
        // Only setdata is expected to carry the sign on its own page.
        if (std::string(share.page) == "setdata") {
            EXPECT_TRUE(signs.empty());
        } else {
            ASSERT_EQ(signs.size(), 1u);
            EXPECT_EQ(signs[0].scheme, "https");
            // The target is compared whole, so the order of the query parameters is part of what
            // is checked.
            EXPECT_EQ(signs[0].target, "/share/tplconfig?surl=" + share.id +
                                           "&fields=sign,timestamp&channel=chunlei&web=1&"
                                           "app_id=250528&clienttype=0");
        }
    }
}

TEST_F(ShareClientToday, ATplconfigThatFailsSaysSoAndAsksNoAddress) {
    auto c = client();
    // The share opens; only the sign request for it fails in the sim.
    open(*c, "badsignT6");
    const Outcome links = readResult(c->requestDownloadLinks({600}, false));
    EXPECT_FALSE(links.state);
    EXPECT_EQ(links.reason, "获取下载签名失败.");
    // A failed sign must stop the client before any address request goes out.
    EXPECT_TRUE(requestsTo(sim_->requestLog(), "/api/sharedownload").empty());
}

TEST_F(ShareClientToday, GoneSharesSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"goneNF", "该分享不存在或已失效."},  {"gone404", "该分享不存在或已失效."},
        {"goneDel", "分享的文件已经被删除."}, {"goneExp", "该分享已经过期."},
        {"goneM7", "该分享已删除或已取消"},   {"goneB115", "该文件禁止分享"},
        {"goneE117", "该分享已经过期"},       {"goneD145", "分享的文件已被删除"},
    };
    // Each gone share must give its own reason text, unchanged.
    for (const auto& [id, reason] : cases) {
        SCOPED_TRACE(id);
        sim_->clearRequestLog();
        auto c = client();
        ShareEntryList entries;
        const Outcome opened =
            readResult(c->openShare(entries, std::string("https://pan.baidu.com/s/1") + id));
        EXPECT_FALSE(opened.state);
        EXPECT_EQ(opened.reason, reason);
        // Exactly one request, the share page itself: nothing follows a page that says the share
        // is gone.
        EXPECT_EQ(sim_->requestLog().size(), 1u);
        // A failed open leaves the context at its default, with no uk, shareid or token from the
        // page.
        EXPECT_EQ(c->context(), ShareContext{});
    }
}

// ---- saving --------------------------------------------------------------

TEST_F(ShareClientToday, EveryTemplateSavesIntoTheUsersFolder) {
    for (const TemplateShare& share : TEMPLATES) {
        SCOPED_TRACE(share.page);
        sim_->clearRequestLog();
        // A distinct session per template, so each save goes out under its own BDUSS value.
        auto c = client(std::string("bduss-") + share.page);
        open(*c, share.id, share.code);
        const ShareResult saved = ShareResult::read(
            c->saveToNetdisk({share.base + 1, share.base + 3}, platform::utf8ToAnsi("/我的资源")));
        ASSERT_TRUE(saved.succeeded()) << utf8(saved.reason);
        ASSERT_EQ(saved.items.size(), 2u);
        // from is the item's path in the share, to is the chosen folder joined with its name.
        EXPECT_EQ(utf8(saved.items[0].from), "/文件夹");
        EXPECT_EQ(utf8(saved.items[0].to), "/我的资源/文件夹");
        EXPECT_EQ(utf8(saved.items[1].to), "/我的资源/a.txt");
        EXPECT_EQ(saved.items[1].fs_id, share.base + 3);

        const auto transfers = requestsTo(sim_->requestLog(), "/share/transfer");
        ASSERT_EQ(transfers.size(), 1u);
        const SimRequest& sent = transfers[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.scheme, "https");
        // bdstoken is read from the client's context, so it must have been set by opening the page
        // with the session present.
        EXPECT_EQ(sent.target, "/share/transfer?shareid=" + std::to_string(share.shareid) +
                                   "&from=" + std::to_string(share.uk) +
                                   "&bdstoken=" + c->context().bdstoken +
                                   "&channel=chunlei&web=1&app_id=250528&clienttype=0");
        // fsidlist is a bracketed, comma-joined id list with only the brackets percent-encoded,
        // e.g. "%5B101,103%5D" for setdata.
        EXPECT_EQ(sent.body, "fsidlist=%5B" + std::to_string(share.base + 1) + "," +
                                 std::to_string(share.base + 3) + "%5D&path=" + MY_FOLDER_ENCODED);
        EXPECT_EQ(sent.header("Referer"), "https://pan.baidu.com/s/1" + share.id);
        EXPECT_TRUE(sendsCookie(sent, "BDUSS"));
        EXPECT_TRUE(sendsCookie(sent, "STOKEN"));
        // BDCLND is expected exactly when the share needed a code.
        EXPECT_EQ(sendsCookie(sent, "BDCLND"), share.code.has_value());
    }
}

TEST_F(ShareClientToday, OutcomesAndRefusalsItemByItem) {
    struct Case {
        const char* name;
        std::string bduss;
        std::string share;
        std::vector<std::int64_t> ids;
        std::string folder;                // UTF-8
        // Item i must carry ids[i] and reasons[i]; an empty reason means that item was saved.
        std::vector<const char*> reasons;  // per item; "" for saved
    };
    // In the past-the-count row only the item over the limit gets its own reason, while the others
    // get the batch reason.
    const Case cases[] = {
        {"into a folder of a folder", "bduss-deep", "localsT3", {303}, "/备份/2024/", {""}},
        {"into the top", "bduss-top", "localsT3", {304}, "/", {""}},
        {"a folder that does not exist",
         "bduss-nofolder",
         "localsT3",
         {303, 304},
         "/没有",
         {"保存路径不存在", "保存路径不存在"}},
        {"past the account's count",
         "bduss-small",
         "localsT3",
         {301, 303, 304},
         "/我的资源",
         {"批量转存出错", "批量转存出错", "网盘文件数量已达上限"}},
        {"an account that may not save",
         "bduss-barred",
         "localsT3",
         {303},
         "/我的资源",
         {"该帐号不能转存分享文件"}},
        {"2", "bduss-e", "errP2", {9500}, "/我的资源", {"保存路径不存在"}},
        {"-33", "bduss-e", "errM33", {9501}, "/我的资源", {"一次支持操作999个，减点试试吧"}},
        {"-32", "bduss-e", "errM32", {9502}, "/我的资源", {"网盘空间不足"}},
        {"20", "bduss-e", "errP20", {9503}, "/我的资源", {"网盘空间不足"}},
        {"-10", "bduss-e", "errM10", {9504}, "/我的资源", {"网盘空间不足"}},
        {"-62", "bduss-e", "errM62", {9505}, "/我的资源", {"请求过于频繁，请稍后再试"}},
        {"200025",
         "bduss-e",
         "errP200025",
         {9506},
         "/我的资源",
         {"提取码凭证缺失，请重新解析分享链接"}},
        {"-6", "bduss-e", "errM6", {9507}, "/我的资源", {"请重新登录"}},
        {"4",
         "bduss-e",
         "errP4",
         {9508},
         "/我的资源",
         {"登录已失效（STOKEN无效），请重新导入 Cookie"}},
        {"12 without items", "bduss-e", "errP12", {9509}, "/我的资源", {"批量转存出错"}},
        {"an error status", "bduss-e", "errStatus", {9599}, "/我的资源", {"转存失败. (HTTP 503)"}},
        {"a torn reply",
         "bduss-e",
         "errTorn",
         {9598},
         "/我的资源",
         {"转存失败：网盘的回复无法解析."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto saving = client(c.bduss);
        // Opened without a code: none of these shares needs one.
        open(*saving, c.share);
        const ShareResult saved =
            ShareResult::read(saving->saveToNetdisk(c.ids, platform::utf8ToAnsi(c.folder)));
        ASSERT_EQ(saved.items.size(), c.reasons.size());
        // The overall state must be the conjunction of the items: true for the first two rows,
        // false for every other row.
        bool all = true;
        for (std::size_t i = 0; i < c.reasons.size(); ++i) {
            EXPECT_EQ(saved.items[i].fs_id, c.ids[i]);
            // An item counts as saved exactly when its expected reason is empty.
            EXPECT_EQ(saved.items[i].saved, std::string(c.reasons[i]).empty()) << i;
            EXPECT_EQ(utf8(saved.items[i].reason), c.reasons[i]) << i;
            all = all && saved.items[i].saved;
        }
        EXPECT_EQ(saved.state, all);
    }
}

TEST_F(ShareClientToday, ANameTakenAlreadyIsNotOverwritten) {
    auto c = client("bduss-twice");
    open(*c, "localsT3");
    const std::string folder = platform::utf8ToAnsi("/我的资源");
    // The first save puts "a.txt" into the folder.
    ASSERT_TRUE(ShareResult::read(c->saveToNetdisk({303}, folder)).succeeded());
    // Saving 303 and 304 again: 303 clashes by name, and 304 fails with the batch reason rather
    // than being saved, so the summary counts 2.
    const ShareResult again = ShareResult::read(c->saveToNetdisk({303, 304}, folder));
    EXPECT_FALSE(again.state);
    EXPECT_EQ(utf8(again.reason), "有2个文件未能保存.");
    ASSERT_EQ(again.items.size(), 2u);
    EXPECT_EQ(utf8(again.items[0].reason), "文件已存在");
    // from names the clashing item's path in the share.
    EXPECT_EQ(utf8(again.items[0].from), "/a.txt");
    EXPECT_EQ(utf8(again.items[1].reason), "批量转存出错");
}

TEST_F(ShareClientToday, ManyFilesGoInBatchesOf999EachFollowedAsAJob) {
    auto c = client("bduss-big");
    const ShareEntryList top = open(*c, "manyT5");
    ASSERT_EQ(top.size(), 1200u);
    const std::vector<std::int64_t> ids = firstIds(top, top.size());
    // Cleared after opening so only the save's own requests are counted.
    sim_->clearRequestLog();
    const ShareResult saved =
        ShareResult::read(c->saveToNetdisk(ids, platform::utf8ToAnsi("/我的资源")));
    ASSERT_TRUE(saved.succeeded()) << utf8(saved.reason);
    ASSERT_EQ(saved.items.size(), 1200u);
    // The last item keeps its name, joined to the folder like the first.
    EXPECT_EQ(utf8(saved.items[1199].to), "/我的资源/多 1200.dat");

    const auto log = sim_->requestLog();
    const auto transfers = requestsTo(log, "/share/transfer");
    ASSERT_EQ(transfers.size(), 2u);
    // Ids are comma-joined in the body, so n ids have n - 1 commas; the folder here holds no comma
    // to throw this off.
    const auto idsSent = [](const SimRequest& request) {
        return std::count(request.body.begin(), request.body.end(), ',') + 1;
    };
    // 1200 ids split into a full batch of 999 and the remaining 201.
    EXPECT_EQ(idsSent(transfers[0]), 999);
    EXPECT_EQ(idsSent(transfers[1]), 201);
    // Each job answers "running" once, then its end.
    const auto queries = requestsTo(log, "/share/taskquery");
    // Two jobs, each queried twice (running, then its end), make 4 queries.
    ASSERT_EQ(queries.size(), 4u);
    // Position 0 means the target begins with the query path and taskid.
    EXPECT_EQ(queries[0].target.find("/share/taskquery?taskid="), 0u);
    EXPECT_NE(queries[0].target.find("&channel=chunlei&web=1&app_id=250528&clienttype=0"),
              std::string::npos);
}

TEST_F(ShareClientToday, AJobPastTheTimeLimitEndsAsUnknown) {
    auto c = client("bduss-limit");
    const ShareEntryList top = open(*c, "manyT5");
    const std::vector<std::int64_t> ids = firstIds(top, 60);
    // The limit must be set before saving; 60 ids make one job, and at 300 ms the wait ends after
    // its first query.
    c->setSaveJobLimit(300ms);
    sim_->clearRequestLog();
    const ShareResult saved =
        ShareResult::read(c->saveToNetdisk(ids, platform::utf8ToAnsi("/我的资源")));
    EXPECT_FALSE(saved.state);
    ASSERT_EQ(saved.items.size(), 60u);
    // Items whose outcome was never learned carry the unknown-outcome reason rather than saved or
    // failed.
    EXPECT_EQ(utf8(saved.items[59].reason), "转存任务超时，结果未知.");
    EXPECT_EQ(requestsTo(sim_->requestLog(), "/share/taskquery").size(), 1u);
}

TEST_F(ShareClientToday, AbortingEndsTheWaitForAJobAtOnce) {
    auto c = client("bduss-abort");
    const ShareEntryList top = open(*c, "manyT5");
    const std::vector<std::int64_t> ids = firstIds(top, 60);
    // The abort comes 100 ms in, while saveToNetdisk is waiting on the job.
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        c->abortTransfers();
    });
    const auto started = std::chrono::steady_clock::now();
    const ShareResult saved =
        ShareResult::read(c->saveToNetdisk(ids, platform::utf8ToAnsi("/我的资源")));
    stopper.join();
    // Under a second shows the wait ended at the abort instead of running on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_EQ(saved.items.size(), 60u);
    EXPECT_EQ(utf8(saved.items[0].reason), "转存任务已中断，结果未知.");
    // Transfers are resumed after the abort, so the client can transfer again.
    c->resumeTransfers();
}

TEST_F(ShareClientToday, NothingIsSentWithoutTheUsersSession) {
    struct Case {
        const char* name;
        std::vector<FileCookie> cookies;
        const char* folder;
        const char* reason;
    };
    // other is a session cookie without STOKEN, used to show that a BDUSS alone does not suffice.
    const FileCookie bduss{"baidu.com", true, "/", false, "BDUSS", "b", 0};
    const FileCookie stoken{"pan.baidu.com", false, "/", false, "STOKEN", "s", 0};
    const FileCookie other{"baidu.com", true, "/", false, "BAIDUID", "x", 0};
    // The refusals follow in order: no session, no STOKEN, a folder not starting with "/", and a
    // folder with "..".
    const Case cases[] = {
        {"no session",
         {},
         "/我的资源",
         "保存到网盘需要您自己的登录 Cookie：请先导入 Cookie 文件（菜单“导入 Cookie "
         "文件…”，或 linkhaul-cli --cookies）."},
        {"a session without STOKEN",
         {bduss, other},
         "/我的资源",
         "导入的 Cookie 中没有网盘的 BDUSS 和 STOKEN，无法保存到网盘."},
        {"a folder that is no path",
         {bduss, stoken},
         "我的资源",
         "保存路径应为以 / 开头的网盘文件夹."},
        {"a folder going up",
         {bduss, stoken},
         "/我的资源/../x",
         "保存路径应为以 / 开头的网盘文件夹."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client opens without a session; each case's cookies are taken only afterwards.
        auto saving = client();
        open(*saving, "localsT3");
        (void)saving->takeCookies(c.cookies, std::time(nullptr));
        sim_->clearRequestLog();
        const ShareResult saved =
            ShareResult::read(saving->saveToNetdisk({303}, platform::utf8ToAnsi(c.folder)));
        EXPECT_FALSE(saved.state);
        EXPECT_EQ(utf8(saved.reason), c.reason);
        EXPECT_TRUE(saved.items.empty());
        // Every refusal comes before any request reaches the sim.
        EXPECT_TRUE(sim_->requestLog().empty());
    }
}

TEST_F(ShareClientToday, AShareOpenedBeforeTheSessionWantsOpeningAgain) {
    // The page gives its token only to a logged-in visitor.
    auto c = client();
    // Opened without a session, so the page gives no token.
    open(*c, "msetT2", "ms26");
    std::vector<FileCookie> cookies = {{"baidu.com", true, "/", false, "BDUSS", "late", 0},
                                       {"pan.baidu.com", false, "/", false, "STOKEN", "s", 0}};
    (void)c->takeCookies(cookies, std::time(nullptr));
    sim_->clearRequestLog();
    const ShareResult saved =
        ShareResult::read(c->saveToNetdisk({203}, platform::utf8ToAnsi("/我的资源")));
    // The save is refused before sending, and the reason asks for the link to be opened again.
    EXPECT_FALSE(saved.state);
    EXPECT_NE(utf8(saved.reason).find("重新解析分享链接"), std::string::npos);
    EXPECT_TRUE(sim_->requestLog().empty());

    // Opening again now that the session is present brings the token, and the same save succeeds.
    open(*c, "msetT2", "ms26");
    EXPECT_TRUE(
        ShareResult::read(c->saveToNetdisk({203}, platform::utf8ToAnsi("/我的资源"))).succeeded());
}

// ---- the user agent ------------------------------------------------------

// Collects a download's bytes.
class Collected : public DownloadSink {
public:
    // Accepts any body start, so the whole download is taken.
    bool begin(const BodyStart&) override { return true; }
    // Appends each chunk in order, so data ends up holding the file's bytes.
    bool write(std::string_view bytes) override {
        data += bytes;
        return true;
    }
    std::string data;
};

TEST_F(ShareClientToday, EveryRequestCarriesTheChosenAgentDownloadsIncluded) {
    const std::string agent = "netdisk;7.32.0.2;PC;PC-Windows;10.0.19045;WindowsBaiduYunGuanJia";
    auto c = client();
    EXPECT_TRUE(c->setUserAgent(agent));
    // A refused agent changes nothing.
    for (const char* refused : {"a\r\nX-Injected: 1", "tab\there", "\x7F", "   ", "中文"}) {
        EXPECT_FALSE(c->setUserAgent(refused)) << refused;
    }
    // After five refusals the accepted agent is still in place.
    EXPECT_EQ(c->userAgent(), agent);

    open(*c, "msetT2", "ms26");
    const Outcome links = readResult(c->requestDownloadLinks({203}, false));
    ASSERT_TRUE(links.state) << links.reason;
    // The file goes out on a client of its own, with the agent that asked
    // for its address.
    const TransferSetup setup = c->transferSetup();
    EXPECT_EQ(setup.userAgent, agent);
    Collected bytes;
    ASSERT_EQ(transfer::makeTransferClient(setup)
                  ->download(links.dlink, bytes, transfer::downloadOptions(setup, 0))
                  .end,
              DownloadEnd::Complete);
    // The sim's file is 100 bytes long.
    EXPECT_EQ(bytes.data.size(), 100u);

    const auto log = sim_->requestLog();
    ASSERT_GE(log.size(), 5u);
    for (const SimRequest& request : log) {
        // Every logged request, the download included, carries the chosen agent.
        EXPECT_EQ(request.header("User-Agent"), agent) << request.target;
    }

    // An empty agent is accepted and restores the default.
    EXPECT_TRUE(c->setUserAgent(""));
    EXPECT_EQ(c->userAgent(), DEFAULT_USER_AGENT);
}

TEST_F(ShareClientToday, ANewAgentNeverWaitsForTheOperationInFlight) {
    auto c = client();
    // The slow page is still in flight while the agent is changed.
    std::thread slow([&] {
        ShareEntryList entries;
        (void)c->openShare(entries, "https://pan.baidu.com/s/1slowT7");
    });
    std::this_thread::sleep_for(150ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(c->setUserAgent("later-agent"));
    // The share page still has 450 ms to go: waiting for it would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_EQ(c->userAgent(), "later-agent");
    slow.join();

    open(*c, "localsT3");
    const auto log = sim_->requestLog();
    // Two requests: the slow page and the localsT3 page.
    ASSERT_EQ(log.size(), 2u);
    // The page under way went out with the agent it began with.
    EXPECT_EQ(log[0].header("User-Agent"), DEFAULT_USER_AGENT);
    EXPECT_EQ(log[1].header("User-Agent"), "later-agent");
}

}  // namespace
}  // namespace linkhaul
