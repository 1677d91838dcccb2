#include "transfer/SegmentedFetch.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "http/HttpClient.h"
#include "transfer/AddressRenewal.h"
#include "transfer/DownloadTexts.h"
#include "transfer/PartFile.h"
#include "transfer/SegmentPlan.h"
#include "transfer/SegmentRecord.h"
#include "transfer/TransferClient.h"

namespace linkhaul::transfer {
namespace {

using Clock = std::chrono::steady_clock;
using PieceId = SegmentPlan::PieceId;

// How often the fetch looks at its connections: progress, the record, a
// stop.
constexpr std::chrono::milliseconds TICK{100};

// A file that will be whole within this time at its speed since the last
// record gets no new one: its last moments are not worth syncing all that
// came before them (at the speed of a disk, not of the line).
constexpr std::chrono::seconds FINISHING{2};

// A connection without a piece.
constexpr PieceId NO_PIECE = static_cast<PieceId>(-1);

// What the connections of one file share; the lock guards all of it but
// part (written at disjoint places) and halt.
struct Fetch {
    Fetch(PartFile& file, SegmentRecord& itsRecord, const ByteSpans& done,
          const SegmentSettings& settings, FileAddress& where)
        : part(file),
          record(itsRecord),
          plan(file.size(), done, settings.connections, settings.minSegment),
          address(where),
          resumesLeft(settings.maxResumes * plan.connections()) {}

    PartFile& part;
    SegmentRecord& record;  // the coordinator's alone
    std::mutex mutex;
    std::condition_variable_any changed;
    SegmentPlan plan;
    FileAddress& address;
    std::uint64_t generation = 0;    // rises with each new address
    bool wantsAddress = false;       // a connection found the address expired...
    std::string refusal;             // ...as this says
    std::optional<FileOutcome> end;  // a failure that ends the whole file
    bool rangesIgnored = false;
    int running = 0;  // connections at work
    int resumesLeft;
    std::stop_source halt;  // ends every connection at once
};

// A connection gathers this much of its body before it writes it (or what
// it has after FLUSH_EVERY): several connections writing small pieces to
// one file wait for each other in the kernel.
constexpr std::size_t BUFFER_BYTES = 256 * 1024;
constexpr std::chrono::milliseconds FLUSH_EVERY{250};

// The reply to one connection's range: its body goes, a buffer at a time,
// straight to its place in the partial file, and no further than the
// piece's end, which another connection may have moved.
class SegmentSink : public DownloadSink {
public:
    SegmentSink(Fetch& fetch, PieceId piece, ByteSpan asked, std::string& buffer)
        : fetch_(fetch), piece_(piece), asked_(asked), buffer_(buffer) {
        buffer_.clear();
    }

    bool begin(const BodyStart& start) override {
        if (start.status != 206) {
            rangesIgnored_ = true;
            return false;
        }
        if (start.totalBytes >= 0 && start.totalBytes != fetch_.part.size()) {
            failure_ = sizeMismatchText(start.totalBytes, fetch_.part.size());
            return false;
        }
        if (start.firstByte != asked_.from) {
            failure_ = wrongStartText(start.firstByte, asked_.from);
            return false;
        }
        return true;
    }

    bool write(std::string_view bytes) override {
        if (!failure_.empty()) {
            return false;  // a write on a tick failed
        }
        ByteSpan reserved;
        std::int64_t end = 0;
        {
            const std::lock_guard lock(fetch_.mutex);
            reserved = fetch_.plan.reserve(
                piece_, static_cast<std::int64_t>(buffer_.size() + bytes.size()));
            end = fetch_.plan.rest(piece_).to;
        }
        // At the piece's end what follows is another's (or more than asked).
        const std::size_t room = static_cast<std::size_t>(reserved.length()) - buffer_.size();
        buffer_.append(bytes.substr(0, room));
        const bool pieceDone = reserved.to == end;
        if ((pieceDone || buffer_.size() >= BUFFER_BYTES ||
             std::chrono::steady_clock::now() - flushedAt_ >= FLUSH_EVERY) &&
            !flush()) {
            return false;
        }
        // A piece cut short by another connection ends here, without waiting
        // for the next piece of the body.
        return !pieceDone || (room == bytes.size() && end == asked_.to);
    }

