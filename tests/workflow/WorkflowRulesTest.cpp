// The workflow's pure rules and its task runner: the parent-folder split, the
// 4 GB check, the clipboard monitor's test, the log's line format, the proxy
// setting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "workflow/ActivityLog.h"
#include "workflow/ClipboardRule.h"
#include "workflow/PackedSize.h"
#include "workflow/ParentFolder.h"
#include "workflow/ProxySetting.h"
#include "workflow/TaskRunner.h"

namespace linkhaul {
namespace {

using namespace std::chrono_literals;
using platform::ansiToUtf8;
using platform::utf8ToAnsi;
using Strings = std::vector<std::string>;

TEST(ParentFolder, SplitsThePathAndDropsTheLastTwoPieces) {
    struct Case {
        const char* path;
        Strings pieces;
        const char* parent;
    };
    const std::vector<Case> cases = {
        {"/a/b/c.txt", {"", "a", "b", "c.txt"}, "/a"},
        {"/a/c.txt", {"", "a", "c.txt"}, "/"},
        {"/c.txt", {"", "c.txt"}, "/"},
        {"/x/y/z/w", {"", "x", "y", "z", "w"}, "/x/y"},
        {"a/b/c", {"a", "b", "c"}, "/a"},
        {"/a/b/", {"", "a", "b"}, "/"},
        {"", {}, "/"},
        {"//a//b/c", {"", "", "a", "", "b", "c"}, "/a"},
        {"/资料/深处/底.txt", {"", "资料", "深处", "底.txt"}, "/资料"},
    };
    for (const Case& c : cases) {
        Strings pieces;
        for (const std::string& piece : splitFolderPath(utf8ToAnsi(c.path)))
            pieces.push_back(ansiToUtf8(piece));
        EXPECT_EQ(pieces, c.pieces) << c.path;
        EXPECT_EQ(ansiToUtf8(parentFolderOf(utf8ToAnsi(c.path))), c.parent) << c.path;
    }
}

TEST(ParentFolder, ASlashByteInsideADoubleByteCharacterNeverSplits) {
    // Not valid GBK, but a lead byte followed by "/" is one character to the split.
    EXPECT_EQ(splitFolderPath("/x\x81/y/z"), (Strings{"", "x\x81/y", "z"}));
    // A four-byte GB18030 character whose bytes hold digits.
    const std::string fourByte = utf8ToAnsi("😀");
    ASSERT_EQ(fourByte.size(), 4u);
    EXPECT_EQ(splitFolderPath("/" + fourByte + "/a"), (Strings{"", fourByte, "a"}));
}

TEST(PackedSize, FourGigabytesAsShownIsTooLarge) {
    const std::pair<std::int64_t, bool> cases[] = {
        {0, false},
        {4288524845, false},           // "3.99 GB"
        {4289062707, false},           // 3.9945 GiB still shows "3.99 GB"
        {4289599584, true},            // 3.995 GiB rounds to "4 GB"
        {4294967296, true},            // "4 GB"
        {4831838208, true},            // "4.5 GB"
        {1099511627776 * 2000, true},  // "2000 GB"
        {5000000, false},              // "4.77 MB": not gigabytes
        {-4294967296, false},          // nonsense sizes are not gigabytes
    };
    for (const auto& [bytes, tooLarge] : cases) {
        EXPECT_EQ(packedTotalTooLarge(bytes), tooLarge) << bytes;
    }
}

TEST(PackedSize, TotalsSaturateInsteadOfWrapping) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(addSize(1, 2), 3);
    EXPECT_EQ(addSize(MAX - 1, 5), MAX);
    EXPECT_EQ(addSize(std::numeric_limits<std::int64_t>::min(), -1),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(packedTotalTooLarge(addSize(MAX, MAX)));
}

TEST(ClipboardRule, TakesTextsHoldingTheThreePiecesAnywhere) {
    const std::pair<const char*, bool> cases[] = {
        {"https://pan.baidu.com/s/1AbCdEf", true},
        {"链接: https://pan.baidu.com/s/1AbCdEf 提取码: x7k2 复制这段内容", true},
        {"https://yun.baidu.com/s/1AbCdEf", true},
        {"http://pan.baidu.com/s/1AbCdEf", false},
        {"HTTPS://PAN.BAIDU.COM/S/1AbCdEf", false},
        {"https://pan.Baidu.com/s/1AbCdEf", false},
        {"https://example.org see pan.baidu.com and a/s/b", true},
        {"https://pan.baidu.com/share/init?surl=AbCdEf", false},
        {"", false},
    };
    for (const auto& [text, taken] : cases) {
        EXPECT_EQ(clipboardTextIsShareLink(utf8ToAnsi(text)), taken) << text;
    }
}

TEST(ClipboardRule, TheCodeBoxTakesTheTextsCodeOrNone) {
    const std::string message =
        utf8ToAnsi("链接: https://pan.baidu.com/s/1AbCdEf 提取码: x7k2 复制");
    EXPECT_EQ(clipboardCodeFor(message), "x7k2");
    EXPECT_EQ(clipboardCodeFor("https://pan.baidu.com/s/1AbCdEf?pwd=ab12"), "ab12");
    EXPECT_EQ(clipboardCodeFor("https://pan.baidu.com/s/1AbCdEf"), "");
    // The monitor's test takes texts whose pieces belong to no one link: no code then.
    EXPECT_EQ(clipboardCodeFor(utf8ToAnsi("https://a.example pan.baidu.com x/s/y 提取码: x7k2")),
              "");
}

TEST(ProxySetting, TheEnvironmentAnAddressOrNone) {
    EXPECT_TRUE(readProxySetting("系统设置")->usesEnvironment());
    EXPECT_TRUE(readProxySetting(" 系统设置 ")->usesEnvironment());
    EXPECT_TRUE(readProxySetting("")->isDirect());
    const auto given = readProxySetting(" socks5h://u:p@127.0.0.1:1080\t");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->describe(), "socks5h://127.0.0.1:1080");
    EXPECT_EQ(given->proxy()->password, "p");
    for (const char* bad : {"系统", "ftp://h:21", "http://h:1/x", "代理"}) {
        EXPECT_FALSE(readProxySetting(bad)) << bad;
    }
}

TEST(ActivityLog, LinesAreStampedAndSeparatedOnlyBetween) {
    const std::string line =
        ansiToUtf8(composeLogLine(utf8ToAnsi("本软件仅供学习交流，请勿贩卖！")));
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d：本软件仅供学习交流，请勿贩卖！)")))
        << line;

