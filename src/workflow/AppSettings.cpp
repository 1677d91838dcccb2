#include "workflow/AppSettings.h"

#include "http/UserAgent.h"
#include "shareapi/ShareSave.h"

namespace linkhaul {

AppSettings defaultSettings() {
    AppSettings settings;
    settings.saveFolder = DEFAULT_SAVE_FOLDER;
    return settings;
}

std::string userAgentProblem(std::string_view userAgent) {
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

AppSettings usableSettings(AppSettings settings) {
    const AppSettings defaults = defaultSettings();
    if (!userAgentProblem(settings.userAgent).empty()) {
        settings.userAgent = defaults.userAgent;
    }
    settings.saveFolder = saveFolderPath(settings.saveFolder).value_or(defaults.saveFolder);
    return settings;
}

}  // namespace linkhaul