    // A body that pauses has its bytes written all the same, so they show
    // and count.
    void tick() override {
        if (!buffer_.empty() && failure_.empty() &&
            std::chrono::steady_clock::now() - flushedAt_ >= FLUSH_EVERY) {
            (void)flush();
        }
    }

    // Writes what is gathered; false, with failure(), when it cannot.
    bool flush() {
        flushedAt_ = std::chrono::steady_clock::now();
        if (buffer_.empty()) {
            return true;
        }
        std::int64_t at = 0;
        {
            const std::lock_guard lock(fetch_.mutex);
            at = fetch_.plan.rest(piece_).from;
        }
        std::string error;
        const bool written = fetch_.part.writeAt(at, buffer_, error);
        const auto length = written ? static_cast<std::int64_t>(buffer_.size()) : 0;
        {
            const std::lock_guard lock(fetch_.mutex);
            fetch_.plan.wrote(piece_, length);
        }
        written_ += length;
        buffer_.clear();
        if (!written) {
            failure_ = error;
        }
        return written;
    }

    [[nodiscard]] bool rangesIgnored() const { return rangesIgnored_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] std::int64_t written() const { return written_; }

private:
    Fetch& fetch_;
    PieceId piece_;
    ByteSpan asked_;
    std::string& buffer_;
    std::chrono::steady_clock::time_point flushedAt_ = std::chrono::steady_clock::now();
    bool rangesIgnored_ = false;
    std::string failure_;
    std::int64_t written_ = 0;
};

// The whole file ends with outcome; false, so the connection ends too.
bool endFile(Fetch& fetch, FileOutcome outcome) {
    if (!fetch.end) {
        fetch.end = std::move(outcome);
    }
    fetch.halt.request_stop();
    return false;
}

// A connection that cannot go on leaves its piece to the others; the last
// one fails the file.
bool leave(Fetch& fetch, std::string why) {
    return fetch.running > 1 ? false : endFile(fetch, fileFailed(std::move(why)));
}

// The address the connection used (generation) was refused as expired: once
// a new one is there, the connection tries again on it.
bool awaitAddress(Fetch& fetch, std::unique_lock<std::mutex>& lock, std::string refusal,
                  std::uint64_t generation) {
    if (fetch.generation != generation) {
        return true;
    }
    if (fetch.address.renewed) {
        return endFile(fetch, fileFailed(refusedAgainText(refusal)));
    }
    if (!fetch.wantsAddress) {
        fetch.wantsAddress = true;
        fetch.refusal = std::move(refusal);
        fetch.changed.notify_all();
    }
    return fetch.changed.wait(lock, fetch.halt.get_token(),
                              [&] { return fetch.generation != generation; });
}

// What a connection does after a request for its piece: true to go on,
// with the same piece or (piece NO_PIECE) another.
bool afterRequest(Fetch& fetch, std::unique_lock<std::mutex>& lock, PieceId& piece,
                  const SegmentSink& sink, const DownloadResult& result, std::uint64_t generation) {
    if (!sink.failure().empty()) {
        return endFile(fetch, fileFailed(sink.failure()));
    }
    if (sink.rangesIgnored()) {
        fetch.rangesIgnored = true;
        fetch.halt.request_stop();
        return false;
    }
    if (fetch.plan.rest(piece).length() == 0) {
        piece = NO_PIECE;
        return true;
    }
    switch (result.end) {
        case DownloadEnd::Aborted:
            return false;
        case DownloadEnd::Complete:  // a shorter range than asked for: as cut
        case DownloadEnd::Cut:
            if (sink.written() > 0 && fetch.resumesLeft > 0) {
                --fetch.resumesLeft;
                return true;
            }
            return leave(fetch, brokeOffText(fetch.plan.doneBytes(), fetch.part.size(), result));
        case DownloadEnd::Refused:
            if (expiredAddress(result.status)) {
                return awaitAddress(fetch, lock, refusalText(result), generation);
            }
            return leave(fetch, refusalText(result));
        case DownloadEnd::NoReply:
            return leave(fetch, noReplyText(result));
        case DownloadEnd::Stopped:
            break;
    }
    return endFile(fetch, fileFailed(result.error));
}

// One connection: takes pieces and fetches them until none is left or the
// fetch halts.
void runConnection(Fetch& fetch, TransferClients& clients) {
    std::string buffer;
    buffer.reserve(BUFFER_BYTES);
    PieceId piece = NO_PIECE;
    std::unique_lock lock(fetch.mutex);
    while (!fetch.halt.stop_requested()) {
        if (piece == NO_PIECE) {
            const std::optional<PieceId> taken = fetch.plan.take();
            if (!taken) {
                break;
            }
            piece = *taken;
        }
        const ByteSpan asked = fetch.plan.rest(piece);
        const std::string address = fetch.address.address;
        const TransferSetup setup = fetch.address.setup;
        const std::uint64_t generation = fetch.generation;
        lock.unlock();

        SegmentSink sink(fetch, piece, asked, buffer);
        DownloadOptions options = downloadOptions(setup, asked.from);
        options.to = asked.to - 1;
        const DownloadResult result = downloadUntilStopped(clients.clientFor(setup), address, sink,
                                                           options, fetch.halt.get_token());
        // What came is the file's, however the reply ended.
        (void)sink.flush();
        lock.lock();
        if (!afterRequest(fetch, lock, piece, sink, result, generation)) {
            break;
        }
    }
    if (piece != NO_PIECE) {
        fetch.plan.giveBack(piece);
    }
    --fetch.running;
    fetch.changed.notify_all();
}

// Asks for a fresh address for the connections that found theirs expired;
// the lock is held, and let go meanwhile.
void renew(Fetch& fetch, std::unique_lock<std::mutex>& lock, AddressSource& addresses,
           std::int64_t fsId) {
    const std::string refusal = fetch.refusal;
    lock.unlock();
    FileOutcome end;
    std::optional<RenewedAddress> fresh =
        renewAddress(addresses, fsId, refusal, fetch.halt.get_token(), end);
    lock.lock();
    fetch.wantsAddress = false;
    if (!fresh) {
        (void)endFile(fetch, std::move(end));
        return;
    }
    fetch.address.address = std::move(fresh->address);
    fetch.address.setup = std::move(fresh->setup);
    fetch.address.renewed = true;
    ++fetch.generation;
    fetch.changed.notify_all();
}

// When the record is brought up to date while bytes arrive.
class Checkpoints {
public:
    explicit Checkpoints(std::int64_t done) : recorded_(done) {}

