#include "transfer/FileTransfer.h"

#include <unistd.h>

#include <utility>

#include "http/HttpClient.h"
#include "json/JsonDocument.h"
#include "platform/CodePage.h"
#include "transfer/AddressRound.h"
#include "transfer/LocalFiles.h"
#include "transfer/PartFile.h"
#include "transfer/TransferClient.h"

namespace linkhaul::transfer {
namespace {

// An address the server refuses with one of these has expired (or was
// never good): it is asked for again, once.
bool refusedAddress(std::int32_t status) {
    return status == 401 || status == 403 || status == 410;
}

// What a download host said when it refused an address: its status, and the
// message of its JSON error body when it has one.
std::string refusalText(const DownloadResult& result) {
    std::string text = "the download host answered " + std::to_string(result.status);
    JsonDocument body;
    if (body.parse(platform::utf8ToAnsi(result.body))) {
        const std::string message = platform::ansiToUtf8(body.textAt("error_msg"));
        if (!message.empty()) {
            text += " (" + message.substr(0, 200) + ")";
        }
    }
    return text;
}

FileOutcome failed(std::string reason) {
    return {FileEnd::Failed, std::move(reason), false};
}

FileOutcome done(bool wasComplete = false) {
    return {FileEnd::Done, {}, wasComplete};
}

FileOutcome stopped() {
    return {FileEnd::Stopped, {}, false};
}

// One GET of address from byte from into part, on the client setup asks
// for; a stop request aborts it at once.
DownloadResult downloadOnce(TransferClients& clients, const std::string& address,
                            const TransferSetup& setup, PartFile& part, std::int64_t from,
                            std::stop_token stop) {
    HttpClient& http = clients.clientFor(setup);
    DownloadResult result;
    {
        const std::stop_callback abort(stop, [&http] { http.abortTransfers(); });
        result = http.download(address, part, downloadOptions(setup, from));
    }
    // The callback is gone: nothing aborts this client any more until the
    // next download registers it again.
    http.resumeTransfers();
    return result;
}

}  // namespace

std::optional<FileOutcome> FileTransfer::settle(const TransferRequest& request,
                                                const DownloadFolder& folder) const {
    const ShareEntry& entry = request.entry;
    if (!request.local.error.empty()) {
        return failed(request.local.error);
    }
    std::string error;
    if (entry.isdir == 1) {
        return folder.makeFolder(request.local, error) ? done() : failed(error);
    }
    if (entry.size != 0 && options_.force) {
        return std::nullopt;
    }
    const UniqueFd dir = folder.folderFor(request.local, error);
    if (!dir.valid()) {
        return failed(error);
    }
    PartFile part(dir.get(), request.local.file, entry.fs_id, entry.size);
    if (!options_.force && part.complete()) {
        return done(true);
    }
    if (entry.size != 0) {
        return std::nullopt;
    }
    if (!part.open(true) || !part.finish()) {
        return failed(part.reason());
    }
    return done();
}

FileOutcome FileTransfer::fetch(const TransferRequest& request, const DownloadFolder& folder,
                                std::string address, const TransferSetup& setup, const Watch& watch,
                                std::stop_token stop) {
    const ShareEntry& entry = request.entry;
    std::string error;
    const UniqueFd dir = folder.folderFor(request.local, error);
    if (!dir.valid()) {
        return failed(error);
    }
    PartFile part(dir.get(), request.local.file, entry.fs_id, entry.size, watch.arrived);
    if (!part.open(options_.force)) {
        return failed(part.reason());
    }
    if (watch.started) {
        watch.started(part.have());
    }
    FileOutcome outcome = fill(part, entry.fs_id, std::move(address), setup, stop);
    if (outcome.end == FileEnd::Failed) {
        part.discardIfEmpty();
    }
    return outcome;
}

FileOutcome FileTransfer::fill(PartFile& part, std::int64_t fsId, std::string address,
                               const TransferSetup& setup, std::stop_token stop) {
    std::optional<TransferSetup> freshSetup;
    bool askedAgain = false;
    int resumes = 0;
    while (part.have() < part.size()) {
        if (stop.stop_requested()) {
            return stopped();
        }
        const std::int64_t from = part.have();
        const DownloadResult result =
            downloadOnce(clients_, address, freshSetup ? *freshSetup : setup, part, from, stop);
        switch (result.end) {
            case DownloadEnd::Complete:
                if (part.have() == part.size()) {
                    break;
                }
                // A body without a declared length, ended short: as cut.
                [[fallthrough]];
            case DownloadEnd::Cut:
                if (part.have() == from || ++resumes > options_.maxResumes) {
                    const std::string why = result.error.empty() ? "" : " (" + result.error + ")";
                    return failed("the transfer broke off at " + std::to_string(part.have()) +
                                  " of " + std::to_string(part.size()) + " bytes" + why);
                }
                break;
            case DownloadEnd::Refused: {
                const std::string refusal = refusalText(result);
                if (!refusedAddress(result.status) || askedAgain) {
                    return failed(askedAgain ? refusal + ", also for a fresh address" : refusal);
                }
                askedAgain = true;
                AddressReply fresh = addresses_.addresses({fsId}, stop);
                if (!fresh.given() && stop.stop_requested()) {
                    return stopped();
                }
                if (!fresh.given() || fresh.addresses.size() != 1) {
                    return failed(refusal + ", and asking again gave no address: " +
                                  platform::ansiToUtf8(fresh.describe()));
                }
                address = std::move(fresh.addresses.front());
                freshSetup = std::move(fresh.setup);
                break;
            }
            case DownloadEnd::Stopped:
                return failed(part.reason().empty() ? result.error : part.reason());
            case DownloadEnd::NoReply:
                return failed("no reply from the download host: " + result.error);
            case DownloadEnd::Aborted:
                return stopped();
        }
    }
    if (!part.finish()) {
        return failed(part.reason());
    }
    return done();
}

void discardPartial(const TransferRequest& request) {
    const UniqueFd dir = existingFolder(request.folder, request.local);
    if (dir.valid()) {
        (void)::unlinkat(
            dir.get(),
            partialName(request.local.file, request.entry.fs_id, request.entry.size).c_str(), 0);
    }
}

}  // namespace linkhaul::transfer
