#include "cli/GetCommand.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/AddressRequests.h"
#include "cli/CliCommands.h"
#include "cli/FileSelection.h"
#include "cli/Interrupts.h"
#include "cli/ProgressLine.h"
#include "cli/ResultOutput.h"
#include "cli/TerminalText.h"
#include "json/JsonDocument.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/LocalFiles.h"
#include "transfer/NamePlan.h"
#include "transfer/PartFile.h"

namespace linkhaul::cli {
namespace {

using transfer::DownloadFolder;
using transfer::LocalName;
using transfer::NamePlan;
using transfer::PartFile;
using transfer::partialName;
using transfer::UniqueFd;

// A file to fetch and where it goes.
struct Job {
    ShareEntry entry;
    LocalName local;
};

// Unwritable: the results could not be written; nothing more is done.
enum class Outcome { Done, Failed, Interrupted, Unwritable };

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

class Getter {
public:
    Getter(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
           std::ostream& err)
        : args_(args),
          client_(client),
          in_(in),
          out_(out),
          err_(err),
          progress_(err, !args.quiet && ::isatty(STDERR_FILENO) == 1,
                    terminalColumns(STDERR_FILENO)) {}

    int run(const ShareEntryList& top) {
        NamePlan plan(top, shareLister(client_));
        const FileSelection selection = selectFiles(args_, plan.lister(), top, Folders::Kept);
        if (interruptSignal() != 0) {
            return interruptedExit();
        }
        if (!selection.error.empty()) {
            err_ << terminalText(selection.error) << '\n';
            return EXIT_FAILED;
        }
        std::string error;
        folder_ = DownloadFolder::open(args_.outputDir, error);
        if (!folder_) {
            err_ << error << '\n';
            return EXIT_FAILED;
        }
        // Folders first, so that an empty one is there too.
        const std::vector<LocalName> folderNames = plan.names(selection.folders);
        for (std::size_t i = 0; i < selection.folders.size(); ++i) {
            const Job folder{selection.folders[i], folderNames[i]};
            if (!folder.local.error.empty() || !folder_->makeFolder(folder.local, error)) {
                failed(folder, folder.local.error.empty() ? error : folder.local.error);
            }
        }
        const std::vector<LocalName> fileNames = plan.names(selection.entries);
        std::vector<Job> pending;
        for (std::size_t i = 0; i < selection.entries.size(); ++i) {
            Job job{selection.entries[i], fileNames[i]};
            if (!job.local.error.empty()) {
                failed(job, job.local.error);
                continue;
            }
            const std::optional<Outcome> outcome = withoutAddress(job);
            if (outcome == Outcome::Unwritable) {
                return EXIT_FAILED;
            }
            if (!outcome) {
                pending.push_back(std::move(job));
            }
        }
        for (std::size_t first = 0; first < pending.size(); first += MAX_IDS_PER_REQUEST) {
            const std::size_t last = std::min(pending.size(), first + MAX_IDS_PER_REQUEST);
            const Outcome outcome = fetchBatch(pending, first, last);
            if (outcome == Outcome::Interrupted) {
                return interruptedExit();
            }
            if (outcome == Outcome::Unwritable) {
                return EXIT_FAILED;
            }
        }
        return failures_ == 0 ? EXIT_OK : EXIT_FAILED;
    }

private:
    // Files that need no address: complete already, or empty. nullopt for
    // one that needs its address.
    std::optional<Outcome> withoutAddress(const Job& job) {
        if (job.entry.size != 0 && args_.force) {
            return std::nullopt;
        }
        std::string error;
        const UniqueFd folder = folder_->folderFor(job.local, error);
        if (!folder.valid()) {
            return failed(job, error);
        }
        PartFile part(folder.get(), job.local.file, job.entry.fs_id, job.entry.size);
        if (!args_.force && part.complete()) {
            return finished(job, "complete");
        }
        if (job.entry.size != 0) {
            return std::nullopt;
        }
        if (!part.open(true) || !part.finish()) {
            return failed(job, part.reason());
        }
        return finished(job, "downloaded");
    }

    Outcome fetchBatch(const std::vector<Job>& jobs, std::size_t first, std::size_t last) {
        std::vector<std::int64_t> ids;
        for (std::size_t i = first; i < last; ++i) {
            ids.push_back(jobs[i].entry.fs_id);
        }
        const AddressReply reply = askAddresses(args_, ids, client_, in_, err_);
        if (!reply.addresses && interruptSignal() != 0) {
            return Outcome::Interrupted;
        }
        std::string problem = reply.reason;
        if (!reply.addresses && problem.empty()) {
            problem = "the service gave none";
        } else if (reply.addresses && reply.addresses->size() != ids.size()) {
            problem = "the service gave " + std::to_string(reply.addresses->size()) +
                      " addresses for " + std::to_string(ids.size()) + " files";
        }
        for (std::size_t i = first; i < last; ++i) {
            const Outcome outcome = problem.empty()
                                        ? fetch(jobs[i], (*reply.addresses)[i - first])
                                        : failed(jobs[i], "no download address: " + problem);
            if (outcome == Outcome::Interrupted) {
                sayInterrupted(jobs[i]);
            }
            if (outcome == Outcome::Interrupted || outcome == Outcome::Unwritable) {
                return outcome;
            }
        }
        return Outcome::Done;
    }

