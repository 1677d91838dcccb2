/*
 * Turns argv into a CliArguments in two getopt_long passes. The first reads options only up to the
 * command word, and the second restarts getopt on the rest of argv so that the command's options
 * may stand anywhere among its operands. The options allowed on either side go through one shared
 * handler, so they act the same in both passes. misplacedOption then checks the options that were
 * gathered against the chosen command, and the operands are counted and read per command. Each
 * refusal comes back as a ParseOutcome with no arguments and a message, while --help and --version
 * end the parse at once.
 */
#include "cli/CliArguments.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/UserAgent.h"
#include "shareapi/ShareSave.h"

#include "transfer/TransferJob.h"

namespace linkhaul::cli {
namespace {

// The text usageText returns. Its limits (1 to 16 connections, 86400 seconds) are written out by
// hand here, while the checks read transfer::MAX_CONNECTIONS and MAX_TIMEOUT_SECONDS, so a change
// to either must be made in both places.
constexpr const char* USAGE =
    "usage:\n"
    "  linkhaul-cli [--json] open  [--code CODE] LINK           top-level entries of the share\n"
    "  linkhaul-cli [--json] ls    [--code CODE] [-r] LINK DIR  entries of folder DIR of the "
    "share\n"
    "  linkhaul-cli          links [--code CODE] [-r] [--packed] [--replace-host]\n"
    "                              [--captcha-image FILE] [--aria2 FILE]\n"
    "                              [--aria2-rpc URL [--aria2-secret TOKEN]]\n"
    "                              [--connections N] LINK FILE...\n"
    "  linkhaul-cli          get   [--code CODE] [-r] [-o DIR] [--replace-host] [--force]\n"
    "                              [--quiet] [--captcha-image FILE] [--connections N]\n"
    "                              LINK FILE...\n"
    "  linkhaul-cli [--json] save  --to FOLDER [--code CODE] LINK FILE...\n"
    "                              save into FOLDER of your own netdisk (needs --cookies)\n"
    "  linkhaul-cli          page  [--code CODE] LINK FILE\n"
    "                              the share page as the tool gets it into FILE, to report\n"
    "                              a page the tool cannot read (never with your cookies)\n"
    "  linkhaul-cli --help | --version\n"
    "\n"
    "  LINK is a share link or the whole share message as copied, e.g.\n"
    "  \"链接: https://pan.baidu.com/s/1AbCdEf 提取码: x7k2\": the link and its code are\n"
    "  read out of it. FILE is a file id or a path in the share (beginning with \"/\").\n"
    "\n"
    "  -c, --code CODE          the share's extraction code (wins over a code in LINK)\n"
    "  -r, --recursive          ls: the whole tree under DIR, depth first;\n"
    "                           links, get: a folder stands for every file under it\n"
    "      --json               one JSON object per entry instead of aligned columns\n"
    "      --cookies FILE       your own session: the service's cookies from a\n"
    "                           cookies.txt (Netscape format, as browser add-ons,\n"
    "                           curl and yt-dlp save it), for any command; sent only\n"
    "                           over HTTPS to the service's hosts\n"
    "      --user-agent TEXT    the user agent of every request, downloads included\n"
    "                           (printable ASCII; default: the tool's own)\n"
    "      --insecure           do not check the service's certificates in this run\n"
    "                           (anyone on the way could read your session)\n"
    "      --proxy URL          every request through this proxy, for any command:\n"
    "                           http://, https:// or socks5h://[USER:PASSWORD@]HOST[:PORT];\n"
    "                           '' for none (default: the proxy variables below)\n"
    "      --to FOLDER          save: a folder of your netdisk that exists, e.g. /我的资源;\n"
    "                           a FILE that is a folder is saved whole\n"
    "      --packed             one address for a packed archive of all FILEs\n"
    "                           (a folder is packed whole)\n"
    "      --replace-host       rewrite the addresses' download host\n"
    "      --captcha-image FILE where to write a captcha picture (default: a temporary file)\n"
    "      --aria2 FILE         links: write an input file for aria2 instead\n"
    "      --aria2-rpc URL      links: send the downloads to aria2's JSON-RPC,\n"
    "                           e.g. http://127.0.0.1:6800/jsonrpc; prints one GID a file\n"
    "      --aria2-secret TOKEN the RPC secret aria2 was started with\n"
    "  -o, --output-dir DIR     get: where the files go, in their folders below the\n"
    "                           share's top (default: the current folder)\n"
    "      --force              get: download files that are complete already again\n"
    "  -q, --quiet              get: no progress line, only a line per finished file\n"
    "      --connections N      get: connections a file of 4 MiB or more is fetched\n"
    "                           over at once, 1 to 16 (default 4); links: the same N\n"
    "                           as aria2's split and max-connection-per-server\n"
    "      --timeout SECONDS    give up on a request that the service keeps waiting this\n"
    "                           long (default: 15 to connect, 300 for an answer)\n"
    "\n"
    "https_proxy, http_proxy, all_proxy and no_proxy (or upper case, but not\n"
    "HTTP_PROXY) choose the proxy as they do for curl; this machine's own addresses\n"
    "(localhost, 127.0.0.1, ::1) never go through one. Set\n"
    "LINKHAUL_CONNECT_TO=HOST:PORT:TARGET_HOST:TARGET_PORT,... to send a host's\n"
    "connections elsewhere (tests, demos), and LINKHAUL_CA_FILE=FILE.pem to trust the\n"
    "certificates in FILE.pem besides the system's.\n";

// The shape of every refusal: no arguments, only the message that the caller prints.
ParseOutcome fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

// The longest --timeout: a day.
constexpr double MAX_TIMEOUT_SECONDS = 86400;

// Seconds, decimals allowed, as whole milliseconds (at least one).
std::optional<std::int32_t> parseTimeout(const char* text) {
    // strtod sets errno only when it fails, so an errno left over from an earlier call would
    // otherwise refuse a good value.
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Each test refuses a case: end == text means no number at all, *end means trailing text such
    // as "5s", errno means out of range, and !(seconds > 0) refuses 0, negatives and also NaN
    // ("nan"), because every comparison with NaN is false. "inf" fails the upper bound.
    if (end == text || *end != '\0' || errno != 0 || !(seconds > 0) ||
        seconds > MAX_TIMEOUT_SECONDS) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.4 + 0.5 = 0.9,
    // which truncates to 0 and is raised to 1. The largest value, 86400, gives 86,400,000, which
    // fits in int32.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(seconds * 1000 + 0.5));
}

// A signed decimal in 64 bits. The empty string is refused here because strtoll would leave end at
// a '\0' and return 0. strtoll itself skips leading blanks and takes a sign, so " 12" and "-5"
// pass.
std::optional<std::int64_t> parseId(const char* text) {
    if (*text == '\0') {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // errno is ERANGE when the digits overflow long long; *end is set when anything but digits
    // follows, e.g. "12a".
    if (errno != 0 || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// The long-only options start at 256 so that they never collide with 'c', 'r', 'o' and 'q', which
// getopt_long returns as their character values.
enum {
    OPT_JSON = 256,
    OPT_PACKED,
    OPT_REPLACE,
    OPT_CAPTCHA,
    OPT_HELP,
    OPT_VERSION,
    OPT_COOKIES,
    OPT_INSECURE,
    OPT_FORCE,
    OPT_ARIA2,
    OPT_ARIA2_RPC,
    OPT_ARIA2_SECRET,
    OPT_TIMEOUT,
    OPT_PROXY,
    OPT_CONNECTIONS,
    OPT_USER_AGENT,
    OPT_SAVE_TO,
};

// --connections N: 1 to transfer::MAX_CONNECTIONS.
std::optional<int> parseConnections(const char* text) {
    // Built on parseId, so "" and "4x" are refused, and so is "0" or any count above
    // transfer::MAX_CONNECTIONS.
    const std::optional<std::int64_t> n = parseId(text);
    if (!n || *n < 1 || *n > transfer::MAX_CONNECTIONS) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

// --proxy's address; the message leaves the text out, as it may hold a
// password.
std::string takeProxy(const char* text, CliArguments& args) {
    // args.proxy takes fromUrl's result directly, so a refused value leaves it empty; the parse
    // fails on the returned message anyway.
    args.proxy = ProxySettings::fromUrl(text);
    if (!args.proxy) {
        return "--proxy takes http://, https:// or socks5h://[USER:PASSWORD@]HOST[:PORT], "
               "or '' for none";
    }
    // An empty message means accepted; takeEitherSideOption puts it in error, and the caller fails
    // only on a non-empty one.
    return {};
}

// --user-agent: refused before any request when it could not go out as is.
std::optional<std::string> userAgentProblem(const char* text) {
    // The check and MAX_USER_AGENT_BYTES come from http/UserAgent.h, so this message and the check
    // share one limit.
    if (usableUserAgent(text)) {
        return std::nullopt;
    }
    return "--user-agent takes 1 to " + std::to_string(MAX_USER_AGENT_BYTES) +
           " bytes of printable ASCII, without control characters";
}

// Options that belong to some commands only: a message when one stands with
// another command.
std::string misplacedOption(const CliArguments& args) {
    // --packed and the aria2 options each set their own field, so any one of them marks the run as
    // using links-only options.
    const bool linksOnly = args.packed || args.aria2File || args.aria2Rpc || args.aria2Secret;
    const bool fetching = args.command == Command::Links || args.command == Command::Get;
    // -o is detected by comparing with the default ".", so "-o ." given to another command passes
    // as if it were absent.
    const bool getOnly = args.force || args.quiet || args.outputDir != ".";
    // The order of these checks decides which message shows when several apply: "open --packed
    // --force" reports the links-only options first.
    if (linksOnly && args.command != Command::Links) {
        return "--packed, --aria2, --aria2-rpc and --aria2-secret belong to links";
    }
    if ((args.replaceHost || args.captchaImage) && !fetching) {
        return "--replace-host and --captcha-image belong to links and get";
    }
    if (args.connections && !fetching) {
        return "--connections belongs to links and get";
    }
    if (getOnly && args.command != Command::Get) {
        return "-o, --force and --quiet belong to get";
    }
    if (fetching && args.json) {
        return "--json does not apply to links and get";
    }
    if (args.command == Command::Page && (args.cookies || args.json || args.recursive)) {
        return "page never sends your session and prints no entries: leave out --cookies, "
               "--json and -r";
    }
    if ((args.command == Command::Open || args.command == Command::Save) && args.recursive) {
        return "-r belongs to ls, links and get";
    }
    // The two sides must agree: --to without save, and save without --to, are each refused with
    // their own message.
    if (args.saveTo.has_value() != (args.command == Command::Save)) {
        return args.saveTo ? "--to belongs to save" : "save needs --to FOLDER";
    }
    // The folder is checked with saveFolderPath here, so a bad --to is refused before any request
    // is made.
    if (args.saveTo && !saveFolderPath(*args.saveTo)) {
        return "--to takes a folder of your netdisk, beginning with \"/\": " + *args.saveTo;
    }
    if (args.aria2Secret && !args.aria2Rpc) {
        return "--aria2-secret goes with --aria2-rpc";
    }
    if (args.packed && (args.aria2File || args.aria2Rpc)) {
        return "--packed does not go with --aria2 and --aria2-rpc";
    }
    // Reached with an empty DIR only by get: for every other command "" differs from "." and has
    // already failed the -o check above.
    if (args.outputDir.empty()) {
        return "empty DIR";
    }
    return {};
}

// Reads the FILE operands of links and get.
std::string readFiles(const std::vector<const char*>& operands, CliArguments& args) {
    // Starts at 1 because operands[0] is LINK. An empty operand has '\0' in its first byte, so it
    // falls through to parseId and is refused as "not a file id or a path: ".
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (operands[i][0] == '/') {
            // A path stays as typed, in UTF-8, and its id stays 0; FileOperand::isPath tells the
            // two kinds apart by the non-empty path.
            args.files.push_back({operands[i], 0});
            continue;
        }
        const auto id = parseId(operands[i]);
        if (!id) {
            return std::string("not a file id or a path: ") + operands[i];
        }
        args.files.push_back({{}, *id});
    }
    return {};
}

// The options that stand before or after the command word alike: true
// when opt is one of them, with error set when its value is refused.
bool takeEitherSideOption(int opt, const char* value, CliArguments& args, std::string& error) {
    // Returns true for the shared options even when their value is refused, so the caller stops on
    // error instead of falling through to its own switch, where they would count as unknown.
    switch (opt) {
        case OPT_JSON:
            args.json = true;
            return true;
        case OPT_COOKIES:
            // Only the path is kept here; the file is read when the command runs. As with every
            // option stored by assignment, a repeated one keeps its last value.
            args.cookies = value;
            return true;
        case OPT_USER_AGENT:
            if (auto problem = userAgentProblem(value)) {
                error = std::move(*problem);
            } else {
                args.userAgent = value;
            }
            return true;
        case OPT_INSECURE:
            args.insecure = true;
            return true;
        case OPT_PROXY:
            error = takeProxy(value, args);
            return true;
        default:
            return false;
    }
}

}  // namespace

const char* usageText() {
    return USAGE;
}

// Assumes glibc's getopt_long: it resets optind and reads optarg and optind, the library's shared
// state, so it must not run on two threads at once.
ParseOutcome parseArguments(int argc, char** argv) {
    CliArguments args;
    // Only the shared options plus --help and --version. --version is absent from commandOptions,
    // so "open --version" fails as a bad option.
    static const option globalOptions[] = {
        {"json", no_argument, nullptr, OPT_JSON},
        {"cookies", required_argument, nullptr, OPT_COOKIES},
        {"user-agent", required_argument, nullptr, OPT_USER_AGENT},
        {"insecure", no_argument, nullptr, OPT_INSECURE},
        {"proxy", required_argument, nullptr, OPT_PROXY},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // The shared options are repeated here so they also work after the command word.
    static const option commandOptions[] = {
        {"code", required_argument, nullptr, 'c'},
        {"recursive", no_argument, nullptr, 'r'},
        {"json", no_argument, nullptr, OPT_JSON},
        {"cookies", required_argument, nullptr, OPT_COOKIES},
        {"user-agent", required_argument, nullptr, OPT_USER_AGENT},
        {"insecure", no_argument, nullptr, OPT_INSECURE},
        {"proxy", required_argument, nullptr, OPT_PROXY},
        {"to", required_argument, nullptr, OPT_SAVE_TO},
        {"packed", no_argument, nullptr, OPT_PACKED},
        {"replace-host", no_argument, nullptr, OPT_REPLACE},
        {"captcha-image", required_argument, nullptr, OPT_CAPTCHA},
        {"aria2", required_argument, nullptr, OPT_ARIA2},
        {"aria2-rpc", required_argument, nullptr, OPT_ARIA2_RPC},
        {"aria2-secret", required_argument, nullptr, OPT_ARIA2_SECRET},
        {"output-dir", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, OPT_FORCE},
        {"quiet", no_argument, nullptr, 'q'},
        {"timeout", required_argument, nullptr, OPT_TIMEOUT},
        {"connections", required_argument, nullptr, OPT_CONNECTIONS},
        {"help", no_argument, nullptr, OPT_HELP},
        {nullptr, 0, nullptr, 0},
    };

    // Global options stop at the command word ("+"); errors are reported by us.
    optind = 0;
    // getopt prints nothing and returns '?' for an unknown option or a missing value, which the
    // default branches turn into this parser's own messages.
    opterr = 0;
    // The optind = 0 above makes glibc reinitialise its scan, so each call of parseArguments
    // starts afresh. "+" stops the loop at the first operand, the command word.
    for (int opt; (opt = getopt_long(argc, argv, "+", globalOptions, nullptr)) != -1;) {
        if (std::string error; takeEitherSideOption(opt, optarg, args, error)) {
            if (!error.empty()) {
                return fail(std::move(error));
            }
            continue;
        }
        switch (opt) {
            case OPT_HELP:
                args.command = Command::Help;
                return {args, {}};
            case OPT_VERSION:
                args.command = Command::Version;
                return {args, {}};
            default:
                // getopt has already stepped past the offending word, so argv[optind - 1] names
                // it, e.g. "--bogus".
                return fail(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    // Nothing followed the global options, as in "linkhaul-cli --json".
    if (optind >= argc) {
        return fail("missing command");
    }
    // The command words match exactly and are case-sensitive.
    const std::string word = argv[optind];
    if (word == "open") {
        args.command = Command::Open;
    } else if (word == "ls") {
        args.command = Command::List;
    } else if (word == "links") {
        args.command = Command::Links;
    } else if (word == "get") {
        args.command = Command::Get;
    } else if (word == "save") {
        args.command = Command::Save;
    } else if (word == "page") {
        args.command = Command::Page;
    } else {
        return fail("unknown command: " + word);
    }

    // The command's options may stand anywhere among its operands.
    const int commandArgc = argc - optind;
    char** commandArgv = argv + optind;
    // Resets getopt again, because it now scans a different vector.
    optind = 0;
    for (int opt;
         (opt = getopt_long(commandArgc, commandArgv, "c:ro:q", commandOptions, nullptr)) != -1;) {
        if (std::string error; takeEitherSideOption(opt, optarg, args, error)) {
            if (!error.empty()) {
                return fail(std::move(error));
            }
            continue;
        }
        switch (opt) {
            case 'c':
                args.code = optarg;
                break;
            case 'r':
                args.recursive = true;
                break;
            case 'o':
                args.outputDir = optarg;
                break;
            case 'q':
                args.quiet = true;
                break;
            case OPT_PACKED:
                args.packed = true;
                break;
            case OPT_REPLACE:
                args.replaceHost = true;
                break;
            case OPT_CAPTCHA:
                args.captchaImage = optarg;
                break;
            case OPT_ARIA2:
                args.aria2File = optarg;
                break;
            case OPT_ARIA2_RPC:
                args.aria2Rpc = optarg;
                break;
            case OPT_ARIA2_SECRET:
                args.aria2Secret = optarg;
                break;
            case OPT_SAVE_TO:
                args.saveTo = optarg;
                break;
            case OPT_FORCE:
                args.force = true;
                break;
            case OPT_TIMEOUT:
                // The result is kept before it is checked; on refusal the whole parse fails, so
                // the empty value never reaches a command.
                args.timeoutMs = parseTimeout(optarg);
                if (!args.timeoutMs) {
                    return fail(std::string("--timeout takes seconds, more than 0 and at most "
                                            "86400: ") +
                                optarg);
                }
                break;
            case OPT_CONNECTIONS:
                args.connections = parseConnections(optarg);
                if (!args.connections) {
                    return fail("--connections takes a number from 1 to " +
                                std::to_string(transfer::MAX_CONNECTIONS) + ": " + optarg);
                }
                break;
            case OPT_HELP:
                args.command = Command::Help;
                return {args, {}};
            default:
                // Unknown options, missing values and options of the first pass that are not
                // allowed here (such as --version) all end with this message.
                return fail("bad option for " + word);
        }
    }
    // After permutation, everything from optind to the end is an operand, LINK first.
    std::vector<const char*> operands(commandArgv + optind, commandArgv + commandArgc);

    // Option mismatches are reported before operand counts, so "open --force" names the option
    // rather than the missing LINK.
    if (std::string misplaced = misplacedOption(args); !misplaced.empty()) {
        return fail(std::move(misplaced));
    }
    if (operands.empty()) {
        return fail("missing LINK");
    }
    args.link = operands.front();
    if (args.link.empty()) {
        return fail("empty LINK");
    }
    // Help and Version have returned earlier and never reach the default. DIR of ls may be any
    // string, even empty, while page's FILE must not be empty.
    switch (args.command) {
        case Command::Open:
            if (operands.size() != 1)
                return fail("open takes one LINK");
            break;
        case Command::List:
            if (operands.size() != 2)
                return fail("ls takes LINK and DIR");
            args.dir = operands[1];
            break;
        case Command::Page:
            if (operands.size() != 2 || operands[1][0] == '\0')
                return fail("page takes LINK and FILE");
            args.pageFile = operands[1];
            break;
        case Command::Links:
        case Command::Get:
        case Command::Save:
            if (operands.size() < 2)
                return fail(word + " needs at least one FILE");
            // Each FILE is read in turn, and the first operand that is neither a path nor an id
            // ends the parse with its text in the message.
            if (std::string error = readFiles(operands, args); !error.empty())
                return fail(std::move(error));
            break;
        default:
            break;
    }
    return {args, {}};
}

}  // namespace linkhaul::cli
