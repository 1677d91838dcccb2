// The addresses of files and packs, and the download hosts' answers to them.
#include "DownloadHosts.h"

#include "Digest.h"
#include "RequestPlumbing.h"
#include "ZipWriter.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <ctime>
#include <memory>

namespace linkhaul::sim {

namespace {

// Every file and pack address starts with this host. serveFile and servePacked read only the path
// and query.
constexpr const char* ADDRESS_PREFIX = "http://d.pcs.baidu.com";
// packable enforces these two limits because servePacked builds the whole archive in memory. Once
// more than MAX_PACKS_REMEMBERED packs exist, the oldest token is forgotten and fetching it
// answers 404.
constexpr std::size_t MAX_PACKED_BYTES = 64u << 20;
constexpr std::size_t MAX_PACKED_MEMBERS = 60000;
constexpr std::size_t MAX_PACKS_REMEMBERED = 1000;

// Derived only from uk, shareId and fsId, with no time and no secret. The same file always gets
// the same sign, and serveFile recomputes it, so a sign made for one file or share fails for any
// other.
std::string dlinkSign(const Share& share, std::int64_t fsId) {
    return hexDigest("dlink:" + std::to_string(share.uk) + ":" + std::to_string(share.shareId) +
                         ":" + std::to_string(fsId),
                     32);
}

// Callers write `return refuse(...)` to answer and leave in one step.
void refuse(httplib::Response& response, int status, int code, const char* message) {
    response.status = status;
    nlohmann::json body = {{"error_code", code}, {"error_msg", message}};
    response.set_content(body.dump(), "application/json");
}

}  // namespace

// The fs id is the last dash-separated part of fid, which serveFile reads back. dstime carries
// now, and serveFile checks it against the share's dlinkLifetime; the fixed "expires=8h" text is
// never read. r keeps the last nine digits of serial: serial 1234567890123 gives r=567890123.
std::string DownloadHosts::fileAddress(const Share& share, const CatalogueEntry& entry,
                                       std::int64_t now, std::uint64_t serial) const {
    std::string fid = std::to_string(share.uk) + "-250528-" + std::to_string(entry.fsId);
    return std::string(ADDRESS_PREFIX) + "/file/" +
           hexDigest("md5:" + std::to_string(entry.fsId), 32) + "?fid=" + fid +
           "&dstime=" + std::to_string(now) + "&rt=sh&sign=" + dlinkSign(share, entry.fsId) +
           "&expires=8h&chkv=1&chkbd=0&chkpc=&shareid=" + std::to_string(share.shareId) +
           "&r=" + std::to_string(serial % 1000000000);
}

// Walks the selection and all its descendants depth first with an explicit stack. Each folder
// counts as a member, and its size is added too. Example: a folder holding two 30 MiB files makes
// 3 members and at least 60 MiB, so it passes both limits.
bool DownloadHosts::packable(const Share& share, const std::vector<std::size_t>& entries) {
    // Sizes first: a pack is built in memory when it is fetched.
    std::uint64_t total = 0;
    std::size_t members = 0;
    std::vector<std::size_t> pending(entries);
    while (!pending.empty()) {
        const CatalogueEntry& entry = share.entries[pending.back()];
        pending.pop_back();
        total += static_cast<std::uint64_t>(entry.size);
        ++members;
        pending.insert(pending.end(), entry.children.begin(), entry.children.end());
    }
    return total <= MAX_PACKED_BYTES && members <= MAX_PACKED_MEMBERS;
}

std::string DownloadHosts::packAddress(const Share& share, std::vector<std::int64_t> fsIds,
                                       std::uint64_t serial) {
    std::string token = hexDigest("pack:" + std::to_string(serial), 32);
    // Pointer arithmetic: share must be an element of shares_ itself, or the stored index is
    // meaningless.
    const auto shareIndex = static_cast<std::size_t>(&share - shares_.data());
    {
        std::lock_guard<std::mutex> guard(mutex_);
        packs_[token] = {shareIndex, std::move(fsIds)};
        packOrder_.push_back(token);
        // Evicts in first-in, first-out order. The token depends only on serial.
        if (packOrder_.size() > MAX_PACKS_REMEMBERED) {
            packs_.erase(packOrder_.front());
            packOrder_.pop_front();
        }
    }
    return std::string(ADDRESS_PREFIX) + "/packed/" + token +
           ".zip?shareid=" + std::to_string(share.shareId) + "&uk=" + std::to_string(share.uk);
}

// Checks run in this order: a share is known, fid ends in "-<number>", that id is a file of the
// share, the sign matches, and dstime parses with now < dstime + lifetime. Example: with dstime
// 1000 and lifetime 28800, requests succeed through 29799 and are refused from 29800.
void DownloadHosts::serveFile(const Call& call, httplib::Response& response) const {
    const Share* share = call.share;
    std::string fid = call.query.get("fid");
    std::int64_t fsId = 0;
    auto dash = fid.rfind('-');
    if (!share || dash == std::string::npos || !parseInt(fid.substr(dash + 1), fsId))
        return refuse(response, 404, 31066, "file does not exist");
    auto it = share->byFsId.find(fsId);
    if (it == share->byFsId.end() || share->entries[it->second].isDir)
        return refuse(response, 404, 31066, "file does not exist");
    if (call.query.get("sign") != dlinkSign(*share, fsId))
        return refuse(response, 403, 31326, "the address is not signed for this file");
    std::int64_t handedOut = 0;
    if (!parseInt(call.query.get("dstime"), handedOut) ||
        static_cast<std::int64_t>(std::time(nullptr)) >= handedOut + share->dlinkLifetime)
        return refuse(response, 403, 31360, "url is expired");
    const CatalogueEntry& entry = share->entries[it->second];
    response.set_header("Content-Disposition",
                        "attachment;filename=\"" + percentEncode(entry.name) + "\"");
    // This is the same digest that names the file in fileAddress's path, not a digest of the bytes
    // served.
    response.set_header("Content-MD5", hexDigest("md5:" + std::to_string(fsId), 32));
    // fillContent generates bytes from fsId and offset, so any range can be served without storing
    // the file. 0 is passed when the share has no rate of its own.
    serveBytes(
        response, static_cast<std::uint64_t>(entry.size), "application/octet-stream",
        [fsId](std::uint64_t offset, char* out, std::size_t n) {
            fillContent(fsId, offset, out, n);
        },
        static_cast<std::uint64_t>(share->downloadRate.value_or(0)));
}

// The token is the path after "/packed/" with an optional ".zip" removed. The pack is copied under
// the lock, so the archive is built without holding the mutex and an eviction meanwhile cannot
// disturb it. byFsId.at throws for an id the share lacks.
void DownloadHosts::servePacked(const Call& call, httplib::Response& response) {
    std::string name = call.request.path.substr(std::strlen("/packed/"));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0)
        name.resize(name.size() - 4);
    std::pair<std::size_t, std::vector<std::int64_t>> pack;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = packs_.find(name);
        if (it == packs_.end()) {
            response.status = 404;
            response.set_content("{\"error_code\":31066,\"error_msg\":\"no such pack\"}",
                                 "application/json");
            return;
        }
        pack = it->second;
    }
    const Share& share = shares_[pack.first];
    ZipWriter zip;
    std::vector<std::pair<std::size_t, std::string>> pending;  // entry, name inside the zip
    // Items are pushed in reverse so that pops come out in selection order. Children are also
    // reversed, so the zip lists them depth first in listing order, with names such as "a/b.txt"
    // for file b.txt in folder a.
    for (auto it = pack.second.rbegin(); it != pack.second.rend(); ++it) {
        std::size_t index = share.byFsId.at(*it);
        pending.emplace_back(index, share.entries[index].name);
    }
    while (!pending.empty()) {
        auto [index, inside] = pending.back();
        pending.pop_back();
        const CatalogueEntry& entry = share.entries[index];
        if (entry.isDir) {
            zip.addFolder(inside, entry.mtime);
            for (auto child = entry.children.rbegin(); child != entry.children.rend(); ++child)
                pending.emplace_back(*child, inside + "/" + share.entries[*child].name);
        } else {
            // Each file's whole content is generated in memory here; packable's limits bound the
            // total.
            std::string content(static_cast<size_t>(entry.size), '\0');
            fillContent(entry.fsId, 0, content.data(), content.size());
            zip.addFile(inside, entry.mtime, content);
        }
    }
    response.set_header("Content-Disposition", "attachment;filename=\"packed.zip\"");
    // The shared_ptr keeps the archive alive inside the provider after this function returns, and
    // each call copies n bytes from the requested offset.
    auto archive = std::make_shared<const std::string>(zip.finish());
    serveBytes(
        response, archive->size(), "application/zip",
        [archive](std::uint64_t offset, char* out, std::size_t n) {
            std::memcpy(out, archive->data() + offset, n);
        },
        static_cast<std::uint64_t>(share.downloadRate.value_or(0)));
}

}  // namespace linkhaul::sim
