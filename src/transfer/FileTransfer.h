#pragma once

// One file's way to disk: settled without an address where it can be
// (complete already, empty, a folder), else fetched from its address into
// its partial file (PartFile.h) and renamed once whole. A transfer that
// breaks off continues at once with a Range request (a bounded number of
// times, each try bringing more bytes); an address the host refuses as
// expired (401, 403, 410) is asked for again, once, through the address
// source (with a captcha round if the service wants one); more bytes than
// the listing's size are refused; a server that ignores the range starts
// the file over.
//
// Each fetch is one range of one address written in order; several ranges
// of the address into the same partial file, with a record of them beside
// it (a "NAME.linkhaul-FSID-SIZE.<word>" file, a form no share file's local
// name can take), fit in fetch() in place of its single range.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "shareapi/TransferSetup.h"
#include "transfer/TransferJob.h"

namespace linkhaul::transfer {

class AddressSource;
class DownloadFolder;
class PartFile;
class TransferClients;

enum class FileEnd { Done, Failed, Stopped };

struct FileOutcome {
    FileEnd end = FileEnd::Failed;
    std::string reason;        // Failed: why (UTF-8)
    bool wasComplete = false;  // Done: it was in place already
};

class FileTransfer {
public:
    struct Watch {
        // The partial file is open and holds this many bytes: the fetch begins.
        std::function<void(std::int64_t bytes)> started;
        // The bytes on disk now: on every piece, and at least once a second.
        std::function<void(std::int64_t bytes)> arrived;
    };

    FileTransfer(AddressSource& addresses, TransferClients& clients, TransferOptions options)
        : addresses_(addresses), clients_(clients), options_(options) {}

    // The outcome of a request that needs no address: a folder made, a
    // complete file left alone (unless forced), an empty file made, or a
    // failure (no local name, a folder in the way); nullopt when the file
    // must be fetched.
    [[nodiscard]] std::optional<FileOutcome> settle(const TransferRequest& request,
                                                    const DownloadFolder& folder) const;

    // Fetches the file from address, as setup says (the setup that came
    // with the address). Stopped, with the partial file kept, once stop is
    // requested: within moments, also in the middle of a transfer.
    [[nodiscard]] FileOutcome fetch(const TransferRequest& request, const DownloadFolder& folder,
                                    std::string address, const TransferSetup& setup,
                                    const Watch& watch, std::stop_token stop);

private:
    // Brings part to its full size from address: continuing after a cut,
    // asking for the address again once when the host refuses it.
    [[nodiscard]] FileOutcome fill(PartFile& part, std::int64_t fsId, std::string address,
                                   const TransferSetup& setup, std::stop_token stop);

    AddressSource& addresses_;
    TransferClients& clients_;
    TransferOptions options_;
};

// Removes request's partial file, if there is one, without making or
// following anything (a cancelled file's).
void discardPartial(const TransferRequest& request);

}  // namespace linkhaul::transfer
