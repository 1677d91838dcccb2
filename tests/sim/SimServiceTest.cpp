// The share service's answers as a client sees them, over real sockets against test.json.

#include "CurlRun.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace linkhaul::testsupport {
namespace {

using nlohmann::json;

// One sim serves the suite. SetUp clears its request log before each test, so log checks count
// only that test's requests.
class SimServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>("test.json"); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override { sim_->clearRequestLog(); }

    static CurlReply get(const std::string& url, const std::vector<std::string>& extra = {}) {
        return curl(*sim_, url, extra);
    }
    // --data-binary sends the body byte for byte, which the non-UTF-8 body test relies on. Any
    // extra arguments follow the body.
    static CurlReply post(const std::string& url, const std::string& body,
                          const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--data-binary", body};
        args.insert(args.end(), extra.begin(), extra.end());
        return curl(*sim_, url, args);
    }

    // The share page's data block, parsed.
    static json shareData(const std::string& id, const std::vector<std::string>& extra = {}) {
        // Following redirects lets a short link's 302 lead on to the page that holds the data
        // block.
        std::vector<std::string> args = {"-L"};  // through a short link's redirect
        args.insert(args.end(), extra.begin(), extra.end());
        CurlReply page = get("https://pan.baidu.com/s/1" + id, args);
        // Returns a discarded value instead of throwing when the page has no parsable block.
        return json::parse(dataBlock(page.body), nullptr, false);
    }

    // Posts the code and keeps only the name=value part of Set-Cookie, dropping attributes such as
    // path and domain. When the code is wrong there is no header, so the result is empty.
    static std::string cookieOf(const std::string& id, const std::string& code) {
        CurlReply reply = post("https://pan.baidu.com/share/verify?surl=" + id + "&t=1",
                               "pwd=" + code + "&vcode=&vcode_str=");
        std::string cookie = reply.header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));  // BDCLND=...
    }

    // dir must already be URL-encoded. The other parameters copy the client's query. num is the
    // page size, 100 by default.
    static std::string listUrl(long long uk, long long shareid, int page, const std::string& dir,
                               int num = 100) {
        return "http://pan.baidu.com/share/list?uk=" + std::to_string(uk) +
               "&shareid=" + std::to_string(shareid) +
               "&order=other&desc=1&showempty=0&web=1&page=" + std::to_string(page) +
               "&num=" + std::to_string(num) + "&dir=" + dir +
               "&t=0.1234567890123456&bdstoken=x&channel=chunlei&clienttype=0&app_id=250528&logid="
               "x";
    }

    // A download-address request the way the client builds it.
    static CurlReply shareDownload(const std::string& id, const std::string& fids,
                                   const std::string& extraValue, bool batch = false,
                                   const std::string& answer = "", const std::string& token = "",
                                   const std::string& cookie = "") {
        // The cookie, when given, goes with both the page fetch and the post, because a coded
        // share shows its data block only with the cookie.
        std::vector<std::string> withCookie;
        if (!cookie.empty())
            withCookie = {"-H", "Cookie: " + cookie};
        json data = shareData(id, withCookie);
        std::string url =
            "http://yun.baidu.com/api/sharedownload?sign=" + data["sign"].get<std::string>() +
            "&timestamp=" + std::to_string(data["timestamp"].get<long long>()) +
            "&bdstoken=x&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=x";
        // The data block's uk and shareid become the form's uk and primaryid.
        std::string body =
            "encrypt=0&product=share&uk=" + std::to_string(data["uk"].get<long long>()) +
            "&primaryid=" + std::to_string(data["shareid"].get<long long>()) +
            "&vcode_input=" + answer;
        // vcode_str is sent only together with a non-empty answer.
        if (!answer.empty())
            body += "&vcode_str=" + token;
        // The ids are joined inside URL-encoded brackets. For example, "555,9007199254740993"
        // becomes fid_list=%5B555,9007199254740993%5D.
        body += "&extra=" + extraValue + "&fid_list=%5B" + fids + "%5D";
        if (batch)
            body += "&type=batch";
        return post(url, body, withCookie);
    }

    // Builds the JSON object holding sekey, laid out with CRLF and spaces and sent unencoded in
    // the form.
    static std::string extraFor(const std::string& sekey) {
        return "{\r\n    \"sekey\" : \"" + sekey + "\"\r\n}";
    }

    static std::unique_ptr<SimProcess> sim_;
};

std::unique_ptr<SimProcess> SimServiceTest::sim_;

