// The share client against a real web server: Debian's nginx serves share
// pages pre-compressed whatever the request asked for (gzip_static always), a
// short link's 302, a code check over TLS and folder lists sent chunked, one
// of them also packed on the fly. The client never asks for packing, and
// must read every body whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "NginxServer.h"
#include "Packing.h"
#include "ShareResult.h"
#include "shareapi/ShareClient.h"

namespace linkhaul {
namespace {

using testing::gzip;
using testsupport::NginxServer;

// The site: every path the client asks for, mapped onto files below the
// document root. A second server on a local socket packs what it serves, for
// the list page that arrives both packed and chunked.
constexpr const char* SITE = R"(
    absolute_redirect off;
    map $cookie_BDCLND $ask { "" "-ask"; default ""; }
    server {
        listen unix:{dir}/packing.sock;
        access_log off;
        root {dir}/www;
        gzip on;
        gzip_types application/json;
        gzip_min_length 1;
    }
    server {
        listen 127.0.0.1:{http};
        listen 127.0.0.1:{https} ssl;
        {tls}
        root {dir}/www;
        location ~ ^/s/1(?<surl>[A-Za-z0-9]+)$ {
            if ($cookie_BDCLND = "") { return 302 /share/init?surl=$surl; }
            gzip_static always;
            try_files /pages/$surl.html =404;
        }
        location = /share/init {
            gzip_static always;
            try_files /pages/$arg_surl$ask.html /pages/$arg_surl.html =404;
        }
        location = /share/verify {
            add_header Set-Cookie "BDCLND=nginx%2Fcookie; path=/; domain=.baidu.com" always;
            default_type application/json;
            return 200 '{"errno":0,"err_msg":"","request_id":1}';
        }
        location = /share/list { rewrite ^ /lists/page$arg_page.json last; }
        location = /lists/page1.json {
            internal;
            proxy_pass http://unix:{dir}/packing.sock:;
            proxy_http_version 1.1;
            proxy_set_header Accept-Encoding gzip;
        }
        location /lists/ {
            internal;
            # A substitution, even one that changes nothing, drops the length.
            sub_filter_types application/json;
            sub_filter '"errno"' '"errno"';
        }
    }
)";

std::string entryJson(long long fsId, const std::string& name, bool folder) {
    return R"({"fs_id":)" + std::to_string(fsId) + R"(,"server_filename":")" + name +
           R"(","path":"/)" + name + R"(","parent_path":"/","size":)" + (folder ? "0" : "2048") +
           R"(,"server_mtime":1700000001,"isdir":)" + (folder ? "1" : "0") + "}";
}

// A page as the service sends it: about 5 KB of markup, which packs into a
// few hundred bytes, around what matters.
std::string webPage(const std::string& inner) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"
        "\xE5\x88\x86\xE4\xBA\xAB</title></head><body>\n";
    while (page.size() < 5000) {
        page +=
            "<div class=\"share-row\"><span class=\"icon\"></span><a href=\"#\">"
            "\xE6\x96\x87\xE4\xBB\xB6</a></div>\n";
    }
    return page + inner + "\n</body></html>\n";
}

std::string sharePage(const std::string& dataBlock) {
    return webPage("<script>yunData.setData(" + dataBlock + ");</script>");
}

std::string listJson(int first, int count) {
    std::string list;
    for (int i = first; i < first + count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "\xE6\x9D\xA1\xE7\x9B\xAE %03d.txt", i);
        list += (list.empty() ? "" : ",") + entryJson(7000 + i, name, false);
    }
    return R"({"errno":0,"request_id":1,"list":[)" + list + "]}";
}

class ShareClientNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = std::make_unique<NginxServer>();
        // The open share: a short link to a page with two entries.
        writePage("pages/nginxopen.html",
                  sharePage(R"({"uk":1001,"shareid":2001,"sign":"s1gn","timestamp":1700000000,)"
                            R"("bdstoken":"t0ken","file_list":{"list":[)" +
                            entryJson(11, "\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9", true) + "," +
                            entryJson(12, "readme.txt", false) + "]}}"));
        // The coded share: a page asking for the code until the cookie comes.
        writePage("pages/nginxcoded-ask.html",
                  webPage("<p>\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5\xE6\x8F\x90\xE5\x8F\x96"
                          "\xE5\xAF\x86\xE7\xA0\x81</p>"));
        writePage("pages/nginxcoded.html",
                  sharePage(R"({"uk":1002,"shareid":2002,"sign":"c0ded","timestamp":1700000002,)"
                            R"("bdstoken":"t1ken","file_list":{"list":[)" +
                            entryJson(21, "secret.txt", false) + "]}}"));
        nginx_->writeFile("lists/page1.json", listJson(1, 100));
        nginx_->writeFile("lists/page2.json", listJson(101, 50));
        nginx_->writeFile("lists/page3.json", listJson(151, 0));
        nginx_->start(SITE);
    }
    static void TearDownTestSuite() { nginx_.reset(); }

    // The page and its packed twin, which gzip_static sends instead.
    static void writePage(const std::string& path, const std::string& page) {
        const std::string packed = gzip(page);
        ASSERT_GT(page.size(), 4 * packed.size());
        nginx_->writeFile(path, page);
        nginx_->writeFile(path + ".gz", packed);
    }

    void SetUp() override {
        logBefore_ = nginx_->accessLog(0).size();
        ASSERT_TRUE(client_.setConnectTo(
            "pan.baidu.com:80:127.0.0.1:" + std::to_string(nginx_->httpPort()) +
            ",pan.baidu.com:443:127.0.0.1:" + std::to_string(nginx_->httpsPort())));
        client_.setCaFile(nginx_->caFile());
    }

    // The access log lines of this test's requests, a list request's
    // target cut down to its page number.
    std::vector<std::string> requestsSeen(std::size_t count) const {
        static const std::regex listTarget(R"(^GET /share/list\?\S*&page=(\d+)&\S* )");
        std::vector<std::string> lines = nginx_->accessLog(logBefore_ + count);
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(logBefore_));
        for (std::string& line : lines) {
            // No request asks for packing: the last field is Accept-Encoding.
            EXPECT_TRUE(line.ends_with(R"( "-")")) << line;
            line = std::regex_replace(line, listTarget, "GET /share/list?page=$1 ");
        }
        return lines;
    }

    static std::unique_ptr<NginxServer> nginx_;
    std::size_t logBefore_ = 0;
    ShareClient client_;
    ShareEntryList entries_;
};

std::unique_ptr<NginxServer> ShareClientNginx::nginx_;

TEST_F(ShareClientNginx, OpensAPackedPageBehindAShortLink) {
    const Outcome opened =
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1nginxopen"));
    ASSERT_TRUE(opened.state) << opened.reason << "\n" << nginx_->errorLog();
    EXPECT_EQ(opened.count, 2);
    EXPECT_EQ(client_.context().uk, 1001);
    EXPECT_EQ(client_.context().shareid, 2001);
    EXPECT_EQ(client_.context().bdstoken, "t0ken");
    ASSERT_EQ(entries_.size(), 2u);
    EXPECT_EQ(entries_[0].server_filename, ansi("文件夹"));
    EXPECT_EQ(entries_[0].isdir, 1);
    EXPECT_EQ(entries_[1].fs_id, 12);
    EXPECT_EQ(requestsSeen(2),
              (std::vector<std::string>{R"(GET /s/1nginxopen 302 "-" "-" "-")",
                                        R"(GET /share/init?surl=nginxopen 200 "gzip" "-" "-")"}));
}

TEST_F(ShareClientNginx, ChecksTheCodeOverTlsAndReadsThePackedPage) {
    const Outcome opened =
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1nginxcoded", "ab12"));
    ASSERT_TRUE(opened.state) << opened.reason << "\n" << nginx_->errorLog();
    EXPECT_EQ(opened.count, 1);
    EXPECT_EQ(client_.context().uk, 1002);
    EXPECT_EQ(client_.context().sign, "c0ded");
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].server_filename, "secret.txt");
    EXPECT_NE(client_.cookieJarText().find("BDCLND=nginx%2Fcookie"), std::string::npos);
    const std::vector<std::string> seen = requestsSeen(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], R"(GET /s/1nginxcoded 302 "-" "-" "-")");
    EXPECT_EQ(seen[1], R"(GET /share/init?surl=nginxcoded 200 "gzip" "-" "-")");
    EXPECT_TRUE(seen[2].starts_with("POST /share/verify?surl=nginxcoded&")) << seen[2];
    EXPECT_TRUE(seen[2].ends_with(R"( 200 "-" "-" "-")")) << seen[2];
    EXPECT_EQ(seen[3], R"(GET /s/1nginxcoded 200 "gzip" "-" "-")");
}

TEST_F(ShareClientNginx, ListsAFolderFromChunkedPages) {
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1nginxopen")).state);
    const Outcome listed = readResult(client_.listDirectory("/", entries_));
    ASSERT_TRUE(listed.state) << listed.reason << "\n" << nginx_->errorLog();
    EXPECT_EQ(listed.count, 150);
    ASSERT_EQ(entries_.size(), 150u);
    EXPECT_EQ(entries_[0].server_filename, ansi("条目 001.txt"));
    EXPECT_EQ(entries_[0].fs_id, 7001);
    EXPECT_EQ(entries_[99].server_filename, ansi("条目 100.txt"));
    EXPECT_EQ(entries_[149].server_filename, ansi("条目 150.txt"));
    EXPECT_EQ(entries_[149].size, 2048);
    const std::vector<std::string> seen = requestsSeen(5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2], R"(GET /share/list?page=1 200 "gzip" "chunked" "-")");
    EXPECT_EQ(seen[3], R"(GET /share/list?page=2 200 "-" "chunked" "-")");
    EXPECT_EQ(seen[4], R"(GET /share/list?page=3 200 "-" "chunked" "-")");
}

}  // namespace
}  // namespace linkhaul
