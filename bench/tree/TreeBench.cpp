// bench-tree: `linkhaul-cli --json ls -r` of the sim's deep share (10,000
// entries, seven levels, folders of one to forty pages): seconds and the
// requests the sim saw, against the least number of list requests the tree
// needs. A folder of N entries needs floor(N / 100) + 1 pages of 100 (a full
// last page is only known to be last from the empty one after it); the top
// level comes with the share page. The same walk in this process, with a
// folder ending only at an empty page (listDirectory's own paging), shows
// what the short-page rule saves. Prints key: value lines.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "SimProcess.h"
#include "platform/CodePage.h"
#include "shareapi/LinkIntake.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t EXPECTED_ENTRIES = 10000;
constexpr std::size_t PAGE_SIZE = 100;
const char* const MESSAGE = "链接: https://pan.baidu.com/s/1deep 提取码: dp55 复制这段内容";

int roundsWanted() {
    const char* text = std::getenv("LINKHAUL_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 3;
    return std::clamp(rounds, 1, 10);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench-tree: %s\n", message.c_str());
    return 1;
}

// Runs the command; its standard output, or nothing when it failed.
bool runCapturing(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    return pclose(pipe) == 0;
}

struct TreeShape {
    std::size_t entries = 0;
    std::size_t folders = 0;
    std::size_t depth = 0;
    std::size_t leastPages = 0;     // a short page ends a folder
    std::size_t emptyPageEnds = 0;  // only an empty page ends a folder
};

TreeShape shapeOf(const std::string& jsonLines) {
    TreeShape shape;
    std::map<std::string, std::size_t> children;  // folder path -> entries in it
    std::size_t pos = 0;
    while (pos < jsonLines.size()) {
        const std::size_t end = jsonLines.find('\n', pos);
        const auto entry = nlohmann::json::parse(jsonLines.substr(pos, end - pos));
        pos = end == std::string::npos ? jsonLines.size() : end + 1;
        ++shape.entries;
        ++children[entry["parent_path"].get<std::string>()];
        const std::string path = entry["path"];
        shape.depth = std::max<std::size_t>(shape.depth, std::count(path.begin(), path.end(), '/'));
        if (entry["isdir"] == 1) {
            children.emplace(path, 0);
        }
    }
    for (const auto& [path, count] : children) {
        if (path == "/") {
            continue;  // the share page's own list
        }
        ++shape.folders;
        shape.leastPages += count / PAGE_SIZE + 1;
        shape.emptyPageEnds += count / PAGE_SIZE + 1 + (count % PAGE_SIZE != 0 ? 1 : 0);
    }
    return shape;
}

std::size_t listRequests(const std::vector<linkhaul::testsupport::SimRequest>& requests) {
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [](const auto& request) { return request.path() == "/share/list"; }));
}

struct InProcess {
    double seconds = 1e9;
    std::size_t entries = 0;
    std::size_t lists = 0;
};

// The walk without the CLI around it, with the given end of a folder's pages.
bool walkInProcess(linkhaul::testsupport::SimProcess& sim, linkhaul::ListEnd end, int rounds,
                   InProcess& result) {
    using namespace linkhaul;
    ShareClient client;
    ShareEntryList top;
    const PastedLink pasted = readPastedLink(platform::utf8ToAnsi(MESSAGE));
    client.setCaFile(sim.caFile());
    if (!client.setConnectTo(sim.connectTo()) ||
        !ShareResult::read(client.openShare(top, pasted.link, pasted.code)).succeeded()) {
        return false;
    }
    const FolderLister list = [&client, end](std::string_view dir, ShareEntryList& entries,
                                             std::string& reason) {
        const ShareResult listed = ShareResult::read(client.listDirectory(dir, entries, end));
        reason = listed.reason;
        return listed.succeeded();
    };
    for (int round = 0; round < rounds; ++round) {
        sim.clearRequestLog();
        std::size_t entries = 0;
        const auto start = Clock::now();
        const TreeWalk walk = walkTree(
            list, "/", [&entries](const ShareEntry&) { return ++entries, true; }, &top);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!walk.succeeded) {
            return false;
        }
        result.seconds = std::min(result.seconds, took);
        result.entries = entries;
        result.lists = listRequests(sim.requestLog());
    }
    return true;
}

}  // namespace

int main() {
    linkhaul::testsupport::SimProcess sim("test.json");
    setenv("LINKHAUL_CONNECT_TO", sim.connectTo().c_str(), 1);
    setenv("LINKHAUL_CA_FILE", sim.caFile().c_str(), 1);
    const std::string command =
        std::string("'") + BENCH_TREE_CLI + "' --json ls -r '" + MESSAGE + "' /";

    const int rounds = roundsWanted();
    double best = 1e9;
    std::string out;
    std::vector<linkhaul::testsupport::SimRequest> requests;
    for (int round = 0; round < rounds; ++round) {
        sim.clearRequestLog();
        const auto start = Clock::now();
        if (!runCapturing(command, out)) {
            return fail("linkhaul-cli failed: " + command);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        requests = sim.requestLog();
    }
    const TreeShape shape = shapeOf(out);
    if (shape.entries != EXPECTED_ENTRIES) {
        return fail("listed " + std::to_string(shape.entries) + " entries");
    }
    const std::size_t lists = listRequests(requests);
    InProcess shortPages, emptyPages;
    if (!walkInProcess(sim, linkhaul::ListEnd::ShortPage, rounds, shortPages) ||
        !walkInProcess(sim, linkhaul::ListEnd::EmptyPage, rounds, emptyPages) ||
        shortPages.entries != EXPECTED_ENTRIES || emptyPages.entries != EXPECTED_ENTRIES) {
        return fail("the walk in this process failed");
    }

    std::printf("entries: %zu\n", shape.entries);
    std::printf("folders_below_top: %zu\n", shape.folders);
    std::printf("depth: %zu\n", shape.depth);
    std::printf("rounds: %d (best)\n", rounds);
    std::printf("seconds: %.3f\n", best);
    std::printf("requests: %zu\n", requests.size());
    std::printf("list_requests: %zu\n", lists);
    std::printf("least_list_requests: %zu\n", shape.leastPages);
    std::printf("extra_list_requests: %zd\n",
                static_cast<std::ptrdiff_t>(lists) - static_cast<std::ptrdiff_t>(shape.leastPages));
    std::printf("walk_seconds: %.3f\n", shortPages.seconds);
    std::printf("walk_list_requests: %zu\n", shortPages.lists);
    std::printf("walk_ending_at_empty_pages_seconds: %.3f\n", emptyPages.seconds);
    std::printf("walk_ending_at_empty_pages_list_requests: %zu (expected %zu)\n", emptyPages.lists,
                shape.emptyPageEnds);
    return 0;
}
