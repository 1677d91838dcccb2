// Each injected fault, as a client meets it.

#include "CurlRun.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace linkhaul::testsupport {
namespace {

using nlohmann::json;

// One sim serves the whole suite. Each fault is tied to its own share or list in test.json, so a
// test reaches a fault by asking for that share.
class SimFaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>("test.json"); }
    static void TearDownTestSuite() { sim_.reset(); }

    static CurlReply get(const std::string& url, const std::vector<std::string>& extra = {}) {
        return curl(*sim_, url, extra);
    }

    // The dir parameter is left empty, which lists the share's top level, unless a caller appends
    // to the returned string as HostileAnswers does.
    static std::string listUrl(int uk, int shareid, int page) {
        return "http://pan.baidu.com/share/list?uk=" + std::to_string(uk) +
               "&shareid=" + std::to_string(shareid) + "&page=" + std::to_string(page) +
               "&num=100&dir=";
    }

    // Download-address form body: fid_list is the URL-encoded "[1]", asking for fs_id 1, and
    // vcode_input is empty.
    static std::string downloadBody(int uk, int shareid) {
        return "encrypt=0&product=share&uk=" + std::to_string(uk) +
               "&primaryid=" + std::to_string(shareid) + "&vcode_input=&extra={}&fid_list=%5B1%5D";
    }

    // Reads the share page over HTTPS to take the sign and timestamp that a sharedownload address
    // must carry.
    static std::string downloadUrl(const std::string& id) {
        json data = json::parse(dataBlock(get("https://pan.baidu.com/s/1" + id).body));
        return "http://yun.baidu.com/api/sharedownload?sign=" + data["sign"].get<std::string>() +
               "&timestamp=" + std::to_string(data["timestamp"].get<long long>());
    }

    static std::unique_ptr<SimProcess> sim_;
};

// Stays null until SetUpTestSuite creates the sim.
std::unique_ptr<SimProcess> SimFaultTest::sim_;

// These are the curl exit codes the faults are expected to produce.
constexpr int CURL_PARTIAL_FILE = 18;
constexpr int CURL_TOO_MANY_REDIRECTS = 47;
constexpr int CURL_RECV_ERROR = 56;

TEST_F(SimFaultTest, SharePageFaults) {
    // The delay fault slows the page by at least 0.3 s, but the full page still arrives.
    CurlReply slow = get("https://pan.baidu.com/s/1slowpage");
    EXPECT_GE(slow.seconds, 0.3);
    EXPECT_NE(slow.body.find("yunData.setData("), std::string::npos);

    // The reset fault drops the connection, so curl reports receive error 56 with no body, over
    // both HTTPS and plain HTTP.
    CurlReply reset = get("https://pan.baidu.com/s/1resetpage");
    EXPECT_EQ(reset.exitCode, CURL_RECV_ERROR);
    EXPECT_EQ(reset.body, "");
    CurlReply resetPlain = get("http://pan.baidu.com/s/1resetpage");
    EXPECT_EQ(resetPlain.exitCode, CURL_RECV_ERROR);

    CurlReply broken = get("https://pan.baidu.com/s/1brokenpage");
    EXPECT_EQ(broken.status, 200);
    std::string block = dataBlock(broken.body);
    EXPECT_FALSE(block.empty());
    // Parsing with allow_exceptions false returns a discarded value instead of throwing, so the
    // unparsable block can be checked directly.
    EXPECT_TRUE(json::parse(block, nullptr, false).is_discarded());

    // The body goes to /dev/null and -w writes size_download into the captured body. 83886080 is
    // 80 times 1048576 bytes.
    CurlReply huge =
        get("https://pan.baidu.com/s/1hugepage", {"-o", "/dev/null", "-w", "%{size_download}"});
    EXPECT_EQ(huge.exitCode, 0);
    EXPECT_EQ(huge.body, "83886080");

    // The page redirects to itself. With -L and --max-redirs 5, curl gives up with 47; without -L,
    // the single 302 and its Location are visible.
    CurlReply loop = get("https://pan.baidu.com/s/1looppage", {"-L", "--max-redirs", "5"});
    EXPECT_EQ(loop.exitCode, CURL_TOO_MANY_REDIRECTS);
    CurlReply once = get("https://pan.baidu.com/s/1looppage");
    EXPECT_EQ(once.status, 302);
    EXPECT_EQ(once.header("Location"), "/s/1looppage");

    EXPECT_EQ(get("https://pan.baidu.com/s/1statuspage").status, 503);
    // Faults stay with their own share.
    EXPECT_EQ(get("https://pan.baidu.com/s/1open").status, 200);
}

