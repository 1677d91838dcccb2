// ShareClient's save into the user's own netdisk ("转存"): the files of the
// opened share go to a folder of the account whose session the user loaded,
// a batch a request, and a batch the service runs as a job is followed
// through its task query until it ends.
#include <algorithm>
#include <map>
#include <utility>

#include "http/AsciiText.h"
#include "http/HttpClient.h"
#include "json/JsonDocument.h"
#include "platform/AnsiText.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/QueryParams.h"
#include "shareapi/RequestIds.h"
#include "shareapi/ServiceHosts.h"
#include "shareapi/ServiceRequests.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareSave.h"

namespace linkhaul {
namespace {

using platform::ansi;
using service::exchangeText;
using service::httpsAddress;

constexpr std::chrono::milliseconds FIRST_POLL{250};
constexpr std::chrono::milliseconds LONGEST_POLL{2000};

}  // namespace

// One batch's items by id: the service names them by id in its answers.
class SaveBatch {
public:
    SaveBatch(std::vector<SaveItem>& items, std::size_t first, std::size_t last)
        : items_(items), first_(first), last_(last) {
        for (std::size_t i = first; i < last; ++i) {
            byId_.emplace(items[i].fs_id, i);
        }
    }

    // Every item without an outcome of its own gets this one.
    void settleRest(bool saved, const std::string& reason) {
        for (std::size_t i = first_; i < last_; ++i) {
            if (!settled(i)) {
                items_[i].saved = saved;
                items_[i].reason = saved ? std::string() : reason;
            }
        }
    }

    // The outcomes an answer names: saved items in "extra.list" or "list",
    // refused ones in "info" with their own error numbers. False when it
    // names none.
    bool readNamed(const JsonDocument& doc) {
        bool named = false;
        for (const char* listPath : {"extra.list", "list"}) {
            const std::int32_t count = doc.countAt(listPath);
            for (std::int32_t n = 1; n <= count; ++n) {
                const std::int32_t node = doc.elementAt(listPath, 0, n);
                SaveItem* item = find(doc.integerAt("from_fs_id", node));
                if (item) {
                    item->saved = true;
                    item->reason.clear();
                    item->from = doc.textAt("from", node);
                    item->to = doc.textAt("to", node);
                    named = true;
                }
            }
        }
        const std::int32_t count = doc.countAt("info");
        for (std::int32_t n = 1; n <= count; ++n) {
            const std::int32_t node = doc.elementAt("info", 0, n);
            SaveItem* item = find(doc.integerAt("fs_id", node));
            const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno", node));
            if (item && errnoValue != 0) {
                item->saved = false;
                item->reason = transferErrnoText(errnoValue);
                item->from = doc.textAt("path", node);
                named = true;
            }
        }
        return named;
    }

private:
    [[nodiscard]] bool settled(std::size_t i) const {
        return items_[i].saved || !items_[i].reason.empty();
    }

    SaveItem* find(std::int64_t id) {
        const auto it = byId_.find(id);
        return it == byId_.end() || settled(it->second) ? nullptr : &items_[it->second];
    }

    std::vector<SaveItem>& items_;
    std::size_t first_;
    std::size_t last_;
    std::map<std::int64_t, std::size_t> byId_;
};

std::optional<std::string> saveFolderPath(std::string_view folder) {
    if (folder.empty() || folder.front() != '/' || folder.size() > MAX_SAVE_FOLDER_BYTES ||
        http::hasAsciiControl(folder)) {
        return std::nullopt;
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    // Every part between the slashes is a name.
    for (std::size_t at = 1; folder.size() > 1 && at <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        const std::string_view part = folder.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::string(folder);
}

std::string ShareClient::saveToNetdisk(const std::vector<std::int64_t>& ids,
                                       std::string_view folder) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);

    // Saving happens in the user's own account: nothing is sent without it.
    if (!http_->hasSessionCookies()) {
        return result.failed(ansi<"保存到网盘需要您自己的登录 Cookie：请先导入 Cookie 文件"
                                  "（菜单“导入 Cookie 文件…”，或 linkhaul-cli --cookies）.">());
    }
    const SessionCookies& session = http_->sessionCookies();
    for (const char* name : {"BDUSS", "STOKEN"}) {
        if (!session.sends(name, true, hosts::SHARE_WEB_HOST, "/share/transfer")) {
            return result.failed(
                ansi<"导入的 Cookie 中没有网盘的 BDUSS 和 STOKEN，无法保存到网盘.">());
        }
    }
    if (context_.shareid == 0 || context_.surl.empty()) {
        return result.failed(ansi<"请先解析分享链接.">());
    }
    const std::optional<std::string> destination = saveFolderPath(folder);
    if (!destination) {
        return result.failed(ansi<"保存路径应为以 / 开头的网盘文件夹.">());
    }
    if (ids.empty()) {
        return result.failed(ansi<"没有要保存的文件.">());
    }
    // The page hands a visitor's token only to a logged-in visitor, so a
    // share opened before the session was loaded has none.
    if (context_.bdstoken.empty()) {
        return result.failed(
            ansi<"分享页面没有给出登录凭证（bdstoken）：请在导入 Cookie 后重新解析分享链接.">());
    }

    std::vector<SaveItem> items(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        items[i].fs_id = ids[i];
    }
    for (std::size_t first = 0; first < ids.size(); first += MAX_SAVE_BATCH) {
        const std::size_t last = std::min(ids.size(), first + MAX_SAVE_BATCH);
        SaveBatch batch(items, first, last);
        const std::optional<std::string> refusal =
            saveBatch(service::idList(ids, first, last), *destination, batch);
        if (refusal) {
            // What refused this batch (the folder, the login, the account)
            // would refuse the ones after it: they are not sent.
            batch.settleRest(false, *refusal);
            SaveBatch(items, last, ids.size()).settleRest(false, ansi<"未发送：">() + *refusal);
            break;
        }
    }
    return result.savedItems(items);
}

std::optional<std::string> ShareClient::saveBatch(const std::string& idList,
                                                  const std::string& folder, SaveBatch& batch) {
    QueryParams params;
    params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/transfer?shareid"),
                   std::to_string(context_.shareid));
    params.addText("from", std::to_string(context_.uk));
    params.addText("bdstoken", context_.bdstoken);
    service::addWebPairs(params);
    const std::string address = params.takeText();
    params.addText("fsidlist", idList);
    params.addText("path", urlEncodeUtf8(folder));

