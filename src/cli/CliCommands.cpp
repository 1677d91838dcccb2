#include "cli/CliCommands.h"

#include <fstream>
#include <string>
#include <utility>

#include "cli/AddressRequests.h"
#include "cli/Aria2Handoff.h"
#include "cli/EntryOutput.h"
#include "cli/FileSelection.h"
#include "cli/GetCommand.h"
#include "cli/LocalFiles.h"
#include "platform/CodePage.h"
#include "shareapi/LinkIntake.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"
#include "workflow/CookieImport.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

int failWith(std::ostream& err, const std::string& ansiReason) {
    err << ansiToUtf8(ansiReason) << '\n';
    return EXIT_FAILED;
}

int printListing(const CliArguments& args, const ShareEntryList& entries, std::ostream& out) {
    if (args.json) {
        printEntriesJson(out, entries);
    } else {
        printEntries(out, entries);
    }
    out.flush();
    return out ? EXIT_OK : EXIT_FAILED;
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
            if (args.json) {
                printEntryJson(out, entry);
            } else {
                all.push_back(entry);
            }
            return true;
        },
        dir == "/" ? &top : nullptr);
    if (!walk.succeeded) {
        out.flush();
        return failWith(err, walk.reason);
    }
    return printListing(args, all, out);
}

// The downloads for aria2: each address with the path below the share's top
// of its entry (none for a pack). A file whose name is unsafe or whose
// address cannot be handed on is left out with a line saying why.
std::vector<Aria2Download> aria2Downloads(const CliArguments& args,
                                          const std::vector<std::string>& addresses,
                                          const ShareEntryList& entries, const std::string& top,
                                          std::ostream& err, bool& allTaken) {
    std::vector<Aria2Download> downloads;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Aria2Download download{ansiToUtf8(addresses[i]), std::nullopt};
        std::string problem;
        if (!usableAddress(download.address)) {
            problem = "its address holds blanks or control characters";
        } else if (!args.packed) {
            const LocalName local = localNameOf(entries[i], top);
            problem = local.error;
            download.out = local.text();
        }
        if (!problem.empty()) {
            err << "left out " << printable(ansiToUtf8(entries[i].path)) << ": " << problem << '\n';
            allTaken = false;
            continue;
        }
        downloads.push_back(std::move(download));
    }
    return downloads;
}

// links: the addresses, printed one a line as each request answers, or
// handed to aria2 once all are in.
int requestSelection(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
                     std::istream& in, std::ostream& out, std::ostream& err) {
    const FileSelection selection = selectFiles(args, client, top);
    if (!selection.error.empty()) {
        err << selection.error << '\n';
        return EXIT_FAILED;
    }
    const bool toAria2 = args.aria2File || args.aria2Rpc;
    const std::size_t step = args.packed ? selection.ids.size() : MAX_IDS_PER_REQUEST;
    const std::string topPath = shareTop(top);
    std::vector<Aria2Download> downloads;
    bool allTaken = true;
    for (std::size_t first = 0; first < selection.ids.size(); first += step) {
        const std::size_t last = std::min(selection.ids.size(), first + step);
        const std::vector<std::int64_t> ids(selection.ids.begin() + static_cast<long>(first),
                                            selection.ids.begin() + static_cast<long>(last));
        const AddressReply reply = askAddresses(args, ids, client, in, err);
        if (!reply.addresses) {
            err << reply.reason << '\n';
            return EXIT_FAILED;
        }
        if (!toAria2) {
            for (const std::string& address : *reply.addresses) {
                out << ansiToUtf8(address) << '\n';
            }
            out.flush();
            continue;
        }
        if (!args.packed && reply.addresses->size() != ids.size()) {
            err << "the service gave " << reply.addresses->size() << " addresses for " << ids.size()
                << " files\n";
            return EXIT_FAILED;
        }
        const ShareEntryList entries(selection.entries.begin() + static_cast<long>(first),
                                     selection.entries.begin() + static_cast<long>(last));
        for (Aria2Download& download :
             aria2Downloads(args, *reply.addresses, entries, topPath, err, allTaken)) {
            downloads.push_back(std::move(download));
        }
    }
    if (!toAria2) {
        return EXIT_OK;
    }
    const std::string userAgent = client.userAgent();
    if (args.aria2File) {
        std::ofstream file(*args.aria2File, std::ios::binary | std::ios::trunc);
        file << aria2InputFile(downloads, userAgent);
        file.close();
        if (!file) {
            err << "cannot write " << *args.aria2File << '\n';
            return EXIT_FAILED;
        }
    }
    if (args.aria2Rpc && !sendToAria2(*args.aria2Rpc, args.aria2Secret, downloads, userAgent,
                                      client.proxy(), out, err)) {
        return EXIT_FAILED;
    }
    return allTaken ? EXIT_OK : EXIT_FAILED;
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

}  // namespace

int runCommand(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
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

}  // namespace linkhaul::cli