TEST_F(SimFaultTest, ListFaults) {
    // Broken once, on the second page only.
    EXPECT_EQ(get(listUrl(1101, 2101, 1)).json()["list"].size(), 100u);
    // Page 1 held 100 entries. Page 2 answers 200 with a body that is not JSON the first time it
    // is asked for, and 50 entries when asked again.
    CurlReply second = get(listUrl(1101, 2101, 2));
    EXPECT_EQ(second.status, 200);
    EXPECT_TRUE(second.json().is_discarded());
    EXPECT_EQ(get(listUrl(1101, 2101, 2)).json()["list"].size(), 50u);

    // Share 1102's list resets the connection.
    EXPECT_EQ(get(listUrl(1102, 2102, 1)).exitCode, CURL_RECV_ERROR);

    // Share 1103's list is inflated to the same 80 MiB as the huge share page.
    CurlReply huge = get(listUrl(1103, 2103, 1), {"-o", "/dev/null", "-w", "%{size_download}"});
    EXPECT_EQ(huge.body, "83886080");
}

TEST_F(SimFaultTest, VerifyAndDownloadFaults) {
    CurlReply verify = get("https://pan.baidu.com/share/verify?surl=brokenverify",
                           {"--data-binary", "pwd=1234&vcode=&vcode_str="});
    // The broken verify answer is not JSON and sets no cookie.
    EXPECT_TRUE(verify.json().is_discarded());
    EXPECT_EQ(verify.header("Set-Cookie"), "");

    CurlReply broken =
        get(downloadUrl("brokendownload"), {"--data-binary", downloadBody(1105, 2105)});
    EXPECT_EQ(broken.status, 200);
    // The address request is answered 200 with a body that does not parse.
    EXPECT_TRUE(broken.json().is_discarded());

    CurlReply reset =
        get(downloadUrl("resetdownload"), {"--data-binary", downloadBody(1106, 2106)});
    EXPECT_EQ(reset.exitCode, CURL_RECV_ERROR);

    // The address request itself succeeds. The fault is in the file fetch, where curl stops with
    // exit 18 after fewer than 4096 bytes.
    json links = get(downloadUrl("truncfile"), {"--data-binary", downloadBody(1107, 2107)}).json();
    ASSERT_EQ(links["errno"], 0);
    CurlReply cut = get(links["list"][0]["dlink"].get<std::string>());
    EXPECT_EQ(cut.exitCode, CURL_PARTIAL_FILE);
    EXPECT_LT(cut.body.size(), 4096u);
}

TEST_F(SimFaultTest, DownloadsCutOrStalledHalfWay) {
    // Compares each byte with the sim's content for fs_id 1, starting at file offset first. A body
    // fetched from offset 50000 is therefore checked against bytes 50000 onward.
    const auto firstBytesOk = [](const std::string& body, unsigned long long first) {
        for (size_t i = 0; i < body.size(); ++i) {
            if (static_cast<unsigned char>(body[i]) != SimProcess::contentByte(1, first + i))
                return false;
        }
        return true;
    };
    // cut: the file's own bytes, up to half of them, then the connection closes; only once.
    const std::string cutLink =
        get(downloadUrl("cutfile"), {"--data-binary", downloadBody(1108, 2108)})
            .json()["list"][0]["dlink"];
    CurlReply cut = get(cutLink);
    EXPECT_EQ(cut.exitCode, CURL_PARTIAL_FILE);
    // Content-Length still announces 100000 bytes while only 50000 arrive, which is why curl
    // reports a partial file.
    EXPECT_EQ(cut.header("Content-Length"), "100000");
    ASSERT_EQ(cut.body.size(), 50000u);
    EXPECT_TRUE(firstBytesOk(cut.body, 0));
    // The range request for the second half now arrives in full with 206, and its bytes continue
    // where the cut stopped.
    CurlReply rest = get(cutLink, {"-r", "50000-"});
    EXPECT_EQ(rest.exitCode, 0);
    EXPECT_EQ(rest.status, 206);
    ASSERT_EQ(rest.body.size(), 50000u);
    EXPECT_TRUE(firstBytesOk(rest.body, 50000));

    // stall: the first bytes, then nothing for delay_ms before the connection closes.
    const std::string stallLink =
        get(downloadUrl("stallfile"), {"--data-binary", downloadBody(1109, 2109)})
            .json()["list"][0]["dlink"];
    CurlReply stalled = get(stallLink);
    EXPECT_EQ(stalled.exitCode, CURL_PARTIAL_FILE);
    // The stall lasts at least one second after the first 1000 bytes. A second fetch of the same
    // link gets all 100000.
    EXPECT_GE(stalled.seconds, 1.0);
    ASSERT_EQ(stalled.body.size(), 1000u);
    EXPECT_TRUE(firstBytesOk(stalled.body, 0));
    EXPECT_EQ(get(stallLink).body.size(), 100000u);
}

