/*
 * Takes one file's request to disk. settle finishes the requests that need no address. fetch opens
 * the partial file and its segment record, then either hands the file to SegmentedFetch or fills
 * it over one connection. In both cases part.finish puts the whole file under its name. fill loops
 * Range downloads from what the part holds, allows at most maxResumes cuts, and renews a refused
 * address once through the AddressSource. segmentClients_ outlives each file so segment
 * connections can be reused.
 */
#include "transfer/FileTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "http/HttpClient.h"
#include "transfer/AddressRenewal.h"
#include "transfer/DownloadTexts.h"
#include "transfer/LocalFiles.h"
#include "transfer/PartFile.h"
#include "transfer/SegmentRecord.h"
#include "transfer/SegmentedFetch.h"
#include "transfer/TransferClient.h"

namespace linkhaul::transfer {

FileTransfer::FileTransfer(AddressSource& addresses, TransferClients& clients,
                           TransferOptions options)
    : addresses_(addresses), clients_(clients), options_(options) {
    // The connection count is kept within 1 to MAX_CONNECTIONS; 0 becomes 1.
    options_.connections = std::clamp(options.connections, 1, MAX_CONNECTIONS);
}

FileTransfer::~FileTransfer() = default;

std::optional<FileOutcome> FileTransfer::settle(const TransferRequest& request,
                                                const DownloadFolder& folder) const {
    const ShareEntry& entry = request.entry;
    // A request without a usable local name fails before anything on disk is touched.
    if (!request.local.error.empty()) {
        return fileFailed(request.local.error);
    }
    std::string error;
    if (entry.isdir == 1) {
        return folder.makeFolder(request.local, error) ? fileDone() : fileFailed(error);
    }
    // A forced non-empty file goes to fetch without checking what is already on disk.
    if (entry.size != 0 && options_.force) {
        return std::nullopt;
    }
    const UniqueFd dir = folder.folderFor(request.local, error);
    if (!dir.valid()) {
        return fileFailed(error);
    }
    PartFile part(dir.get(), request.local.file, entry.fs_id, entry.size);
    // A complete file left in place is reported Done with wasComplete set.
    if (!options_.force && part.complete()) {
        return fileDone(true);
    }
    if (entry.size != 0) {
        return std::nullopt;
    }
    // An empty file is made right away, with no address, even when forced.
    if (!part.open(true) || !part.finish()) {
        return fileFailed(part.reason());
    }
    return fileDone();
}

FileOutcome FileTransfer::fetch(const TransferRequest& request, const DownloadFolder& folder,
                                std::string address, const TransferSetup& setup, const Watch& watch,
                                std::stop_token stop) {
    const ShareEntry& entry = request.entry;
    std::string error;
    const UniqueFd dir = folder.folderFor(request.local, error);
    if (!dir.valid()) {
        return fileFailed(error);
    }
    PartFile part(dir.get(), request.local.file, entry.fs_id, entry.size, watch.arrived);
    if (!part.open(options_.force)) {
        return fileFailed(part.reason());
    }
    SegmentRecord record(dir.get(), request.local.file, entry.fs_id, entry.size);
    // The record's verdict is judged against what the partial file holds now.
    SegmentRecord::Reading held = record.read(part.have());
    // A forced fetch, or a record that cannot be trusted, throws away what is on disk.
    if (held.found != SegmentRecord::Found::None &&
        (options_.force || held.found == SegmentRecord::Found::Untrusted)) {
        // Nothing of the file is known: it starts over. The partial file
        // first, so a record left by a crash between claims too much.
        if (!part.keepFirst(0) || !record.remove(error)) {
            return fileFailed(error.empty() ? part.reason() : error);
        }
        // From here on, the file goes on as if it had no record.
        held = {};
    }
    // renewed is false, so one renewal is still allowed.
    FileAddress where{std::move(address), setup, false};
    // A trusted record means a segmented fetch even if connections is now 1 or the file is under
    // the threshold.
    if (held.found == SegmentRecord::Found::Trusted ||
        (options_.connections > 1 && entry.size >= options_.segmentThreshold)) {
        const ByteSpans done =
            held.found == SegmentRecord::Found::Trusted ? held.done : ByteSpans{{0, part.have()}};
        if (watch.started) {
            watch.started(totalBytes(joined(done)));
        }
        SegmentedFetch segments(addresses_, segmentClients_,
                                {options_.connections, options_.minSegment, options_.maxResumes});
        // nullopt means the server ignores ranges. The code then falls through to the single
        // connection below, starting from what the part holds.
        if (const std::optional<FileOutcome> outcome =
                segments.fetch(part, record, done, entry.fs_id, where, watch.arrived, stop)) {
            if (outcome->end == FileEnd::Done) {
                if (!part.finish()) {
                    return fileFailed(part.reason());
                }
                // Whole under its name: a record left by a failure here is
                // never read again (a complete file is not fetched).
                (void)record.remove(error);
            }
            return *outcome;
        }
        // The server ignores ranges: one connection goes on from what the
        // file holds from its start.
    }
    if (watch.started) {
        watch.started(part.have());
    }
    FileOutcome outcome = fill(part, entry.fs_id, where, stop);
    if (outcome.end == FileEnd::Failed) {
        // A part that got no bytes is removed on failure.
        part.discardIfEmpty();
    }
    return outcome;
}

FileOutcome FileTransfer::fill(PartFile& part, std::int64_t fsId, FileAddress& where,
                               std::stop_token stop) {
    int resumes = 0;
    while (part.have() < part.size()) {
        if (stop.stop_requested()) {
            return fileStopped();
        }
        // Kept so a try that brought no new bytes can be told apart from one that did.
        const std::int64_t from = part.have();
        const DownloadResult result =
            downloadUntilStopped(clients_.clientFor(where.setup), where.address, part,
                                 downloadOptions(where.setup, from), stop);
        switch (result.end) {
            case DownloadEnd::Complete:
                // Complete with every byte present ends the switch; the loop condition then ends
                // the loop.
                if (part.have() == part.size()) {
                    break;
                }
                // A body without a declared length, ended short: as cut.
                [[fallthrough]];
            case DownloadEnd::Cut:
                // A cut that brought nothing fails at once, and so does one cut too many. With
                // maxResumes 3, the fourth cut fails.
                if (part.have() == from || ++resumes > options_.maxResumes) {
                    return fileFailed(brokeOffText(part.have(), part.size(), result));
                }
                break;
            case DownloadEnd::Refused: {
                const std::string refusal = refusalText(result);
                // Only an expired address is renewed, and only once. A second refusal is worded as
                // refused again.
                if (!expiredAddress(result.status) || where.renewed) {
                    return fileFailed(where.renewed ? refusedAgainText(refusal) : refusal);
                }
                FileOutcome end;
                std::optional<RenewedAddress> fresh =
                    renewAddress(addresses_, fsId, refusal, stop, end);
                if (!fresh) {
                    return end;
                }
                where = {std::move(fresh->address), std::move(fresh->setup), true};
                break;
            }
            case DownloadEnd::Stopped:
                // A reason given by the partial file comes before the transport's error.
                return fileFailed(part.reason().empty() ? result.error : part.reason());
            case DownloadEnd::NoReply:
                return fileFailed(noReplyText(result));
            case DownloadEnd::Aborted:
                return fileStopped();
        }
    }
    // Renames the full part to its final name.
    if (!part.finish()) {
        return fileFailed(part.reason());
    }
    return fileDone();
}

void discardPartial(const TransferRequest& request) {
    // Nothing is created here. A missing folder on the path leaves nothing to remove.
    const UniqueFd dir = existingFolder(request.folder, request.local);
    if (dir.valid()) {
        const ShareEntry& entry = request.entry;
        (void)::unlinkat(dir.get(),
                         partialName(request.local.file, entry.fs_id, entry.size).c_str(), 0);
        std::string error;
        (void)SegmentRecord(dir.get(), request.local.file, entry.fs_id, entry.size).remove(error);
    }
}

}  // namespace linkhaul::transfer
