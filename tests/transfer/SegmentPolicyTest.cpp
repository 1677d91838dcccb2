// Files fetched over several connections, through the queue and real HTTP
// clients against the scripted loopback server serving ranges: the bytes on
// disk for sizes around the segment boundaries, a cut segment, a server
// that ignores ranges, an address that expires mid-file, records that tell
// the truth or do not, and stops, pauses and cancels that reach every
// connection at once. A small threshold and smallest segment keep the
// files small.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PolicyFixtures.h"
#include "ScriptedServer.h"
#include "transfer/ByteSpans.h"
#include "transfer/SegmentRecord.h"
#include "transfer/TransferQueue.h"

namespace linkhaul::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using policy::AGENT;
using policy::CountingAddresses;
using policy::EXPIRED;
using policy::folderFiles;
using policy::Watcher;
using testing::After;
using testing::RecordedRequest;
using testing::reply;
using testing::ScriptedReply;
using testing::ScriptedServer;

constexpr std::int64_t FILE_ID = 7;
const std::string PART_SUFFIX = ".linkhaul-7-";

// Bytes in which a byte out of place shows.
std::string contentOf(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& ch : bytes) {
        x = x * 1103515245 + 12345;
        ch = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Segments from the first byte on; connections take over each other's rests
// down to minSegment bytes.
TransferOptions segmented(int connections, std::int64_t minSegment = 1) {
    TransferOptions options;
    options.connections = connections;
    options.segmentThreshold = 1;
    options.minSegment = minSegment;
    return options;
}

// The bytes a request's range asked for, [from, to).
ByteSpan askedSpan(const RecordedRequest& request, std::int64_t size) {
    const testing::ServedRange range =
        testing::servedRange(static_cast<std::size_t>(size), request.raw);
    return {static_cast<std::int64_t>(range.first), static_cast<std::int64_t>(range.end)};
}

// A reply of the headers and the first `bytes` body bytes of full, then the
// connection closes.
ScriptedReply cutAfter(const std::string& full, std::size_t bytes) {
    return {full.substr(0, full.find("\r\n\r\n") + 4 + bytes), After::Close};
}

class Segments : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::makeTempFolder("linkhaul-segments"); }
    void TearDown() override { fs::remove_all(dir_); }

    static TransferRequest requestFor(const fs::path& dir, std::int64_t size) {
        TransferRequest request;
        request.entry.fs_id = FILE_ID;
        request.entry.size = size;
        request.entry.path = "/x.bin";
        request.entry.server_filename = "x.bin";
        request.entry.parent_path = "/";
        request.local.file = "x.bin";
        request.folder = dir.string();
        return request;
    }

    // The file x.bin of size bytes through a queue of its own; its last value.
    FileProgress fetch(std::int64_t size, TransferOptions options, std::stop_token stop = {}) {
        Watcher watcher;
        TransferQueue queue(addresses_, watcher, options);
        (void)queue.add(requestFor(dir_, size));
        (void)queue.run(stop);
        return watcher.last(1);
    }

    // Answers every request with its range of content.
    void serve(const std::string& content) {
        server_.respond([content](const RecordedRequest& request) {
            return ScriptedReply{testing::rangeReply(content, request.raw)};
        });
    }

    [[nodiscard]] std::string partName(std::int64_t size) const {
        return "x.bin" + PART_SUFFIX + std::to_string(size) + ".part";
    }
    [[nodiscard]] std::string recordName(std::int64_t size) const {
        return "x.bin" + PART_SUFFIX + std::to_string(size) + ".segments";
    }

    // The bytes every request asked for, joined.
    ByteSpans requested(std::int64_t size, std::size_t from = 0) const {
        ByteSpans spans;
        const std::vector<RecordedRequest> all = server_.requests();
        for (std::size_t i = from; i < all.size(); ++i) {
            spans.push_back(askedSpan(all[i], size));
        }
        return joined(spans);
    }

    fs::path dir_;
    ScriptedServer server_;
    CountingAddresses addresses_{server_.port()};
};

