/*
 * Checks three parts of the command line front end: the parser that turns an argv into arguments
 * or an error, the helpers that measure and quote names, and the printers that list share entries
 * as aligned columns or as JSON lines. Each parser case goes through the local parse helper, so it
 * sees a real argv with a program name and a null terminator. Accepted lines are checked field by
 * field. Rejected lines are only required to yield no arguments and a non-empty error, so the
 * wording of each message is free to change.
 */
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/EntryOutput.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"

using namespace linkhaul;
using namespace linkhaul::cli;

namespace {

// Takes the words by value so it can prepend the program name and hand out pointers into strings
// that live until parseArguments returns.
ParseOutcome parse(std::vector<std::string> words) {
    // The name is inserted before argv is built, because inserting can move the strings and would
    // leave earlier pointers dangling.
    words.insert(words.begin(), "linkhaul-cli");
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // A real argv ends with a null entry after argc items, so the parser may rely on either.
    argv.push_back(nullptr);
    return parseArguments(static_cast<int>(words.size()), argv.data());
}

}  // namespace

TEST(CliArguments, AcceptedCommandLines) {
    {
        const auto r = parse({"--json", "open", "-c", "ab12", "https://pan.baidu.com/s/1x"});
        ASSERT_TRUE(r.arguments) << r.error;
        EXPECT_EQ(r.arguments->command, Command::Open);
        EXPECT_TRUE(r.arguments->json);
        EXPECT_EQ(r.arguments->code, "ab12");
        EXPECT_EQ(r.arguments->link, "https://pan.baidu.com/s/1x");
    }
    {
        // Options after the operands, and --json after the command word.
        const auto r = parse({"ls", "LINK", "/我的 文件", "--code=xyz9", "--json"});
        ASSERT_TRUE(r.arguments) << r.error;
        EXPECT_EQ(r.arguments->command, Command::List);
        EXPECT_EQ(r.arguments->dir, "/我的 文件");
        EXPECT_EQ(r.arguments->code, "xyz9");
        EXPECT_TRUE(r.arguments->json);
    }
    {
        // 9007199254740993 is one past the largest integer a double holds exactly, so this id only
        // survives if operands are parsed as integers.
        const auto r = parse({"links", "LINK", "9007199254740993", "--packed", "5",
                              "--replace-host", "--captcha-image", "/tmp/c.png"});
        ASSERT_TRUE(r.arguments) << r.error;
        // A digit-only operand becomes an id with an empty path.
        EXPECT_EQ(r.arguments->files,
                  (std::vector<FileOperand>{{"", 9007199254740993LL}, {"", 5}}));
        EXPECT_TRUE(r.arguments->packed);
        EXPECT_TRUE(r.arguments->replaceHost);
        EXPECT_EQ(r.arguments->captchaImage, "/tmp/c.png");
        EXPECT_FALSE(r.arguments->code.has_value());
    }
    {
        // Paths and ids mixed, in their order; -r anywhere.
        const auto r = parse({"links", "链接: https://pan.baidu.com/s/1x 提取码: ab12",
                              "/文档/a b.txt", "-r", "42", "/"});
        ASSERT_TRUE(r.arguments) << r.error;
        EXPECT_TRUE(r.arguments->recursive);
        EXPECT_EQ(r.arguments->link, "链接: https://pan.baidu.com/s/1x 提取码: ab12");
        EXPECT_EQ(r.arguments->files,
                  (std::vector<FileOperand>{{"/文档/a b.txt", 0}, {"", 42}, {"/", 0}}));
        EXPECT_TRUE(parse({"ls", "--recursive", "LINK", "/"}).arguments->recursive);
    }
    {
        const auto r = parse({"--cookies", "c.txt", "get", "-r", "-o", "out dir", "LINK", "/a",
                              "--force", "-q", "7", "--replace-host"});
        ASSERT_TRUE(r.arguments) << r.error;
        EXPECT_EQ(r.arguments->command, Command::Get);
        EXPECT_EQ(r.arguments->cookies, "c.txt");
        EXPECT_EQ(r.arguments->outputDir, "out dir");
        EXPECT_TRUE(r.arguments->force);
        EXPECT_TRUE(r.arguments->quiet);
        EXPECT_TRUE(r.arguments->replaceHost);
        EXPECT_EQ(r.arguments->files, (std::vector<FileOperand>{{"/a", 0}, {"", 7}}));
        // Without -o, get downloads into the current directory.
        EXPECT_EQ(parse({"get", "LINK", "1"}).arguments->outputDir, ".");
    }
    {
        const auto r =
            parse({"links", "--aria2", "in.txt", "--aria2-rpc", "http://127.0.0.1:6800/jsonrpc",
                   "--aria2-secret", "s3", "LINK", "1", "--cookies=c.txt"});
        ASSERT_TRUE(r.arguments) << r.error;
        EXPECT_EQ(r.arguments->aria2File, "in.txt");
        EXPECT_EQ(r.arguments->aria2Rpc, "http://127.0.0.1:6800/jsonrpc");
        EXPECT_EQ(r.arguments->aria2Secret, "s3");
        EXPECT_EQ(r.arguments->cookies, "c.txt");
    }
    {
        const auto r = parse({"open", "--timeout", "2.5", "LINK"});
        ASSERT_TRUE(r.arguments) << r.error;
        // Seconds become milliseconds: 2.5 gives 2500.
        EXPECT_EQ(r.arguments->timeoutMs, 2500);
        // 0.0001 s is 0.1 ms, yet yields 1, so a positive timeout never becomes 0 ms.
        EXPECT_EQ(parse({"ls", "LINK", "/", "--timeout=0.0001"}).arguments->timeoutMs, 1);
        // 86400 s is the largest timeout accepted, since 86401 is rejected below.
        EXPECT_EQ(parse({"links", "LINK", "1", "--timeout", "86400"}).arguments->timeoutMs,
                  86400000);
        EXPECT_FALSE(parse({"open", "LINK"}).arguments->timeoutMs.has_value());
    }
    {
        // --connections for get and links, 1 to 16.
        EXPECT_EQ(parse({"get", "--connections", "1", "LINK", "1"}).arguments->connections, 1);
        EXPECT_EQ(parse({"get", "LINK", "1", "--connections=16"}).arguments->connections, 16);
        EXPECT_EQ(parse({"links", "--connections", "8", "--aria2", "f", "LINK", "1"})
                      .arguments->connections,
                  8);
        // Leaving the option out leaves connections unset, and that choice stays with the
        // downloader, not the parser.
        EXPECT_FALSE(parse({"get", "LINK", "1"}).arguments->connections.has_value());
    }
    {
        // --proxy before or after the command word; '' goes direct.
        const auto before = parse({"--proxy", "socks5h://u:p@127.0.0.1:1080", "open", "LINK"});
        ASSERT_TRUE(before.arguments) << before.error;
        ASSERT_TRUE(before.arguments->proxy);
        // The user and password are dropped from url() but kept in the password field, so printing
        // the URL does not reveal them.
        EXPECT_EQ(before.arguments->proxy->proxy()->url(), "socks5h://127.0.0.1:1080");
        EXPECT_EQ(before.arguments->proxy->proxy()->password, "p");
        const auto after = parse({"get", "LINK", "1", "--proxy=127.0.0.1:3128"});
        ASSERT_TRUE(after.arguments) << after.error;
        // A bare host:port is accepted and is described as written.
        EXPECT_EQ(after.arguments->proxy->describe(), "127.0.0.1:3128");
        // An empty value sets a direct connection, which is not the same as giving no --proxy at
        // all.
        EXPECT_TRUE(parse({"open", "LINK", "--proxy", ""}).arguments->proxy->isDirect());
        EXPECT_FALSE(parse({"open", "LINK"}).arguments->proxy.has_value());
    }
    EXPECT_EQ(parse({"--help"}).arguments->command, Command::Help);
    EXPECT_EQ(parse({"--version"}).arguments->command, Command::Version);
    // --help after the command word still wins, even though open's operand is missing.
    EXPECT_EQ(parse({"open", "--help"}).arguments->command, Command::Help);
}