TEST_F(SimServiceTest, SharePagesAnswerByStateOfTheShare) {
    struct Case {
        const char* url;
        int status;
        const char* holds;
        const char* location;
    };
    // An empty location means the answer must carry no Location header.
    const Case cases[] = {
        {"https://pan.baidu.com/s/1open", 200, "yunData.setData(", ""},
        {"https://yun.baidu.com/s/1open", 200, "yunData.setData(", ""},
        {"http://pan.baidu.com/s/1open", 200, "yunData.setData(", ""},
        {"https://pan.baidu.com/s/1gone", 200, "页面不存在", ""},
        {"https://pan.baidu.com/s/1deleted", 200, "链接不存在", ""},
        {"https://pan.baidu.com/s/1nosuchshare", 200, "链接不存在", ""},
        {"https://pan.baidu.com/share/init?surl=nosuchshare", 200, "链接不存在", ""},
        {"https://pan.baidu.com/s/1direct", 200, "请输入提取密码", ""},
        {"https://pan.baidu.com/s/1coded", 302, "", "/share/init?surl=coded"},
        {"https://pan.baidu.com/share/init?surl=coded", 200, "请输入提取密码", ""},
        {"https://pan.baidu.com/s/1short", 302, "", "/share/init?surl=short"},
        {"https://pan.baidu.com/share/init?surl=short", 200, "yunData.setData(", ""},
        // A code in the link is carried to the code page, never taken as checked.
        {"https://pan.baidu.com/s/1coded?pwd=ab12", 302, "", "/share/init?surl=coded&pwd=ab12"},
        {"https://pan.baidu.com/share/init?surl=coded&pwd=ab12", 200, "请输入提取密码", ""},
        {"https://pan.baidu.com/s/1direct?pwd=zz99", 200, "请输入提取密码", ""},
        {"https://pan.baidu.com/s/1open?pwd=abcd#list/path=%2F", 200, "yunData.setData(", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CurlReply reply = get(c.url);
        EXPECT_EQ(reply.exitCode, 0);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.find(c.holds), std::string::npos);
        EXPECT_EQ(reply.header("Location"), c.location);
        // Code pages and error pages must not carry the share's data block.
        if (std::string(c.holds) != "yunData.setData(") {
            EXPECT_EQ(reply.body.find("yunData.setData("), std::string::npos);
        }
    }
}

TEST_F(SimServiceTest, DataBlockHoldsIdentityAndExactTopLevelEntries) {
    CurlReply page = get("https://pan.baidu.com/s/1open");
    std::string block = dataBlock(page.body);
    // The service escapes non-ASCII and slashes; the parsed names must still be exact.
    EXPECT_NE(block.find("\\u6587\\u4ef6\\u5939"), std::string::npos);
    // A character outside the basic plane is escaped in JSON as a UTF-16 surrogate pair.
    EXPECT_NE(block.find("\\ud83d\\ude00"), std::string::npos);
    EXPECT_NE(block.find("\"path\":\"\\/"), std::string::npos);
    json data = json::parse(block);
    EXPECT_EQ(data["uk"], 1001);
    EXPECT_EQ(data["shareid"], 2001);
    // The sign is 40 characters long.
    EXPECT_EQ(data["sign"].get<std::string>().size(), 40u);
    EXPECT_TRUE(data["timestamp"].is_number_integer());
    EXPECT_TRUE(data["bdstoken"].is_string());
    const json& list = data["file_list"]["list"];
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0]["server_filename"], "文件夹");
    EXPECT_EQ(list[0]["isdir"], 1);
    EXPECT_EQ(list[0]["path"], "/文件夹");
    EXPECT_EQ(list[0]["parent_path"], "/");
    EXPECT_EQ(list[1]["server_filename"], "😀 emoji.txt");
    EXPECT_EQ(list[2]["server_filename"], "한국어 문서.pdf");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it is read as long
    // long. The size 5368709120 is 5 GiB, past 32 bits.
    EXPECT_EQ(list[3]["fs_id"].get<long long>(), 9007199254740993LL);
    EXPECT_EQ(list[3]["size"].get<long long>(), 5368709120LL);
    EXPECT_EQ(list[4]["server_mtime"], 1600000700);
    // Every top-level entry must carry all seven fields.
    for (const auto& entry : list) {
        for (const char* key :
             {"fs_id", "server_filename", "parent_path", "server_mtime", "size", "isdir", "path"})
            EXPECT_TRUE(entry.contains(key)) << key;
    }
}