TEST_F(Segments, EveryByteLandsForSizesAroundTheSegmentBoundaries) {
    constexpr int N = 4;
    for (const std::int64_t size : {0, 1, N - 1, N, N + 1, 1001, 65537}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::size_t before = server_.requests().size();
        const std::string content = contentOf(static_cast<std::size_t>(size));
        serve(content);
        const FileProgress end = fetch(size, segmented(N));
        EXPECT_EQ(end.state, FileState::Done) << end.reason;
        EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content}}));

        const std::vector<RecordedRequest> all = server_.requests();
        std::set<std::int64_t> starts;
        for (std::size_t i = before; i < all.size(); ++i) {
            const std::string range = testing::rangeOf(all[i].raw);
            const ByteSpan asked = askedSpan(all[i], size);
            EXPECT_EQ(range,
                      "bytes=" + std::to_string(asked.from) + "-" + std::to_string(asked.to - 1));
            EXPECT_NE(all[i].raw.find("\r\nUser-Agent: " + AGENT + "\r\n"), std::string::npos);
            starts.insert(asked.from);
        }
        EXPECT_EQ(requested(size, before), gaps({}, size));
        // One piece a connection to begin with.
        EXPECT_GE(starts.size(), static_cast<std::size_t>(std::min<std::int64_t>(N, size)));
        fs::remove(dir_ / "x.bin");
    }
}

TEST_F(Segments, ACutSegmentContinuesWhereItBroke) {
    const std::string content = contentOf(4000);
    std::mutex mutex;
    bool cut = false;
    server_.respond([&](const RecordedRequest& request) {
        const std::string full = testing::rangeReply(content, request.raw);
        const std::lock_guard lock(mutex);
        if (!cut && askedSpan(request, 4000).from == 1000) {
            cut = true;
            return cutAfter(full, 300);
        }
        return ScriptedReply{full};
    });
    // Segments of 1000 bytes that are not taken over, so the cut one is
    // continued by its own connection.
    const FileProgress end = fetch(4000, segmented(4, 1000));
    EXPECT_EQ(end.state, FileState::Done) << end.reason;
    EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content}}));
    // The bytes that came before the cut are not asked for again.
    int continued = 0;
    for (const RecordedRequest& request : server_.requests()) {
        const ByteSpan asked = askedSpan(request, 4000);
        continued += asked == ByteSpan{1300, 2000} ? 1 : 0;
        EXPECT_FALSE(asked.from > 1000 && asked.from < 1300) << request.raw;
    }
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(addresses_.asked(), 1);
}

TEST_F(Segments, AServerThatIgnoresRangesGetsOneConnection) {
    const std::string content = contentOf(5000);
    server_.respond(
        [&](const RecordedRequest&) { return ScriptedReply{reply("200 OK", "", content)}; });
    const FileProgress end = fetch(5000, segmented(4));
    EXPECT_EQ(end.state, FileState::Done) << end.reason;
    EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content}}));
    // One request for the whole file, after the refused ranges.
    int whole = 0;
    for (const RecordedRequest& request : server_.requests()) {
        whole += testing::rangeOf(request.raw).empty() ? 1 : 0;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(addresses_.asked(), 1);
}

TEST_F(Segments, AnAddressThatExpiresMidFileIsAskedForOnceForAllSegments) {
    const std::string content = contentOf(4000);
    std::mutex mutex;
    ByteSpans firstHalves;
    server_.respond([&](const RecordedRequest& request) {
        const std::string full = testing::rangeReply(content, request.raw);
        const ByteSpan asked = askedSpan(request, 4000);
        const std::lock_guard lock(mutex);
        if (request.raw.starts_with("GET /file/fresh/")) {
            return ScriptedReply{full};
        }
        for (const ByteSpan& half : firstHalves) {
            if (half.to == asked.from) {
                return ScriptedReply{reply("403 Forbidden", "", EXPIRED)};
            }
        }
        // The address expires half-way through each segment.
        firstHalves.push_back({asked.from, asked.from + asked.length() / 2});
        return cutAfter(full, static_cast<std::size_t>(asked.length() / 2));
    });
    // Segments that are not taken over: each is continued by its connection.
    const FileProgress end = fetch(4000, segmented(4, 1000));
    EXPECT_EQ(end.state, FileState::Done) << end.reason;
    EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content}}));
    EXPECT_EQ(addresses_.asked(), 2);
    // Every segment continued on the new address where it stopped. (A
    // connection that starts late goes to the new address at once.)
    EXPECT_FALSE(firstHalves.empty());
    for (const RecordedRequest& request : server_.requests()) {
        if (request.raw.starts_with("GET /file/fresh/")) {
            const ByteSpan asked = askedSpan(request, 4000);
            for (const ByteSpan& half : firstHalves) {
                EXPECT_FALSE(asked.from < half.to && half.from < asked.to) << request.raw;
            }
        }
    }
}