TEST(CliArguments, UsageErrors) {
    // Covers missing, extra and empty operands, malformed or out-of-range ids, and relative paths.
    // Also covers options given to a command that does not take them, options missing their
    // values, and timeouts outside (0, 86400] or not plain decimal. The rest are proxies with
    // another scheme or a path, and connection counts outside 1 to 16.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate", "LINK"},
        {"open"},
        {"open", "LINK", "extra"},
        {"open", ""},
        {"ls", "LINK"},
        {"links", "LINK"},
        {"links", "LINK", "12x"},
        {"links", "LINK", "99999999999999999999"},
        {"links", "LINK", "文档/a.txt"},
        {"open", "-r", "LINK"},
        {"open", "LINK", "--packed"},
        {"open", "LINK", "--code"},
        {"links", "--json", "LINK", "1"},
        {"--bogus", "open", "LINK"},
        {"get", "LINK"},
        {"get", "--packed", "LINK", "1"},
        {"get", "--json", "LINK", "1"},
        {"get", "--aria2", "f", "LINK", "1"},
        {"get", "-o", "", "LINK", "1"},
        {"links", "--force", "LINK", "1"},
        {"links", "-o", "d", "LINK", "1"},
        {"ls", "--quiet", "LINK", "/"},
        {"open", "--replace-host", "LINK"},
        {"links", "--aria2-secret", "s", "LINK", "1"},
        {"links", "--packed", "--aria2", "f", "LINK", "1"},
        {"open", "LINK", "--cookies"},
        {"open", "--timeout", "0", "LINK"},
        {"open", "--timeout", "-1", "LINK"},
        {"open", "--timeout", "5s", "LINK"},
        {"open", "--timeout", "", "LINK"},
        {"open", "--timeout", "nan", "LINK"},
        {"open", "--timeout", "86401", "LINK"},
        {"open", "LINK", "--timeout"},
        {"open", "LINK", "--proxy"},
        {"--proxy", "ftp://h:21", "open", "LINK"},
        {"open", "LINK", "--proxy", "http://h:1/path"},
        {"get", "--connections", "0", "LINK", "1"},
        {"get", "--connections", "17", "LINK", "1"},
        {"get", "--connections", "-4", "LINK", "1"},
        {"get", "--connections", "four", "LINK", "1"},
        {"get", "--connections", "", "LINK", "1"},
        {"get", "LINK", "1", "--connections"},
        {"ls", "--connections", "4", "LINK", "/"},
        {"open", "LINK", "--connections", "4"},
    };
    for (const auto& words : bad) {
        const auto r = parse(words);
        // The words are joined so a failure names the command line that slipped through.
        std::string joined;
        for (const auto& w : words)
            joined += w + " ";
        EXPECT_FALSE(r.arguments) << joined;
        EXPECT_FALSE(r.error.empty()) << joined;
    }
}

