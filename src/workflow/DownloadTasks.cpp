// "下载选中" and "发送到 aria2": the ticked rows, folders whole, into the
// "下载" window's list, or handed to aria2 through its JSON-RPC.
#include <string>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "transfer/AddressRound.h"
#include "transfer/Aria2Handoff.h"
#include "transfer/LocalFiles.h"
#include "workflow/DownloadSession.h"
#include "workflow/ShareTasks.h"
#include "workflow/TickedTree.h"
#include "workflow/WindowCaptchaPrompt.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

using platform::ansi;
using platform::ansiToUtf8;
using platform::utf8ToAnsi;
using transfer::Aria2Failure;
using transfer::Aria2Sent;

// Why aria2 did not take a download (ANSI).
std::string aria2Problem(const Aria2Order& order, const Aria2Sent& sent) {
    // The RPC address is UTF-8 in the order and converted once here, because every line this
    // builds goes to the ANSI log.
    const std::string url = utf8ToAnsi(order.rpc);
    switch (sent.failure) {
        case Aria2Failure::BadAddress:
            return ansi<"aria2 RPC 地址无效：">() + url;
        case Aria2Failure::Unreachable:
            // With no detail from the connection, the line suggests the likeliest cause, aria2
            // running without RPC; otherwise the detail is shown in parentheses.
            return ansi<"无法连接 aria2：">() + url + ansi<"（">() +
                   (sent.detail.empty() ? ansi<"它是否以 --enable-rpc 运行？">()
                                        : utf8ToAnsi(sent.detail)) +
                   ansi<"）">();
        case Aria2Failure::NotAria2:
            return url + ansi<" 不是 aria2 的 JSON-RPC（">() + utf8ToAnsi(sent.detail) +
                   ansi<"）">();
        case Aria2Failure::Refused: {
            std::string line = ansi<"aria2 拒绝了下载：">() + utf8ToAnsi(sent.detail);
            // An unauthorized refusal also says which case it is: when the order carries a secret
            // the secret was wrong, and when it does not, aria2 wants one.
            if (sent.unauthorized()) {
                line += order.secret ? ansi<"（aria2 密钥错误）">() : ansi<"（aria2 需要密钥）">();
            }
            return line;
        }
        case Aria2Failure::NoGid:
            return ansi<"aria2 没有给出 GID">();
        // None means no failure and gives an empty string; callers use this only for results that
        // are not ok.
        case Aria2Failure::None:
            break;
    }
    return {};
}

}  // namespace

// Reads the host option once, collects the ticked rows with folders expanded, checks the download
// folder, then hands the requests to the session, which starts them on its own worker and leaves
// out files already queued.
void runDownloadTask(TaskContext& task, DownloadSession& downloads, const DownloadOrder& order) {
    // Read once, as the address task does.
    const bool replaceHost = task.port.isChecked(CheckControl::Replace);
    TickedTree tree(task, ListingFor::Download);
    if (!tree.collect()) {
        return;
    }
    const std::string folder = utf8ToAnsi(order.folder);
    std::string error;
    // The folder is checked before any request is built, so nothing is queued into a folder that
    // cannot be used.
    if (!transfer::DownloadFolder::open(order.folder, error)) {
        task.port.appendLog(ansi<"无法使用下载文件夹 ">() + folder + ansi<"：">() +
                            utf8ToAnsi(error));
        return;
    }
    std::vector<transfer::TransferRequest> requests = tree.requests(order.folder);
    // A stop that comes while requests are built queues nothing.
    if (task.stop.stop_requested()) {
        return;
    }
    const DownloadSession::Added added =
        downloads.add(std::move(requests), order.options, replaceHost);
    std::string line =
        ansi<"开始下载 ">() + std::to_string(added.files) + ansi<" 个文件到 ">() + folder;
    // Example: of 8 ticked files, 3 already waiting in the list, so the line says 5 files plus 3
    // already in the list.
    if (added.skipped > 0) {
        line += ansi<"（另有 ">() + std::to_string(added.skipped) + ansi<" 个已在下载列表中）">();
    }
    task.port.appendLog(line);
    task.port.showDownloads();
}

