/*
 * Runs transfer jobs one at a time while other threads add, pause, resume or cancel them; job
 * progress is read and changed under mutex_, and jobs_ only grows, so a Job pointer stays valid.
 * Each pass settles new jobs that need no address, takes the first waiting job, asks for addresses
 * for it and the files after it, then fetches it. A pause or cancel of a running job only records
 * a wish and requests its stop; transfer() turns the wish into a state once the fetch returns.
 * Observers are told after the lock is released.
 */
#include "transfer/TransferQueue.h"

#include <algorithm>
#include <utility>

#include "platform/CodePage.h"
#include "transfer/AddressRound.h"

namespace linkhaul::transfer {

struct TransferQueue::Job {
    TransferRequest request;  // not changed once added
    FileProgress progress;
    SpeedMeter meter;
    bool settled = false;  // looked at for needing no address
    std::optional<std::string> address;
    std::shared_ptr<const TransferSetup> setup;
    // Present only while transfer() runs the job; pause() and cancel() take it as the sign to
    // leave the ending to the runner.
    std::optional<std::stop_source> stop;  // while its transfer is on its way
    // The later of a pause and a cancel overwrites the earlier; transfer() acts on it only when
    // the fetch ends Stopped.
    Wish wish = Wish::None;
    std::size_t index = 0;
};

namespace {

using Clock = SpeedMeter::Clock;

// Clears the runner's mark however a run ends.
class RunMark {
public:
    RunMark(std::mutex& mutex, bool& running) : mutex_(mutex), running_(running) {}
    // Clears running_ under the lock on every way out of run(), so a later run() can start.
    ~RunMark() {
        const std::lock_guard lock(mutex_);
        running_ = false;
    }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;

private:
    std::mutex& mutex_;
    bool& running_;
};

}  // namespace

TransferQueue::TransferQueue(AddressSource& addresses, TransferObserver& observer,
                             TransferOptions options)
    : addresses_(addresses), observer_(observer), files_(addresses, clients_, options) {}

TransferQueue::~TransferQueue() = default;

TransferQueue::Job* TransferQueue::find(JobId id) const {
    // Ids are positions from 1 and jobs are never removed; id 0 and ids past the end give null.
    // Callers hold mutex_.
    return id >= 1 && id <= jobs_.size() ? jobs_[id - 1].get() : nullptr;
}

FileProgress TransferQueue::noted(Job& job) {
    // Pre-incremented, so the first told change is 1.
    job.progress.change = ++changes_;
    return job.progress;
}

void TransferQueue::tell(const std::vector<FileProgress>& changes) {
    // Called without mutex_ held: an observer may call back into the queue, and std::mutex is not
    // recursive.
    for (const FileProgress& change : changes) {
        observer_.changed(change);
    }
}

JobId TransferQueue::add(TransferRequest request) {
    FileProgress told;
    {
        const std::lock_guard lock(mutex_);
        auto job = std::make_unique<Job>();
        job->index = jobs_.size();
        // Taken from the size before the push, so id is index + 1, as find() expects.
        job->progress.id = jobs_.size() + 1;
        job->progress.size = request.isFolder() ? 0 : request.entry.size;
        job->request = std::move(request);
        jobs_.push_back(std::move(job));
        told = noted(*jobs_.back());
    }
    work_.notify_all();
    observer_.changed(told);
    return told.id;
}

bool TransferQueue::pause(JobId id) {
    FileProgress told;
    {
        const std::lock_guard lock(mutex_);
        Job* job = find(id);
        if (!job) {
            return false;
        }
        // The state stays Running until transfer() sees the fetch stop and applies the wish;
        // nothing is told here.
        if (job->stop) {
            job->wish = Wish::Pause;
            job->stop->request_stop();
            return true;  // the runner tells, once the transfer has stopped
        }
        if (job->progress.state != FileState::Waiting) {
            return false;
        }
        job->progress.state = FileState::Paused;
        told = noted(*job);
    }
    observer_.changed(told);
    return true;
}

bool TransferQueue::resume(JobId id) {
    FileProgress told;
    {
        const std::lock_guard lock(mutex_);
        Job* job = find(id);
        // A job still holding its stop, such as one whose pause is not yet applied, cannot be
        // resumed yet.
        if (!job || job->stop ||
            (job->progress.state != FileState::Paused &&
             job->progress.state != FileState::Failed)) {
            return false;
        }
        if (job->progress.state == FileState::Failed) {
            // Tried again from the start: its address may be what failed.
            job->progress.reason.clear();
            // Unsettled, so the runner checks again whether it needs an address.
            job->settled = false;
            job->address.reset();
            job->setup.reset();
        }
        job->progress.state = FileState::Waiting;
        // nextWaiting() only moves forward, so the mark is pulled back: with the mark at 7,
        // resuming the job at index 2 sets it to 2.
        firstWaiting_ = std::min(firstWaiting_, job->index);
        told = noted(*job);
    }
    work_.notify_all();
    observer_.changed(told);
    return true;
}

bool TransferQueue::cancel(JobId id) {
    FileProgress told;
    const TransferRequest* request = nullptr;
    {
        const std::lock_guard lock(mutex_);
        Job* job = find(id);
        if (!job) {
            return false;
        }
        if (job->stop) {
            // The runner sets Cancelled and removes the partial file once the fetch has stopped.
            job->wish = Wish::Cancel;
            job->stop->request_stop();
            return true;
        }
        if (job->progress.state == FileState::Done || job->progress.state == FileState::Cancelled) {
            return false;
        }
        job->progress.state = FileState::Cancelled;
        told = noted(*job);
        // Stays valid after unlocking, since jobs are never removed.
        request = &job->request;  // never changed once added
    }
    if (!request->isFolder()) {
        discardPartial(*request);
    }
    observer_.changed(told);
    return true;
}

std::size_t TransferQueue::jobCount() const {
    const std::lock_guard lock(mutex_);
    return jobs_.size();
}

void TransferQueue::pauseAll() {
    // The count is taken once, so jobs added during the loop are left alone.
    for (JobId id = 1, count = jobCount(); id <= count; ++id) {
        (void)pause(id);
    }
}

void TransferQueue::resumeAll() {
    // Only paused jobs are resumed here; resume() would also retry failed ones.
    for (JobId id = 1, count = jobCount(); id <= count; ++id) {
        if (const std::optional<FileProgress> now = progress(id);
            now && now->state == FileState::Paused) {
            (void)resume(id);
        }
    }
}

void TransferQueue::cancelAll() {
    for (JobId id = 1, count = jobCount(); id <= count; ++id) {
        (void)cancel(id);
    }
}

std::optional<FileProgress> TransferQueue::progress(JobId id) const {
    const std::lock_guard lock(mutex_);
    const Job* job = find(id);
    return job ? std::optional(job->progress) : std::nullopt;
}

// ---- the runner -----------------------------------------------------------

const DownloadFolder* TransferQueue::folderFor(const TransferRequest& request, std::string& error) {
    // Cached by path for the run, without the lock, as only the runner uses folders_; a folder
    // that fails to open is not cached, so the next job tries it again.
    auto it = folders_.find(request.folder);
    if (it == folders_.end()) {
        std::optional<DownloadFolder> opened = DownloadFolder::open(request.folder, error);
        if (!opened) {
            return nullptr;
        }
        it = folders_.emplace(request.folder, std::move(*opened)).first;
    }
    return &it->second;
}

void TransferQueue::setDone(Job& job, const FileOutcome& outcome) {
    // A failure leaves bytes at what was last reported.
    job.progress.state = outcome.end == FileEnd::Done ? FileState::Done : FileState::Failed;
    job.progress.reason = outcome.reason;
    job.progress.wasComplete = outcome.wasComplete;
    if (outcome.end == FileEnd::Done) {
        job.progress.bytes = job.progress.size;
    }
    job.progress.bytesPerSecond = -1;
    job.progress.secondsLeft = -1;
}

bool TransferQueue::settle(Job& job) {
    // Set before the work, so a job found to need an address is not settled again.
    job.settled = true;
    std::string error;
    const DownloadFolder* folder = folderFor(job.request, error);
    const std::optional<FileOutcome> outcome =
        folder ? files_.settle(job.request, *folder) : FileOutcome{FileEnd::Failed, error, false};
    if (!outcome) {
        return false;
    }
    FileProgress told;
    {
        const std::lock_guard lock(mutex_);
        if (job.progress.state != FileState::Waiting) {
            // Paused or cancelled meanwhile: looked at again when it waits.
            job.settled = false;
            return true;
        }
        setDone(job, *outcome);
        told = noted(job);
    }
    observer_.changed(told);
    return true;
}

void TransferQueue::settleNew(std::stop_token stop) {
    std::size_t end = 0;
    std::size_t from = 0;
    {
        const std::lock_guard lock(mutex_);
        // The range is claimed up front: jobs added during the pass wait for the next one, and
        // ones a stop skips are settled one by one by run().
        from = firstUnsettled_;
        end = jobs_.size();
        firstUnsettled_ = end;
    }
    for (std::size_t i = from; i < end && !stop.stop_requested(); ++i) {
        Job* job = nullptr;
        {
            const std::lock_guard lock(mutex_);
            job = jobs_[i].get();
            if (job->progress.state != FileState::Waiting || job->settled) {
                continue;
            }
        }
        (void)settle(*job);
    }
}

TransferQueue::Job* TransferQueue::nextWaiting() {
    const std::lock_guard lock(mutex_);
    // Skips jobs that no longer wait, moving the mark for later calls too.
    while (firstWaiting_ < jobs_.size() &&
           jobs_[firstWaiting_]->progress.state != FileState::Waiting) {
        ++firstWaiting_;
    }
    return firstWaiting_ < jobs_.size() ? jobs_[firstWaiting_].get() : nullptr;
}

bool TransferQueue::fetchAddresses(Job& first, std::stop_token stop) {
    std::vector<Job*> batch;
    std::vector<std::int64_t> ids;
    {
        const std::lock_guard lock(mutex_);
        // From the first job on, up to MAX_IDS_PER_REQUEST: the first always, then waiting files
        // already settled as needing an address and still without one.
        for (std::size_t i = first.index; i < jobs_.size() && ids.size() < MAX_IDS_PER_REQUEST;
             ++i) {
            Job& job = *jobs_[i];
            if (&job == &first || (job.progress.state == FileState::Waiting && job.settled &&
                                   !job.address && !job.request.isFolder())) {
                batch.push_back(&job);
                ids.push_back(job.request.entry.fs_id);
            }
        }
    }
    // Asked without the lock, so the batch's jobs may change state before the reply is used.
    AddressReply reply = addresses_.addresses(ids, stop);
    std::vector<FileProgress> told;
    {
        const std::lock_guard lock(mutex_);
        if (reply.given()) {
            const auto setup = std::make_shared<const TransferSetup>(std::move(reply.setup));
            for (std::size_t i = 0; i < batch.size(); ++i) {
                // Taken by position, the i-th address for the i-th id asked for; all jobs of one
                // reply share one setup.
                batch[i]->address = std::move(reply.addresses[i]);
                batch[i]->setup = setup;
            }
            return true;
        }
        // A stop fails no job: run() goes back to its loop, whose top sees the stop.
        if (stop.stop_requested()) {
            return false;
        }
        std::string problem = platform::ansiToUtf8(reply.describe());
        if (problem.empty()) {
            problem = "the service gave none";
        }
        for (Job* job : batch) {
            // Jobs paused or cancelled while the request ran keep that state.
            if (job->progress.state == FileState::Waiting) {
                setDone(*job, {FileEnd::Failed, "no download address: " + problem, false});
                told.push_back(noted(*job));
            }
        }
    }
    tell(told);
    return false;
}

std::optional<QueueRun> TransferQueue::transfer(Job& job, std::stop_token stop) {
    std::stop_source source;
    std::string address;
    std::shared_ptr<const TransferSetup> setup;
    {
        const std::lock_guard lock(mutex_);
        // It may have been paused or cancelled since nextWaiting(); nullopt lets run() go on.
        if (job.progress.state != FileState::Waiting) {
            return std::nullopt;
        }
        job.progress.state = FileState::Running;
        job.wish = Wish::None;
        // A copy sharing source's stop state, so pause() and cancel() reach the token the fetch is
        // given.
        job.stop.emplace(source);
        address = *job.address;
        setup = job.setup;
    }
    // A stop of the queue stops this file too.
    std::optional<std::stop_callback<std::function<void()>>> linked;
    linked.emplace(stop, [source]() mutable { source.request_stop(); });
    const auto report = [this, &job](std::int64_t bytes, bool started) {
        FileProgress told;
        {
            const std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            if (started) {
                // A start resets the meter at the bytes given, so bytes from before it do not
                // count toward the speed.
                job.meter.start(now, bytes);
            } else {
                job.meter.sample(now, bytes);
            }
            job.progress.bytes = bytes;
            job.progress.bytesPerSecond = job.meter.bytesPerSecond(now, bytes);
            job.progress.secondsLeft = job.meter.secondsLeft(now, bytes, job.progress.size);
            told = noted(job);
        }
        observer_.changed(told);
    };
    FileTransfer::Watch watch;
    watch.started = [&report](std::int64_t bytes) { report(bytes, true); };
    watch.arrived = [&report](std::int64_t bytes) { report(bytes, false); };

    std::string error;
    const DownloadFolder* folder = folderFor(job.request, error);
    const FileOutcome outcome = folder ? files_.fetch(job.request, *folder, std::move(address),
                                                      *setup, watch, source.get_token())
                                       : FileOutcome{FileEnd::Failed, error, false};
    linked.reset();

    bool discard = false;
    std::optional<QueueRun> end;
    FileProgress told;
    {
        const std::lock_guard lock(mutex_);
        job.stop.reset();
        // Done or Failed stands even if a pause or cancel came too late to stop the fetch.
        if (outcome.end != FileEnd::Stopped) {
            setDone(job, outcome);
        } else if (job.wish == Wish::Cancel) {
            job.progress.state = FileState::Cancelled;
            discard = true;
        } else if (job.wish == Wish::Pause) {
            job.progress.state = FileState::Paused;
        } else {
            // Stopped with the queue: the next run continues it.
            job.progress.state = FileState::Waiting;
            firstWaiting_ = std::min(firstWaiting_, job.index);
            end = QueueRun{true, job.progress.id};
        }
        if (outcome.end == FileEnd::Stopped) {
            job.progress.bytesPerSecond = -1;
            job.progress.secondsLeft = -1;
        }
        told = noted(job);
    }
    if (discard) {
        discardPartial(job.request);
    }
    observer_.changed(told);
    // A queue stop that came too late to stop the fetch still ends the run, naming no interrupted
    // file.
    if (!end && stop.stop_requested()) {
        end = QueueRun{true, std::nullopt};
    }
    return end;
}

QueueRun TransferQueue::run(std::stop_token stop) {
    {
        const std::lock_guard lock(mutex_);
        if (running_) {
            return {};
        }
        running_ = true;
    }
    const RunMark mark(mutex_, running_);
    // Opened afresh each run: the folder may have been moved meanwhile.
    folders_.clear();
    for (;;) {
        if (stop.stop_requested()) {
            return {true, std::nullopt};
        }
        settleNew(stop);
        Job* job = nextWaiting();
        if (!job) {
            return {stop.stop_requested(), std::nullopt};
        }
        // True means it was settled or changed meanwhile, so the loop takes the next job; false
        // means it needs an address.
        if (!job->settled && settle(*job)) {
            continue;
        }
        if (stop.stop_requested()) {
            return {true, std::nullopt};
        }
        bool hasAddress = false;
        {
            const std::lock_guard lock(mutex_);
            hasAddress = job->address.has_value();
        }
        // False means the batch failed or a stop came; the loop starts over either way.
        if (!hasAddress && !fetchAddresses(*job, stop)) {
            continue;
        }
        if (std::optional<QueueRun> end = transfer(*job, stop)) {
            return *end;
        }
    }
}

void TransferQueue::serve(std::stop_token stop) {
    for (;;) {
        // When run() ends without a stop, the queue sleeps until a job waits.
        if (run(stop).stopped || stop.stop_requested()) {
            return;
        }
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before sleeping, so a job added after run()
        // returned is not missed; add() and resume() notify, and a stop request wakes the wait
        // too.
        const bool woken = work_.wait(lock, stop, [this] {
            for (std::size_t i = firstWaiting_; i < jobs_.size(); ++i) {
                if (jobs_[i]->progress.state == FileState::Waiting) {
                    return true;
                }
            }
            return false;
        });
        if (!woken) {
            return;
        }
    }
}

}  // namespace linkhaul::transfer