    Outcome fetch(const Job& job, std::string address) {
        std::string error;
        const UniqueFd folder = folder_->folderFor(job.local, error);
        if (!folder.valid()) {
            return failed(job, error);
        }
        PartFile part(folder.get(), job.local.file, job.entry.fs_id, job.entry.size,
                      [this](std::int64_t have) { progress_.update(have); });
        if (!part.open(args_.force)) {
            return failed(job, part.reason());
        }
        progress_.start(terminalText(job.local.text()), part.size(), part.have());
        const Outcome outcome = transfer(job, std::move(address), part);
        if (outcome == Outcome::Failed) {
            part.discardIfEmpty();
        }
        return outcome;
    }

    // Brings part to its full size from address: continuing after a cut,
    // asking for the address again once when the host refuses it.
    Outcome transfer(const Job& job, std::string address, PartFile& part) {
        bool askedAgain = false;
        int resumes = 0;
        while (part.have() < part.size()) {
            const std::int64_t from = part.have();
            const DownloadResult result = client_.download(address, part, from);
            switch (result.end) {
                case DownloadEnd::Complete:
                    if (part.have() == part.size()) {
                        break;
                    }
                    // A body without a declared length, ended short: as cut.
                    [[fallthrough]];
                case DownloadEnd::Cut:
                    if (part.have() == from || ++resumes > MAX_RESUMES) {
                        const std::string why =
                            result.error.empty() ? "" : " (" + result.error + ")";
                        return failed(job, "the transfer broke off at " +
                                               std::to_string(part.have()) + " of " +
                                               std::to_string(part.size()) + " bytes" + why);
                    }
                    break;
                case DownloadEnd::Refused: {
                    const std::string refusal = refusalText(result);
                    if (!refusedAddress(result.status) || askedAgain) {
                        return failed(
                            job, askedAgain ? refusal + ", also for a fresh address" : refusal);
                    }
                    askedAgain = true;
                    progress_.clear();
                    const AddressReply fresh =
                        askAddresses(args_, {job.entry.fs_id}, client_, in_, err_);
                    if (!fresh.addresses && interruptSignal() != 0) {
                        return Outcome::Interrupted;
                    }
                    if (!fresh.addresses || fresh.addresses->size() != 1) {
                        return failed(
                            job, refusal + ", and asking again gave no address: " + fresh.reason);
                    }
                    address = fresh.addresses->front();
                    break;
                }
                case DownloadEnd::Stopped:
                    return failed(job, part.reason().empty() ? result.error : part.reason());
                case DownloadEnd::NoReply:
                    return failed(job, "no reply from the download host: " + result.error);
                case DownloadEnd::Aborted:
                    return Outcome::Interrupted;
            }
        }
        if (!part.finish()) {
            return failed(job, part.reason());
        }
        return finished(job, "downloaded");
    }

    Outcome finished(const Job& job, const char* how) {
        progress_.clear();
        out_ << how << ' ' << terminalText(job.local.text()) << '\n';
        return writable(out_, true) ? Outcome::Done : Outcome::Unwritable;
    }

    Outcome failed(const Job& job, const std::string& reason) {
        progress_.clear();
        ++failures_;
        const std::string name =
            job.local.error.empty() ? job.local.text() : platform::ansiToUtf8(job.entry.path);
        err_ << "failed " << terminalText(name) << ": " << terminalText(reason) << std::endl;
        return Outcome::Failed;
    }

    int interruptedExit() {
        progress_.clear();
        (void)writable(out_, true);
        return interruptSignal() != 0 ? 128 + interruptSignal() : EXIT_FAILED;
    }

    void sayInterrupted(const Job& job) {
        progress_.clear();
        (void)writable(out_, true);
        LocalName part = job.local;
        part.file = partialName(part.file, job.entry.fs_id, job.entry.size);
        err_ << "interrupted: " << terminalText(part.text())
             << " is kept; the next run continues it" << std::endl;
    }

    const CliArguments& args_;
    ShareClient& client_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressLine progress_;
    std::optional<DownloadFolder> folder_;
    int failures_ = 0;
    // An interrupt gives this command a moment to say what it kept.
    CleanStop cleanStop_;
};

}  // namespace

int runGet(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
           std::istream& in, std::ostream& out, std::ostream& err) {
    return Getter(args, client, in, out, err).run(top);
}

}  // namespace linkhaul::cli
