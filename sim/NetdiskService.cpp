// The visitors' own netdisks and saving shares into them: the checks "share/transfer"
// makes, in the order they are made, the copies, and the jobs for large saves.
#include "NetdiskService.h"

#include "Digest.h"
#include "Replies.h"
#include "RequestPlumbing.h"
#include "SharePages.h"

#include <set>
#include <vector>

namespace linkhaul::sim {

using nlohmann::json;

namespace {

// The files and folders a save of entry adds: the entry and everything under it.
std::int64_t itemCount(const Share& share, std::size_t entry) {
    // Walks the tree with an explicit stack and counts each entry once as it is popped, so a
    // folder holding two files counts 3.
    std::int64_t count = 0;
    std::vector<std::size_t> pending{entry};
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        ++count;
        for (std::size_t child : share.entries[index].children)
            pending.push_back(child);
    }
    return count;
}

}  // namespace

NetdiskService::NetdiskService(NetdiskSettings settings, std::function<std::uint64_t()> requestIds)
    : settings_(std::move(settings)), requestIds_(std::move(requestIds)) {}

// Looks the netdisk up by the BDUSS value; on a miss it builds one from the common settings plus
// that account's overrides and stores it, so later saves by the same visitor see what earlier ones
// added.
NetdiskService::Netdisk& NetdiskService::netdiskOf(const std::string& bduss) {
    auto found = netdisks_.find(bduss);
    if (found != netdisks_.end())
        return found->second;
    Netdisk netdisk;
    netdisk.limit = settings_.fileLimit;
    // Each visitor's fs_ids start in a block of their own: hashText(bduss) % 1000 picks one of
    // 1000 starts spaced 1'000'000'000 apart above the base, e.g. a remainder of 42 gives
    // 700'042'000'000'000.
    netdisk.nextFsId =
        700'000'000'000'000LL + static_cast<std::int64_t>(hashText(bduss) % 1000) * 1'000'000'000LL;
    std::vector<std::string> folders = settings_.folders;
    // The account's folders are added to the common ones, its fileLimit replaces the common limit
    // only when given, and its refusal is copied as it is.
    if (auto account = settings_.accounts.find(bduss); account != settings_.accounts.end()) {
        folders.insert(folders.end(), account->second.folders.begin(),
                       account->second.folders.end());
        netdisk.limit = account->second.fileLimit.value_or(netdisk.limit);
        netdisk.refusal = account->second.refusal;
    }
    // A folder's parents exist with it; folders the account starts with do not count.
    for (const std::string& folder : folders) {
        // For "/a/b/c" the search starts at index 1 to skip the leading slash, marking "/a" and
        // then "/a/b" as folders before "/a/b/c" itself; used stays 0, so none of these count
        // against the limit.
        for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
            netdisk.paths[folder.substr(0, slash)] = true;
        netdisk.paths[folder] = true;
    }
    // The key was just found missing, so emplace inserts; std::map nodes do not move, so the
    // returned reference stays usable while the lock is held.
    return netdisks_.emplace(bduss, std::move(netdisk)).first->second;
}

