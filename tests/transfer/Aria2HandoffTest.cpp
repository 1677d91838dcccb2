// The aria2 hand-off's input file, and which addresses may be handed on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ScriptedServer.h"
#include "transfer/Aria2Handoff.h"

using namespace linkhaul::transfer;

// The expected text shows the input file's layout: each address on a line of its own, then its
// option lines indented by two spaces. An out= line appears only when the download has a local
// path, so the second download, with std::nullopt, gets only the header, split and
// max-connection-per-server lines. The one connection count passed (6) fills both split and
// max-connection-per-server.
TEST(Aria2InputFile, EachAddressWithItsPathUserAgentAndConnections) {
    const std::vector<Aria2Download> downloads = {
        {"http://d.pcs.baidu.com/file/a?fid=1", "文档/报告.pdf"},
        {"http://d.pcs.baidu.com/packed/b.zip", std::nullopt},
    };
    EXPECT_EQ(aria2InputFile(downloads, "UA/1.0 (x)", 6),
              "http://d.pcs.baidu.com/file/a?fid=1\n"
              "  out=文档/报告.pdf\n"
              "  header=User-Agent: UA/1.0 (x)\n"
              "  split=6\n"
              "  max-connection-per-server=6\n"
              "http://d.pcs.baidu.com/packed/b.zip\n"
              "  header=User-Agent: UA/1.0 (x)\n"
              "  split=6\n"
              "  max-connection-per-server=6\n");
    // A percent-escaped address is accepted. Raw blanks, an empty string, a right-to-left override
    // character and a byte that is not UTF-8 are refused, as is a newline: followed by an indented
    // out= line, it would read as one more option line in the input file.
    EXPECT_TRUE(usableAddress("http://d.pcs.baidu.com/file/a?fid=1&x=%20"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a b"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\n  out=../../x"));
    EXPECT_FALSE(usableAddress(""));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\xE2\x80\xAE"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\xFF"));
}

// handoffProblem returns "" when a download may be handed on. Both a LocalName with an empty error
// and no LocalName at all (nullptr) pass. A refused name yields that name's own error, and a bad
// address yields the address message even when its name is good.
TEST(Aria2InputFile, AFileWithoutALocalNameIsNotHandedOn) {
    LocalName named{{"文档"}, "报告.pdf", ""};
    LocalName refused{{}, "", "the name \"..\" would leave the download folder"};
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", &named), "");
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", nullptr), "");
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", &refused), refused.error);
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/a\n  out=../x", &named),
              "its address holds blanks or control characters");
}

TEST(Aria2Rpc, EachCallCarriesTheSameOptionsAsTheInputFile) {
    linkhaul::testing::ScriptedServer aria2;
    aria2.add({linkhaul::testing::reply(
        "200 OK", "Content-Type: application/json\r\n",
        R"({"jsonrpc":"2.0","id":"linkhaul-1","result":"2089b05ecca3d829"})")});
    // sendToAria2 gets the endpoint, a secret, the downloads, the agent, the connection count and
    // the proxy, and returns one Aria2Sent per download.
    const std::vector<Aria2Sent> sent =
        sendToAria2("http://127.0.0.1:" + std::to_string(aria2.port()) + "/jsonrpc",
                    std::string("s3"), {{"http://d.pcs.baidu.com/file/a?fid=1", "文档/a.bin"}},
                    "UA/1.0", 8, linkhaul::ProxySettings::direct());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].ok()) << sent[0].detail;
    const std::vector<linkhaul::testing::RecordedRequest> calls = aria2.requests();
    ASSERT_EQ(calls.size(), 1u);
    // The body is whatever follows the first CR LF CR LF of the raw request. Comparing parsed JSON
    // ignores key order and spacing. The secret travels as the first param with a "token:" prefix,
    // and the counts travel as strings ("8").
    const std::string body = calls[0].raw.substr(calls[0].raw.find("\r\n\r\n") + 4);
    EXPECT_EQ(nlohmann::json::parse(body), nlohmann::json::parse(R"({
        "jsonrpc": "2.0", "id": "linkhaul-1", "method": "aria2.addUri",
        "params": ["token:s3", ["http://d.pcs.baidu.com/file/a?fid=1"],
                   {"header": ["User-Agent: UA/1.0"], "out": "文档/a.bin",
                    "split": "8", "max-connection-per-server": "8"}]})"));
}