TEST_F(Segments, AnAddressRefusedAgainFailsTheFileAndLeavesNothing) {
    server_.respond(
        [](const RecordedRequest&) { return ScriptedReply{reply("403 Forbidden", "", EXPIRED)}; });
    const FileProgress end = fetch(4000, segmented(4));
    EXPECT_EQ(end.state, FileState::Failed);
    EXPECT_EQ(end.reason,
              "the download host answered 403 (url is expired), also for a fresh address");
    EXPECT_EQ(addresses_.asked(), 2);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Segments, TheRecordDecidesWhatIsFetchedAgain) {
    constexpr std::int64_t SIZE = 4000;
    const std::string content = contentOf(SIZE);
    const ByteSpans claimed{{0, 1000}, {2000, 2500}};
    const std::string trusted = segmentRecordText(FILE_ID, SIZE, claimed);
    const std::string everything = segmentRecordText(FILE_ID, SIZE, {{0, 2500}});
    enum class Record { None, Text, Link };
    struct Case {
        const char* name;
        std::int64_t
            partBytes;  // what the partial file holds: the content where claimed, junk elsewhere
        Record record;
        std::string text;
        int connections;
        ByteSpans fetched;
    };
    const Case cases[] = {
        {"each segment continues where it stopped",
         2500,
         Record::Text,
         trusted,
         4,
         {{1000, 2000}, {2500, SIZE}}},
        {"also over one connection", 2500, Record::Text, trusted, 1, {{1000, 2000}, {2500, SIZE}}},
        {"without a record the file holds its length", 1500, Record::None, "", 4, {{1500, SIZE}}},
        {"a torn record: from the start",
         2500,
         Record::Text,
         trusted.substr(0, 50),
         4,
         {{0, SIZE}}},
        {"another file's record: from the start",
         2500,
         Record::Text,
         segmentRecordText(FILE_ID + 1, SIZE, claimed),
         4,
         {{0, SIZE}}},
        {"a record claiming more than the part holds: from the start",
         1500,
         Record::Text,
         everything,
         4,
         {{0, SIZE}}},
        {"a link in the record's place is not followed",
         2500,
         Record::Link,
         everything,
         4,
         {{0, SIZE}}},
    };
    serve(content);
    const fs::path outside = testsupport::makeTempFolder("linkhaul-outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string part(static_cast<std::size_t>(c.partBytes), 'J');
        for (const ByteSpan& span : claimed) {
            const auto from = static_cast<std::size_t>(span.from);
            if (from < part.size()) {
                part.replace(from, static_cast<std::size_t>(span.length()),
                             content.substr(from, static_cast<std::size_t>(span.length())));
            }
        }
        if (c.record == Record::None) {
            part = content.substr(0, part.size());
        }
        std::ofstream(dir_ / partName(SIZE), std::ios::binary) << part;
        if (c.record == Record::Text) {
            std::ofstream(dir_ / recordName(SIZE), std::ios::binary) << c.text;
        } else if (c.record == Record::Link) {
            std::ofstream(outside / "record", std::ios::binary) << c.text;
            fs::create_symlink(outside / "record", dir_ / recordName(SIZE));
        }
        const std::size_t before = server_.requests().size();
        const FileProgress end = fetch(SIZE, segmented(c.connections));
        EXPECT_EQ(end.state, FileState::Done) << end.reason;
        EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content}}));
        EXPECT_EQ(requested(SIZE, before), c.fetched);
        fs::remove(dir_ / "x.bin");
    }
    EXPECT_EQ(testsupport::readFile(outside / "record"), everything);
    fs::remove_all(outside);
}

