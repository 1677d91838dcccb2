// The share client against a simulator that misbehaves: torn replies, a reset
// picture download, a request that hangs until it is aborted or its listing
// stopped, floods of entries and fewer download addresses than files asked
// for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ShareResult.h"
#include "SimClient.h"
#include "SimProcess.h"
#include "shareapi/ShareClient.h"

namespace linkhaul {
namespace {

using testsupport::SimProcess;

class ShareClientFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(SHARE_CLIENT_FAULTS); }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(testsupport::sendToSim(client_, *sim_));
    }

    static std::unique_ptr<SimProcess> sim_;
    ShareClient client_;
    ShareEntryList entries_;
};

std::unique_ptr<SimProcess> ShareClientFaults::sim_;

TEST_F(ShareClientFaults, CaptchaTokenIsKeptWhenThePictureFailsAndOnlyThen) {
    // First round: the token arrives, the picture's connection is reset (twice,
    // as the transport retries a reused connection that dies once).
    std::string image = "old picture";
    const Outcome first = readResult(client_.fetchCaptcha(image));
    EXPECT_TRUE(first.state) << first.reason;
    EXPECT_TRUE(image.empty()) << image.size() << " bytes";
    const std::string token = client_.context().vcode_str;
    EXPECT_EQ(token.size(), 36u);

    // Second round: the token reply is torn; neither token nor picture change.
    image = "kept picture";
    const Outcome second = readResult(client_.fetchCaptcha(image));
    EXPECT_FALSE(second.state);
    EXPECT_EQ(second.reason, "Json解析失败.");
    EXPECT_EQ(image, "kept picture");
    EXPECT_EQ(client_.context().vcode_str, token);
}

TEST_F(ShareClientFaults, TornReplyReasonsKeepTheirSpelling) {
    const Outcome links = readResult(client_.requestDownloadLinks({1, 2}, false));
    EXPECT_FALSE(links.state);
    EXPECT_EQ(links.reason, "JOSN解析失败.");

    entries_.resize(2);
    const Outcome opened = readResult(
        client_.openShare(entries_, "https://pan.baidu.com/share/init?surl=codedV2", "abcd"));
    EXPECT_FALSE(opened.state);
    EXPECT_EQ(opened.reason, "Json解析失败.");
    EXPECT_EQ(entries_.size(), 2u);
    EXPECT_EQ(client_.context(), ShareContext{});
}

TEST_F(ShareClientFaults, AbortFromAnotherThreadEndsAHangingListingPromptly) {
    ASSERT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1slowS3")).state);

    std::thread aborter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        client_.abortTransfers();
    });
    const auto start = std::chrono::steady_clock::now();
    const Outcome listed = readResult(client_.listDirectory("/", entries_));
    const auto took = std::chrono::steady_clock::now() - start;
    aborter.join();

    EXPECT_FALSE(listed.state);
    EXPECT_EQ(listed.reason, "凭据JSON解析失败.");
    EXPECT_LT(took, std::chrono::milliseconds(1500));

    client_.resumeTransfers();
    EXPECT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1slowS3")).state);
}

TEST_F(ShareClientFaults, AStoppedListingEndsAtOnceAndLaterRequestsGoOut) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1stopPages")).state);

    // Two pages come, the third hangs: the stop ends it.
    std::stop_source stop;
    std::vector<std::size_t> progress;
    std::atomic<bool> hanging{false};
    const ListingWatch watch{[&](std::size_t read) {
                                 progress.push_back(read);
                                 hanging = read == 200;
                             },
                             stop.get_token()};
    std::thread stopper([&] {
        while (!hanging)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const Outcome listed =
        readResult(client_.listDirectory("/", entries_, ListEnd::EmptyPage, watch));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_FALSE(listed.state);
    EXPECT_EQ(listed.reason, "读取已停止.");
    EXPECT_EQ(progress, (std::vector<std::size_t>{100, 200}));
    EXPECT_LT(took, 2s);
    // A stop that came first sends nothing.
    EXPECT_EQ(readResult(client_.listDirectory("/", entries_, ListEnd::EmptyPage, watch)).reason,
              "读取已停止.");

    // The share page of another share hangs as well: its stop leaves the
    // entries and the share as they were.
    ShareEntryList kept(3);
    const ShareContext context = client_.context();
    std::stop_source pageStop;
    std::thread pageStopper([&] {
        std::this_thread::sleep_for(300ms);
        pageStop.request_stop();
    });
    const Outcome opened = readResult(client_.openShare(kept, "https://pan.baidu.com/s/1stopPage",
                                                        std::nullopt, {{}, pageStop.get_token()}));
    pageStopper.join();
    EXPECT_FALSE(opened.state);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(client_.context(), context);

    // The stops ended their own requests only.
    EXPECT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1slowS3")).state);
    // An abort of every transfer outlasts a stop that ends meanwhile.
    client_.abortTransfers();
    std::stop_source late;
    late.request_stop();
    (void)client_.listDirectory("/", entries_, ListEnd::EmptyPage, {{}, late.get_token()});
    EXPECT_FALSE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1slowS3")).state);
    client_.resumeTransfers();
    EXPECT_TRUE(readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1slowS3")).state);
}

TEST_F(ShareClientFaults, ListingsRefuseFloodsOfEntriesKeepingWhatCameBefore) {
    // The second page lists 1001 entries: refused, the first page's 100 stay.
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1pageBound")).state);
    Outcome listed = readResult(client_.listDirectory("/", entries_));
    EXPECT_FALSE(listed.state);
    EXPECT_EQ(listed.reason, "文件数量超出上限.");
    ASSERT_EQ(entries_.size(), 100u);
    EXPECT_EQ(entries_.back().fs_id, 109);

    // A page of 1000 is still taken.
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1pageLimit")).state);
    listed = readResult(client_.listDirectory("/", entries_));
    EXPECT_TRUE(listed.state) << listed.reason;
    EXPECT_EQ(listed.count, 1000);
    EXPECT_EQ(entries_.size(), 1000u);

    // A share page listing a million and one entries leaves everything as it was.
    const ShareContext context = client_.context();
    const Outcome opened =
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1floodPage"));
    EXPECT_FALSE(opened.state);
    EXPECT_EQ(opened.reason, "文件数量超出上限.");
    EXPECT_EQ(entries_.size(), 1000u);
    EXPECT_EQ(client_.context(), context);
}

TEST_F(ShareClientFaults, FewerAddressesThanFilesAskedForIsAFailure) {
    ASSERT_TRUE(
        readResult(client_.openShare(entries_, "https://pan.baidu.com/s/1shortLinks")).state);
    for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{5, 6}, {5}}) {
        const Outcome links = readResult(client_.requestDownloadLinks(ids, false));
        EXPECT_FALSE(links.state) << ids.size();
        EXPECT_EQ(links.reason, "下载链接少于所选文件.");
    }
    // A packed request asks for one address and gets it.
    const Outcome packed = readResult(client_.requestDownloadLinks({5, 6}, true));
    EXPECT_TRUE(packed.state) << packed.reason;
    EXPECT_TRUE(packed.dlink.starts_with("http://d.pcs.baidu.com/packed/")) << packed.dlink;
}

}  // namespace
}  // namespace linkhaul