    // Whether a record of now bytes is due: a new one, after the interval,
    // unless the file will be whole soon anyway. Marks it as made.
    bool due(std::int64_t now, std::int64_t size) {
        const Clock::time_point at = Clock::now();
        const std::chrono::duration<double> since = at - recordedAt_;
        if (now == recorded_ || since < CHECKPOINT_INTERVAL) {
            return false;
        }
        const double perSecond = static_cast<double>(now - recorded_) / since.count();
        if (static_cast<double>(size - now) < perSecond * static_cast<double>(FINISHING.count())) {
            return false;
        }
        recorded_ = now;
        recordedAt_ = at;
        return true;
    }

private:
    std::int64_t recorded_;
    Clock::time_point recordedAt_ = Clock::now();
};

// Looks after the connections until every one has ended: a fresh address
// when one is wanted, the record, the bytes for arrived.
void watchConnections(Fetch& fetch, AddressSource& addresses, std::int64_t fsId,
                      const std::function<void(std::int64_t)>& arrived) {
    std::unique_lock lock(fetch.mutex);
    Checkpoints checkpoints(fetch.plan.doneBytes());
    std::int64_t told = -1;
    for (bool ending = false; !ending;) {
        fetch.changed.wait_for(lock, TICK,
                               [&] { return fetch.running == 0 || fetch.wantsAddress; });
        if (fetch.wantsAddress) {
            renew(fetch, lock, addresses, fsId);
        }
        ending = fetch.running == 0;
        const std::int64_t now = fetch.plan.doneBytes();
        if (!ending && checkpoints.due(now, fetch.part.size())) {
            const ByteSpans spans = fetch.plan.done();
            lock.unlock();
            std::string error;
            const bool kept = fetch.part.sync(error) && fetch.record.write(spans, error);
            lock.lock();
            if (!kept) {
                (void)endFile(fetch, fileFailed(error));
            }
        }
        if (now != told && arrived) {
            told = now;
            lock.unlock();
            arrived(now);
            lock.lock();
        }
    }
}

// How the fetch ends once every connection has: the file whole, or back to
// one connection, or stopped or failed with the record up to date.
std::optional<FileOutcome> settle(Fetch& fetch, std::stop_token stop) {
    PartFile& part = fetch.part;
    if (fetch.plan.complete()) {
        // The record stays until the file has its name: a crash before that
        // leaves a record that tells the truth.
        return part.keepFirst(part.size()) ? fileDone() : fileFailed(part.reason());
    }
    const ByteSpans spans = fetch.plan.done();
    std::string error;
    if (fetch.rangesIgnored && !stop.stop_requested()) {
        if (!part.sync(error) || !part.keepFirst(completePrefix(spans)) ||
            !fetch.record.remove(error)) {
            return fileFailed(error.empty() ? part.reason() : error);
        }
        return std::nullopt;
    }
    // Stopped or failed: the record keeps what is on disk for the next try;
    // a file that got nothing is not worth one.
    const std::int64_t held = totalBytes(spans);
    const bool kept = held > 0 ? part.sync(error) && fetch.record.write(spans, error)
                               : part.keepFirst(0) && fetch.record.remove(error);
    if (stop.stop_requested()) {
        return fileStopped();
    }
    if (!kept) {
        return fileFailed(error.empty() ? part.reason() : error);
    }
    if (held == 0) {
        part.discardIfEmpty();
    }
    return fetch.end ? *fetch.end
                     : fileFailed("the download ended at " + std::to_string(held) + " of " +
                                  std::to_string(part.size()) + " bytes");
}

}  // namespace

std::optional<FileOutcome> SegmentedFetch::fetch(PartFile& part, SegmentRecord& record,
                                                 const ByteSpans& done, std::int64_t fsId,
                                                 FileAddress& address,
                                                 const std::function<void(std::int64_t)>& arrived,
                                                 std::stop_token stop) {
    Fetch fetch(part, record, done, settings_, address);
    std::string error;
    // The record is in place before any byte past what the file held.
    if (!part.sync(error) || !record.write(fetch.plan.done(), error)) {
        return fileFailed(error);
    }
    const std::stop_callback linked(stop, [&fetch] { fetch.halt.request_stop(); });
    while (clients_.size() < static_cast<std::size_t>(fetch.plan.connections())) {
        clients_.push_back(std::make_unique<TransferClients>());
    }
    {
        std::vector<std::jthread> connections;
        fetch.running = fetch.plan.connections();
        for (int i = 0; i < fetch.plan.connections(); ++i) {
            connections.emplace_back([&fetch, &clients = *clients_[static_cast<std::size_t>(i)]] {
                runConnection(fetch, clients);
            });
        }
        watchConnections(fetch, addresses_, fsId, arrived);
    }
    // Every connection has ended: the plan is the fetch's own now.
    return settle(fetch, stop);
}

}  // namespace linkhaul::transfer
