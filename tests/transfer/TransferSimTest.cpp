// The transfer core against linkhaul-sim over real sockets: the address
// round with its captcha rounds and its batches, and the queue pausing,
// resuming, cancelling and stopping files in the middle of a transfer while
// the share client goes on listing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileChecks.h"
#include "PolicyFixtures.h"
#include "SimProcess.h"
#include "SimShares.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"
#include "transfer/AddressRound.h"
#include "transfer/CaptchaPrompt.h"
#include "transfer/NamePlan.h"
#include "transfer/TransferQueue.h"

namespace linkhaul::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using policy::Watcher;
using testsupport::firstDifference;
using testsupport::readFile;
using testsupport::SimProcess;
using testsupport::SimRequest;

// The sim's stalling files stop sending after this many bytes; the tests check it as the part
// file's size and as the offset a resume asks for ("bytes=300000-").
constexpr std::int64_t STALL_BYTES = 300000;

// Answers captchas from a script, one reply a picture; gives up when the
// script runs out.
class ScriptedPrompt : public CaptchaPrompt {
public:
    // With no replies, the first question already gives up.
    explicit ScriptedPrompt(std::deque<CaptchaReply> replies = {}) : replies_(std::move(replies)) {}

    // The picture and the flag are recorded first, so they are counted even when the prompt gives
    // up or is stopped. onAsk runs before a reply is chosen, so a test can request a stop while
    // the prompt is waiting.
    CaptchaReply ask(CaptchaQuestion question, std::stop_token stop) override {
        pictures.push_back(std::move(question.picture));
        afterWrongAnswer.push_back(question.afterWrongAnswer);
        if (onAsk) {
            onAsk(stop);
        }
        if (replies_.empty()) {
            return CaptchaReply::giveUp("no more answers");
        }
        CaptchaReply reply = replies_.front();
        replies_.pop_front();
        return reply;
    }

    // One entry per question, in the order asked.
    std::vector<std::string> pictures;
    std::vector<bool> afterWrongAnswer;
    std::function<void(std::stop_token)> onAsk;

private:
    std::deque<CaptchaReply> replies_;
};

// A queue of the share client's files, as a front end makes one.
struct Queue {
    // Members are initialised in declaration order: prompt before round, and round and watcher
    // before queue. Each reference handed on therefore names an object that is already built, so
    // reordering the fields would break this.
    explicit Queue(ShareClient& client) : round(client, prompt), queue(round, watcher) {}
    void add(const std::vector<TransferRequest>& requests) {
        for (const TransferRequest& request : requests) {
            (void)queue.add(request);
        }
    }

    ScriptedPrompt prompt;
    AddressRound round;
    Watcher watcher;
    TransferQueue queue;
};

// Used with the watcher's waitFor: the file is running and has exactly STALL_BYTES, so the sim has
// stopped sending part-way through it.
bool stalled(const FileProgress& progress) {
    return progress.state == FileState::Running && progress.bytes == STALL_BYTES;
}

class TransferSim : public ::testing::Test {
protected:
    // One sim process serves every test in the suite; each test clears its request log through
    // open.
    static void SetUpTestSuite() { sim_ = std::make_unique<SimProcess>(TRANSFER_CATALOGUE); }
    static void TearDownTestSuite() { sim_.reset(); }

    // Each test gets its own client, pointed at the sim, and its own empty folder.
    void SetUp() override {
        useSim(client_, *sim_);
        dir_ = testsupport::makeTempFolder("linkhaul-transfer");
    }
    void TearDown() override { fs::remove_all(dir_); }

    ShareEntryList open(const std::string& id) { return openShare(client_, *sim_, id); }

