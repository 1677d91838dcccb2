#include "cli/CliCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/EntryOutput.h"
#include "cli/FileSelection.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/LinkIntake.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareTree.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// The service gives addresses for at most this many files a request.
constexpr std::size_t MAX_IDS_PER_REQUEST = 999;

// What to print for a result that did not succeed.
std::string failureReason(const ShareResult& result) {
    return result.parsed ? result.reason : platform::ansi<"JSON解析失败.">();
}

int failWith(std::ostream& err, const std::string& ansiReason) {
    err << ansiToUtf8(ansiReason) << '\n';
    return EXIT_FAILED;
}

const char* pictureExtension(const std::string& image) {
    if (image.rfind("\x89PNG", 0) == 0)
        return ".png";
    if (image.rfind("\xFF\xD8", 0) == 0)
        return ".jpg";
    if (image.rfind("GIF8", 0) == 0)
        return ".gif";
    if (image.rfind("BM", 0) == 0)
        return ".bmp";
    return ".img";
}

// Writes the picture where the user asked, or to a fresh temporary file.
std::string savePicture(const std::string& image, const std::optional<std::string>& wanted) {
    std::string path;
    if (wanted) {
        path = *wanted;
    } else {
        const char* dir = std::getenv("TMPDIR");
        const std::string extension = pictureExtension(image);
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/linkhaul-captcha-XXXXXX";
        pattern += extension;
        const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
        if (fd < 0)
            return {};
        close(fd);
        path = pattern;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(image.data(), static_cast<std::streamsize>(image.size()));
    return file ? path : std::string();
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

// One download-address request, with as many captcha rounds as it takes.
int requestLinks(const CliArguments& args, const std::vector<std::int64_t>& ids,
                 ShareClient& client, std::istream& in, std::ostream& out, std::ostream& err) {
    std::string answer;
    for (;;) {
        const ShareResult result = ShareResult::read(
            client.requestDownloadLinks(ids, args.packed, answer, args.replaceHost));
        answer.clear();
        if (result.succeeded()) {
            // One address a line: the service joins them with "|".
            std::string dlink = ansiToUtf8(result.dlink);
            std::replace(dlink.begin(), dlink.end(), '|', '\n');
            if (!dlink.empty()) {
                out << dlink << '\n';
            }
            out.flush();
            return EXIT_OK;
        }
        if (!result.asksForCaptcha()) {
            return failWith(err, failureReason(result));
        }
        // A captcha round: a fresh picture each time, so a failed fetch never
        // shows the previous one again.
        std::string image;
        const ShareResult fetched = ShareResult::read(client.fetchCaptcha(image));
        if (image.empty()) {
            // The token came but its picture did not: the result has no reason to show.
            if (fetched.succeeded()) {
                err << "the captcha picture did not arrive\n";
                return EXIT_FAILED;
            }
            return failWith(err, failureReason(fetched));
        }
        const std::string path = savePicture(image, args.captchaImage);
        if (path.empty()) {
            err << "cannot write the captcha picture\n";
            return EXIT_FAILED;
        }
        err << path << '\n' << "请输入验证码" << std::endl;
        std::string line;
        if (!std::getline(in, line)) {
            err << "no captcha answer on standard input\n";
            return EXIT_FAILED;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        answer = utf8ToAnsi(line);
    }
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

int requestSelection(const CliArguments& args, ShareClient& client, const ShareEntryList& top,
                     std::istream& in, std::ostream& out, std::ostream& err) {
    const FileSelection selection = selectFiles(args, client, top);
    if (!selection.error.empty()) {
        err << selection.error << '\n';
        return EXIT_FAILED;
    }
    if (args.packed) {
        return requestLinks(args, selection.ids, client, in, out, err);
    }
    for (std::size_t first = 0; first < selection.ids.size(); first += MAX_IDS_PER_REQUEST) {
        const std::size_t last = std::min(selection.ids.size(), first + MAX_IDS_PER_REQUEST);
        const std::vector<std::int64_t> part(selection.ids.begin() + static_cast<long>(first),
                                             selection.ids.begin() + static_cast<long>(last));
        if (const int status = requestLinks(args, part, client, in, out, err); status != EXIT_OK) {
            return status;
        }
    }
    return EXIT_OK;
}

}  // namespace

int runCommand(const CliArguments& args, ShareClient& client, std::istream& in, std::ostream& out,
               std::ostream& err) {
    if (args.timeoutMs) {
        (void)client.setTimeouts(args.timeoutMs, args.timeoutMs, args.timeoutMs);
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
        default:
            return EXIT_USAGE;
    }
}

}  // namespace linkhaul::cli
