#include "workflow/DownloadSession.h"

#include <optional>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/AddressRound.h"
#include "transfer/TransferQueue.h"
#include "workflow/WindowCaptchaPrompt.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;
using platform::utf8ToAnsi;
using transfer::FileProgress;
using transfer::FileState;
using transfer::TransferRequest;

bool isFinal(FileState state) {
    return state == FileState::Done || state == FileState::Failed || state == FileState::Cancelled;
}

// What the list and the log call a request's file (UTF-8): its local name,
// or its path in the share when it has none.
std::string shownName(const TransferRequest& request) {
    return request.local.error.empty() ? request.local.text()
                                       : platform::ansiToUtf8(request.entry.path);
}

// The local folder a request's file goes into (UTF-8).
std::string localFolder(const TransferRequest& request) {
    std::string folder = request.folder;
    if (request.local.error.empty()) {
        for (const std::string& part : request.local.folders) {
            folder += (folder.ends_with('/') ? "" : "/") + part;
        }
    }
    return folder;
}

// Tells one file from another in the list: the same local file of the same
// download folder is the same file.
std::string fileKey(const TransferRequest& request) {
    return request.folder + '\n' + shownName(request);
}

}  // namespace

// Hands one queue's progress on to the board, by row, and says in the log
// what the list alone would not: a folder that could not be made, and how
// a download ended once each of its files has.
class DownloadSession::Relay : public transfer::TransferObserver {
public:
    Relay(DownloadBoard& board, WindowPort& port, const std::vector<TransferRequest>& requests,
          Row firstRow)
        : board_(board), port_(port) {
        for (const TransferRequest& request : requests) {
            names_.push_back(shownName(request));
            if (request.isFolder()) {
                rowOf_.emplace_back();
            } else {
                rowOf_.emplace_back(firstRow++);
                ++files_;
            }
            states_.push_back(FileState::Waiting);
        }
    }

    void changed(const FileProgress& progress) override {
        const std::size_t job = progress.id - 1;
        if (job >= rowOf_.size()) {
            return;
        }
        if (rowOf_[job]) {
            board_.changed(*rowOf_[job], progress);
        }
        std::string line;
        {
            const std::lock_guard lock(mutex_);
            line = noted(job, progress);
        }
        if (!line.empty()) {
            port_.appendLog(line);
        }
    }

private:
    // Takes job's new state; the log line it brings, if any. The lock is held.
    std::string noted(std::size_t job, const FileProgress& progress) {
        const FileState before = states_[job];
        states_[job] = progress.state;
        if (!rowOf_[job]) {
            return progress.state == FileState::Failed && before != FileState::Failed
                       ? ansi<"无法创建文件夹：">() + utf8ToAnsi(names_[job]) + ansi<"：">() +
                             utf8ToAnsi(progress.reason)
                       : std::string();
        }
        if (isFinal(before) == isFinal(progress.state)) {
            return {};
        }
        if (!isFinal(progress.state)) {
            --finals_;
            return {};
        }
        if (progress.state == FileState::Failed && !firstFailure_) {
            firstFailure_ = utf8ToAnsi(names_[job]) + ansi<"：">() + utf8ToAnsi(progress.reason);
        }
        return ++finals_ == files_ ? summary() : std::string();
    }

    // "下载结束：完成 2 个，失败 1 个." with the first failure's reason.
    std::string summary() {
        std::size_t done = 0;
        std::size_t failed = 0;
        std::size_t cancelled = 0;
        for (std::size_t job = 0; job < states_.size(); ++job) {
            if (rowOf_[job]) {
                done += states_[job] == FileState::Done ? 1 : 0;
                failed += states_[job] == FileState::Failed ? 1 : 0;
                cancelled += states_[job] == FileState::Cancelled ? 1 : 0;
            }
        }
        std::string line = ansi<"下载结束：完成 ">() + std::to_string(done) + ansi<" 个，失败 ">() +
                           std::to_string(failed) + ansi<" 个">();
        if (cancelled > 0) {
            line += ansi<"，取消 ">() + std::to_string(cancelled) + ansi<" 个">();
        }
        if (failed > 0 && firstFailure_) {
            line += ansi<"（">() + *firstFailure_ + ansi<"）">();
        }
        firstFailure_.reset();
        return line + ".";
    }

    DownloadBoard& board_;
    WindowPort& port_;
    std::vector<std::optional<Row>> rowOf_;  // by job (from 0); none for a folder
    std::vector<std::string> names_;         // by job
    std::size_t files_ = 0;

    std::mutex mutex_;
    std::vector<FileState> states_;  // by job, as last told
    std::size_t finals_ = 0;         // files done, failed or cancelled
    std::optional<std::string> firstFailure_;
};

// A download's addresses, asked for only while the share its files are in
// is the one the client has open: the window may have opened another since
// (the address of a file asked again after a failure, or of files past the
// first request's), and the client asks for the files of the share it has.
class DownloadSession::SameShare : public transfer::AddressSource {
public:
    SameShare(ShareClient& client, transfer::AddressSource& addresses, ShareContext share)
        : client_(client), addresses_(addresses), share_(std::move(share)) {}