    // The requests for the file fsId of the share with uk.
    static std::vector<SimRequest> fetchesOf(int uk, std::int64_t fsId) {
        // The trailing "&" in the search keeps fid 3 from matching fid 31.
        const std::string fid = "fid=" + std::to_string(uk) + "-250528-" + std::to_string(fsId);
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.path().starts_with("/file/") &&
                request.target.find(fid + "&") != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    static std::vector<SimRequest> requestsTo(const std::string& path) {
        std::vector<SimRequest> found;
        for (const SimRequest& request : sim_->requestLog()) {
            if (request.path() == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    // Requests for entries (files of the share) into the test's folder.
    std::vector<TransferRequest> requestsFor(const ShareEntryList& top,
                                             const ShareEntryList& entries) {
        // The names come from the client's own listing of the share, so subfolder entries land in
        // matching local folders.
        NamePlan plan(top, shareLister(client_));
        const std::vector<LocalName> names = plan.names(entries);
        std::vector<TransferRequest> requests;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            requests.push_back({entries[i], names[i], dir_.string()});
        }
        return requests;
    }

    // Static so the suite setup can create it once; it is defined below.
    static std::unique_ptr<SimProcess> sim_;
    ShareClient client_;
    fs::path dir_;
};

std::unique_ptr<SimProcess> TransferSim::sim_;

// ---- the address round ----------------------------------------------------

TEST_F(TransferSim, CaptchaRoundsUntilTheAnswerIsRight) {
    const ShareEntryList top = open("tcaptcha");
    ScriptedPrompt prompt(
        {CaptchaReply::askAgain(), CaptchaReply::answer("AAAA"), CaptchaReply::answer("K7QX")});
    AddressRound round(client_, prompt);
    // One fs id and an empty stop token, so only the prompt can end the round early.
    const AddressReply reply = round.addresses({21}, {});
    ASSERT_EQ(reply.end, AddressEnd::Given) << reply.describe();
    ASSERT_EQ(reply.addresses.size(), 1u);
    EXPECT_NE(reply.addresses[0].find("fid=6002-250528-21&"), std::string::npos);
    // Taken from the client that asked: its agent, its mapping.
    EXPECT_EQ(reply.setup.userAgent, client_.userAgent());
    EXPECT_EQ(reply.setup.connectTo, client_.connectTo());

    // A fresh picture for "ask again" (no request in between), another for
    // the wrong answer.
    ASSERT_EQ(prompt.pictures.size(), 3u);
    for (const std::string& picture : prompt.pictures) {
        EXPECT_TRUE(picture.starts_with("\x89PNG"));
    }
    // Only the third picture follows a wrong answer; "ask again" fetches a new picture without
    // sending anything to sharedownload.
    EXPECT_EQ(prompt.afterWrongAnswer, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(requestsTo("/api/getcaptcha").size(), 3u);
    // The first sharedownload request carries no answer, and the next two carry the answers in
    // order.
    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[1].body.find("vcode_input=AAAA&"), std::string::npos) << asked[1].body;
    EXPECT_NE(asked[2].body.find("vcode_input=K7QX&"), std::string::npos) << asked[2].body;
}

TEST_F(TransferSim, APromptThatGivesUpOrIsStoppedEndsTheRound) {
    (void)open("tcaptcha");
    ScriptedPrompt givesUp;
    const AddressReply gaveUp = AddressRound(client_, givesUp).addresses({21}, {});
    EXPECT_EQ(gaveUp.end, AddressEnd::GaveUp);
    EXPECT_EQ(gaveUp.describe(), "no more answers");

    // A stop while the prompt waits: stopped, whatever the prompt says.
    std::stop_source stop;
    ScriptedPrompt stopped;
    stopped.onAsk = [&stop](std::stop_token) { stop.request_stop(); };
    // The stop comes during the prompt's wait, so the round ends as Stopped even though the script
    // would give up.
    EXPECT_EQ(AddressRound(client_, stopped).addresses({21}, stop.get_token()).end,
              AddressEnd::Stopped);
    // Stopped before it begins: nothing is asked.
    sim_->clearRequestLog();
    EXPECT_EQ(AddressRound(client_, stopped).addresses({21}, stop.get_token()).end,
              AddressEnd::Stopped);
    EXPECT_TRUE(requestsTo("/api/sharedownload").empty());
}

TEST_F(TransferSim, ThousandsOfIdsGoOutInRequestsOf999) {
    const ShareEntryList top = open("tmany");
    ASSERT_EQ(top.size(), 1234u);
    std::vector<std::int64_t> ids;
    for (const ShareEntry& entry : top) {
        ids.push_back(entry.fs_id);
    }
    ScriptedPrompt prompt;
    // The service refuses more than 999 in one request...
    AddressRound round(client_, prompt);
    // All 1234 ids in one round are refused.
    EXPECT_EQ(round.addresses(ids, {}).end, AddressEnd::Refused);

    // ...so they go in two, the addresses in the ids' order.
    sim_->clearRequestLog();
    std::vector<std::string> addresses;
    std::vector<std::size_t> firsts;
    // requestInBatches calls back with each batch's first index; returning true goes on. With 1234
    // ids that gives batches starting at 0 and 999.
    const AddressReply all = requestInBatches(
        round, ids,
        [&](std::size_t first, const AddressReply& reply) {
            firsts.push_back(first);
            addresses.insert(addresses.end(), reply.addresses.begin(), reply.addresses.end());
            return true;
        },
        {});
    ASSERT_TRUE(all.given()) << all.describe();
    EXPECT_EQ(firsts, (std::vector<std::size_t>{0, 999}));
    ASSERT_EQ(addresses.size(), ids.size());
    // Every 97th address is checked against its id, which is enough to show the order is kept
    // across both batches.
    for (std::size_t i = 0; i < ids.size(); i += 97) {
        EXPECT_NE(addresses[i].find("-250528-" + std::to_string(ids[i]) + "&"), std::string::npos)
            << i;
    }
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 2u);

    // Packed too: an archive for each request.
    sim_->clearRequestLog();
    ScriptedPrompt none;
    // With these options each request comes back as one archive address, so two batches give two
    // archives.
    AddressRound packed(client_, none, {true, false});
    std::size_t archives = 0;
    ASSERT_TRUE(requestInBatches(packed, ids,
                                 [&](std::size_t, const AddressReply& reply) {
                                     archives += reply.addresses.size();
                                     return true;
                                 },
                                 {})
                    .given());
    EXPECT_EQ(archives, 2u);
    const std::vector<SimRequest> asked = requestsTo("/api/sharedownload");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].body.ends_with("&type=batch")) << asked[1].body;
}

