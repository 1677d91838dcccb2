#include "cli/CliCommands.h"

#include <fstream>
#include <string>
#include <utility>

#include "cli/AddressRequests.h"
#include "cli/Aria2Handoff.h"
#include "cli/EntryOutput.h"
#include "cli/FileSelection.h"
#include "cli/GetCommand.h"
#include "cli/ResultOutput.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "shareapi/LinkIntake.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"
#include "transfer/LocalNames.h"
#include "transfer/NamePlan.h"
#include "workflow/CookieImport.h"

namespace linkhaul::cli {
namespace {

using transfer::LocalName;
using transfer::NamePlan;

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

int failWith(std::ostream& err, const std::string& ansiReason) {
    err << terminalText(ansiToUtf8(ansiReason)) << '\n';
    return EXIT_FAILED;
}

int printListing(const CliArguments& args, const ShareEntryList& entries, std::ostream& out) {
    if (args.json) {
        printEntriesJson(out, entries);
    } else {
        printEntries(out, entries);
    }
    return writable(out, true) ? EXIT_OK : EXIT_FAILED;
}

// The tree under DIR: as columns once every entry is in (they line up over
// the whole tree), or one JSON line per entry as the walk reaches it.
int printTree(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
              std::ostream& out, std::ostream& err) {
    const std::string dir = utf8ToAnsi(args.dir);
    ShareEntryList all;
    const TreeWalk walk = walkTree(
        shareLister(client), dir,
        [&](const ShareEntry& entry) {
            if (!args.json) {
                all.push_back(entry);
                return true;
            }
            printEntryJson(out, entry);
            return writable(out);
        },
        dir == "/" ? &top : nullptr);
    if (!walk.succeeded) {
        (void)writable(out, true);
        return failWith(err, walk.reason);
    }
    if (!writable(out)) {
        return EXIT_FAILED;
    }
    return printListing(args, all, out);
}

// What the address of one file or pack becomes: printed (links), or handed
// to aria2 with the file's local name. An address that cannot be, or a
// file without a local name, is left out with a line saying why.
class AddressSink {
public:
    AddressSink(const CliArguments& args, std::ostream& out, std::ostream& err)
        : args_(args), out_(out), err_(err) {}

    void take(const std::string& ansiAddress, const ShareEntry& entry, const LocalName* local) {
        const std::string address = ansiToUtf8(ansiAddress);
        std::string problem;
        if (!usableAddress(address)) {
            problem = "its address holds blanks or control characters";
        } else if (local) {
            problem = local->error;
        }
        if (!problem.empty()) {
            const std::string what =
                args_.packed ? "the packed archive" : terminalText(ansiToUtf8(entry.path));
            err_ << "left out " << what << ": " << problem << '\n';
            allTaken_ = false;
        } else if (args_.aria2File || args_.aria2Rpc) {
            downloads_.push_back({address, local ? std::optional(local->text()) : std::nullopt});
        } else {
            out_ << address << '\n';
        }
    }

