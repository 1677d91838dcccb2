#pragma once

// The download hosts: the addresses the download-address endpoint hands out (one per file,
// or one packed archive of a selection) and the answers to them, the bytes of a file or a
// zip of the selection, with Range honoured.
#include "Catalogue.h"
#include "ServiceCall.h"

#include <httplib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace linkhaul::sim {

class DownloadHosts {
public:
    explicit DownloadHosts(const std::vector<Share>& shares) : shares_(shares) {}

    // The address of one file of a share; serial makes each address differ.
    [[nodiscard]] std::string fileAddress(const Share& share, const CatalogueEntry& entry,
                                          std::int64_t now, std::uint64_t serial) const;

    // False when the selection (entry indexes of share, folders with their contents) is too
    // large to pack.
    [[nodiscard]] static bool packable(const Share& share, const std::vector<std::size_t>& entries);
    // Remembers a pack of these files and folders and gives its address; serial names it.
    [[nodiscard]] std::string packAddress(const Share& share, std::vector<std::int64_t> fsIds,
                                          std::uint64_t serial);

    void serveFile(const Call& call, httplib::Response& response) const;
    void servePacked(const Call& call, httplib::Response& response);

private:
    const std::vector<Share>& shares_;
    std::mutex mutex_;  // guards the packs
    std::map<std::string, std::pair<std::size_t, std::vector<std::int64_t>>> packs_;
    std::deque<std::string> packOrder_;
};

}  // namespace linkhaul::sim
