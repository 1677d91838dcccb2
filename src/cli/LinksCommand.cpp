/*
 * Runs the links command. selectFiles finds the operands, then requestInBatches asks for download
 * addresses batch by batch. Each address in a reply goes to AddressSink together with the entry,
 * and local name, at its position. The sink either prints addresses or keeps them for aria2. Once
 * every batch is in, handToAria2 writes an input file, sends the downloads over RPC, or both,
 * using the user agent and proxy of the last reply. A NamePlan exists only when addresses go to
 * aria2 unpacked, so local names exist only then.
 */
#include "cli/LinksCommand.h"

#include <fstream>
#include <utility>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/Interrupts.h"
#include "cli/ResultOutput.h"
#include "cli/TerminalCaptchaPrompt.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "transfer/AddressRound.h"
#include "transfer/Aria2Handoff.h"
#include "transfer/NamePlan.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using transfer::Aria2Download;
using transfer::Aria2Failure;
using transfer::Aria2Sent;
using transfer::LocalName;

// What the address of one file or pack becomes: printed, or kept for aria2
// with the file's local name. An address that cannot be, or a file without
// a local name, is left out with a line saying why.
class AddressSink {
public:
    AddressSink(const LinksOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    void take(const std::string& ansiAddress, const ShareEntry& entry, const LocalName* local) {
        const std::string address = ansiToUtf8(ansiAddress);
        // handoffProblem judges the address together with its local name; an empty answer means
        // the address can be used.
        const std::string problem = transfer::handoffProblem(address, local);
        if (!problem.empty()) {
            // A packed reply stands for the whole selection, so it is named as the archive rather
            // than by one entry's path.
            const std::string what = options_.choice.packed ? "the packed archive"
                                                            : terminalText(ansiToUtf8(entry.path));
            err_ << "left out " << what << ": " << problem << '\n';
            allTaken_ = false;
        } else if (options_.aria2File || options_.aria2Rpc) {
            // Without a plan, local is null and the download carries no local name.
            downloads_.push_back({address, local ? std::optional(local->text()) : std::nullopt});
        } else {
            // Without aria2, each usable address is printed at once, one per line.
            out_ << address << '\n';
        }
    }

    [[nodiscard]] const std::vector<Aria2Download>& downloads() const { return downloads_; }
    [[nodiscard]] bool allTaken() const { return allTaken_; }

private:
    const LinksOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<Aria2Download> downloads_;
    bool allTaken_ = true;
};

// The line about a download aria2 did not take.
std::string aria2Failure(const LinksOptions& options, const Aria2Download& download,
                         const Aria2Sent& sent) {
    // Reached only from the RPC send in handToAria2, after aria2Rpc was checked to be set.
    const std::string& url = *options.aria2Rpc;
    switch (sent.failure) {
        case Aria2Failure::BadAddress:
            return "not an address aria2 can be reached at: " + url;
        case Aria2Failure::Unreachable:
            return "cannot reach aria2 at " + url + " (" +
                   (sent.detail.empty() ? "is it running with --enable-rpc?" : sent.detail) + ")";
        case Aria2Failure::NotAria2:
            return url + " does not answer as aria2's JSON-RPC (" + sent.detail + ")";
        case Aria2Failure::Refused: {
            std::string line = "aria2 refused the download: " + terminalText(sent.detail);
            // The hint depends on whether a secret was given at all.
            if (sent.unauthorized()) {
                line += options.aria2Secret ? " (a wrong --aria2-secret)"
                                            : " (it wants --aria2-secret)";
            }
            return line;
        }
        case Aria2Failure::NoGid:
            return url + " gave no GID for " + download.address;
        // A download with no failure yields an empty line.
        case Aria2Failure::None:
            break;
    }
    return {};
}

// The downloads handed to aria2, with the user agent and proxy of the client
// that asked for their addresses: as an input file, through its RPC, or both.
bool handToAria2(const LinksOptions& options, const std::vector<Aria2Download>& downloads,
                 const TransferSetup& setup, std::ostream& out, std::ostream& err) {
    if (options.aria2File) {
        // trunc replaces any earlier file. Write errors surface only after close flushes, hence
        // the check after it.
        std::ofstream file(*options.aria2File, std::ios::binary | std::ios::trunc);
        file << transfer::aria2InputFile(downloads, setup.userAgent, options.connections);
        file.close();
        if (!file) {
            err << "cannot write " << *options.aria2File << '\n';
            return false;
        }
    }
    if (!options.aria2Rpc) {
        return true;
    }
    bool handed = true;
    (void)transfer::sendToAria2(
        *options.aria2Rpc, options.aria2Secret, downloads, setup.userAgent, options.connections,
        setup.proxy, [&](std::size_t index, const Aria2Sent& sent) {
            // A refused download, or an out that cannot be written after printing a GID, leaves
            // handed false for this call.
            if (!sent.ok()) {
                err << aria2Failure(options, downloads[index], sent) << '\n';
                handed = false;
            } else {
                // One GID line per download aria2 accepted.
                out << terminalText(sent.gid) << '\n';
                handed = writable(out, true);
            }
            return handed;
        });
    return handed;
}

}  // namespace

