/*
 * Checks the two lookups that turn a service error number into a message in the ANSI code page.
 * errnoText uses the general table. transferErrnoText reads some numbers its own way for saving.
 * Expected texts are written as UTF-8 and converted with utf8ToAnsi, so these tests also rest on
 * that conversion.
 */
#include "shareapi/ErrnoText.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

using linkhaul::errnoText;
using linkhaul::transferErrnoText;
using linkhaul::platform::utf8ToAnsi;

TEST(ErrnoText, KnownRowsAreAnsi) {
    const std::pair<int, const char*> rows[] = {
        {0, "成功"},
        {-2, "用户不存在,请刷新页面后重试"},
        {-4, "登录信息有误，请重新登录试试"},
        {-9, "访问密码错误"},
        {-12, "访问密码错误"},
        {-20, "下载验证码错误"},
        {-62, "访问验证码错误"},
        {-998, "自定义错误代码,JSON解析失败"},
        {5, "下载频繁，需输入验证码"},
        {6, "下载频繁，需输入验证码"},
        {9, "下载频繁，需输入验证码"},
        {110, "分享次数超出限制，可以到[我的分享]中查看已分享的文件链接"},
        {115, "该文件禁止分享"},
    };
    for (const auto& [number, text] : rows) {
        EXPECT_EQ(errnoText(number), utf8ToAnsi(text)) << number;
    }
    // The expected text is given as fixed bytes as well, so this check does not depend only on
    // utf8ToAnsi.
    EXPECT_EQ(errnoText(-20),
              std::string("\xCF\xC2\xD4\xD8\xD1\xE9\xD6\xA4\xC2\xEB\xB4\xED\xCE\xF3"));
}

TEST(ErrnoText, UnknownNumbersNameThemselves) {
    // The list includes both int extremes, so the number's text must come out whole, sign
    // included.
    for (const int number : {-13, -18, -19, 1, 7, 8, 113, -1000, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(errnoText(number), utf8ToAnsi("未知错误ID:") + std::to_string(number));
    }
}

TEST(ErrnoText, SavingReadsSomeNumbersItsOwnWay) {
    const std::pair<int, const char*> rows[] = {
        {2, "保存路径不存在"},
        {4, "登录已失效（STOKEN无效），请重新导入 Cookie"},
        {-10, "网盘空间不足"},
        {-32, "网盘空间不足"},
        {20, "网盘空间不足"},
        {-30, "文件已存在"},
        {-33, "一次支持操作999个，减点试试吧"},
        {12, "批量转存出错"},
        {120, "网盘文件数量已达上限"},
        {9013, "该帐号不能转存分享文件"},
        {200025, "提取码凭证缺失，请重新解析分享链接"},
        {-6, "请重新登录"},
        {113, "未知错误ID:113"},
    };
    for (const auto& [number, text] : rows) {
        EXPECT_EQ(transferErrnoText(number), utf8ToAnsi(text)) << number;
    }
    // Elsewhere the table's own texts stand.
    EXPECT_EQ(errnoText(2), utf8ToAnsi("参数错误"));
    // The same number reads differently in the general table than when saving.
    EXPECT_EQ(errnoText(-10), utf8ToAnsi("分享外链已经达到最大上限100000条，不能再次分享"));
}
