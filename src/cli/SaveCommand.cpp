/*
 * Copies the chosen files of a share into a folder of the user's netdisk with one request and
 * reports each item. selectFiles picks the entries with folders kept whole; the target folder is
 * normalised by saveFolderPath, converted to ANSI and sent with the ids through saveToNetdisk;
 * ShareResult::read parses the reply. Items in the reply are paired with the selected entries by
 * index, and printItem writes each one as text or as a JSON line.
 */
#include "cli/SaveCommand.h"

#include <string>

#include "cli/CliCommands.h"
#include "cli/EntryOutput.h"
#include "cli/FileSelection.h"
#include "cli/ResultOutput.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareSave.h"
#include "shareapi/ShareTree.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// Where an item went: the service's word for it, else the folder and its name.
std::string destinationOf(const SaveItem& item, const ShareEntry& entry,
                          const std::string& folder) {
    // The service's own destination is preferred when it gives one.
    if (!item.to.empty()) {
        return ansiToUtf8(item.to);
    }
    return childPath(folder, ansiToUtf8(entry.server_filename));
}

void printItem(const CliArguments& args, const SaveItem& item, const ShareEntry& entry,
               const std::string& folder, std::ostream& out, std::ostream& err) {
    // The share path falls back to the entry's path when the reply names none.
    const std::string from = ansiToUtf8(item.from.empty() ? entry.path : item.from);
    // With --json every item goes to out, failures included; in text mode failures go to err.
    if (args.json) {
        out << "{\"fs_id\":" << item.fs_id << ",\"path\":" << jsonQuote(from)
            << ",\"saved\":" << (item.saved ? "true" : "false");
        if (item.saved) {
            out << ",\"to\":" << jsonQuote(destinationOf(item, entry, folder));
        } else {
            out << ",\"reason\":" << jsonQuote(ansiToUtf8(item.reason));
        }
        out << "}\n";
    } else if (item.saved) {
        out << "saved " << terminalText(from) << " -> "
            << terminalText(destinationOf(item, entry, folder)) << '\n';
    } else {
        err << "failed " << terminalText(from) << ": " << terminalText(ansiToUtf8(item.reason))
            << '\n';
    }
}

}  // namespace

bool saveHasSession(const ShareClient& client, std::ostream& err) {
    if (client.hasSession()) {
        return true;
    }
    err << "linkhaul-cli: save puts the files into your own netdisk and needs your session:\n"
           "  --cookies FILE, a cookies.txt of your logged-in browser (with BDUSS and STOKEN)\n";
    return false;
}

int runSave(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
            std::ostream& out, std::ostream& err) {
    // The service copies a folder with all it holds, so a folder is one item,
    // as a packed request takes it.
    const FileChoice folderWhole{args.files, false, true};
    const FileSelection selection = selectFiles(folderWhole, shareLister(client), top);
    if (!selection.error.empty()) {
        err << terminalText(selection.error) << '\n';
        return EXIT_FAILED;
    }
    // When saveFolderPath gives nothing, the folder is used as typed.
    const std::string folder = saveFolderPath(*args.saveTo).value_or(*args.saveTo);
    const ShareResult result =
        ShareResult::read(client.saveToNetdisk(selection.ids, utf8ToAnsi(folder)));
    // Items are paired with selection.entries by index below, which needs the counts to match.
    if (result.items.size() != selection.ids.size()) {
        // Refused before any item was tried: no session, no share, no folder.
        return failWith(err, result.failureText());
    }
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        printItem(args, result.items[i], selection.entries[i], folder, out, err);
        // Stops printing once out fails; the one request has already saved what it saved.
        if (!writable(out)) {
            return EXIT_FAILED;
        }
    }
    return result.succeeded() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace linkhaul::cli
