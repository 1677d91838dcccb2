// What one file's transfer does with each kind of reply, through the queue
// and a real HTTP client against the scripted loopback server: the bytes on
// disk (the whole download folder, so nothing stray is left), each file's
// outcome, the ranges asked for and how many times addresses were asked for.
// Only the address source is a fake: it counts, and hands out addresses on
// the scripted server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PolicyFixtures.h"
#include "ScriptedServer.h"
#include "platform/CodePage.h"
#include "transfer/AddressRound.h"
#include "transfer/NamePlan.h"
#include "transfer/TransferQueue.h"

namespace linkhaul::transfer {
namespace {

namespace fs = std::filesystem;
using policy::AGENT;
using policy::CountingAddresses;
using policy::EXPIRED;
using policy::folderFiles;
using policy::Watcher;
using testing::After;
using testing::rangeOf;
using testing::reply;
using testing::ScriptedReply;
using testing::ScriptedServer;
using testsupport::readFile;

// One file as the share listing gives it; fsId and size both go into the part file's name, so fsId
// 7 and size 10 give "x.linkhaul-7-10.part" in the cases below.
struct File {
    const char* path;  // in the share, UTF-8
    std::int64_t fsId;
    std::int64_t size;
};

// The state and reason the watcher last reported for one file; the reason is empty when the file
// is Done.
struct Expected {
    FileState state;
    const char* reason;
};

// One scenario: the scripted server answers the queue's requests with replies in order, and every
// other field is checked after the run.
struct Case {
    const char* name;
    std::vector<File> files;
    std::map<std::string, std::string> before;  // the folder's files before the run
    std::vector<ScriptedReply> replies;
    std::vector<Expected> outcomes;            // one per file
    std::map<std::string, std::string> after;  // the folder's files after it, all of them
    // One entry per request the server recorded, in order, so this also fixes how many requests
    // were made.
    std::vector<std::string> ranges;           // the Range each request carried ("" none)
    // Compared with CountingAddresses::asked(): a retry on the same address leaves it unchanged,
    // and a 403 raises it.
    int addressRequests;
};

// The listing's size for x is 10, so a part of 4 bytes is continued with the tail "456789" of this
// body.
const std::string WHOLE = "0123456789";

// Each case runs in a fresh folder, with a fresh server, address source and queue, so no state
// passes from one case to the next.
TEST(TransferPolicy, EachReplyEndsAsItShould) {
    // Only a part named with the same fs id and size (7-10) is continued, so "x.linkhaul-7-9.part"
    // and "x.part" stay untouched. A 200 to a ranged request replaces the old part's bytes. A
    // connection cut at 6 of 10 bytes resumes with "bytes=6-" on the same address. A 403 costs one
    // new address; a second 403 fails the file. The path "/ctl\x01" "a" is split so the hex escape
    // cannot take in the 'a'.
    const Case cases[] = {
        {"a 206 continues the partial file",
         {{"/x", 7, 10}},
         {{"x.linkhaul-7-10.part", "0123"}},
         {{reply("206 Partial Content", "Content-Range: bytes 4-9/10\r\n", "456789")}},
         {{FileState::Done, ""}},
         {{"x", WHOLE}},
         {"bytes=4-"},
         1},
        {"a 200 that ignores the range starts the file over",
         {{"/x", 7, 10}},
         {{"x.linkhaul-7-10.part", "abcd"}},
         {{reply("200 OK", "", WHOLE)}},
         {{FileState::Done, ""}},
         {{"x", WHOLE}},
         {"bytes=4-"},
         1},
        {"a cut at 6 bytes continues from there",
         {{"/x", 7, 10}},
         {},
         {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012345", After::Close},
          {reply("206 Partial Content", "Content-Range: bytes 6-9/10\r\n", "6789")}},
         {{FileState::Done, ""}},
         {{"x", WHOLE}},
         {"", "bytes=6-"},
         1},
        {"403, then a fresh address that works",
         {{"/x", 7, 10}},
         {},
         {{reply("403 Forbidden", "Content-Type: application/json\r\n", EXPIRED)},
          {reply("200 OK", "", WHOLE)}},
         {{FileState::Done, ""}},
         {{"x", WHOLE}},
         {"", ""},
         2},
        {"403 twice: asked again once, then the file fails and leaves nothing",
         {{"/x", 7, 10}},
         {},
         {{reply("403 Forbidden", "", EXPIRED)}, {reply("403 Forbidden", "", EXPIRED)}},
         {{FileState::Failed,
           "the download host answered 403 (url is expired), also for a fresh address"}},
         {},
         {"", ""},
         2},
        {"more bytes than the listing's size are refused",
         {{"/x", 7, 10}},
         {},
         {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789X", After::Close}},
         {{FileState::Failed, "the server sent more bytes than the listing's 10"}},
         {},
         {""},
         1},
        {"a length other than the listing's is refused before a byte is written",
         {{"/x", 7, 10}},
         {{"x.linkhaul-7-10.part", "0123"}},
         {{reply("206 Partial Content", "Content-Range: bytes 4-10/11\r\n", "456789A")}},
         {{FileState::Failed, "the server has 11 bytes, the listing says 10"}},
         {{"x.linkhaul-7-10.part", "0123"}},
         {"bytes=4-"},
         1},
        {"names that collide once made safe land apart, in one address request",
         {{"/ctl\x01"
           "a",
           7, 10},
          {"/ctl_a", 8, 3}},
         {},
         {{reply("200 OK", "", WHOLE)}, {reply("200 OK", "", "abc")}},
         {{FileState::Done, ""}, {FileState::Done, ""}},
         {{"ctl_a (1)", WHOLE}, {"ctl_a", "abc"}},
         {"", ""},
         1},
        {"a stray x.part is neither continued nor removed",
         {{"/x", 7, 10}},
         {{"x.part", "stray"}, {"x.linkhaul-7-9.part", "older"}},
         {{reply("200 OK", "", WHOLE)}},
         {{FileState::Done, ""}},
         {{"x", WHOLE}, {"x.part", "stray"}, {"x.linkhaul-7-9.part", "older"}},
         {""},
         1},
        {"a complete file needs no address",
         {{"/x", 7, 10}},
         {{"x", WHOLE}},
         {},
         {{FileState::Done, ""}},
         {{"x", WHOLE}},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, because after is compared with everything in it.
        const fs::path dir = testsupport::makeTempFolder("linkhaul-policy");
        for (const auto& [name, bytes] : c.before) {
            // Written in binary so the seeded bytes reach the disk exactly as given.
            std::ofstream(dir / name, std::ios::binary) << bytes;
        }
        ScriptedServer server;
        server.script(c.replies);
        // Hands out addresses on this server's port and counts how often it is asked.
        CountingAddresses addresses(server.port());
        Watcher outcomes;
        TransferQueue queue(addresses, outcomes);

        ShareEntryList entries;
        for (const File& file : c.files) {
            ShareEntry entry;
            // The share client holds paths in the ANSI code page, so the UTF-8 test paths are
            // converted the same way.
            entry.path = platform::utf8ToAnsi(file.path);
            // Every test file sits at the share's top level, so its name is its path without the
            // leading "/".
            entry.server_filename = entry.path.substr(1);
            entry.parent_path = "/";
            entry.fs_id = file.fsId;
            entry.size = file.size;
            entries.push_back(entry);
        }
        // The lister returns the same entries for any folder and reports success, so working out
        // the names sends no request to the scripted server.
        NamePlan plan(entries, [&](std::string_view, ShareEntryList& listed, std::string&) {
            listed = entries;
            return true;
        });
        // names[i] belongs to entries[i]; in the colliding case the two entries get different
        // local names.
        const std::vector<LocalName> names = plan.names(entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            (void)queue.add({entries[i], names[i], dir.string()});
        }
        // An empty stop token can never be stopped, so run returns only when every file has ended.
        const QueueRun run = queue.run({});
        EXPECT_FALSE(run.stopped);

        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            // Job ids follow the order of add and start at 1, so file i is job i + 1.
            const FileProgress got = outcomes.last(i + 1);
            EXPECT_EQ(got.state, c.outcomes[i].state) << c.files[i].path;
            EXPECT_EQ(got.reason, c.outcomes[i].reason) << c.files[i].path;
        }
        EXPECT_EQ(folderFiles(dir), c.after);
        std::vector<std::string> ranges;
        for (const testing::RecordedRequest& request : server.requests()) {
            // rangeOf gives "" when a request has no Range header, which matches the "" entries in
            // ranges.
            ranges.push_back(rangeOf(request.raw));
            EXPECT_NE(request.raw.find("\r\nUser-Agent: " + AGENT + "\r\n"), std::string::npos)
                << request.raw;
        }
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(addresses.asked(), c.addressRequests);
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace linkhaul::transfer
