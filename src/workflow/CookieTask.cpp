// The window's cookie import: the file is read and taken on a worker, and
// the log gets one line about it.
#include <string>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "workflow/CookieImport.h"
#include "workflow/ShareTasks.h"
#include "workflow/WindowPort.h"

namespace linkhaul {
namespace {

// What is wrong with a line of the file, in the window's words (UTF-8).
const char* lineProblem(CookieFileError error) {
    switch (error) {
        case CookieFileError::Fields:
            return "应为以 Tab 分隔的 7 个字段";
        case CookieFileError::Flag:
            return "第 2、4 个字段应为 TRUE 或 FALSE";
        case CookieFileError::Expiry:
            return "过期时间应为整数秒";
        case CookieFileError::Domain:
            return "域名为空或含有空白、控制字符";
        case CookieFileError::Name:
            return "Cookie 名为空或含有 =、;、空白、控制字符";
        case CookieFileError::Value:
            return "Cookie 值含有 ; 或控制字符";
        case CookieFileError::TooMany:
            return "之前的 Cookie 已经太多";
        case CookieFileError::TooLarge:
        case CookieFileError::None:
            break;
    }
    return "";
}

std::string importLine(const CookieImport& import) {
    if (!import.readable) {
        return "导入 Cookie 失败：无法读取文件（" + import.reason + "）.";
    }
    if (import.parsed.error == CookieFileError::TooLarge) {
        return "导入 Cookie 失败：文件过大，不是 Cookie 文件.";
    }
    if (!import.parsed.ok()) {
        return "导入 Cookie 失败：第 " + std::to_string(import.parsed.line) + " 行" +
               lineProblem(import.parsed.error) + ".";
    }
    return "已导入 Cookie 文件：取用 " + std::to_string(import.taken) + " 个 Cookie（文件中共 " +
           std::to_string(import.found) + " 个）.";
}

}  // namespace

void runCookieImport(TaskContext& task, const std::string& path) {
    const CookieImport import = importCookieFile(task.client, path);
    task.port.appendLog(platform::utf8ToAnsi(importLine(import)));
}

}  // namespace linkhaul
