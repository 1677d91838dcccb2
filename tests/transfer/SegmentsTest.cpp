// The parts of a segmented transfer that need no server: how the missing
// bytes are shared among connections (no byte written twice or left out,
// whatever order the connections go in), and the record of what is on disk
// (believed only when whole, of this file and within the partial file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "transfer/ByteSpans.h"
#include "transfer/LocalFiles.h"
#include "transfer/SegmentPlan.h"
#include "transfer/SegmentRecord.h"

namespace linkhaul::transfer {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

TEST(SegmentPlan, TheMissingBytesAreSharedOnePieceAConnection) {
    struct Case {
        const char* name;
        std::int64_t size;
        ByteSpans done;
        int connections;
        std::int64_t minSegment;
        int expectedConnections;
        ByteSpans pieces;  // as the connections take them, before any is taken over
    };
    const Case cases[] = {
        {"even", 100, {}, 4, 10, 4, {{0, 25}, {25, 50}, {50, 75}, {75, 100}}},
        {"not divisible", 10, {}, 4, 1, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {"fewer bytes than connections", 3, {}, 4, 1, 3, {{0, 1}, {1, 2}, {2, 3}}},
        {"one byte", 1, {}, 4, 1, 1, {{0, 1}}},
        {"smaller than a segment", 5, {}, 4, 10, 1, {{0, 5}}},
        {"the segment decides", 100, {}, 16, 30, 3, {{0, 33}, {33, 66}, {66, 100}}},
        {"gaps of a resumed file", 100, {{0, 10}, {40, 60}}, 2, 10, 2, {{10, 40}, {60, 100}}},
        {"a large gap is cut, a small one is not",
         100,
         {{0, 10}, {15, 20}},
         3,
         1,
         3,
         {{10, 15}, {20, 46}, {46, 73}, {73, 100}}},
        {"all there", 50, {{0, 50}}, 4, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentPlan plan(c.size, c.done, c.connections, c.minSegment);
        EXPECT_EQ(plan.connections(), c.expectedConnections);
        EXPECT_EQ(plan.doneBytes(), totalBytes(c.done));
        EXPECT_EQ(plan.complete(), c.pieces.empty());
        ByteSpans pieces;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const std::optional<SegmentPlan::PieceId> piece = plan.take();
            ASSERT_TRUE(piece);
            pieces.push_back(plan.rest(*piece));
        }
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(SegmentPlan, AnIdleConnectionTakesOverHalfOfTheLargestRest) {
    SegmentPlan plan(100, {}, 2, 10);
    const SegmentPlan::PieceId first = *plan.take();
    const SegmentPlan::PieceId second = *plan.take();
    // The first connection has 20 bytes reserved and 10 written; the second
    // is done with its half.
    EXPECT_EQ(plan.reserve(first, 20), (ByteSpan{0, 20}));
    plan.wrote(first, 10);
    EXPECT_EQ(plan.reserve(first, 20), (ByteSpan{10, 30}));
    EXPECT_EQ(plan.reserve(second, 100), (ByteSpan{50, 100}));
    plan.wrote(second, 50);

    // The cut goes past what is reserved: half of [30, 50).
    const SegmentPlan::PieceId helper = *plan.take();
    EXPECT_EQ(plan.rest(helper), (ByteSpan{40, 50}));
    EXPECT_EQ(plan.rest(first), (ByteSpan{10, 40}));
    plan.wrote(first, 20);
    // The first connection may not write past its new end.
    EXPECT_EQ(plan.reserve(first, 100), (ByteSpan{30, 40}));
    // Rests below two segments are not cut again.
    EXPECT_FALSE(plan.take());
    plan.wrote(first, 10);
    EXPECT_EQ(plan.reserve(first, 1).length(), 0);

    // A connection that gives up leaves its rest to the next one.
    EXPECT_EQ(plan.reserve(helper, 4), (ByteSpan{40, 44}));
    plan.wrote(helper, 4);
    plan.giveBack(helper);
    const SegmentPlan::PieceId again = *plan.take();
    EXPECT_EQ(plan.rest(again), (ByteSpan{44, 50}));
    (void)plan.reserve(again, 6);
    plan.wrote(again, 6);
    EXPECT_TRUE(plan.complete());
    EXPECT_EQ(plan.done(), (ByteSpans{{0, 100}}));
}

// Connections in a random order, writing random amounts, failing now and
// then, taking over each other's rests: every byte is written exactly once,
// and the plan's record of what is done is always what was written.
TEST(SegmentPlan, NoByteIsWrittenTwiceOrLeftOut) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        const std::int64_t size = std::uniform_int_distribution<std::int64_t>(1, 5000)(random);
        const int connections = std::uniform_int_distribution<int>(1, 8)(random);
        const std::int64_t minSegment = std::uniform_int_distribution<std::int64_t>(1, 300)(random);
        ByteSpans before;
        for (std::int64_t at = 0; at < size;) {
            const std::int64_t length = std::uniform_int_distribution<std::int64_t>(1, 700)(random);
            if (random() % 3 == 0) {
                before.push_back({at, std::min(size, at + length)});
            }
            at += length;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<int> writes(static_cast<std::size_t>(size), 0);
        for (const ByteSpan& span : before) {
            for (std::int64_t i = span.from; i < span.to; ++i) {
                writes[static_cast<std::size_t>(i)] = 1;
            }
        }
        SegmentPlan plan(size, before, connections, minSegment);
        // Each connection: its piece, and what it reserved but has not yet
        // written (others go on meanwhile).
        struct Connection {
            std::optional<SegmentPlan::PieceId> piece;
            std::optional<ByteSpan> reserved;
        };
        std::vector<Connection> all(static_cast<std::size_t>(plan.connections()));
        for (int step = 0; !plan.complete(); ++step) {
            ASSERT_LT(step, 100000);
            Connection& connection = all[random() % all.size()];
            if (!connection.piece && !(connection.piece = plan.take())) {
                continue;
            }
            const SegmentPlan::PieceId piece = *connection.piece;
            if (!connection.reserved) {
                connection.reserved = plan.reserve(
                    piece, std::uniform_int_distribution<std::int64_t>(1, 400)(random));
                continue;
            }
            const ByteSpan span = *connection.reserved;
            connection.reserved.reset();
            const std::int64_t written = random() % 10 == 0 ? span.length() / 2 : span.length();
            for (std::int64_t i = span.from; i < span.from + written; ++i) {
                ++writes[static_cast<std::size_t>(i)];
            }
            plan.wrote(piece, written);
            if (plan.rest(piece).length() == 0) {
                connection.piece.reset();
            } else if (written < span.length()) {
                plan.giveBack(piece);  // as a connection that broke off
                connection.piece.reset();
            }
            for (const ByteSpan& done : plan.done()) {
                ASSERT_EQ(writes[static_cast<std::size_t>(done.from)], 1) << done.from;
                ASSERT_EQ(writes[static_cast<std::size_t>(done.to - 1)], 1) << done.to;
            }
        }
        EXPECT_EQ(std::count(writes.begin(), writes.end(), 1), size);
        EXPECT_EQ(plan.done(), (ByteSpans{{0, size}}));
    }
}

TEST(ByteSpans, JoinPrefixAndGaps) {
    const ByteSpans spans = joined({{50, 60}, {0, 10}, {10, 20}, {55, 70}, {30, 30}});
    EXPECT_EQ(spans, (ByteSpans{{0, 20}, {50, 70}}));
    EXPECT_EQ(totalBytes(spans), 40);
    EXPECT_EQ(completePrefix(spans), 20);
    EXPECT_EQ(completePrefix({{5, 9}}), 0);
    EXPECT_EQ(gaps(spans, 100), (ByteSpans{{20, 50}, {70, 100}}));
    EXPECT_EQ(gaps({}, 7), (ByteSpans{{0, 7}}));
    EXPECT_EQ(gaps({{0, 7}}, 7), ByteSpans{});
}

// ---- the record -----------------------------------------------------------

TEST(SegmentRecordText, OnlyAWholeRecordOfThisFileWithinThePartIsBelieved) {
    const ByteSpans done{{0, 100}, {300, 450}, {900, 1000}};
    const std::string good = segmentRecordText(7, 1000, done);
    std::string why;
    ASSERT_EQ(readSegmentRecord(good, 7, 1000, 1000, why), done) << why;
    EXPECT_EQ(readSegmentRecord(segmentRecordText(7, 1000, {}), 7, 1000, 0, why), ByteSpans{});

    // Torn anywhere: every shorter text, and one with more after it.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(readSegmentRecord(good.substr(0, cut), 7, 1000, 1000, why)) << cut;
    }
    EXPECT_FALSE(readSegmentRecord(good + "done 1 2\n", 7, 1000, 1000, why));

    struct Lie {
        const char* name;
        std::string text;
        std::int64_t fileBytes;
        const char* why;
    };
    std::string altered = good;
    altered[altered.find("300")] = '2';
    const Lie lies[] = {
        {"a changed byte", altered, 1000, "it is torn or altered"},
        {"another file's id", segmentRecordText(8, 1000, done), 1000, "it is another file's"},
        {"another size", segmentRecordText(7, 999, {{0, 10}}), 1000, "it is another file's"},
        {"more than the part holds", good, 999, "it claims more bytes than the partial file holds"},
        {"spans out of order", segmentRecordText(7, 1000, {{300, 450}, {0, 100}}), 1000,
         "its spans are out of order or out of the file"},
        {"spans that overlap", segmentRecordText(7, 1000, {{0, 100}, {50, 150}}), 1000,
         "its spans are out of order or out of the file"},
        {"an empty span", segmentRecordText(7, 1000, {{5, 5}}), 1000,
         "its spans are out of order or out of the file"},
        {"past the file's end", segmentRecordText(7, 1000, {{900, 1001}}), 2000,
         "its spans are out of order or out of the file"},
        {"a negative start", segmentRecordText(7, 1000, {{-5, 10}}), 1000,
         "its spans are out of order or out of the file"},
        {"another format", "linkhaul-segments 2\nfs_id 7\nsize 1000\n", 1000,
         "it is torn or altered"},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        why.clear();
        EXPECT_FALSE(readSegmentRecord(lie.text, 7, 1000, lie.fileBytes, why));
        EXPECT_EQ(why, lie.why);
    }
}

TEST(SegmentRecordFile, WrittenWholeReadBackAndRemovedWithoutFollowingLinks) {
    const fs::path dir = testsupport::makeTempFolder("linkhaul-record");
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    SegmentRecord record(folder.get(), "名字.bin", 12, 5000);
    EXPECT_EQ(record.name(), "名字.bin.linkhaul-12-5000.segments");
    EXPECT_EQ(record.read(5000).found, SegmentRecord::Found::None);

    std::string error;
    ASSERT_TRUE(record.write({{0, 10}}, error)) << error;
    ASSERT_TRUE(record.write({{0, 20}, {100, 200}}, error)) << error;
    // Only the record: the new one was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(dir / record.name()));
    SegmentRecord::Reading reading = record.read(5000);
    EXPECT_EQ(reading.found, SegmentRecord::Found::Trusted);
    EXPECT_EQ(reading.done, (ByteSpans{{0, 20}, {100, 200}}));
    EXPECT_EQ(record.read(150).found, SegmentRecord::Found::Untrusted);

    // More spans than a record holds: the largest, and the record is read.
    ByteSpans many;
    for (std::int64_t i = 0; i < 1500; ++i) {
        many.push_back({i * 3, i * 3 + (i == 700 ? 2 : 1)});
    }
    ASSERT_TRUE(record.write(many, error)) << error;
    reading = record.read(5000);
    ASSERT_EQ(reading.found, SegmentRecord::Found::Trusted) << reading.why;
    EXPECT_EQ(reading.done.size(), MAX_RECORD_SPANS);
    EXPECT_NE(std::find(reading.done.begin(), reading.done.end(), ByteSpan{2100, 2102}),
              reading.done.end());

    ASSERT_TRUE(record.remove(error)) << error;
    EXPECT_TRUE(fs::is_empty(dir));

    // A link in the record's place is not read, and a removal takes the link
    // only; neither is a file too large to be a record.
    const fs::path outside = dir / "outside";
    std::ofstream(outside) << segmentRecordText(12, 5000, {{0, 5000}});
    fs::create_symlink(outside, dir / record.name());
    reading = record.read(5000);
    EXPECT_EQ(reading.found, SegmentRecord::Found::Untrusted);
    ASSERT_TRUE(record.remove(error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / record.name())));
    EXPECT_EQ(readFile(outside), segmentRecordText(12, 5000, {{0, 5000}}));
    std::ofstream(dir / record.name()) << std::string(70000, 'x');
    EXPECT_EQ(record.read(5000).found, SegmentRecord::Found::Untrusted);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace linkhaul::transfer
