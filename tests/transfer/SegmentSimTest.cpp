// Files over several connections from linkhaul-sim, through the address
// round and the queue over real sockets: sizes around the segment
// boundaries, a segment the host cuts, and a file interrupted at random
// moments and continued, again and again, over any number of connections,
// with what is on disk checked at each interruption as a crash would leave
// it. The sim paces each connection (--download-rate), as the service does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileChecks.h"
#include "PolicyFixtures.h"
#include "SimProcess.h"
#include "SimShares.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/AddressRound.h"
#include "transfer/CaptchaPrompt.h"
#include "transfer/SegmentRecord.h"
#include "transfer/TransferQueue.h"

namespace linkhaul::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using policy::Watcher;
using testsupport::firstDifference;
using testsupport::readFile;
using testsupport::SimProcess;
using testsupport::SimRequest;

// Bytes a second each connection of a share without a rate of its own gets.
constexpr int RATE = 2 * 1024 * 1024;

class NoCaptcha : public CaptchaPrompt {
public:
    CaptchaReply ask(CaptchaQuestion, std::stop_token) override {
        return CaptchaReply::giveUp("no captcha expected");
    }
};

TransferOptions segmented(int connections, std::int64_t minSegment) {
    TransferOptions options;
    options.connections = connections;
    options.segmentThreshold = 1;
    options.minSegment = minSegment;
    return options;
}

// [first, last + 1) of a request's "Range: bytes=first-last".
ByteSpan rangeOf(const SimRequest& request) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    if (std::sscanf(request.header("Range").c_str(), "bytes=%llu-%llu", &first, &last) != 2) {
        return {};
    }
    return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(last + 1)};
}

// What a crash would leave, or a stop has left, tells the truth about file:
// the claims of its record (claims, read before the bytes) hold the sim's
// bytes; without a record then and after (recordAfter), the partial file
// holds them from its start.
void expectTheTruth(const ShareEntry& file, const std::string& claims, const std::string& bytes,
                    bool recordAfter) {
    if (claims.empty()) {
        EXPECT_TRUE(recordAfter || firstDifference(bytes, file.fs_id) == bytes.size());
        return;
    }
    std::string why;
    const auto done = readSegmentRecord(claims, file.fs_id, file.size,
                                        static_cast<std::int64_t>(bytes.size()), why);
    ASSERT_TRUE(done) << why;
    for (const ByteSpan& span : *done) {
        const std::string held = bytes.substr(static_cast<std::size_t>(span.from),
                                              static_cast<std::size_t>(span.length()));
        EXPECT_EQ(firstDifference(held, file.fs_id, span.from), held.size()) << span.from;
    }
}

class SegmentSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<SimProcess>(
            SEGMENT_CATALOGUE, std::vector<std::string>{"--download-rate", std::to_string(RATE)});
    }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        useSim(client_, *sim_);
        dir_ = testsupport::makeTempFolder("linkhaul-segment-sim");
    }
    void TearDown() override { fs::remove_all(dir_); }

    ShareEntryList open(const std::string& id) { return openShare(client_, *sim_, id); }

    TransferRequest requestFor(const ShareEntry& entry) const {
        return {entry, {{}, platform::ansiToUtf8(entry.server_filename), ""}, dir_.string()};
    }

    // Runs the queue on entries until it ends or stop; each file's last value.
    std::vector<FileProgress> fetch(const ShareEntryList& entries, TransferOptions options,
                                    std::stop_token stop = {}) {
        AddressRound round(client_, prompt_);
        Watcher watcher;
        TransferQueue queue(round, watcher, options);
        for (const ShareEntry& entry : entries) {
            (void)queue.add(requestFor(entry));
        }
        (void)queue.run(stop);
        std::vector<FileProgress> last;
        for (JobId id = 1; id <= entries.size(); ++id) {
            last.push_back(watcher.last(id));
        }
        return last;
    }

    static std::vector<SimRequest> fetchesOf(std::int64_t fsId) {
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.path().starts_with("/file/") &&
                request.target.find("-250528-" + std::to_string(fsId) + "&") != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    static std::unique_ptr<SimProcess> sim_;
    ShareClient client_;
    NoCaptcha prompt_;
    fs::path dir_;
};

std::unique_ptr<SimProcess> SegmentSim::sim_;

