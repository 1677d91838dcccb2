/*
 * Builds the workflow's fixed messages once, converting each UTF-8 literal to the ANSI code page,
 * and returns the same instance on every call.
 */
#include "workflow/WorkflowTexts.h"

#include "platform/CodePage.h"

namespace linkhaul {

const WorkflowTexts& workflowTexts() {
    using platform::utf8ToAnsi;
    // A function-local static is initialised on the first call only, and that initialisation is
    // thread-safe. Later calls skip the conversions.
    static const WorkflowTexts texts{
        .startupNotice = utf8ToAnsi("本软件仅供学习交流，请勿贩卖！"),
        .parseStartFailed = utf8ToAnsi("解析线程启动失败"),
        .parseStarted = utf8ToAnsi("解析线程已启动，速度因网络而异，请等待."),
        .linkWanted = utf8ToAnsi("请输入解析链接后重试."),
        .replyUnreadable = utf8ToAnsi("Connections.返回的JSON解析失败."),
        .parseDone = utf8ToAnsi("解析线程工作已完成."),
        .listingFolder = utf8ToAnsi("正在解析目录："),
        .folderDone = utf8ToAnsi("目录解析工作已完成."),
        .folderStartFailed = utf8ToAnsi("解析目录线程启动失败."),
        .downloadStarted = utf8ToAnsi("解析下载线程已启动，速度因网络而异，请等待."),
        .downloadStartFailed = utf8ToAnsi("解析下载线程启动失败"),
        .nothingTicked = utf8ToAnsi("请选中要解析的文件."),
        .packedTooLarge = utf8ToAnsi("大于 4GB 文件压缩后会解压错误，请取消压缩."),
        .packedTooLargeTitle = utf8ToAnsi("注意"),
        .linksUnreadable = utf8ToAnsi("JSON解析失败."),
        .captchaWanted = utf8ToAnsi("请输入验证码"),
        .folderCell = utf8ToAnsi("文件夹"),
    };
    return texts;
}

}  // namespace linkhaul
