// linkhaul-cli over whole folder trees and paths in a share: the sim's deep
// share (10,000 entries, seven levels), compared with its catalogue.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimProcess.h"

using linkhaul::testsupport::lines;
using linkhaul::testsupport::ProcessResult;
using linkhaul::testsupport::runProcess;
using linkhaul::testsupport::SimProcess;
using linkhaul::testsupport::SimRequest;
using nlohmann::json;

namespace {

// A whole pasted message with the link and its code inside; other tests give the bare link with -c
// dp55, so both forms are read.
const std::string DEEP = "链接: https://pan.baidu.com/s/1deep 提取码: dp55 复制这段内容";

// One row the listing must print: the path, and whether isdir is 1 there.
struct Expected {
    std::string path;
    bool folder = false;
};

// The catalogue's entries under one folder, depth first: what the service
// lists, in its order (named entries first, then the generated ones).
void expand(const json& folder, const std::string& path, std::vector<Expected>& out) {
    const auto join = [&](const std::string& name) {
        return path == "/" ? "/" + name : path + "/" + name;
    };
    for (const char* key : {"files", "children"}) {
        for (const json& item : folder.value(key, json::array())) {
            const std::string name = item["name"];
            // A folder is anything with children, a generate block, or isdir set.
            const bool isFolder = item.contains("children") || item.contains("generate") ||
                                  item.value("isdir", false);
            out.push_back({join(name), isFolder});
            if (isFolder)
                expand(item, join(name), out);
        }
    }
    if (folder.contains("generate")) {
        const json& g = folder["generate"];
        const std::string pattern = g["name"];
        const std::size_t pad = g.value("pad", 5);
        for (int n = 1; n <= g["count"].get<int>(); ++n) {
            std::string number = std::to_string(n);
            // Left-pads with zeros to pad digits, 5 when pad is absent: n = 7 gives "00007". A
            // number longer than pad gets no zeros, and the conditional keeps the unsigned
            // subtraction from wrapping.
            number.insert(0, pad > number.size() ? pad - number.size() : 0, '0');
            std::string name = pattern;
            // Each pattern must contain {n}; replace at npos would throw std::out_of_range.
            name.replace(name.find("{n}"), 3, number);
            out.push_back({join(name), false});
        }
    }
}

// Parses test.json again on each call and returns the share whose id is deep; throwing when it is
// absent makes the test fail with a named cause.
json deepShare() {
    std::ifstream file(SimProcess::cataloguePath("test.json"));
    const json catalogue = json::parse(file);
    for (const json& share : catalogue["shares"]) {
        if (share["id"] == "deep")
            return share;
    }
    throw std::runtime_error("no share deep in test.json");
}

class CliTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<SimProcess>("test.json"); }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override { sim->clearRequestLog(); }

    ProcessResult cli(const std::vector<std::string>& args) {
        // Only these three variables are passed; TZ is pinned to UTC so any local-time formatting
        // in the output is the same on every machine.
        return runProcess(LINKHAUL_CLI_PATH, args,
                          {{"LINKHAUL_CONNECT_TO", sim->connectTo()},
                           {"LINKHAUL_CA_FILE", sim->caFile()},
                           {"TZ", "UTC"}},
                          {});
    }

    // Copies of the matching requests, in log order.
    static std::vector<SimRequest> requestsTo(const std::string& path) {
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim->requestLog()) {
            if (request.path() == path)
                found.push_back(request);
        }
        return found;
    }

    // The fs_ids of the addresses printed, one a line.
    static std::vector<std::string> fidsOf(const std::string& out) {
        std::vector<std::string> fids;
        for (const std::string& line : lines(out)) {
            const auto at = line.find("-250528-");
            const auto end = line.find('&', at);
            // 8 is the length of "-250528-".
            fids.push_back(at == std::string::npos ? line : line.substr(at + 8, end - at - 8));
        }
        return fids;
    }

    static std::unique_ptr<SimProcess> sim;
};

std::unique_ptr<SimProcess> CliTree::sim;

}  // namespace

