/*
 * Runs the get command. Getter finds the operands with selectFiles through a NamePlan lister,
 * opens the output folder and builds the transfer requests. It then feeds them to a TransferQueue
 * that fetches addresses through an AddressRound. GetView receives each file's state from the
 * queue: it draws one progress line on err, and writes a result line per file to out, or to err on
 * failure. One stop_source is shared by interrupts and by unwritable output to halt the queue, and
 * run turns how the queue ended into the exit code.
 */
#include "cli/GetCommand.h"

#include <unistd.h>

#include <stop_token>
#include <utility>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/Interrupts.h"
#include "cli/ProgressLine.h"
#include "cli/ResultOutput.h"
#include "cli/TerminalCaptchaPrompt.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/AddressRound.h"
#include "transfer/DownloadChoice.h"
#include "transfer/LocalFiles.h"
#include "transfer/NamePlan.h"
#include "transfer/TransferQueue.h"

namespace linkhaul::cli {
namespace {

using transfer::FileProgress;
using transfer::FileState;
using transfer::JobId;
using transfer::TransferRequest;

// What the terminal shows of the queue: the progress line of the file on
// its way, and a line for each file that is in place or failed. Results
// that cannot be written stop the queue.
class GetView : public transfer::TransferObserver {
public:
    GetView(const std::vector<TransferRequest>& requests, ProgressLine& progress, std::ostream& out,
            std::ostream& err, std::stop_source& stop)
        : requests_(requests), progress_(progress), out_(out), err_(err), stop_(stop) {}

    void changed(const FileProgress& file) override {
        // Job ids are used as 1-based positions in requests, matching the order run adds them to
        // the queue.
        const TransferRequest& request = requests_[file.id - 1];
        switch (file.state) {
            case FileState::Running:
                // A file not yet drawn starts a fresh progress line; later reports for the same
                // file only update it.
                if (drawing_ != file.id) {
                    drawing_ = file.id;
                    progress_.start(terminalText(request.local.text()), file.size, file.bytes);
                } else {
                    progress_.update(file.bytes, file.bytesPerSecond, file.secondsLeft);
                }
                break;
            case FileState::Done:
                progress_.clear();
                drawing_ = 0;
                if (request.entry.isdir == 1) {
                    break;  // a folder made says nothing; its files do
                }
                // wasComplete marks a file that was already in place, so it is reported as
                // "complete" rather than "downloaded".
                out_ << (file.wasComplete ? "complete " : "downloaded ")
                     << terminalText(request.local.text()) << '\n';
                // Output that can no longer be written stops the whole queue, not only this file.
                if (!writable(out_, true)) {
                    unwritable_ = true;
                    stop_.request_stop();
                }
                break;
            case FileState::Failed: {
                progress_.clear();
                drawing_ = 0;
                ++failures_;
                // The local name is used unless planning it failed; in that case the file's share
                // path names it.
                const std::string name = request.local.error.empty()
                                             ? request.local.text()
                                             : platform::ansiToUtf8(request.entry.path);
                // std::endl flushes, so the failure shows at once between progress redraws.
                err_ << "failed " << terminalText(name) << ": " << terminalText(file.reason)
                     << std::endl;
                break;
            }
            default:
                break;
        }
    }

    [[nodiscard]] bool unwritable() const { return unwritable_; }
    [[nodiscard]] int failures() const { return failures_; }

private:
    const std::vector<TransferRequest>& requests_;
    ProgressLine& progress_;
    std::ostream& out_;
    std::ostream& err_;
    std::stop_source& stop_;
    // The job whose progress line is on screen; 0 when none is.
    JobId drawing_ = 0;
    bool unwritable_ = false;
    int failures_ = 0;
};

class Getter {
public:
    Getter(const GetOptions& options, ShareClient& client, std::istream& in, std::ostream& out,
           std::ostream& err)
        : options_(options),
          client_(client),
          in_(in),
          out_(out),
          err_(err),
          progress_(err, !options.quiet && ::isatty(STDERR_FILENO) == 1,
                    terminalColumns(STDERR_FILENO)) {}