// Checks run in a fixed order and the first failure answers: the BDUSS login, the STOKEN cookie,
// the share, the bdstoken, the share's code, the form, and then, under the lock, the account's
// refusal and the destination folder; only after all of these are the items themselves checked.
void NetdiskService::transfer(Call& call, httplib::Response& response) {
    json answer;
    answer["request_id"] = requestIds_();
    const auto reply = errnoReplier(call, response, answer);
    const std::string bduss = requestCookie("BDUSS");
    if (bduss.empty())
        return reply(-6, "saving needs a logged-in visitor (BDUSS)");
    if (!requestHasCookieNamed("STOKEN"))
        return reply(4, "saving needs the STOKEN cookie");
    const Share* share = call.share;
    if (!share || share->state != ShareState::ok || share->pageErrno)
        return reply(-7, "no such share (shareid and from)");
    const std::string bdstoken = call.query.get("bdstoken");
    // The bdstoken passes when it is the visitor's own or, when the share page carries one as a
    // string, that one.
    const bool sharePageToken = share->bdstoken.is_string() && share->bdstoken == bdstoken;
    if (bdstoken != visitorBdstoken(bduss) && !sharePageToken)
        return reply(-6, "bdstoken is not the visitor's");
    // A coded share needs a BDCLND cookie whose value equals the share's cookie exactly.
    if (share->code && !requestHasCookie("BDCLND", share->cookie))
        return reply(200025, "a coded share needs its BDCLND cookie");
    // Parsed with exceptions off, so bad text yields a discarded value that is not an array and
    // gets the errno 2 answer instead of throwing.
    const json ids = json::parse(call.form.get("fsidlist"), nullptr, false);
    if (!ids.is_array() || ids.empty() || !call.form.has("path"))
        return reply(2, "fsidlist must be a non-empty JSON array, path a folder");
    // Up to 999 ids are accepted; more are refused before any lookup.
    if (ids.size() > 999)
        return reply(-33, nullptr);
    const std::string folder = call.form.get("path");

    // The lock is held to the end of the method, which netdiskOf requires.
    std::lock_guard<std::mutex> guard(mutex_);
    Netdisk& netdisk = netdiskOf(bduss);
    if (netdisk.refusal)
        return reply(*netdisk.refusal, "this account may not save shares");
    // The root is not kept in paths, so it is accepted without a lookup; any other destination
    // must be a known folder (false in paths marks a file).
    if (folder != "/") {
        const auto found = netdisk.paths.find(folder);
        if (found == netdisk.paths.end())
            return reply(2, "the destination folder does not exist");
        if (!found->second)
            return reply(2, "the destination is a file");
    }

    // Every item is checked before anything is saved: a save is done whole or not at all.
    json info = json::array();
    std::vector<std::pair<std::size_t, std::string>> copies;  // entry, destination path
    std::set<std::string> taken;
    std::int64_t adding = 0;
    // Refused items are recorded and the loop goes on, so the answer lists every refused item, not
    // only the first.
    for (const auto& id : ids) {
        if (!id.is_number_integer())
            return reply(2, "fsidlist must hold integers");
        // nlohmann keeps non-negative integers as unsigned and negative ones as signed;
        // is_number_integer is true for both, so both forms are read here.
        const std::int64_t fsId = id.is_number_unsigned()
                                      ? static_cast<std::int64_t>(id.get<std::uint64_t>())
                                      : id.get<std::int64_t>();
        auto entry = share->byFsId.find(fsId);
        if (entry == share->byFsId.end()) {
            info.push_back({{"errno", -3}, {"fs_id", fsId}, {"path", ""}});
            continue;
        }
        const CatalogueEntry& item = share->entries[entry->second];
        const std::string target = joinPath(folder, item.name);
        const std::int64_t count = itemCount(*share, entry->second);
        int problem = 0;
        // -30 when the target exists in the netdisk or an earlier item of this same request
        // already takes that name; otherwise 120 when this item would pass the limit, e.g. limit
        // 10, used 6, 3 already accepted here and an item of 2: 6 + 3 + 2 = 11 > 10.
        if (netdisk.paths.count(target) || taken.count(target))
            problem = -30;
        else if (netdisk.used + adding + count > netdisk.limit)
            problem = 120;
        if (problem != 0) {
            info.push_back({{"errno", problem}, {"fs_id", fsId}, {"path", item.path}});
            continue;
        }
        // Only accepted items reserve their name and their count, so a refused item does not make
        // later items fail the name or limit checks.
        taken.insert(target);
        adding += count;
        copies.emplace_back(entry->second, target);
    }

    // All or nothing: any refused item saves none.
    const bool saved = info.empty();
    json list = json::array();
    if (saved) {
        for (const auto& [index, target] : copies) {
            // Only each saved entry gets a new fs_id; the files and folders under it are added to
            // paths without one.
            const std::int64_t toFsId = netdisk.nextFsId++;
            list.push_back({{"from", share->entries[index].path},
                            {"from_fs_id", share->entries[index].fsId},
                            {"to", target},
                            {"to_fs_id", toFsId}});
            // The copy takes the whole tree under the entry along.
            std::vector<std::pair<std::size_t, std::string>> pending{{index, target}};
            while (!pending.empty()) {
                auto [at, path] = pending.back();
                pending.pop_back();
                netdisk.paths[path] = share->entries[at].isDir;
                for (std::size_t child : share->entries[at].children)
                    pending.emplace_back(child, joinPath(path, share->entries[child].name));
            }
        }
        // used grows only when the whole save goes through, by the count reserved in the checks.
        netdisk.used += adding;
    }

    // A request with more ids than asyncOver becomes a job whether or not it saved: the work is
    // already done, and the job only holds back the outcome until taskquery has been polled
    // jobPolls times.
    if (static_cast<std::int64_t>(ids.size()) > settings_.asyncOver) {
        // A large save runs as a job: its outcome comes through taskquery.
        const std::int64_t taskId = nextTaskId_++;
        json final = {{"errno", 0}, {"status", saved ? "success" : "failed"}};
        if (saved) {
            final["list"] = list;
        } else {
            // A failed job still answers errno 0 with its task_id now; the refusal, task_errno 12
            // and the per-item info come later as the job's end.
            final["task_errno"] = 12;
            final["info"] = info;
        }
        jobs_[taskId] = Job{bduss, settings_.jobPolls, std::move(final)};
        answer["task_id"] = taskId;
        return reply(0, nullptr);
    }
    if (!saved) {
        answer["info"] = info;
        return reply(12, nullptr);
    }
    // task_id 0 marks a save finished within this request.
    answer["task_id"] = 0;
    answer["info"] = json::array();
    answer["extra"] = {{"list", list}};
    reply(0, nullptr);
}

void NetdiskService::taskQuery(Call& call, httplib::Response& response) {
    json answer;
    std::int64_t taskId = 0;
    const std::string bduss = requestCookie("BDUSS");
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A taskid that does not parse leaves job at the end, so it answers 114 like an unknown
        // one; a missing BDUSS answers -6 even for a real task, and another visitor's task looks
        // unknown.
        auto job = parseInt(call.query.get("taskid"), taskId) ? jobs_.find(taskId) : jobs_.end();
        if (bduss.empty()) {
            answer["errno"] = -6;
        } else if (job == jobs_.end() || job->second.owner != bduss) {
            answer["errno"] = 114;
        } else if (job->second.pollsLeft != 0) {
            // With jobPolls 2, the first two polls answer "running" (2 to 1, then 1 to 0) and the
            // third gets the end; -1 is never decremented, so such a job runs forever.
            if (job->second.pollsLeft > 0)
                --job->second.pollsLeft;
            answer = {{"errno", 0}, {"status", "running"}, {"task_errno", 0}};
        } else {
            // The job is not removed, so every later poll gets the same end again.
            answer = job->second.end;
        }
    }
    // answer is a copy of the job's end, so adding request_id here leaves the stored end
    // unchanged; it is added outside the lock.
    answer["request_id"] = requestIds_();
    response.set_content(dumpFor(answer, call.escapeUnicode(), call.escapeSlashes()),
                         "application/json");
}

}  // namespace linkhaul::sim