void runAria2Task(TaskContext& task, const Aria2Order& order) {
    const bool replaceHost = task.port.isChecked(CheckControl::Replace);
    TickedTree tree(task, ListingFor::Aria2);
    if (!tree.collect()) {
        return;
    }
    const ShareEntryList& files = tree.choice().files;
    if (files.empty()) {
        task.port.appendLog(ansi<"所选的文件夹中没有文件，未发送到 aria2.">());
        return;
    }
    const std::vector<transfer::LocalName> names = tree.fileNames();
    std::vector<std::int64_t> ids;
    ids.reserve(files.size());
    for (const ShareEntry& file : files) {
        ids.push_back(file.fs_id);
    }
    // When a file's local name has an error, its share path names it in the log instead.
    const auto nameOf = [&](std::size_t at) {
        return names[at].error.empty() ? utf8ToAnsi(names[at].text()) : files[at].path;
    };

    WindowCaptchaPrompt prompt(task.port, task.state);
    transfer::AddressRound round(task.client, prompt, {false, replaceHost});
    std::vector<transfer::Aria2Download> downloads;
    // Rejected files leave gaps, so this maps each download back to its file: if file 1 of files 0
    // to 2 is rejected, fileOf is [0, 2].
    std::vector<std::size_t> fileOf;  // by download
    TransferSetup setup;
    const transfer::AddressReply end = transfer::requestInBatches(
        round, ids,
        [&](std::size_t first, const transfer::AddressReply& reply) {
            for (std::size_t i = 0; i < reply.addresses.size(); ++i) {
                // first is the position of this batch's first id in ids, so first + i indexes
                // names and files.
                const std::size_t at = first + i;
                const std::string address = ansiToUtf8(reply.addresses[i]);
                const std::string problem = transfer::handoffProblem(address, &names[at]);
                if (!problem.empty()) {
                    task.port.appendLog(ansi<"未发送到 aria2：">() + nameOf(at) + ansi<"：">() +
                                        utf8ToAnsi(problem));
                } else {
                    downloads.push_back({address, names[at].text()});
                    fileOf.push_back(at);
                }
            }
            // The setup of the last reply is kept; its user agent and proxy go with every download
            // sent to aria2.
            setup = reply.setup;
            return true;
        },
        task.stop);
    // No log line, because the window is closing.
    if (end.end == transfer::AddressEnd::Stopped) {
        return;  // the window is closing
    }
    if (!end.given()) {
        task.port.appendLog(ansi<"未发送到 aria2：">() + end.describe());
        return;
    }
    std::size_t sent = 0;
    std::size_t tried = 0;
    (void)transfer::sendToAria2(
        order.rpc, order.secret, downloads, setup.userAgent, order.connections, setup.proxy,
        [&](std::size_t index, const Aria2Sent& result) {
            // index counts downloads, not files, so fileOf gives the name.
            const std::string name = nameOf(fileOf[index]);
            ++tried;
            if (result.ok()) {
                ++sent;
                task.port.appendLog(ansi<"已发送到 aria2：">() + name + ansi<"（GID ">() +
                                    utf8ToAnsi(result.gid) + ansi<"）">());
            } else {
                task.port.appendLog(ansi<"未能发送到 aria2：">() + name + ansi<"：">() +
                                    aria2Problem(order, result));
            }
            return true;
        },
        task.stop);
    if (task.stop.stop_requested()) {
        return;
    }
    // Failures are counted against all files, so rejected and unsent files count too: of 10 files
    // with 2 rejected and 5 of 8 tried, 4 sent, it reads 4 sent, 6 failed, 3 not sent.
    std::string summary = ansi<"发送到 aria2 完成：成功 ">() + std::to_string(sent) +
                          ansi<" 个，失败 ">() + std::to_string(files.size() - sent) +
                          ansi<" 个">();
    if (tried < downloads.size()) {
        // The hand-off ends at its first failure: the rest were never sent.
        summary +=
            ansi<"，其余 ">() + std::to_string(downloads.size() - tried) + ansi<" 个未发送">();
    }
    task.port.appendLog(summary + ".");
}

}  // namespace linkhaul