    [[nodiscard]] std::vector<Aria2Download>& downloads() { return downloads_; }
    [[nodiscard]] bool allTaken() const { return allTaken_; }

private:
    const CliArguments& args_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<Aria2Download> downloads_;
    bool allTaken_ = true;
};

// The downloads handed to aria2: as an input file, through its RPC, or both.
bool handToAria2(const CliArguments& args, const std::vector<Aria2Download>& downloads,
                 const ShareClient& client, std::ostream& out, std::ostream& err) {
    const std::string userAgent = client.userAgent();
    if (args.aria2File) {
        std::ofstream file(*args.aria2File, std::ios::binary | std::ios::trunc);
        file << aria2InputFile(downloads, userAgent);
        file.close();
        if (!file) {
            err << "cannot write " << *args.aria2File << '\n';
            return false;
        }
    }
    return !args.aria2Rpc || sendToAria2(*args.aria2Rpc, args.aria2Secret, downloads, userAgent,
                                         client.proxy(), out, err);
}

// links: the addresses, printed one a line as each request answers, or
// handed to aria2 once all are in, each file under its local name.
int requestSelection(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
                     std::istream& in, std::ostream& out, std::ostream& err) {
    const bool toAria2 = args.aria2File || args.aria2Rpc;
    std::optional<NamePlan> plan;
    if (toAria2 && !args.packed) {
        plan.emplace(top, shareLister(client));
    }
    const FileSelection selection =
        selectFiles(args, plan ? plan->lister() : shareLister(client), top);
    if (!selection.error.empty()) {
        err << terminalText(selection.error) << '\n';
        return EXIT_FAILED;
    }
    const std::vector<LocalName> names =
        plan ? plan->names(selection.entries) : std::vector<LocalName>();
    const std::size_t step = args.packed ? selection.ids.size() : MAX_IDS_PER_REQUEST;
    AddressSink sink(args, out, err);
    for (std::size_t first = 0; first < selection.ids.size(); first += step) {
        const std::size_t last = std::min(selection.ids.size(), first + step);
        const std::vector<std::int64_t> ids(selection.ids.begin() + static_cast<long>(first),
                                            selection.ids.begin() + static_cast<long>(last));
        const AddressReply reply = askAddresses(args, ids, client, in, err);
        if (!reply.addresses) {
            err << terminalText(reply.reason) << '\n';
            return EXIT_FAILED;
        }
        if (!args.packed && reply.addresses->size() != ids.size()) {
            err << "the service gave " << reply.addresses->size() << " addresses for " << ids.size()
                << " files\n";
            return EXIT_FAILED;
        }
        for (std::size_t i = 0; i < reply.addresses->size(); ++i) {
            const std::size_t at = args.packed ? first : first + i;
            sink.take((*reply.addresses)[i], selection.entries[at], plan ? &names[at] : nullptr);
        }
        if (!toAria2 && !writable(out, true)) {
            return EXIT_FAILED;
        }
    }
    if (toAria2 && !handToAria2(args, sink.downloads(), client, out, err)) {
        return EXIT_FAILED;
    }
    return sink.allTaken() ? EXIT_OK : EXIT_FAILED;
}

// --cookies: the visitor's own session, in the jar before the first request.
bool loadCookies(const std::string& path, ShareClient& client, std::ostream& err) {
    const CookieImport import = importCookieFile(client, path);
    if (!import.readable) {
        err << "--cookies " << path << ": " << import.reason << '\n';
        return false;
    }
    if (!import.parsed.ok()) {
        err << "--cookies " << path << ": " << describeCookieFileError(import.parsed) << '\n';
        return false;
    }
    return true;
}

int runOperation(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    if (args.timeoutMs) {
        (void)client.setTimeouts(args.timeoutMs, args.timeoutMs, args.timeoutMs);
    }
    if (args.proxy) {
        client.setProxy(*args.proxy);
    }
    if (args.insecure) {
        client.setIgnoreCertErrors(true);
        err << "linkhaul-cli: --insecure: certificates are not checked in this run\n";
    }
    if (args.cookies && !loadCookies(*args.cookies, client, err)) {
        return EXIT_FAILED;
    }
    ShareEntryList entries;
    // LINK may be a whole pasted message; --code wins over a code found in it.
    const PastedLink pasted =
        readPastedLink(utf8ToAnsi(args.link), args.code ? utf8ToAnsi(*args.code) : std::string());
    const ShareResult opened =
        ShareResult::read(client.openShare(entries, pasted.link, pasted.code));
    if (!opened.succeeded()) {
        return failWith(err, failureReason(opened));
    }
    switch (args.command) {
        case Command::Open:
            return printListing(args, entries, out);
        case Command::List: {
            if (args.recursive) {
                return printTree(args, client, entries, out, err);
            }
            const ShareResult listed =
                ShareResult::read(client.listDirectory(utf8ToAnsi(args.dir), entries));
            if (!listed.succeeded()) {
                return failWith(err, failureReason(listed));
            }
            return printListing(args, entries, out);
        }
        case Command::Links:
            return requestSelection(args, client, entries, in, out, err);
        case Command::Get:
            return runGet(args, client, entries, in, out, err);
        default:
            return EXIT_USAGE;
    }
}

}  // namespace

int runCommand(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
               std::ostream& err) {
    return endOfResults(out, err, runOperation(args, client, in, out, err));
}

}  // namespace linkhaul::cli
