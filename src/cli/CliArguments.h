#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/ProxySettings.h"

namespace linkhaul::cli {

enum class Command { Open, List, Links, Get, Save, Page, Help, Version };

// A file named on the command line: a path in the share (it begins with "/")
// or a file id.
struct FileOperand {
    std::string path;  // UTF-8; empty for an id
    std::int64_t id = 0;

    [[nodiscard]] bool isPath() const { return !path.empty(); }
    bool operator==(const FileOperand&) const = default;
};

struct CliArguments {
    Command command = Command::Help;
    bool json = false;
    std::optional<std::string> code;  // UTF-8, as typed
    bool recursive = false;
    bool packed = false;
    bool replaceHost = false;
    std::optional<std::string> captchaImage;
    std::optional<std::string> cookies;    // a cookies.txt to load before the first request
    std::optional<std::string> userAgent;  // the agent of every request instead of the default
    bool insecure = false;                 // skip the certificate check for this run
    // --proxy: the proxy of every request instead of the environment's
    // (direct for --proxy ''); absent: the environment decides.
    std::optional<ProxySettings> proxy;
    // get
    std::string outputDir = ".";
    bool force = false;
    bool quiet = false;
    // links: hand the addresses to aria2 instead of printing them
    std::optional<std::string> aria2File;
    std::optional<std::string> aria2Rpc;
    std::optional<std::string> aria2Secret;
    // save: the folder of the user's own netdisk the files go to (UTF-8)
    std::optional<std::string> saveTo;
    // page: the file the share page goes to (UTF-8)
    std::string pageFile;
    // --timeout: how long any one wait on the service may last; the client's
    // own time-outs when absent.
    std::optional<std::int32_t> timeoutMs;
    // --connections (links, get): connections a file is fetched over, 1 to
    // 16; the transfer core's default when absent.
    std::optional<int> connections;
    std::string link;  // UTF-8: a link, or a whole pasted share message
    std::string dir;   // UTF-8
    std::vector<FileOperand> files;
};

struct ParseOutcome {
    std::optional<CliArguments> arguments;
    std::string error;  // set when arguments is empty
};

// Reads the command line as getopt_long does: "--json", "--cookies",
// "--user-agent", "--insecure" and "--proxy" before the command word or among
// its own options, which stand anywhere after it.
[[nodiscard]] ParseOutcome parseArguments(int argc, char** argv);

[[nodiscard]] const char* usageText();

}  // namespace linkhaul::cli