TEST_F(SimServiceTest, RawShareSendsUnescapedUtf8) {
    CurlReply page = get("https://pan.baidu.com/s/1raw");
    std::string block = dataBlock(page.body);
    EXPECT_NE(block.find("原样 UTF-8 😀.txt"), std::string::npos);
    EXPECT_NE(block.find("\"/我的分享/目录\""), std::string::npos);
    EXPECT_EQ(block.find("\\u"), std::string::npos);
    EXPECT_EQ(json::parse(block)["file_list"]["list"][1]["parent_path"], "/我的分享");

    // dir is the percent-encoded path of the folder seen above, which holds one file.
    json sub =
        get(listUrl(1005, 2005, 1, "%2F%E6%88%91%E7%9A%84%E5%88%86%E4%BA%AB%2F%E7%9B%AE%E5%BD%95"))
            .json();
    ASSERT_EQ(sub["list"].size(), 1u);
    EXPECT_EQ(sub["list"][0]["server_filename"], "안녕.txt");
}

TEST_F(SimServiceTest, CodeCheckSetsTheCookieThatOpensTheShare) {
    struct Case {
        const char* body;
        int errnoValue;
    };
    // A wrong code gives -9 and an empty code gives -12. The upper-case variant also gives -9, so
    // codes are compared with case. The right code gives 0.
    const Case cases[] = {
        {"pwd=zz00&vcode=&vcode_str=", -9},
        {"pwd=&vcode=&vcode_str=", -12},
        {"pwd=AB12&vcode=&vcode_str=", -9},
        {"pwd=ab12&vcode=&vcode_str=", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CurlReply reply = post(
            "https://pan.baidu.com/share/verify?surl=coded&t=1700000000000"
            "&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=x",
            c.body);
        EXPECT_EQ(reply.json()["errno"], c.errnoValue);
        std::string cookie = reply.header("Set-Cookie");
        if (c.errnoValue == 0) {
            // rfind with position 0 checks that the header begins with BDCLND=.
            EXPECT_EQ(cookie.rfind("BDCLND=", 0), 0u);
            EXPECT_NE(cookie.find("path=/"), std::string::npos);
            EXPECT_NE(cookie.find("domain=.baidu.com"), std::string::npos);
        } else {
            EXPECT_EQ(cookie, "");
        }
    }
    // An unknown share gives errno 2.
    EXPECT_EQ(post("https://pan.baidu.com/share/verify?surl=unknown", "pwd=ab12").json()["errno"],
              2);

    std::string cookie = cookieOf("coded", "ab12");
    // "Cookie:" is sent without a space to show the sim still reads it.
    CurlReply page = get("https://pan.baidu.com/s/1coded", {"-H", "Cookie:" + cookie});
    EXPECT_EQ(page.status, 200);
    json data = json::parse(dataBlock(page.body));
    EXPECT_EQ(data["file_list"]["list"][0]["server_filename"], "秘密");

    // Without the cookie the coded share's list gives -11. With the cookie placed among others, it
    // lists two entries.
    EXPECT_EQ(get(listUrl(1002, 2002, 1, "")).json()["errno"], -11);
    json listed = get(listUrl(1002, 2002, 1, ""), {"-H", "Cookie: other=1; " + cookie}).json();
    EXPECT_EQ(listed["errno"], 0);
    EXPECT_EQ(listed["list"].size(), 2u);
}

// "+" decodes to a space and %2F to a slash. %2B decodes to a literal plus, which makes the wrong
// code "a+b/".
TEST_F(SimServiceTest, CodeIsComparedAfterFormDecoding) {
    // "a b/" travels as a+b%2F.
    CurlReply reply =
        post("https://pan.baidu.com/share/verify?surl=codedspace", "pwd=a+b%2F&vcode=&vcode_str=");
    EXPECT_EQ(reply.json()["errno"], 0);
    EXPECT_EQ(
        post("https://pan.baidu.com/share/verify?surl=codedspace", "pwd=a%2Bb%2F").json()["errno"],
        -9);
}

TEST_F(SimServiceTest, ListPagesUntilAnEmptyPage) {
    std::vector<std::string> names;
    int requests = 0;
    // At 100 per page, 250 entries fill pages 1 to 3 and page 4 comes back empty, hence four
    // requests. The cap of 9 only bounds the loop.
    for (int page = 1; page < 10; ++page) {
        json reply = get(listUrl(1001, 2001, page, "%2Fpaging")).json();
        ++requests;
        ASSERT_EQ(reply["errno"], 0);
        if (reply["list"].empty())
            break;
        EXPECT_LE(reply["list"].size(), 100u);
        for (const auto& entry : reply["list"]) {
            names.push_back(entry["server_filename"]);
            EXPECT_EQ(entry["parent_path"], "/paging");
        }
    }
    EXPECT_EQ(requests, 4);
    ASSERT_EQ(names.size(), 250u);
    EXPECT_EQ(names.front(), "item 001.dat");
    // names[100] is the first entry of page 2.
    EXPECT_EQ(names[100], "item 101.dat");
    EXPECT_EQ(names.back(), "item 250.dat");

    // With num=7, page 2 starts at offset 7, which is the eighth item.
    EXPECT_EQ(get(listUrl(1001, 2001, 2, "%2Fpaging", 7)).json()["list"][0]["server_filename"],
              "item 008.dat");
}

TEST_F(SimServiceTest, ListAnswersErrorsForUnknownShareOrFolder) {
    struct Case {
        std::string url;
        int errnoValue;
        size_t entries;
    };
    // Folders that are missing or are files give -3, an unknown shareid gives -7, and page 0 or a
    // page that is not a number gives 2. The entry count is only checked when errno is 0.
    const Case cases[] = {
        {listUrl(1001, 2001, 1, ""), 0, 8},
        {listUrl(1001, 2001, 1, "%2F"), 0, 8},
        {listUrl(1001, 2001, 1, "%2F%E6%96%87%E4%BB%B6%E5%A4%B9"), 0, 2},
        {listUrl(1001, 2001, 1, "%2Fwith+space+%26+%E7%AC%A6%E5%8F%B7"), 0, 1},
        {listUrl(1001, 2001, 1, "%2Fempty+folder"), 0, 0},
        {listUrl(1001, 2001, 1, "%2Fnot-there"), -3, 0},
        {listUrl(1001, 2001, 1, "%2Fsmall.bin"), -3, 0},
        {listUrl(1001, 9999, 1, ""), -7, 0},
        {listUrl(1001, 2001, 0, ""), 2, 0},
        {"http://pan.baidu.com/share/list?uk=1001&shareid=2001&page=x", 2, 0},
        // (page - 1) * num is 2^64 here: a wrapping product would give the first page again.
        {"http://pan.baidu.com/share/list?uk=1001&shareid=2001&page=72057594037927937&num=256"
         "&dir=%2Fpaging",
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        json reply = get(c.url).json();
        EXPECT_EQ(reply["errno"], c.errnoValue);
        // The list key is present exactly when errno is 0.
        EXPECT_EQ(reply.contains("list"), c.errnoValue == 0);
        if (c.errnoValue == 0) {
            EXPECT_EQ(reply["list"].size(), c.entries);
        }
    }
}

TEST_F(SimServiceTest, CaptchaRoundTripWithWrongThenRightAnswer) {
    // A captcha share refuses a request without an answer with -20.
    EXPECT_EQ(shareDownload("captcha", "300", "{}").json()["errno"], -20);

    json captcha =
        get("http://pan.baidu.com/api/getcaptcha?prod=pan&web=1&t=0.1&bdstoken=null").json();
    ASSERT_EQ(captcha["errno"], 0);
    std::string token = captcha["vcode_str"];
    // The picture address is genimage with the token as its query.
    EXPECT_EQ(captcha["vcode_img"], "http://pan.baidu.com/genimage?" + token);
    std::string answer = SimProcess::captchaAnswer(token);
    ASSERT_EQ(answer.size(), 4u);

    CurlReply picture = get(captcha["vcode_img"].get<std::string>());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("Content-Type"), "image/png");
    EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // "AAAA" is used as the wrong answer unless it is the real one, in which case "BBBB" is used.
    std::string wrong = answer == "AAAA" ? "BBBB" : "AAAA";
    EXPECT_EQ(shareDownload("captcha", "300", "{}", false, wrong, token).json()["errno"], -20);
    std::string lower;
    for (char c : answer)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lower-cased answer is accepted, so the captcha comparison ignores case.
    json right = shareDownload("captcha", "300", "{}", false, lower, token).json();
    EXPECT_EQ(right["errno"], 0);
    EXPECT_EQ(right["list"].size(), 1u);
    // One picture, one use.
    EXPECT_EQ(shareDownload("captcha", "300", "{}", false, answer, token).json()["errno"], -20);
    // A token the sim never issued is refused.
    EXPECT_EQ(
        shareDownload("captcha", "300", "{}", false, "ABCD", "ABCDEFABCDEFABCDEFABCDEFABCDEFABABCD")
            .json()["errno"],
        -20);
}

TEST_F(SimServiceTest, CaptchaAfterNRequests) {
    // The first two requests pass, and the third asks for a captcha. A fresh token with its answer
    // then passes.
    EXPECT_EQ(shareDownload("captchaafter", "400", "{}").json()["errno"], 0);
    EXPECT_EQ(shareDownload("captchaafter", "400", "{}").json()["errno"], 0);
    EXPECT_EQ(shareDownload("captchaafter", "400", "{}").json()["errno"], -20);
    std::string token = get("http://pan.baidu.com/api/getcaptcha?prod=pan").json()["vcode_str"];
    EXPECT_EQ(
        shareDownload("captchaafter", "400", "{}", false, SimProcess::captchaAnswer(token), token)
            .json()["errno"],
        0);
}

TEST_F(SimServiceTest, GenimageRefusesMalformedTokens) {
    // genimage refuses both a short token and no token with 404.
    EXPECT_EQ(get("http://pan.baidu.com/genimage?short").status, 404);
    EXPECT_EQ(get("http://pan.baidu.com/genimage").status, 404);
}

TEST_F(SimServiceTest, DownloadRequestChecksWhatTheSharePageGave) {
    std::string cookie = cookieOf("coded", "ab12");
    // The sekey is the cookie value after "BDCLND=".
    std::string sekey = cookie.substr(std::string("BDCLND=").size());
    // The most files a request may name, and one more: form bodies past 8 KiB.
    std::string most = "9007199254740993";
    // One id plus 998 more makes 999 ids, about 17 kB of body before the brackets. The 1000th id,
    // 555, is refused with -33.
    for (int i = 1; i < 999; ++i)
        most += ",9007199254740993";
    struct Case {
        const char* share;
        std::string fids;
        std::string extra;
        int errnoValue;
    };
    // A folder id without type=batch gives 2, as does an empty or non-numeric list. An unknown id
    // gives -3. A coded share wants its sekey in extra and answers -11 when it is empty, wrong or
    // not JSON.
    const Case cases[] = {
        {"open", "555,9007199254740993", "{}", 0},
        {"open", "", "{}", 2},
        {"open", "abc", "{}", 2},
        {"open", "777", "{}", -3},
        {"open", "100", "{}", 2},  // a folder needs type=batch
        {"open", most, "{}", 0},
        {"open", most + ",555", "{}", -33},
        {"coded", "202", extraFor(sekey), 0},
        {"coded", "202", extraFor(""), -11},
        {"coded", "202", extraFor("wrong"), -11},
        {"coded", "202", "not json", -11},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters of fids go into the trace, so the 17 kB list does not flood
        // the output.
        SCOPED_TRACE(std::string(c.share) + " " + c.fids.substr(0, 40) + " " + c.extra);
        EXPECT_EQ(shareDownload(c.share, c.fids, c.extra, false, "", "", cookie).json()["errno"],
                  c.errnoValue);
    }

    // sign and timestamp must be the page's.
    CurlReply stale = post("http://yun.baidu.com/api/sharedownload?sign=00&timestamp=1",
                           "encrypt=0&product=share&uk=1001&primaryid=2001&vcode_input=&extra={}"
                           "&fid_list=%5B555%5D");
    // A sign and timestamp that no page gave out are refused with 112. A body without its fields
    // gives 2 instead.
    EXPECT_EQ(stale.json()["errno"], 112);
    EXPECT_EQ(post("http://yun.baidu.com/api/sharedownload?sign=00&timestamp=1", "encrypt=0")
                  .json()["errno"],
              2);
}

TEST_F(SimServiceTest, DlinksServeTheFilesBytesWithRanges) {
    json reply = shareDownload("open", "555,9007199254740993", "{}").json();
    ASSERT_EQ(reply["list"].size(), 2u);
    EXPECT_EQ(reply["list"][0]["fs_id"], 555);
    EXPECT_EQ(reply["list"][1]["fs_id"].get<long long>(), 9007199254740993LL);
    std::string small = reply["list"][0]["dlink"];
    std::string big = reply["list"][1]["dlink"];
    // Addresses point at the download host.
    ASSERT_EQ(small.rfind("http://d.pcs.baidu.com/file/", 0), 0u);

    CurlReply whole = get(small);
    EXPECT_EQ(whole.status, 200);
    ASSERT_EQ(whole.body.size(), 1000u);
    for (size_t i = 0; i < whole.body.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(whole.body[i]), SimProcess::contentByte(555, i)) << i;

    // The replacement host serves the same address.
    std::string replaced =
        "http://qdall01.baidupcs.com" + small.substr(std::string("http://d.pcs.baidu.com").size());
    EXPECT_EQ(get(replaced).body, whole.body);

    const unsigned long long size = 5368709120ull;
    struct Case {
        unsigned long long first;
        unsigned long long last;
    };
    // The ranges are the first bytes, a span across 2^32 (4294967296 lies inside it), and the last
    // ten bytes of the 5 GiB file.
    const Case ranges[] = {{0, 15}, {4294967290ull, 4294967301ull}, {size - 10, size - 1}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.first);
        CurlReply part = get(big, {"-r", std::to_string(r.first) + "-" + std::to_string(r.last)});
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.header("Content-Range"), "bytes " + std::to_string(r.first) + "-" +
                                                    std::to_string(r.last) + "/" +
                                                    std::to_string(size));
        ASSERT_EQ(part.body.size(), r.last - r.first + 1);
        for (size_t i = 0; i < part.body.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(part.body[i]),
                      SimProcess::contentByte(9007199254740993LL, r.first + i));
    }
    // A HEAD request reports the full size without sending the body.
    EXPECT_EQ(get(big, {"-I"}).header("Content-Length"), std::to_string(size));

    // Ranges reaching past the end are cut at the end; ranges starting past it are refused.
    struct Edge {
        const char* range;
        int status;
        const char* contentRange;
        size_t offset;
        size_t length;
    };
    const Edge edges[] = {
        {"900-3000", 206, "bytes 900-999/1000", 900, 100},
        {"-10", 206, "bytes 990-999/1000", 990, 10},
        {"-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"990-", 206, "bytes 990-999/1000", 990, 10},
        {"1000-", 416, "bytes */1000", 0, 0},
        {"2000-3000", 416, "bytes */1000", 0, 0},
        {"0-1,5-6", 200, "", 0, 1000},  // several ranges: the whole file is a valid answer
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.range);
        CurlReply part = get(small, {"-r", e.range});
        EXPECT_EQ(part.status, e.status);
        EXPECT_EQ(part.header("Content-Range"), e.contentRange);
        // For the 416 cases, offset 0 and length 0 give the expected empty body.
        EXPECT_EQ(part.body, whole.body.substr(e.offset, e.length));
    }

    // File 601 on the short share is empty.
    json zero = shareDownload("short", "601", "{}").json();
    CurlReply empty = get(zero["list"][0]["dlink"].get<std::string>());
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("Content-Length"), "0");
    EXPECT_EQ(empty.body, "");

    std::string forged = small;
    // Adding 5 skips "sign=". Overwriting the first four characters of the value must get 403.
    forged.replace(forged.find("sign=") + 5, 4, "ffff");
    EXPECT_EQ(get(forged).status, 403);
    // A file id the sim does not know gives 404.
    EXPECT_EQ(get("http://d.pcs.baidu.com/file/x?fid=1001-250528-99999&shareid=2001").status, 404);
    // Download paths are not served on the share web host.
    EXPECT_EQ(
        get("http://pan.baidu.com" + small.substr(std::string("http://d.pcs.baidu.com").size()))
            .status,
        404);
}