    int run(const ShareEntryList& top) {
        transfer::NamePlan plan(top, shareLister(client_));
        // Folders::Kept makes the selection carry the folders -r takes, so they are created even
        // when empty.
        const FileSelection selection =
            selectFiles(options_.choice, plan.lister(), top, Folders::Kept);
        // An interrupt during selection ends the run before the output folder is opened or any
        // address is asked for.
        if (interruptSignal() != 0) {
            return interruptedExit();
        }
        if (!selection.error.empty()) {
            err_ << terminalText(selection.error) << '\n';
            return EXIT_FAILED;
        }
        std::string error;
        if (!transfer::DownloadFolder::open(options_.outputDir, error)) {
            err_ << error << '\n';
            return EXIT_FAILED;
        }
        const std::vector<TransferRequest> requests = transfer::downloadRequests(
            plan, selection.folders, selection.entries, options_.outputDir);

        // The prompt clears the progress line before asking, so the question is not drawn over it.
        TerminalCaptchaPrompt prompt(options_.captchaImage, in_, err_,
                                     [this] { progress_.clear(); });
        // The first option is false: addresses are asked for file by file, never as a packed
        // archive.
        transfer::AddressRound round(client_, prompt, {false, options_.replaceHost});
        std::stop_source stop;
        // The interrupt is forwarded into the same stop_source that GetView uses for unwritable
        // output; the callback is unregistered when run returns.
        const std::stop_callback interrupted(interruptStop(), [&stop] { stop.request_stop(); });
        GetView view(requests, progress_, out_, err_, stop);
        transfer::TransferOptions queueOptions;
        queueOptions.force = options_.force;
        queueOptions.connections = options_.connections;
        transfer::TransferQueue queue(round, view, queueOptions);
        for (const TransferRequest& request : requests) {
            (void)queue.add(request);
        }
        const transfer::QueueRun end = queue.run(stop.get_token());
        // Unwritable output is checked first, so it gives EXIT_FAILED even though the queue also
        // reports being stopped.
        if (view.unwritable()) {
            return EXIT_FAILED;
        }
        if (end.stopped) {
            // end.interrupted holds the id of the file cut short, 1-based like the ids GetView
            // receives.
            if (end.interrupted) {
                sayInterrupted(requests[*end.interrupted - 1]);
            }
            return interruptedExit();
        }
        return view.failures() == 0 ? EXIT_OK : EXIT_FAILED;
    }

private:
    // Clears the progress line and passes out to writable, ignoring its answer, before choosing
    // the exit code.
    int interruptedExit() {
        progress_.clear();
        (void)writable(out_, true);
        // 128 plus the signal, e.g. 130 after SIGINT (2); a stop with no signal recorded is a
        // plain failure.
        return interruptSignal() != 0 ? 128 + interruptSignal() : EXIT_FAILED;
    }

    void sayInterrupted(const TransferRequest& request) {
        progress_.clear();
        (void)writable(out_, true);
        transfer::LocalName part = request.local;
        // The partial file's name is derived from the local name, the file's id and its size; that
        // file is left in place.
        part.file = transfer::partialName(part.file, request.entry.fs_id, request.entry.size);
        err_ << "interrupted: " << terminalText(part.text())
             << " is kept; the next run continues it" << std::endl;
    }

    const GetOptions& options_;
    ShareClient& client_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressLine progress_;
    // An interrupt gives this command a moment to say what it kept.
    CleanStop cleanStop_;
};

}  // namespace

int runGet(const GetOptions& options, ShareClient& client, const ShareEntryList& top,
           std::istream& in, std::ostream& out, std::ostream& err) {
    // A fresh Getter per call, so its CleanStop exists only while this get runs.
    return Getter(options, client, in, out, err).run(top);
}

}  // namespace linkhaul::cli
