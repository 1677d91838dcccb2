#pragma once

// A download host's refusal of a file's address, and the one new address a
// file gets when the host says its address has expired.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "http/Download.h"
#include "shareapi/TransferSetup.h"
#include "transfer/FileOutcome.h"

namespace linkhaul::transfer {

class AddressSource;

// An address the server refuses with this status has expired (or was never
// good): it is asked for again, once.
[[nodiscard]] bool expiredAddress(std::int32_t status);

// What a download host said when it refused an address: its status, and the
// message of its JSON error body when it has one.
[[nodiscard]] std::string refusalText(const DownloadResult& result);

struct RenewedAddress {
    std::string address;
    TransferSetup setup;  // how it is to be fetched
};

// Asks addresses for the file fsId's address again, its old one refused as
// refusal says. The file's end instead when there is none: Stopped when
// stop came, else Failed saying why.
[[nodiscard]] std::optional<RenewedAddress> renewAddress(AddressSource& addresses,
                                                         std::int64_t fsId,
                                                         const std::string& refusal,
                                                         std::stop_token stop, FileOutcome& end);

}  // namespace linkhaul::transfer