// ---- the queue ------------------------------------------------------------

TEST_F(TransferSim, PausedFilesKeepTheirPartAndResumeWhereTheyStopped) {
    const ShareEntryList top = open("tpause");
    Queue files(client_);
    files.add(requestsFor(top, top));
    Watcher& watcher = files.watcher;
    TransferQueue& queue = files.queue;
    // The jthread's destructor requests a stop and joins, so serve has to return once its token is
    // stopped, or the test hangs at its end.
    std::jthread worker([&queue](std::stop_token stop) { queue.serve(stop); });

    // The first file stalls part-way: pausing all stops it at once and
    // keeps the second from starting.
    ASSERT_TRUE(watcher.waitFor(1, stalled));
    const auto paused = Clock::now();
    queue.pauseAll();
    ASSERT_TRUE(watcher.waitForState(1, FileState::Paused, 1s));
    // The pause takes effect within a second although the file is stalled waiting for bytes, so a
    // blocked transfer is interrupted rather than waited out.
    EXPECT_LT(Clock::now() - paused, 1s);
    // The second file, not started yet, is paused as well.
    EXPECT_EQ(watcher.last(2).state, FileState::Paused);
    EXPECT_EQ(watcher.last(1).bytes, STALL_BYTES);
    EXPECT_EQ(fs::file_size(dir_ / "first.bin.linkhaul-31-1000000.part"),
              static_cast<std::uintmax_t>(STALL_BYTES));
    // pause returns false for a job that is already paused.
    EXPECT_FALSE(queue.pause(1));  // paused already

    queue.resumeAll();
    ASSERT_TRUE(watcher.waitForState(1, FileState::Done));
    ASSERT_TRUE(watcher.waitForState(2, FileState::Done));
    EXPECT_EQ(firstDifference(readFile(dir_ / "first.bin"), 31), 1000000u);
    EXPECT_EQ(firstDifference(readFile(dir_ / "second.bin"), 32), 20000u);
    const std::vector<SimRequest> fetched = fetchesOf(6003, 31);
    ASSERT_EQ(fetched.size(), 2u);
    // The first fetch asks for the whole file; only the resumed one carries a Range.
    EXPECT_FALSE(fetched[0].hasHeader("Range"));
    EXPECT_EQ(fetched[1].header("Range"), "bytes=300000-");
    // Both addresses came in one request; the resumed file used its own.
    EXPECT_EQ(requestsTo("/api/sharedownload").size(), 1u);
}

