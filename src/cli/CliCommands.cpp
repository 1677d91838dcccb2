/*
 * Runs a parsed command against one ShareClient. runOperation first applies the run-wide settings
 * (time-outs, proxy, certificate check, cookies, user agent), then runs page on its own, or opens
 * the share and dispatches on the command. Text from the command line goes through utf8ToAnsi
 * before it reaches the client, and the client's messages come back through ansiToUtf8. runCommand
 * passes the exit code through endOfResults.
 */
#include "cli/CliCommands.h"

#include <string>
#include <utility>

#include "cli/EntryOutput.h"
#include "cli/FileSelection.h"
#include "cli/GetCommand.h"
#include "cli/LinksCommand.h"
#include "cli/PageCommand.h"
#include "cli/ResultOutput.h"
#include "cli/SaveCommand.h"
#include "cli/TerminalText.h"
#include "platform/AnsiText.h"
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

int printListing(bool json, const ShareEntryList& entries, std::ostream& out) {
    if (json) {
        printEntriesJson(out, entries);
    } else {
        printEntries(out, entries);
    }
    // The listing succeeds only if out could still be written once everything was printed.
    return writable(out, true) ? EXIT_OK : EXIT_FAILED;
}

// The tree under DIR: as columns once every entry is in (they line up over
// the whole tree), or one JSON line per entry as the walk reaches it.
int printTree(bool json, const std::string& utf8Dir, ShareClient& client, const ShareEntryList& top,
              std::ostream& out, std::ostream& err) {
    const std::string dir = utf8ToAnsi(utf8Dir);
    ShareEntryList all;
    // In column mode entries are collected so the widths can cover the whole tree. In JSON mode
    // each line goes out at once, and returning writable(out) stops the walk as soon as out fails.
    const TreeWalk walk = walkTree(
        shareLister(client), dir,
        [&](const ShareEntry& entry) {
            if (!json) {
                all.push_back(entry);
                return true;
            }
            printEntryJson(out, entry);
            return writable(out);
        },
        dir == "/" ? &top : nullptr);
    // out is checked once more, its result ignored, before the walk's reason goes to err.
    if (!walk.succeeded) {
        (void)writable(out, true);
        return failWith(err, walk.reason);
    }
    if (!writable(out)) {
        return EXIT_FAILED;
    }
    // In JSON mode all stays empty, because the entries were printed during the walk.
    return printListing(json, all, out);
}

FileChoice fileChoice(const CliArguments& args) {
    return {args.files, args.recursive, args.packed};
}

int connections(const CliArguments& args) {
    return args.connections.value_or(transfer::DEFAULT_CONNECTIONS);
}

LinksOptions linksOptions(const CliArguments& args) {
    return {fileChoice(args), args.replaceHost, args.captchaImage, args.aria2File,
            args.aria2Rpc,    args.aria2Secret, connections(args)};
}

GetOptions getOptions(const CliArguments& args) {
    return {fileChoice(args), args.replaceHost, args.captchaImage, args.outputDir,
            args.force,       args.quiet,       connections(args)};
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
    // The one --timeout value is passed to all three of the client's time-outs.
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
    // Cookies go into the jar before any request; an unreadable or malformed file ends the run
    // before the share is touched.
    if (args.cookies && !loadCookies(*args.cookies, client, err)) {
        return EXIT_FAILED;
    }
    if (args.userAgent) {
        // Checked as the arguments were read.
        (void)client.setUserAgent(*args.userAgent);
    }
    // save needs the visitor's session, so a run without one fails before the share is opened.
    if (args.command == Command::Save && !saveHasSession(client, err)) {
        return EXIT_FAILED;
    }
    // page returns before openNamedShare, so this function never opens the share for it.
    if (args.command == Command::Page) {
        return runPage(args, client, out, err);
    }
    ShareEntryList entries;
    const ShareResult opened = openNamedShare(args, client, entries);
    if (!opened.succeeded()) {
        return failWith(err, opened.failureText());
    }
    switch (args.command) {
        case Command::Open:
            return printListing(args.json, entries, out);
        case Command::List: {
            if (args.recursive) {
                return printTree(args.json, args.dir, client, entries, out, err);
            }
            const ShareResult listed =
                ShareResult::read(client.listDirectory(utf8ToAnsi(args.dir), entries));
            if (!listed.succeeded()) {
                return failWith(err, listed.failureText());
            }
            return printListing(args.json, entries, out);
        }
        case Command::Links:
            return runLinks(linksOptions(args), client, entries, in, out, err);
        case Command::Get:
            return runGet(getOptions(args), client, entries, in, out, err);
        case Command::Save:
            return runSave(args, client, entries, out, err);
        default:
            // Only Help and Version could reach this point; runOperation treats them as a usage
            // error.
            return EXIT_USAGE;
    }
}

}  // namespace

ShareResult openNamedShare(const CliArguments& args, ShareClient& client,
                           ShareEntryList& entries) {
    // With no --code, an empty string is passed, and readPastedLink decides between that and any
    // code found in the pasted text.
    const PastedLink pasted =
        readPastedLink(utf8ToAnsi(args.link), args.code ? utf8ToAnsi(*args.code) : std::string());
    return ShareResult::read(client.openShare(entries, pasted.link, pasted.code));
}

// The reason is converted to UTF-8 and passed through terminalText before it is printed; the
// return is always EXIT_FAILED.
int failWith(std::ostream& err, const std::string& ansiReason) {
    err << terminalText(ansiToUtf8(ansiReason)) << '\n';
    return EXIT_FAILED;
}

int runCommand(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
               std::ostream& err) {
    return endOfResults(out, err, runOperation(args, client, in, out, err));
}

}  // namespace linkhaul::cli