// Replies that send half of each range, then hold the connection open: the
// transfer waits in the middle of every segment.
class HeldSegments : public Segments {
protected:
    void SetUp() override {
        Segments::SetUp();
        server_.respond([this](const RecordedRequest& request) {
            const std::string full = testing::rangeReply(content_, request.raw);
            ScriptedReply held =
                cutAfter(full, static_cast<std::size_t>(askedSpan(request, SIZE).length() / 2));
            held.after = After::Trickle;  // nothing more, until the server stops
            return held;
        });
    }

    static constexpr std::int64_t SIZE = 4000;
    const std::string content_ = contentOf(SIZE);
};

TEST_F(HeldSegments, AStopReachesEveryConnectionAndTheRecordKeepsWhatArrived) {
    {
        Watcher watcher;
        TransferQueue queue(addresses_, watcher, segmented(4));
        (void)queue.add(requestFor(dir_, SIZE));
        QueueRun run;
        std::jthread runner([&](std::stop_token stop) { run = queue.run(stop); });
        ASSERT_TRUE(watcher.waitFor(1, [](const FileProgress& p) { return p.bytes == SIZE / 2; }));
        const auto stopping = Clock::now();
        runner.request_stop();
        runner.join();
        EXPECT_LT(Clock::now() - stopping, 1s);
        EXPECT_TRUE(run.stopped);
        EXPECT_EQ(watcher.last(1).state, FileState::Waiting);
    }
    const ByteSpans halves{{0, 500}, {1000, 1500}, {2000, 2500}, {3000, 3500}};
    EXPECT_EQ(testsupport::readFile(dir_ / recordName(SIZE)),
              segmentRecordText(FILE_ID, SIZE, halves));
    const std::string part = testsupport::readFile(dir_ / partName(SIZE));
    for (const ByteSpan& half : halves) {
        const auto from = static_cast<std::size_t>(half.from);
        EXPECT_EQ(part.substr(from, 500), content_.substr(from, 500)) << half.from;
    }

    // The next run fetches the other halves only.
    serve(content_);
    const std::size_t before = server_.requests().size();
    const FileProgress end = fetch(SIZE, segmented(4));
    EXPECT_EQ(end.state, FileState::Done) << end.reason;
    EXPECT_EQ(folderFiles(dir_), (std::map<std::string, std::string>{{"x.bin", content_}}));
    EXPECT_EQ(requested(SIZE, before), gaps(halves, SIZE));
}

TEST_F(HeldSegments, PauseAndCancelReachEveryConnection) {
    Watcher watcher;
    TransferQueue queue(addresses_, watcher, segmented(4));
    (void)queue.add(requestFor(dir_, SIZE));
    std::jthread runner([&](std::stop_token stop) { queue.serve(stop); });
    const auto halfway = [](const FileProgress& p) { return p.bytes == SIZE / 2; };
    ASSERT_TRUE(watcher.waitFor(1, halfway));
    auto asked = Clock::now();
    ASSERT_TRUE(queue.pause(1));
    ASSERT_TRUE(watcher.waitForState(1, FileState::Paused, 1s));
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_TRUE(fs::exists(dir_ / recordName(SIZE)));

    // Resumed, each connection gets half of what is left, and waits again.
    ASSERT_TRUE(queue.resume(1));
    ASSERT_TRUE(watcher.waitFor(1, [](const FileProgress& p) { return p.bytes == SIZE * 3 / 4; }));
    asked = Clock::now();
    ASSERT_TRUE(queue.cancel(1));
    ASSERT_TRUE(watcher.waitForState(1, FileState::Cancelled, 1s));
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace linkhaul::transfer