TEST_F(SimServiceTest, LoginOnlyShareWantsABdussCookie) {
    // With no cookie or an empty BDUSS the answer is -6. A non-empty value among other cookies
    // passes.
    EXPECT_EQ(shareDownload("login", "1100", "{}").json()["errno"], -6);
    EXPECT_EQ(shareDownload("login", "1100", "{}", false, "", "", "BDUSS=").json()["errno"], -6);
    json reply = shareDownload("login", "1100", "{}", false, "", "", "a=1; BDUSS=x%2By").json();
    ASSERT_EQ(reply["errno"], 0);
    EXPECT_EQ(get(reply["list"][0]["dlink"].get<std::string>()).body.size(), 5000u);
    // Other shares do not ask.
    EXPECT_EQ(shareDownload("open", "555", "{}").json()["errno"], 0);
}

TEST_F(SimServiceTest, AddressesExpireAfterTheShareLifetime) {
    // The address is handed out with errno 0, but fetching it gives 403 with a JSON error_code.
    json reply = shareDownload("expired", "1200", "{}").json();
    ASSERT_EQ(reply["errno"], 0);
    CurlReply stale = get(reply["list"][0]["dlink"].get<std::string>());
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(stale.json()["error_code"], 31360);
}

TEST_F(SimServiceTest, APacedShareGivesEachConnectionItsOwnRate) {
    // 200000 bytes at 200000 bytes a second.
    const std::string dlink = shareDownload("paced", "1300", "{}").json()["list"][0]["dlink"];
    const CurlReply whole = get(dlink);
    ASSERT_EQ(whole.body.size(), 200000u);
    // At 200000 bytes a second, 200000 bytes take about a second.
    EXPECT_GE(whole.seconds, 0.9);
    EXPECT_EQ(static_cast<unsigned char>(whole.body[199999]),
              SimProcess::contentByte(1300, 199999));

    // Eight ranges at once: each connection is paced on its own, so each takes about an
    // eighth of a second (one rate shared by all would make each take about a second), each
    // with its bytes. Curl's own time from request to end: starting eight curls on a loaded
    // machine is not the sim's pacing.
    std::vector<CurlReply> parts(8);
    std::vector<std::thread> fetchers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Each thread writes only its own pre-sized element of parts. All threads are joined
        // before parts is read.
        fetchers.emplace_back([&parts, &dlink, i] {
            // Range i covers bytes i*25000 to i*25000+24999; for example, i=3 gives 75000-99999.
            // %{stderr} sends the two times to standard error, so the body stays the file bytes.
            parts[i] = get(
                dlink, {"-r", std::to_string(i * 25000) + "-" + std::to_string(i * 25000 + 24999),
                        "-w", "%{stderr}%{time_pretransfer} %{time_total}"});
        });
    }
    for (std::thread& fetcher : fetchers)
        fetcher.join();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        double asked = 0;
        double ended = 0;
        ASSERT_EQ(std::sscanf(parts[i].err.c_str(), "%lf %lf", &asked, &ended), 2) << parts[i].err;
        // time_total minus time_pretransfer is the transfer's own time. 0.6 s lies above the
        // roughly 1/8 s expected and below the roughly 1 s a shared rate would give.
        EXPECT_LT(ended - asked, 0.6) << i;
        EXPECT_EQ(parts[i].status, 206);
        EXPECT_EQ(parts[i].body, whole.body.substr(i * 25000, 25000)) << i;
    }
}