    [[nodiscard]] transfer::AddressReply addresses(const std::vector<std::int64_t>& ids,
                                                   std::stop_token stop) override {
        const ShareContext open = client_.context();
        if (open.shareid != share_.shareid || open.uk != share_.uk) {
            transfer::AddressReply refused;
            refused.end = transfer::AddressEnd::GaveUp;
            refused.reason = "窗口已打开另一个分享：重新打开这些文件所在的分享，再点“继续”";
            return refused;
        }
        return addresses_.addresses(ids, stop);
    }

private:
    ShareClient& client_;
    transfer::AddressSource& addresses_;
    ShareContext share_;
};

// One download: its queue, with what the queue asks its addresses of and
// tells its progress to.
struct DownloadSession::Batch {
    Batch(ShareClient& client, WindowPort& port, TaskState* state, DownloadBoard& board,
          const std::vector<TransferRequest>& requests, Row firstRow,
          const transfer::TransferOptions& options, bool replaceHost, ShareContext share)
        : prompt(port, state),
          round(client, prompt, {false, replaceHost}),
          sameShare(client, round, std::move(share)),
          relay(board, port, requests, firstRow),
          queue(sameShare, relay, options) {}

    WindowCaptchaPrompt prompt;
    transfer::AddressRound round;
    SameShare sameShare;
    Relay relay;
    transfer::TransferQueue queue;
};

DownloadSession::DownloadSession(ShareClient& client, WindowPort& port, TaskState* state,
                                 Starter start)
    : client_(client), port_(port), state_(state), start_(std::move(start)) {}

DownloadSession::~DownloadSession() = default;

DownloadSession::Added DownloadSession::add(std::vector<TransferRequest> requests,
                                            const transfer::TransferOptions& options,
                                            bool replaceHost) {
    // The share the files are in, taken before the session's lock: the
    // client may be busy with a listing meanwhile.
    ShareContext share = client_.context();
    Added added;
    {
        const std::lock_guard lock(mutex_);
        std::vector<TransferRequest> kept;
        std::vector<DownloadRow> rows;
        for (TransferRequest& request : requests) {
            if (!request.isFolder()) {
                const auto known = rowByFile_.find(fileKey(request));
                if (known != rowByFile_.end() && !isFinal(board_.progress(known->second).state)) {
                    ++added.skipped;
                    continue;
                }
                rows.push_back({shownName(request), localFolder(request), request.entry.size});
            }
            kept.push_back(std::move(request));
        }
        if (kept.empty()) {
            return added;
        }
        added.files = rows.size();
        const Row first = board_.addRows(std::move(rows));
        auto batch = std::make_unique<Batch>(client_, port_, state_, board_, kept, first, options,
                                             replaceHost, std::move(share));
        for (const TransferRequest& request : kept) {
            const transfer::JobId id = batch->queue.add(request);
            if (!request.isFolder()) {
                rowByFile_[fileKey(request)] = rows_.size();
                rows_.emplace_back(batch.get(), id);
            }
        }
        batches_.push_back(std::move(batch));
    }
    kick();
    return added;
}

std::pair<DownloadSession::Batch*, transfer::JobId> DownloadSession::jobOf(Row row) const {
    const std::lock_guard lock(mutex_);
    return row < rows_.size() ? rows_[row] : std::pair<Batch*, transfer::JobId>{nullptr, 0};
}

std::vector<DownloadSession::Batch*> DownloadSession::batches() const {
    const std::lock_guard lock(mutex_);
    std::vector<Batch*> all;
    for (const auto& batch : batches_) {
        all.push_back(batch.get());
    }
    return all;
}

bool DownloadSession::pause(Row row) {
    const auto [batch, id] = jobOf(row);
    return batch && batch->queue.pause(id);
}

bool DownloadSession::resume(Row row) {
    const auto [batch, id] = jobOf(row);
    if (!batch || !batch->queue.resume(id)) {
        return false;
    }
    kick();
    return true;
}

bool DownloadSession::cancel(Row row) {
    const auto [batch, id] = jobOf(row);
    return batch && batch->queue.cancel(id);
}

void DownloadSession::pauseAll() {
    for (Batch* batch : batches()) {
        batch->queue.pauseAll();
    }
}

void DownloadSession::resumeAll() {
    for (Batch* batch : batches()) {
        batch->queue.resumeAll();
    }
    kick();
}

void DownloadSession::cancelAll() {
    for (Batch* batch : batches()) {
        batch->queue.cancelAll();
    }
}

void DownloadSession::kick() {
    {
        const std::lock_guard lock(mutex_);
        if (pumping_) {
            more_ = true;
            return;
        }
        pumping_ = true;
        more_ = false;
    }
    if (!start_([this](std::stop_token stop) { pump(stop); })) {
        const std::lock_guard lock(mutex_);
        pumping_ = false;
    }
}

void DownloadSession::pump(const std::stop_token& stop) {
    for (;;) {
        for (Batch* batch : batches()) {
            if (stop.stop_requested() || batch->queue.run(stop).stopped) {
                break;
            }
        }
        const std::lock_guard lock(mutex_);
        if (stop.stop_requested() || !more_) {
            pumping_ = false;
            return;
        }
        more_ = false;
    }
}

}  // namespace linkhaul