int runLinks(const LinksOptions& options, ShareClient& client, const ShareEntryList& top,
             std::istream& in, std::ostream& out, std::ostream& err) {
    const bool toAria2 = options.aria2File || options.aria2Rpc;
    std::optional<transfer::NamePlan> plan;
    // Packed addresses are never named locally, so only unpacked aria2 handoffs need a plan.
    if (toAria2 && !options.choice.packed) {
        plan.emplace(top, shareLister(client));
    }
    const FileSelection selection =
        selectFiles(options.choice, plan ? plan->lister() : shareLister(client), top);
    if (!selection.error.empty()) {
        err << terminalText(selection.error) << '\n';
        return EXIT_FAILED;
    }
    const std::vector<LocalName> names =
        plan ? plan->names(selection.entries) : std::vector<LocalName>();

    TerminalCaptchaPrompt prompt(options.captchaImage, in, err);
    transfer::AddressRound round(client, prompt, {options.choice.packed, options.replaceHost});
    AddressSink sink(options, out, err);
    TransferSetup setup;
    const transfer::AddressReply end = transfer::requestInBatches(
        round, selection.ids,
        [&](std::size_t first, const transfer::AddressReply& reply) {
            for (std::size_t i = 0; i < reply.addresses.size(); ++i) {
                // When packed, every address in a reply belongs to the batch's first position;
                // otherwise address i belongs to position first + i. A batch starting at 4 with 3
                // addresses maps to entries 4, 5 and 6.
                const std::size_t at = options.choice.packed ? first : first + i;
                sink.take(reply.addresses[i], selection.entries[at], plan ? &names[at] : nullptr);
            }
            // Each reply overwrites setup, so aria2 gets the user agent and proxy of the last
            // reply.
            setup = reply.setup;
            // Addresses held for aria2 are not printed yet, so out is checked only when addresses
            // go to it directly.
            return toAria2 || writable(out, true);
        },
        interruptStop());
    // A stopped run ends with EXIT_FAILED and no further message here.
    if (end.end == transfer::AddressEnd::Stopped) {
        return EXIT_FAILED;
    }
    if (!end.given()) {
        // Any other end without addresses is explained by the round's own description, converted
        // from ANSI.
        err << terminalText(ansiToUtf8(end.describe())) << '\n';
        return EXIT_FAILED;
    }
    // aria2 is reached only after every batch is in, with all kept downloads at once.
    if (toAria2 && !handToAria2(options, sink.downloads(), setup, out, err)) {
        return EXIT_FAILED;
    }
    // Any address left out makes the exit a failure, even though the others were printed or handed
    // over.
    return sink.allTaken() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace linkhaul::cli