TEST_F(SimServiceTest, AbsoluteTargetsAreServedAsAProxyWould) {
    // A client of a forward proxy names the whole address; no connect-to mapping needed.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(sim_->httpPort());
    std::string dlink = shareDownload("open", "555", "{}").json()["list"][0]["dlink"];
    // With -x, curl sends the full URL in the request line to the sim as a proxy.
    std::vector<std::string> args = {LINKHAUL_CURL, "-s", "-x", proxy, dlink};
    ProcessResult file = runProcess(args);
    EXPECT_EQ(file.exitCode, 0);
    ASSERT_EQ(file.out.size(), 1000u);
    EXPECT_EQ(static_cast<unsigned char>(file.out[999]), SimProcess::contentByte(555, 999));
    args.back() = "http://pan.baidu.com/s/1open";
    EXPECT_NE(runProcess(args).out.find("yunData.setData("), std::string::npos);

    // The last two log entries are the two proxied requests, logged with the absolute URL as their
    // target.
    const auto log = sim_->requestLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].target, dlink);
    EXPECT_EQ(log.back().target, "http://pan.baidu.com/s/1open");
}

TEST_F(SimServiceTest, PackedSelectionIsARealZip) {
    // With type=batch and ids 100 and 555, the answer has one dlink for a zip instead of a list.
    json reply = shareDownload("open", "100,555", "{}", true).json();
    ASSERT_EQ(reply["errno"], 0);
    EXPECT_FALSE(reply.contains("list"));
    std::string dlink = reply["dlink"];
    ASSERT_EQ(dlink.rfind("http://d.pcs.baidu.com/", 0), 0u);
    // The zip file path is taken from the request log's path.
    std::string zipFile = sim_->requestLogPath() + ".zip";
    CurlReply fetched = get(dlink, {"-o", zipFile});
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.header("Content-Type"), "application/zip");

    // -Z1 lists one member name per line, and folder members end with "/".
    ProcessResult listing = runProcess({LINKHAUL_UNZIP, "-Z1", zipFile});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_EQ(listing.out,
              "文件夹/\n文件夹/子文件夹/\n文件夹/子文件夹/深层.txt\n文件夹/说明.txt\nsmall.bin\n");
    // -p writes the member's bytes to standard output.
    ProcessResult member = runProcess({LINKHAUL_UNZIP, "-p", zipFile, "small.bin"});
    ASSERT_EQ(member.out.size(), 1000u);
    for (size_t i = 0; i < member.out.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(member.out[i]), SimProcess::contentByte(555, i));
    // -tq tests the whole archive quietly.
    EXPECT_EQ(runProcess({LINKHAUL_UNZIP, "-tq", zipFile}).exitCode, 0);
    std::remove(zipFile.c_str());

    // Too big to pack in memory: refused with an errno instead of a huge answer.
    EXPECT_EQ(shareDownload("open", "9007199254740993", "{}", true).json()["errno"], 2);
}

