/*
 * Fetches a share's page without the user's session and writes it to the named file as UTF-8.
 * Opening goes through openNamedShare; the page is taken from client.lastSharePage even when
 * opening failed, then one line reports its size and whether it could be read.
 */
#include "cli/PageCommand.h"

#include <fstream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/TerminalText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace linkhaul::cli {

using platform::ansiToUtf8;

int runPage(const CliArguments& args, ShareClient& client, std::ostream& out, std::ostream& err) {
    // The page goes to whoever the user sends it to: it must not hold the
    // user's account, so it is fetched without the session.
    if (client.hasSession()) {
        err << "linkhaul-cli: page never sends your session\n";
        return EXIT_USAGE;
    }
    ShareEntryList entries;
    const ShareResult opened = openNamedShare(args, client, entries);
    const std::string page = client.lastSharePage();
    // Only an empty page is a failure; a page that could not be read is still written.
    if (page.empty()) {
        err << "no share page arrived: " << terminalText(ansiToUtf8(opened.failureText())) << '\n';
        return EXIT_FAILED;
    }
    std::ofstream file(args.pageFile, std::ios::binary | std::ios::trunc);
    // The size printed below is this UTF-8 text's, not that of the bytes received.
    const std::string text = ansiToUtf8(page);
    file << text;
    // Closed before the check so that a failed final flush counts too.
    file.close();
    if (!file) {
        err << "cannot write " << terminalText(args.pageFile) << '\n';
        return EXIT_FAILED;
    }
    out << terminalText(args.pageFile) << ": " << text.size() << " bytes; ";
    if (opened.succeeded()) {
        out << "read, " << entries.size() << " entries\n";
    } else {
        out << "not read: " << terminalText(ansiToUtf8(opened.failureText())) << '\n';
    }
    // EXIT_OK even when the page was not read: the written page is the result.
    return EXIT_OK;
}

}  // namespace linkhaul::cli