TEST_F(CliTree, RecursiveListingMatchesTheCatalogueWithOneRequestPerPage) {
    std::vector<Expected> expected;
    expand(deepShare(), "/", expected);
    ASSERT_EQ(expected.size(), 10000u);

    const ProcessResult r = cli({"--json", "ls", "-r", DEEP, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = lines(r.out);
    // Rows are compared with the catalogue one by one, in order, so the binary must print the tree
    // in the same preorder as expand.
    ASSERT_EQ(rows.size(), expected.size());
    std::set<long long> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json row = json::parse(rows[i]);
        ASSERT_EQ(row["path"], expected[i].path) << "row " << i;
        ASSERT_EQ(row["isdir"] == 1, expected[i].folder) << expected[i].path;
        ids.insert(row["fs_id"].get<long long>());
    }
    // No two rows share an fs_id.
    EXPECT_EQ(ids.size(), rows.size());

    // Each folder once, and no request beyond one per page: a page that is
    // not full ends a folder; a full last page needs the empty one after it.
    const auto lists = requestsTo("/share/list");
    EXPECT_EQ(lists.size(), 110u);
    std::set<std::string> asked;
    for (const SimRequest& list : lists) {
        const std::size_t page = list.target.find("&page=");
        // The part from &page= up to &t= names the page and the folder; what follows &t= is left
        // out of the comparison, so each page of each folder is asked for once.
        const std::string pageAndDir = list.target.substr(page, list.target.find("&t=") - page);
        EXPECT_TRUE(asked.insert(pageAndDir).second) << pageAndDir;
    }

    // The columns list the same tree under a folder, the folder itself left out.
    const ProcessResult columns = cli({"ls", "--recursive", DEEP, "/第一层/第二层/第三层"});
    ASSERT_EQ(columns.exitCode, 0) << columns.err;
    const auto shown = lines(columns.out);
    // The folder itself is not printed; subfolders come first, and the folder's own generated
    // files come last, as in the catalogue's order.
    ASSERT_EQ(shown.size(), 553u);
    EXPECT_TRUE(shown.front().ends_with("  /第一层/第二层/第三层/第四层")) << shown.front();
    EXPECT_TRUE(shown[1].ends_with("  /第一层/第二层/第三层/第四层/第五层")) << shown[1];
    EXPECT_TRUE(shown.back().ends_with("  /第一层/第二层/第三层/三 100.dat")) << shown.back();
}

TEST_F(CliTree, LinksTakePathsAndFoldersBecomeTheirFiles) {
    // -r stands after the first path and still applies to the folder; the folder's trailing slash
    // is accepted, and its 1,000 files with the two single files make 1,002.
    const ProcessResult r = cli({"links", "-c", "dp55", "https://pan.baidu.com/s/1deep",
                                 "/第一层/第二层/第三层/第四层/第五层/第六层/最深.txt", "-r",
                                 "/第一层/分支/甲/", "/说明.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto fids = fidsOf(r.out);
    ASSERT_EQ(fids.size(), 1002u);
    EXPECT_EQ(std::set<std::string>(fids.begin(), fids.end()).size(), fids.size());
    // 1,002 files go out in two requests: the service takes 999 at most.
    const auto asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 2u);
    // fid_list is a URL-encoded JSON array; the first request begins with the first id printed and
    // the second ends with the last, so addresses print in the order they were asked.
    EXPECT_NE(asked[0].body.find("fid_list=%5B" + fids[0] + ","), std::string::npos);
    EXPECT_TRUE(asked[1].body.ends_with("," + fids.back() + "%5D")) << asked[1].body;

    // An id named twice, once inside a folder taken whole, is asked for once.
    const ProcessResult again = cli({"links", "-r", DEEP, fids[1], "/第一层/分支/甲"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(fidsOf(again.out).size(), 1000u);
}

TEST_F(CliTree, PackedFoldersGoAsTheirOwnIds) {
    const ProcessResult top = cli({"--json", "open", DEEP});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    const json first = json::parse(lines(top.out).front());
    ASSERT_EQ(first["path"], "/第一层");
    // Cleared so that only the links run below is counted.
    sim->clearRequestLog();

    const ProcessResult r = cli({"links", "--packed", DEEP, "/第一层", "/说明.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 1u);
    const auto asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 1u);
    // The folder goes by its own fs_id, first in the list and in the same request as the file, and
    // the request is of type batch; one address line comes back.
    EXPECT_NE(asked[0].body.find("&fid_list=%5B" + first["fs_id"].dump() + ","), std::string::npos)
        << asked[0].body;
    EXPECT_TRUE(asked[0].body.ends_with("&type=batch")) << asked[0].body;
}

TEST_F(CliTree, WhatTheShareDoesNotHoldIsNamedBeforeAnyAddressIsAsked) {
    struct Case {
        std::vector<std::string> files;
        std::string err;
    };
    const Case cases[] = {
        {{"/说明.txt", "/第一层/没有.txt"}, "not in the share: /第一层/没有.txt\n"},
        {{"/没有/x.txt"}, "not in the share: /没有/x.txt\n"},
        {{"/说明.txt", "123456789"}, "not in the share: 123456789\n"},
        {{"/第一层/分支"},
         "a folder (-r asks for every file under it, --packed for an archive): /第一层/分支\n"},
    };
    // Each case names what is wrong on stderr, exits 1 with stdout empty, and asks for no address;
    // a listed file that exists does not stop the missing one from being named.
    for (const Case& c : cases) {
        // Failures inside the loop are labelled with the expected message of their case.
        SCOPED_TRACE(c.err);
        sim->clearRequestLog();
        std::vector<std::string> args = {"links", DEEP};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(requestsTo("/api/sharedownload").empty());
    }
}