// Reads until the head has ended and Content-Length body bytes have followed, or until the peer
// closes or recv fails. A head without Content-Length counts as a body of 0.
std::string readReply(int fd) {
    // Enough for the small answers here: read until the body's Content-Length is in.
    std::string reply;
    char buffer[4096];
    while (true) {
        auto headEnd = reply.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            auto length = reply.find("Content-Length: ");
            // 16 is the length of "Content-Length: ", and stoul stops at the following CR.
            size_t want = length == std::string::npos ? 0 : std::stoul(reply.substr(length + 16));
            if (reply.size() >= headEnd + 4 + want)
                return reply;
        }
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return reply;
        reply.append(buffer, static_cast<size_t>(n));
    }
}

TEST_F(SimServiceTest, RequestLogKeepsHeaderLinesInArrivalOrderPerConnection) {
    int first = connectToLoopback(sim_->httpPort());
    ASSERT_GE(first, 0);
    // A raw request sets the header order and spacing exactly. Z-Last before the later A-First
    // shows that header names are not sorted.
    std::string one =
        "POST /share/verify?surl=coded&t=1 HTTP/1.1\r\nHost: pan.baidu.com\r\nZ-Last: z\r\n"
        "Cookie:a=1; BDCLND=abc%2Fd\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Accept:*/*\r\nContent-Length: 8\r\n\r\npwd=ab12";
    std::string two = "GET /s/1open HTTP/1.1\r\nHost: pan.baidu.com\r\nA-First: a\r\n\r\n";
    // Both requests share one connection, and each is answered before the next is sent.
    ASSERT_EQ(send(first, one.data(), one.size(), 0), static_cast<ssize_t>(one.size()));
    EXPECT_NE(readReply(first).find("\"errno\":0"), std::string::npos);
    ASSERT_EQ(send(first, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
    EXPECT_NE(readReply(first).find("yunData"), std::string::npos);
    close(first);
    // curl opens a new HTTPS connection for the third entry.
    EXPECT_EQ(get("https://pan.baidu.com/s/1open").status, 200);

    auto log = sim_->requestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/share/verify?surl=coded&t=1");
    EXPECT_EQ(log[0].scheme, "http");
    EXPECT_EQ(log[0].body, "pwd=ab12");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "pan.baidu.com"},
        {"Z-Last", "z"},
        {"Cookie", "a=1; BDCLND=abc%2Fd"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Accept", "*/*"},
        {"Content-Length", "8"}};
    // Headers keep arrival order and name casing, and the value drops only the whitespace after
    // the colon.
    EXPECT_EQ(log[0].headers, expected);
    // headerLines keeps each line exactly as sent.
    EXPECT_EQ(log[0].headerLines[2], "Cookie:a=1; BDCLND=abc%2Fd");
    // The header lookup ignores the name's case.
    EXPECT_EQ(log[0].header("cookie"), "a=1; BDCLND=abc%2Fd");
    EXPECT_EQ(log[1].path(), "/s/1open");
    EXPECT_EQ(log[1].headers.back().first, "A-First");
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_NE(log[2].connection, log[1].connection);
    EXPECT_EQ(log[2].scheme, "https");
    EXPECT_EQ(log[2].header("Host"), "pan.baidu.com");
}

TEST_F(SimServiceTest, RequestLogKeepsBodiesThatAreNotUtf8) {
    const std::string gbk = "pwd=\xce\xc4\xbc\xfe&x=\xff";  // GBK bytes, not UTF-8
    CurlReply reply = post("https://pan.baidu.com/share/verify?surl=coded", gbk);
    // The bytes are not the code, so the verify answer is -9.
    EXPECT_EQ(reply.json()["errno"], -9);
    auto log = sim_->requestLog();
    ASSERT_EQ(log.size(), 1u);
    // The body is logged byte for byte.
    EXPECT_EQ(log[0].body, gbk);
}

TEST_F(SimServiceTest, UnknownPathsAndMethodsAreLoggedAndRefused) {
    EXPECT_EQ(get("http://pan.baidu.com/nothing/here").status, 404);
    EXPECT_EQ(get("http://pan.baidu.com/share/verify?surl=coded").status, 404);  // GET, not POST
    EXPECT_EQ(curl(*sim_, "http://pan.baidu.com/s/1open", {"-X", "DELETE"}).status, 404);
    // All three refused requests are still logged.
    EXPECT_EQ(sim_->requestLog().size(), 3u);
}

}  // namespace
}  // namespace linkhaul::testsupport
