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
// A file of at least TransferOptions::segmentThreshold bytes is fetched
// over several connections at once (SegmentedFetch.h), with a record of
// its segments beside the partial file (SegmentRecord.h); so is any file
// whose partial file has such a record, whatever the settings now say,
// since only the record tells what that partial file holds. A partial file
// whose record cannot be believed starts over. A server that ignores
// ranges leaves the file to one connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "shareapi/TransferSetup.h"
#include "transfer/FileOutcome.h"
#include "transfer/TransferJob.h"

namespace linkhaul::transfer {

class AddressSource;
class DownloadFolder;
class PartFile;
class TransferClients;
struct FileAddress;

class FileTransfer {
public:
    struct Watch {
        // The partial file is open and holds this many bytes: the fetch begins.
        std::function<void(std::int64_t bytes)> started;
        // The bytes on disk now: on every piece, and at least once a second.
        std::function<void(std::int64_t bytes)> arrived;
    };

    FileTransfer(AddressSource& addresses, TransferClients& clients, TransferOptions options);
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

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
    // Brings part to its full size from address over one connection:
    // continuing after a cut, asking for the address again once (unless it
    // was asked for again already) when the host refuses it.
    [[nodiscard]] FileOutcome fill(PartFile& part, std::int64_t fsId, FileAddress& address,
                                   std::stop_token stop);

    AddressSource& addresses_;
    TransferClients& clients_;
    TransferOptions options_;
    // A client set for each connection of a segmented file, kept from one
    // file to the next.
    std::vector<std::unique_ptr<TransferClients>> segmentClients_;
};

// Removes request's partial file and the record of its segments, if there
// are any, without making or following anything (a cancelled file's).
void discardPartial(const TransferRequest& request);

}  // namespace linkhaul::transfer