TEST(EntryOutput, WidthsAndQuoting) {
    EXPECT_EQ(displayWidth("abc"), 3u);
    // Each CJK character takes two terminal columns.
    EXPECT_EQ(displayWidth("文件夹"), 6u);
    // Hangul and emoji are wide and the ASCII letter narrow: 2 + 1 + 2 = 5.
    EXPECT_EQ(displayWidth("한a😀"), 5u);
    EXPECT_EQ(jsonQuote("a\"b\\c\n\x01/文"), "\"a\\\"b\\\\c\\n\\u0001/文\"");
}

// Names as the service may send them, on a terminal (escaped, one meaning
// per escape) and in JSON (exact once decoded, and harmless on a terminal).
TEST(TerminalText, EveryDisplayControlIsEscaped) {
    struct Case {
        std::string name;
        const char* terminal;
        // The JSON expectation leaves out the surrounding quotes, which the loop adds.
        const char* json;  // between the quotes
    };
    const Case cases[] = {
        {"报告 😀.pdf", "报告 😀.pdf", "报告 😀.pdf"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\u001b[31mred\\u001b[0m"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\\tb\\nc\\rd"},
        {std::string("z\0\x07\x7f", 4), "z\\x00\\x07\\x7f", "z\\u0000\\u0007\\u007f"},
        {"c1\xC2\x85\xC2\x9B", "c1\\u0085\\u009b", "c1\\u0085\\u009b"},
        // Bidirectional controls, and the line separators.
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe", "evil\\u202etxt.exe"},
        {"\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C\xE2\x80\x8F", "\\u2066\\u2069\\u061c\\u200f",
         "\\u2066\\u2069\\u061c\\u200f"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029", "a\\u2028b\\u2029"},
        // Shows itself: a zero-width space, U+00A0, U+00A9.
        {"\xE2\x80\x8B\xC2\xA0\xC2\xA9", "\xE2\x80\x8B\xC2\xA0\xC2\xA9",
         "\xE2\x80\x8B\xC2\xA0\xC2\xA9"},
        // A backslash is doubled, so "\\x1b" written out can only be the
        // four characters the name holds.
        {"back\\x1b", "back\\\\x1b", "back\\\\x1b"},
    };
    for (const Case& c : cases) {
        // The trace names the failing case by its expected terminal form.
        SCOPED_TRACE(c.terminal);
        EXPECT_EQ(terminalText(c.name), c.terminal);
        EXPECT_EQ(jsonQuote(c.name), "\"" + std::string(c.json) + "\"");
    }
    // Bytes that are not UTF-8 (an overlong "/", a surrogate half, a cut
    // sequence) are shown byte by byte.
    EXPECT_EQ(terminalText("\xC0\xAF\xED\xA0\x80\xE4\xB8"), "\\xc0\\xaf\\xed\\xa0\\x80\\xe4\\xb8");
}

TEST(EntryOutput, ColumnsLineUpAndJsonKeepsEveryField) {
    using platform::utf8ToAnsi;
    const ShareEntryList entries = {
        {9007199254740993LL, utf8ToAnsi("/"), 1520648405, utf8ToAnsi("文档"), 0, 1,
         utf8ToAnsi("/文档")},
        {42, utf8ToAnsi("/"), 1520640000, utf8ToAnsi("a \"b\".txt"), 1536, 0,
         utf8ToAnsi("/a \"b\".txt")},
    };
    // The printed times depend on the local zone, so TZ is pinned to UTC and tzset makes the C
    // library reread it before printing.
    setenv("TZ", "UTC", 1);
    tzset();
    std::ostringstream human;
    // The directory prints 文件夹 in the size column, as wide as "1.5 KB" (1536 / 1024). The dates
    // are padded to the longer one: 1520648405 shows a time, while 1520640000, a UTC midnight,
    // shows only the date.
    printEntries(human, entries);
    EXPECT_EQ(human.str(),
              "文件夹  2018年3月10日2时20分5秒  /文档\n"
              "1.5 KB  2018年3月10日            /a \"b\".txt\n");

    std::ostringstream json;
    // Names went through utf8ToAnsi when stored, yet both outputs show UTF-8. Every field is
    // written in order, with fs_id kept exact past 2^53 and quotes in names escaped.
    printEntriesJson(json, entries);
    EXPECT_EQ(json.str(),
              "{\"fs_id\":9007199254740993,\"parent_path\":\"/\",\"server_mtime\":1520648405,"
              "\"server_filename\":\"文档\",\"size\":0,\"isdir\":1,\"path\":\"/文档\"}\n"
              "{\"fs_id\":42,\"parent_path\":\"/\",\"server_mtime\":1520640000,"
              "\"server_filename\":\"a \\\"b\\\".txt\",\"size\":1536,\"isdir\":0,"
              "\"path\":\"/a \\\"b\\\".txt\"}\n");
}