TEST_F(SegmentSim, EveryByteLandsForSizesAroundTheSegmentBoundaries) {
    const ShareEntryList files = open("sizes");
    ASSERT_EQ(files.size(), 6u);
    const std::vector<FileProgress> ends = fetch(files, segmented(4, 1));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ShareEntry& file = files[i];
        SCOPED_TRACE(platform::ansiToUtf8(file.server_filename));
        EXPECT_EQ(ends[i].state, FileState::Done) << ends[i].reason;
        const std::string bytes = readFile(dir_ / platform::ansiToUtf8(file.server_filename));
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(file.size));
        EXPECT_EQ(firstDifference(bytes, file.fs_id), bytes.size());
        ByteSpans asked;
        for (const SimRequest& request : fetchesOf(file.fs_id)) {
            asked.push_back(rangeOf(request));
        }
        EXPECT_EQ(joined(asked), gaps({}, file.size));
    }
    // The files and nothing else: no partial file, no record.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6);
}

TEST_F(SegmentSim, ASegmentTheHostCutsIsContinuedByItsConnection) {
    const ShareEntryList files = open("cutpiece");
    // Four segments of 100000 bytes, too short to be taken over; the second
    // request is cut after 50000 bytes.
    const std::vector<FileProgress> ends = fetch(files, segmented(4, 100000));
    EXPECT_EQ(ends[0].state, FileState::Done) << ends[0].reason;
    EXPECT_EQ(firstDifference(readFile(dir_ / "cut.bin"), 10), 400000u);
    const std::vector<SimRequest> fetched = fetchesOf(10);
    ASSERT_EQ(fetched.size(), 5u);
    // Which request the sim cut depends on which came second, not on where
    // it stands in the log: the one that starts inside a segment continues
    // it, 50000 bytes in, to the same end.
    std::set<std::pair<std::int64_t, std::int64_t>> asked;
    std::vector<ByteSpan> continued;
    for (const SimRequest& request : fetched) {
        const ByteSpan span = rangeOf(request);
        asked.insert({span.from, span.to});
        if (span.from % 100000 != 0) {
            continued.push_back(span);
        }
    }
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_EQ(continued[0].from % 100000, 50000);
    EXPECT_EQ(asked.count({continued[0].from - 50000, continued[0].to}), 1u);
    EXPECT_EQ(asked.size(), 5u);
}

// Stops at random moments, each run with another number of connections, and
// continues until the file is whole; then again. At each stop, what is on
// disk is checked as a crash at that moment would leave it: the record
// claims only bytes that are there, and a partial file without one holds
// its bytes from its start.
TEST_F(SegmentSim, InterruptedAtRandomAndContinuedNeverHoldsAWrongByte) {
    const ShareEntryList files = open("paced");
    ASSERT_EQ(files.size(), 1u);
    const ShareEntry& file = files[0];
    const fs::path part = dir_ / partialName("paced.bin", file.fs_id, file.size);
    const fs::path record = dir_ / workingName("paced.bin", file.fs_id, file.size, "segments");
    std::mt19937 random(20250611);
    int completed = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int connections = std::uniform_int_distribution<int>(1, 6)(random);
        const auto stopAfter =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(random));
        std::stop_source stop;
        std::jthread stopper([&stop, stopAfter](std::stop_token cancelled) {
            std::this_thread::sleep_for(stopAfter);
            if (!cancelled.stop_requested()) {
                stop.request_stop();
            }
        });
        std::jthread crash([&](std::stop_token cancelled) {
            std::this_thread::sleep_for(stopAfter / 2);
            if (cancelled.stop_requested()) {
                return;
            }
            // The record first, then the bytes: a crash image. The file may
            // take its name between the two reads (its record goes just
            // after); then its bytes are under that name.
            const std::string claims = fs::exists(record) ? readFile(record) : "";
            std::string bytes = readFile(part);
            if (bytes.empty() && !fs::exists(part)) {
                bytes = readFile(dir_ / "paced.bin");
            }
            expectTheTruth(file, claims, bytes, fs::exists(record));
        });
        const FileProgress end = fetch(files, segmented(connections, 16384), stop.get_token())[0];
        stopper.request_stop();
        crash.request_stop();
        stopper.join();
        crash.join();
        if (end.state == FileState::Done) {
            EXPECT_EQ(firstDifference(readFile(dir_ / "paced.bin"), file.fs_id),
                      static_cast<std::size_t>(file.size));
            EXPECT_FALSE(fs::exists(part));
            EXPECT_FALSE(fs::exists(record));
            fs::remove(dir_ / "paced.bin");
            ++completed;
            continue;
        }
        ASSERT_EQ(end.state, FileState::Waiting) << end.reason;
        // Stopped: the record (or the partial file alone) tells the truth.
        const std::string claims = fs::exists(record) ? readFile(record) : "";
        expectTheTruth(file, claims, fs::exists(part) ? readFile(part) : "", false);
        ASSERT_FALSE(HasFailure());
    }
    // Some runs got to the end, many did not.
    EXPECT_GE(completed, 3);
    EXPECT_LE(completed, 50);
}

}  // namespace
}  // namespace linkhaul::transfer
