#pragma once

// A queue of transfers, the one place files are downloaded: jobs (a
// TransferRequest each) run one after another in the order they were added,
// by whichever thread calls run() or serve(); each file's state, bytes,
// speed and time left go to an observer as plain values. Any thread may add
// jobs, and pause, resume or cancel one file or all of them, while they run.
//
// Before it asks for any address, the queue settles every job that needs
// none (folders, files complete already, empty files); then it asks for the
// addresses of the next waiting files together, MAX_IDS_PER_REQUEST at a
// time, and fetches them one by one (FileTransfer.h).
//
// A stop request on the token given to run() ends the queue within moments,
// in the middle of a transfer too: the file in flight keeps its partial
// file and waits again, so the next run (of this queue, or of a new one
// given the same files) continues it.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "transfer/FileTransfer.h"
#include "transfer/LocalFiles.h"
#include "transfer/SpeedMeter.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferJob.h"

namespace linkhaul::transfer {

class AddressSource;

// How a run ended.
struct QueueRun {
    // Stopped: the stop token asked for it; otherwise no job waits any more.
    bool stopped = false;
    // The file that was on its way when the stop came: it waits again, with
    // its partial file kept.
    std::optional<JobId> interrupted;
};

class TransferQueue {
public:
    // addresses gives the files' addresses (with their captcha rounds);
    // observer hears of every change. Both outlive the queue.
    TransferQueue(AddressSource& addresses, TransferObserver& observer,
                  TransferOptions options = {});
    // Only once no thread runs or serves it any more.
    ~TransferQueue();
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Adds a job at the end of the queue, waiting; its id (from 1 on).
    JobId add(TransferRequest request);

    // A waiting or running file stops and stays paused, its partial file
    // kept. False when the file is not waiting or running.
    bool pause(JobId id);
    // A paused file waits again, in its place; a failed one is tried again.
    bool resume(JobId id);
    // A file that is not done is dropped, and its partial file removed.
    bool cancel(JobId id);
    void pauseAll();
    void resumeAll();
    void cancelAll();

    [[nodiscard]] std::optional<FileProgress> progress(JobId id) const;

    // Runs waiting jobs until none waits or stop is requested. One thread
    // at a time runs the queue: a second run() returns at once.
    QueueRun run(std::stop_token stop);
    // Runs, then waits for more jobs, until stop is requested.
    void serve(std::stop_token stop);

private:
    struct Job;
    enum class Wish { None, Pause, Cancel };

    [[nodiscard]] Job* find(JobId id) const;
    [[nodiscard]] std::size_t jobCount() const;
    // Marks a change of job and gives the value to tell; the lock is held.
    FileProgress noted(Job& job);
    void tell(const std::vector<FileProgress>& changes);

    // Settles every job added since the last pass that needs no address.
    void settleNew(std::stop_token stop);
    // Settles job if it needs no address; true when it did.
    bool settle(Job& job);
    [[nodiscard]] Job* nextWaiting();
    // Asks for the addresses of job and the waiting files after it; false
    // when there are none (the files failed) or a stop came.
    bool fetchAddresses(Job& job, std::stop_token stop);
    // Fetches job; the run's end when the stop token stopped it.
    std::optional<QueueRun> transfer(Job& job, std::stop_token stop);
    [[nodiscard]] const DownloadFolder* folderFor(const TransferRequest& request,
                                                  std::string& error);
    void setDone(Job& job, const FileOutcome& outcome);

    AddressSource& addresses_;
    TransferObserver& observer_;

    mutable std::mutex mutex_;
    std::condition_variable_any work_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::size_t firstWaiting_ = 0;    // no job before it waits
    std::size_t firstUnsettled_ = 0;  // every waiting job before it was settled
    std::uint64_t changes_ = 0;
    bool running_ = false;

    // The runner's own.
    TransferClients clients_;
    FileTransfer files_;
    std::map<std::string, DownloadFolder> folders_;
};

}  // namespace linkhaul::transfer
