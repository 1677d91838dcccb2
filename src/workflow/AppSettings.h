#pragma once

// The window's settings: one value, read and written as a whole by the
// window (which keeps it in the user's config folder) and handed to the
// workflow whenever it changes. No Qt here. Texts are UTF-8, as the user and
// the settings file have them. The aria2 secret is no part of it: the window
// keeps it in the desktop's keyring.
#include <string>
#include <string_view>

#include "transfer/TransferJob.h"

namespace linkhaul {

struct AppSettings {
    // The user agent of the service's requests; empty for the program's own.
    std::string userAgent;
    // The netdisk folder "保存到我的网盘…" offers first: the last one used.
    std::string saveFolder;
    // Where "下载选中" puts the files (a local path); empty for the user's
    // download folder, which only the window knows.
    std::string downloadFolder;
    // Where "发送到 aria2" sends them: aria2's JSON-RPC address.
    std::string aria2Rpc;
    // The proxy of every request: SYSTEM_PROXY_SETTING (the environment's
    // proxy variables), "" (none) or a proxy address (ProxySetting.h).
    std::string proxy;
    // How many connections a download fetches a file over (1 to
    // transfer::MAX_CONNECTIONS), and aria2 too.
    int connections = transfer::DEFAULT_CONNECTIONS;

    bool operator==(const AppSettings&) const = default;
};

// aria2's own address for its JSON-RPC on this machine.
inline constexpr std::string_view DEFAULT_ARIA2_RPC = "http://127.0.0.1:6800/jsonrpc";

// The settings of a first start.
[[nodiscard]] AppSettings defaultSettings();

// What is wrong with a field's text, for the settings dialog (UTF-8); empty
// when it can be taken.
[[nodiscard]] std::string userAgentProblem(std::string_view userAgent);
[[nodiscard]] std::string saveFolderProblem(std::string_view saveFolder);
[[nodiscard]] std::string downloadFolderProblem(std::string_view downloadFolder);
[[nodiscard]] std::string aria2RpcProblem(std::string_view aria2Rpc);
[[nodiscard]] std::string proxyProblem(std::string_view proxy);

// settings with every field that cannot be taken (a settings file edited by
// hand, or written by a later version) put back to its default, the save
// folder without a trailing "/".
[[nodiscard]] AppSettings usableSettings(AppSettings settings);

// How the window's downloads run with these settings.
[[nodiscard]] transfer::TransferOptions transferOptions(const AppSettings& settings);

}  // namespace linkhaul
