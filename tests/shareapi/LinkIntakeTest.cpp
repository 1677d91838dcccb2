// Pasted texts as people copy them from the service, chats and web pages.
#include "shareapi/LinkIntake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/CodePage.h"

namespace linkhaul {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// The clean link most cases expect back; it also serves as the link inside the messages.
const std::string SHARE = "https://pan.baidu.com/s/1AbCdEf";

TEST(LinkIntake, FindsTheLinkAndItsCodeInRealShapedMessages) {
    struct Case {
        const char* name;
        std::string text;  // UTF-8 here; the routine reads ANSI
        std::string link;
        std::string code;
    };
    // Together the cases fix the reader's rules. A pwd parameter wins over a label and is removed
    // from the link, while other pairs keep their order. A fragment is dropped. The link ends at
    // punctuation or non-link text. A code must be exactly four characters. Only the first link
    // counts. A link without a scheme gets https.
    const Case cases[] = {
        {"the service's message",
         "链接: " + SHARE +
             "?pwd=x7k2 提取码: x7k2 复制这段内容后打开百度网盘手机App，操作更方便哦",
         SHARE, "x7k2"},
        {"full-width colons", "链接：" + SHARE + " 密码：x7k2", SHARE, "x7k2"},
        {"extra blanks and a full-width blank", "链接:   " + SHARE + "   提取码 :\t　x7k2  ", SHARE,
         "x7k2"},
        {"no separator", SHARE + " 访问码x7k2", SHARE, "x7k2"},
        {"Chinese right after the link", "链接:" + SHARE + "提取码:ab12复制这段内容", SHARE,
         "ab12"},
        {"pwd alone", SHARE + "?pwd=x7k2", SHARE, "x7k2"},
        {"pwd wins over the label", SHARE + "?pwd=x7k2 提取码: zzzz", SHARE, "x7k2"},
        {"fragment dropped", SHARE + "#list/path=%2F", SHARE, ""},
        {"pwd and fragment", SHARE + "?pwd=x7k2#list/path=%2F", SHARE, "x7k2"},
        {"other pairs kept in order", SHARE + "?from=init&pwd=x7k2&t=1", SHARE + "?from=init&t=1",
         "x7k2"},
        {"http", "http://pan.baidu.com/s/1AbCdEf 密码: x7k2", "http://pan.baidu.com/s/1AbCdEf",
         "x7k2"},
        {"alternate host", "https://yun.baidu.com/s/1AbCdEf?pwd=x7k2",
         "https://yun.baidu.com/s/1AbCdEf", "x7k2"},
        {"init form", "https://pan.baidu.com/share/init?surl=AbCdEf&pwd=x7k2",
         "https://pan.baidu.com/share/init?surl=AbCdEf", "x7k2"},
        {"init form in words", "看这个 https://pan.baidu.com/share/init?surl=AbCdEf 提取码：ab12",
         "https://pan.baidu.com/share/init?surl=AbCdEf", "ab12"},
        {"two links: the first", SHARE + " 或者 https://pan.baidu.com/s/1Second?pwd=zzzz", SHARE,
         ""},
        {"sentence end", "地址是" + SHARE + "?pwd=x7k2。", SHARE, "x7k2"},
        {"ASCII sentence end", "here: " + SHARE + "?pwd=x7k2.", SHARE, "x7k2"},
        {"link in brackets", "(" + SHARE + ")", SHARE, ""},
        {"host without case", "HTTPS://PAN.BAIDU.COM/s/1AbCdEf", "HTTPS://PAN.BAIDU.COM/s/1AbCdEf",
         ""},
        {"five characters are no code", SHARE + " 提取码: x7k2q", SHARE, ""},
        {"a later label with a code", SHARE + " 密码错误 提取码: x7k2", SHARE, "x7k2"},
        {"an encoded pwd is left to the label", SHARE + "?pwd=a%20b 提取码: x7k2", SHARE, "x7k2"},
        {"empty pwd", SHARE + "?pwd=", SHARE, ""},
        {"code before the link", "提取码: x7k2 链接: " + SHARE, SHARE, "x7k2"},
        {"no scheme: HTTPS", "pan.baidu.com/s/1AbCdEf", SHARE, ""},
        {"no scheme in words", "链接：yun.baidu.com/s/1AbCdEf?pwd=x7k2 看看",
         "https://yun.baidu.com/s/1AbCdEf", "x7k2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader takes ANSI text. Only the link is converted back, because the code is plain
        // ASCII.
        const PastedLink pasted = readPastedLink(utf8ToAnsi(c.text));
        EXPECT_EQ(ansiToUtf8(pasted.link), c.link);
        EXPECT_EQ(pasted.code, c.code);
    }
}

TEST(LinkIntake, TextsWithoutAShareLinkAreKeptWhole) {
    // Covers lookalike or extended hosts, a missing id, an empty surl and other paths. None is a
    // share link, so the text must come back unchanged with no code.
    for (const std::string text :
         {"no link here 提取码: x7k2", "https://example.com/s/1AbCdEf", "xpan.baidu.com/s/1AbCdEf",
          "www.pan.baidu.com/s/1AbCdEf", "pan.baidu.com.evil/s/1x", "https://pan.baidu.com/",
          "https://pan.baidu.com/s/", "https://pan.baidu.com.evil/s/1x",
          "https://pan.baidu.com/share/init?surl=", "https://pan.baidu.com/disk/home", ""}) {
        SCOPED_TRACE(text);
        // Passes an empty typed code explicitly, which must behave like leaving it out.
        const PastedLink pasted = readPastedLink(utf8ToAnsi(text), "");
        EXPECT_EQ(ansiToUtf8(pasted.link), text);
        EXPECT_EQ(pasted.code, "");
    }
}

TEST(LinkIntake, BareLinksComeBackByteForByte) {
    // Links already in clean form are not rebuilt: a bare '?' and a doubled '&' both survive.
    const std::string links[] = {SHARE,
                                 "https://pan.baidu.com/s/1-x_Y9",
                                 "http://yun.baidu.com/s/1a",
                                 "https://pan.baidu.com/share/init?surl=AbCdEf",
                                 SHARE + "?from=init&t=1",
                                 SHARE + "?",
                                 SHARE + "?a=1&&b=2"};
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        EXPECT_EQ(readPastedLink(link).link, link);
    }
}

TEST(LinkIntake, ATypedCodeAlwaysWins) {
    const std::string message = utf8ToAnsi(SHARE + "?pwd=x7k2 提取码: x7k2");
    // A typed code overrides both pwd and a label, and an empty one leaves the found code in
    // place. A typed code is returned even when there is no link.
    EXPECT_EQ(readPastedLink(message, "ab12").code, "ab12");
    EXPECT_EQ(readPastedLink(message, "").code, "x7k2");
    EXPECT_EQ(readPastedLink("no link", "ab12").code, "ab12");
}

TEST(LinkIntake, NeverMatchesAcrossTheBytesOfAWideCharacter) {
    // 0x81 0x68 is one GB18030 character whose second byte is "h": the text
    // holds no "https://" of its own.
    const std::string text = "\x81\x68ttps://pan.baidu.com/s/1AbCdEf";
    EXPECT_EQ(readPastedLink(text).link, text);
    // Nor does a label start in the middle of a character.
    const std::string label = utf8ToAnsi("密码");
    // 0x81 followed by the label's first byte forms one two-byte character, so the label's bytes
    // no longer start on a character boundary and must not match.
    const std::string shifted = SHARE + " \x81" + label + " x7k2";
    EXPECT_EQ(readPastedLink(shifted).code, "");
}

TEST(LinkIntake, HostileTextsTakeLinearTime) {
    const std::string label = utf8ToAnsi("提取码：");
    std::string nearMisses, labels, longQuery = SHARE + "?";
    // About a megabyte of partial matches. A scan that restarted inside each one would become
    // quadratic and miss the time limit.
    while (nearMisses.size() < 1'000'000) {
        nearMisses += "https://pan.baidu.com/s/ https://pan.baidu.comx http://yun.baidu.com/share/";
    }
    while (labels.size() < 1'000'000) {
        // Each repeat holds a label followed by a five-character non-code, then another label and
        // a stray lead byte that runs into the next label's first byte.
        labels += label + "   abcde" + label + "\x81";
    }
    // A million-byte query. The link must end at the space, so the code after the label is still
    // found.
    longQuery += std::string(1'000'000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readPastedLink(nearMisses).link.size(), nearMisses.size());
    EXPECT_EQ(readPastedLink(SHARE + labels).code, "");
    EXPECT_EQ(readPastedLink(longQuery + " " + label + "x7k2").link, longQuery);
    // One two-second bound covers all three texts together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace linkhaul
