#pragma once

// One file fetched over several connections at once, as the download hosts
// pace each connection: each connection, on a thread and an HttpClient of
// its own (the same user agent, cookies and mapping), asks for its own byte
// range of the same address ("Range: bytes=A-B") and writes what comes
// straight to its place in the partial file, a buffer of at most 256 KiB at
// a time; SegmentPlan shares the work and lets a connection that is done
// take over half of a slower one's rest.
//
// What is on disk survives any interruption in the file's SegmentRecord,
// written at most every CHECKPOINT_INTERVAL (not in a file's last couple of
// seconds) and when the fetch stops or fails, always after the bytes it
// claims are durable. The connections stop within
// moments of a stop request, and the record is brought up to date before
// fetch returns.
//
// A connection that breaks off continues its range, as long as each try
// brings bytes (MAX_RESUMES a connection, over the whole file); one that
// gets no reply, or a refusal other than an expired address, leaves its
// range to the others, and the file fails only when none is left. An
// expired address (401, 403, 410) is asked for again once for the whole
// file; every connection continues on the new one. A server that answers a
// range with the whole file (a 200) ignores ranges: the file goes back to
// the bytes it holds from its start, without its record, for one
// connection to continue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "shareapi/TransferSetup.h"
#include "transfer/ByteSpans.h"
#include "transfer/FileOutcome.h"

namespace linkhaul::transfer {

class AddressSource;
class PartFile;
class SegmentRecord;
class TransferClients;

// The address a file is fetched from, and whether it was asked for again
// already (a file's address is asked for again once).
struct FileAddress {
    std::string address;
    TransferSetup setup;
    bool renewed = false;
};

// The record is brought up to date about this often while bytes arrive.
inline constexpr std::chrono::milliseconds CHECKPOINT_INTERVAL{1000};

struct SegmentSettings {
    int connections = 1;
    std::int64_t minSegment = 1;
    int maxResumes = 0;  // tries a connection brings bytes in after a cut
};

class SegmentedFetch {
public:
    // addresses renews an expired address; clients holds a client set for
    // each connection (more are made as needed), kept from file to file.
    SegmentedFetch(AddressSource& addresses, std::vector<std::unique_ptr<TransferClients>>& clients,
                   SegmentSettings settings)
        : addresses_(addresses), clients_(clients), settings_(settings) {}

    // Brings part (open, of the file fsId) to its full size, done being on
    // disk already and record its record. arrived hears the bytes on disk,
    // at least every few tenths of a second. nullopt when the server ignores
    // ranges: part then holds only what it held from its start and has no
    // record, for one connection to continue (address tells where from).
    // Done leaves part whole and its record in place: the caller renames the
    // file (part.finish()), then removes the record.
    [[nodiscard]] std::optional<FileOutcome> fetch(PartFile& part, SegmentRecord& record,
                                                   const ByteSpans& done, std::int64_t fsId,
                                                   FileAddress& address,
                                                   const std::function<void(std::int64_t)>& arrived,
                                                   std::stop_token stop);

private:
    AddressSource& addresses_;
    std::vector<std::unique_ptr<TransferClients>>& clients_;
    SegmentSettings settings_;
};

}  // namespace linkhaul::transfer