    std::string box;
    appendLogLine(box, "one");
    EXPECT_EQ(box, "one");
    appendLogLine(box, "two\nwith a break");
    EXPECT_EQ(box, "one\r\ntwo\nwith a break");
    box.clear();  // emptied by hand: no leading break
    appendLogLine(box, "three");
    EXPECT_EQ(box, "three");
}

TEST(TaskRunner, WhatRunsBeforeTheBodyComesFirst) {
    TaskRunner runner;
    std::mutex mutex;
    Strings order;
    const auto note = [&](const char* what) {
        const std::lock_guard lock(mutex);
        order.emplace_back(what);
    };
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(runner.start([&](std::stop_token) { note("body"); },
                                 [&] {
                                     std::this_thread::yield();
                                     note("before");
                                 }));
        ASSERT_TRUE(runner.waitIdle(5s));
        ASSERT_EQ(order, (Strings{"before", "body"}));
        order.clear();
    }
}

TEST(TaskRunner, ShutdownStopsWakesAndJoinsEveryTask) {
    TaskRunner runner;
    std::atomic<int> stopped{0};
    std::atomic<bool> woken{false};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runner.start([&](std::stop_token stop) {
            if (TaskRunner::sleepUnlessStopped(stop, 60s))
                ++stopped;
        }));
    }
    // One task that only the wake call ends.
    ASSERT_TRUE(runner.start([&](std::stop_token) {
        while (!woken)
            std::this_thread::sleep_for(1ms);
    }));
    const auto start = std::chrono::steady_clock::now();
    runner.shutdown([&] { woken = true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(stopped, 3);
    EXPECT_FALSE(runner.start([](std::stop_token) {}));
}

TEST(TaskRunner, SleepRunsItsTimeWhenNotStopped) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TaskRunner::sleepUnlessStopped({}, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace linkhaul
