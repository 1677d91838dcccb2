/*
 * Gives the first-start settings, checks each field's text for the settings dialog, and repairs a
 * loaded settings value. Each problem function returns an empty string when the text can be taken
 * and a UTF-8 message otherwise. usableSettings reuses those same checks, so any field the dialog
 * would refuse falls back to the default. transferOptions carries only the connection count
 * onward.
 */
#include "workflow/AppSettings.h"

#include "http/AsciiText.h"
#include "http/UrlParts.h"
#include "http/UserAgent.h"
#include "shareapi/ShareSave.h"
#include "workflow/ProxySetting.h"

namespace linkhaul {

AppSettings defaultSettings() {
    AppSettings settings;
    // userAgent and downloadFolder stay empty, meaning the program's own agent and the system
    // download folder; connections keeps its member default.
    settings.saveFolder = DEFAULT_SAVE_FOLDER;
    settings.aria2Rpc = DEFAULT_ARIA2_RPC;
    settings.proxy = SYSTEM_PROXY_SETTING;
    return settings;
}

std::string userAgentProblem(std::string_view userAgent) {
    // An empty text is accepted, since it selects the program's own user agent.
    if (userAgent.empty() || usableUserAgent(userAgent)) {
        return {};
    }
    return "User-Agent 只能是 1 到 " + std::to_string(MAX_USER_AGENT_BYTES) +
           " 个可打印的 ASCII 字符，不能含有控制字符.";
}

std::string saveFolderProblem(std::string_view saveFolder) {
    if (saveFolderPath(saveFolder)) {
        return {};
    }
    return "保存位置应为以 / 开头的网盘文件夹，例如 " + std::string(DEFAULT_SAVE_FOLDER) + ".";
}

std::string downloadFolderProblem(std::string_view downloadFolder) {
    if (downloadFolder.empty() || (downloadFolder.front() == '/' && !http::hasAsciiControl(downloadFolder))) {
        return {};
    }
    return "下载文件夹应为以 / 开头的本地文件夹，留空则为系统的下载文件夹.";
}

std::string aria2RpcProblem(std::string_view aria2Rpc) {
    const bool http = http::startsWithNoCase(aria2Rpc, "http://");
    // The scheme is matched without regard to case, and spaces and control bytes are refused. The
    // host is judged only after the address is normalised and split.
    if ((http || http::startsWithNoCase(aria2Rpc, "https://")) && !http::hasAsciiControl(aria2Rpc) &&
        aria2Rpc.find(' ') == std::string_view::npos &&
        usableHost(splitUrl(normaliseUrl(aria2Rpc)).host)) {
        return {};
    }
    return "aria2 RPC 地址应为 http:// 或 https:// 开头的地址，例如 " +
           std::string(DEFAULT_ARIA2_RPC) + ".";
}

std::string proxyProblem(std::string_view proxy) {
    return readProxySetting(proxy) ? std::string() : std::string(PROXY_SETTING_HINT);
}

AppSettings usableSettings(AppSettings settings) {
    const AppSettings defaults = defaultSettings();
    if (!userAgentProblem(settings.userAgent).empty()) {
        settings.userAgent = defaults.userAgent;
    }
    // saveFolderPath both tests and normalises, so a folder that is kept may come back in a
    // different form than it was stored.
    settings.saveFolder = saveFolderPath(settings.saveFolder).value_or(defaults.saveFolder);
    if (!downloadFolderProblem(settings.downloadFolder).empty()) {
        settings.downloadFolder = defaults.downloadFolder;
    }
    if (!aria2RpcProblem(settings.aria2Rpc).empty()) {
        settings.aria2Rpc = defaults.aria2Rpc;
    }
    if (!proxyProblem(settings.proxy).empty()) {
        settings.proxy = defaults.proxy;
    }
    if (settings.connections < 1 || settings.connections > transfer::MAX_CONNECTIONS) {
        settings.connections = defaults.connections;
    }
    return settings;
}

transfer::TransferOptions transferOptions(const AppSettings& settings) {
    // The window never forces: a complete file is left as it is, a partial
    // one continued.
    transfer::TransferOptions options;
    options.connections = settings.connections;
    return options;
}

}  // namespace linkhaul