TEST_F(SimFaultTest, HostileAnswers) {
    // Bytes that are not UTF-8 before every file name, wherever names are listed.
    const std::string notUtf8 = "\xFF\xC0\xAF\xED\xA0\x80\xE4\xB8";
    const std::string page = get("https://pan.baidu.com/s/1badutf8").body;
    EXPECT_NE(page.find("\"server_filename\":\"" + notUtf8 + "名字.txt\""), std::string::npos);
    // The JSON parser rejects the block because of those bytes.
    EXPECT_TRUE(json::parse(dataBlock(page), nullptr, false).is_discarded());
    // Appending "%2Fdir" to the empty dir= parameter lists the folder "/dir".
    const std::string listed = get(listUrl(1112, 2112, 1) + "%2Fdir").body;
    EXPECT_NE(listed.find("\"server_filename\":\"" + notUtf8 + "b.txt\""), std::string::npos);
    const std::string body =
        "encrypt=0&product=share&uk=1112&primaryid=2112&vcode_input=&extra={}"
        "&fid_list=%5B1%5D";
    std::string block = dataBlock(page);
    // Every copy of the bytes is stripped so the block parses and gives the sign and timestamp.
    for (std::size_t at; (at = block.find(notUtf8)) != std::string::npos;)
        block.erase(at, notUtf8.size());
    const json data = json::parse(block);
    const std::string address =
        "http://yun.baidu.com/api/sharedownload?sign=" + data["sign"].get<std::string>() +
        "&timestamp=" + std::to_string(data["timestamp"].get<long long>());
    // The download answer carries the same bytes before the file name.
    EXPECT_NE(get(address, {"--data-binary", body}).body.find(notUtf8 + "名字"), std::string::npos);

    // The share page as ever, but without its data block.
    const CurlReply bare = get("https://pan.baidu.com/s/1nodatapage");
    EXPECT_EQ(bare.status, 200);
    // The page still has the share's title but no setData call.
    EXPECT_NE(bare.body.find("<title>a.txt_免费高速下载</title>"), std::string::npos);
    EXPECT_EQ(bare.body.find("yunData.setData("), std::string::npos);

    // Nesting: 100,000 arrays on the page by default, as many as asked on a list.
    const std::string deep = dataBlock(get("https://pan.baidu.com/s/1deeppage").body);
    EXPECT_TRUE(deep.starts_with("{\"uk\":1,\"file_list\":{\"errno\":0,\"list\":[[["));
    // The block's brackets balance at 100000 each.
    EXPECT_EQ(std::count(deep.begin(), deep.end(), '['), 100000);
    EXPECT_EQ(std::count(deep.begin(), deep.end(), ']'), 100000);
    json nested = get(listUrl(1113, 2113, 1)).json()["list"];
    int depth = 0;
    // Steps into the first element while it is a non-empty array. The empty innermost array is not
    // counted, so 999 means 1000 nested arrays.
    for (; nested.is_array() && !nested.empty(); nested = nested[0])
        ++depth;
    EXPECT_EQ(depth, 999);  // the innermost array is empty

    // Floods of empty entries: 1,000,001 on the page by default, 1001 on a list page.
    const std::string flood = dataBlock(get("https://pan.baidu.com/s/1floodpage").body);
    EXPECT_TRUE(flood.starts_with("{\"uk\":1,\"file_list\":{\"errno\":0,\"list\":[{},{}"));
    EXPECT_TRUE(flood.ends_with(",{}]}}"));
    // The expected size is the block with an empty list, plus three characters "{}," for each
    // entry, minus the last entry's comma. For two entries that is "{},{}", 5 characters.
    EXPECT_EQ(
        flood.size(),
        std::string("{\"uk\":1,\"file_list\":{\"errno\":0,\"list\":[]}}").size() + 1000001 * 3 - 1);
    // The list flood is smaller than the page flood: 1001 entries.
    EXPECT_EQ(get(listUrl(1110, 2110, 1)).json()["list"].size(), 1001u);

    // One address fewer than the ids asked for.
    const std::string two =
        "encrypt=0&product=share&uk=1111&primaryid=2111&vcode_input=&extra={}"
        "&fid_list=%5B1,2%5D";
    // The fid_list asks for ids 1 and 2, yet errno is still 0 and only one address comes back, for
    // fs_id 1.
    const json links = get(downloadUrl("shortlinks"), {"--data-binary", two}).json();
    EXPECT_EQ(links["errno"], 0);
    ASSERT_EQ(links["list"].size(), 1u);
    EXPECT_EQ(links["list"][0]["fs_id"], 1);
}

}  // namespace
}  // namespace linkhaul::testsupport