TEST_F(TransferSim, CancelledFilesGoWithTheirParts) {
    const ShareEntryList top = open("tcancel");
    Queue files(client_);
    files.add(requestsFor(top, top));
    TransferQueue& queue = files.queue;
    // Paused before serve starts, so only job 1 runs.
    EXPECT_TRUE(queue.pause(2));
    std::jthread worker([&queue](std::stop_token stop) { queue.serve(stop); });

    ASSERT_TRUE(files.watcher.waitFor(1, stalled));
    EXPECT_TRUE(queue.cancel(1));
    ASSERT_TRUE(files.watcher.waitForState(1, FileState::Cancelled, 1s));
    // A paused job can be cancelled as well, and its state changes right away.
    EXPECT_TRUE(queue.cancel(2));  // a paused one
    EXPECT_EQ(files.watcher.last(2).state, FileState::Cancelled);
    // A cancelled job cannot be resumed.
    EXPECT_FALSE(queue.resume(1));
    // Both jobs' part files are removed along with the jobs.
    EXPECT_TRUE(fs::is_empty(dir_));
    // The file paused from the start was never fetched.
    EXPECT_TRUE(fetchesOf(6004, 42).empty());
}

TEST_F(TransferSim, AStopEndsTheQueueAtOnceAndTheNextRunContinues) {
    const ShareEntryList top = open("tstop");
    ShareEntryList inside;
    ASSERT_TRUE(ShareResult::read(client_.listDirectory("/" + platform::utf8ToAnsi("目录"), inside))
                    .succeeded());
    // The entries lie inside the folder, so their local files go under dir_/目录.
    const std::vector<TransferRequest> requests = requestsFor(top, inside);
    const fs::path part = dir_ / "目录" / "stopped.bin.linkhaul-51-1000000.part";
    {
        Queue files(client_);
        files.add(requests);
        QueueRun run;
        // run is written on the worker and read only after join.
        std::jthread worker([&](std::stop_token stop) { run = files.queue.run(stop); });
        ASSERT_TRUE(files.watcher.waitFor(1, stalled));
        const auto stopping = Clock::now();
        worker.request_stop();
        worker.join();
        EXPECT_LT(Clock::now() - stopping, 1s);
        EXPECT_TRUE(run.stopped);
        // The stop marks the stalled job as interrupted and puts it back to Waiting, not Failed,
        // and its part file stays on disk.
        EXPECT_EQ(run.interrupted, std::optional<JobId>(1));
        EXPECT_EQ(files.watcher.last(1).state, FileState::Waiting);
        EXPECT_EQ(fs::file_size(part), static_cast<std::uintmax_t>(STALL_BYTES));
    }
    // Another queue, as the next run of the program would make it.
    Queue next(client_);
    next.add(requests);
    EXPECT_FALSE(next.queue.run({}).stopped);
    EXPECT_EQ(next.watcher.last(1).state, FileState::Done);
    // Once the file is done its part is gone, leaving only the finished file.
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(firstDifference(readFile(dir_ / "目录" / "stopped.bin"), 51), 1000000u);
    const std::vector<SimRequest> fetched = fetchesOf(6005, 51);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[1].header("Range"), "bytes=300000-");
}

TEST_F(TransferSim, ListingGoesOnWhileAFileDownloads) {
    const ShareEntryList top = open("tlist");
    Queue files(client_);
    // Only the first top-level entry is queued; listing the folder next uses the same client_ that
    // the queue's round uses.
    files.add(requestsFor(top, {top[0]}));
    TransferQueue& queue = files.queue;
    std::jthread worker([&queue](std::stop_token stop) { queue.serve(stop); });
    ASSERT_TRUE(files.watcher.waitFor(1, stalled));

    // The download waits for the next byte for half a minute; the listing
    // does not wait for it.
    const auto asked = Clock::now();
    ShareEntryList listed;
    const ShareResult result =
        ShareResult::read(client_.listDirectory("/" + platform::utf8ToAnsi("目录"), listed));
    EXPECT_LT(Clock::now() - asked, 2s);
    ASSERT_TRUE(result.succeeded()) << result.reason;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].fs_id, 63);
    // The listing leaves the stalled download running.
    EXPECT_EQ(files.watcher.last(1).state, FileState::Running);
}

}  // namespace
}  // namespace linkhaul::transfer