    const std::string reply =
        exchangeText(*http_, "POST", address, params.takeText(),
                     httpsAddress(hosts::SHARE_WEB_HOST, "/s/1") + context_.surl);
    JsonDocument doc;
    if (!doc.parse(reply)) {
        return withCause(ansi<"转存失败：网盘的回复无法解析.">());
    }
    // An error status or a reply cut short is no answer to go by, whatever
    // of it parses.
    if (!http_->lastCause().empty()) {
        return withCause(ansi<"转存失败.">());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue == 12) {
        // Some items were refused, each with its own reason.
        batch.readNamed(doc);
        batch.settleRest(false, transferErrnoText(errnoValue));
        return std::nullopt;
    }
    if (errnoValue != 0) {
        return transferErrnoText(errnoValue);
    }
    const std::int64_t taskId = doc.integerAt("task_id");
    if (taskId != 0 && !doc.existsAt("extra")) {
        return followSaveJob(taskId, batch);
    }
    finishBatch(doc, batch);
    return std::nullopt;
}

std::optional<std::string> ShareClient::followSaveJob(std::int64_t taskId, SaveBatch& batch) {
    QueryParams params;
    params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/taskquery?taskid"),
                   std::to_string(taskId));
    service::addWebPairs(params);
    const std::string address = params.takeText();

    const auto deadline = std::chrono::steady_clock::now() + saveJobLimit_;
    for (auto pause = FIRST_POLL;; pause = std::min(pause * 2, LONGEST_POLL)) {
        if (!sleepUnlessAborted(pause)) {
            return ansi<"转存任务已中断，结果未知.">();
        }
        JsonDocument doc;
        if (!doc.parse(exchangeText(*http_, "GET", address)) || !http_->lastCause().empty()) {
            return withCause(ansi<"查询转存任务失败，结果未知.">());
        }
        const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
        if (errnoValue != 0) {
            return transferErrnoText(errnoValue);
        }
        const std::string status = doc.textAt("status");
        if (status == "success") {
            finishBatch(doc, batch);
            return std::nullopt;
        }
        if (status == "failed") {
            const auto taskErrno = static_cast<std::int32_t>(doc.integerAt("task_errno"));
            batch.readNamed(doc);
            batch.settleRest(
                false, taskErrno != 0 ? transferErrnoText(taskErrno) : ansi<"转存任务失败.">());
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() + pause > deadline) {
            return ansi<"转存任务超时，结果未知.">();
        }
    }
}

void ShareClient::finishBatch(const JsonDocument& doc, SaveBatch& batch) {
    // An answer naming what it saved names all it saved; one naming nothing
    // saved the whole batch.
    if (batch.readNamed(doc)) {
        batch.settleRest(false, ansi<"网盘没有确认保存此项.">());
    } else {
        batch.settleRest(true, {});
    }
}

std::string ShareClient::withCause(const std::string& reason) const {
    const std::string& cause = http_->lastCause();
    return cause.empty() ? reason : reason + " (" + cause + ")";
}

bool ShareClient::sleepUnlessAborted(std::chrono::milliseconds pause) {
    std::unique_lock wait(abortMutex_);
    return !abortWake_.wait_for(wait, pause, [this] { return transfersAborted_.load(); });
}

void ShareClient::setSaveJobLimit(std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    saveJobLimit_ = limit;
}

}  // namespace linkhaul
