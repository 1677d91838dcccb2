/*
 * Checks the settings model three ways: what a first start holds, how usableSettings turns values
 * read back from storage into ones the workflow can use, and the per-field problem texts the
 * settings dialog shows. For those texts an empty string means the value is accepted.
 */
#include "workflow/AppSettings.h"

#include <gtest/gtest.h>

#include "http/HttpClient.h"
#include "workflow/ProxySetting.h"

using namespace linkhaul;

TEST(AppSettings, AFirstStartTakesTheSystemsProxyAndTheLocalAria2) {
    const AppSettings first = defaultSettings();
    EXPECT_EQ(first.saveFolder, "/我的资源");
    EXPECT_EQ(first.userAgent, "");
    EXPECT_EQ(first.downloadFolder, "");  // the user's download folder
    EXPECT_EQ(first.aria2Rpc, "http://127.0.0.1:6800/jsonrpc");
    EXPECT_EQ(first.proxy, "系统设置");
    EXPECT_EQ(first.connections, 4);
    // The count of 4 also reaches the transfer options through transferOptions, the path the
    // download tests use to hand the setting to a download.
    EXPECT_EQ(transferOptions(first).connections, 4);
}

TEST(AppSettings, WhatCannotBeTakenGoesBackToItsDefault) {
    struct Case {
        AppSettings read;
        AppSettings usable;
    };
    const std::string rpc(DEFAULT_ARIA2_RPC);
    // Fields go in the order userAgent, saveFolder, downloadFolder, aria2Rpc, proxy, connections.
    // The rows show the rules: a trailing slash is trimmed ("/备份/2024/" gives "/备份/2024"),
    // connections of 1 and 16 are kept while 0, 17 and -1 become 4, and in the last three rows
    // every field is refused and comes back as its default.
    const Case cases[] = {
        {{"netdisk;7.0", "/备份/2024/", "/home/me/下载", "https://nas:6800/jsonrpc", ""},
         {"netdisk;7.0", "/备份/2024", "/home/me/下载", "https://nas:6800/jsonrpc", ""}},
        {{"", "/", "", rpc, "socks5h://127.0.0.1:1080", 16},
         {"", "/", "", rpc, "socks5h://127.0.0.1:1080", 16}},
        {{"", "/", "", rpc, "", 1}, {"", "/", "", rpc, "", 1}},
        {{"", "/", "", rpc, "", 0}, {"", "/", "", rpc, "", 4}},
        {{"", "/", "", rpc, "", 17}, {"", "/", "", rpc, "", 4}},
        {{"", "/", "", rpc, "", -1}, {"", "/", "", rpc, "", 4}},
        {{"a\nX-Injected: 1", "备份", "下载", "nas:6800", "ftp://proxy"},
         {"", "/我的资源", "", rpc, "系统设置"}},
        {{std::string(600, 'a'), "/a//b", "/tmp/a\nb", "http://a b/jsonrpc", "http://"},
         {"", "/我的资源", "", rpc, "系统设置"}},
        {{"\xE4\xB8\xAD", "/../x", "~/下载", "http://user@evil/jsonrpc", "系统设置"},
         {"", "/我的资源", "", rpc, "系统设置"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usableSettings(c.read), c.usable)
            << c.read.userAgent << " " << c.read.saveFolder << " " << c.read.downloadFolder << " "
            << c.read.aria2Rpc << " " << c.read.proxy << " " << c.read.connections;
    }
}

TEST(AppSettings, ProblemsAreNamedForTheDialog) {
    EXPECT_EQ(userAgentProblem(""), "");
    EXPECT_EQ(userAgentProblem(linkhaul::DEFAULT_USER_AGENT), "");
    EXPECT_NE(userAgentProblem("tab\there"), "");
    EXPECT_EQ(saveFolderProblem("/我的资源"), "");
    EXPECT_EQ(saveFolderProblem(""), "保存位置应为以 / 开头的网盘文件夹，例如 /我的资源.");
    EXPECT_EQ(downloadFolderProblem(""), "");
    EXPECT_NE(downloadFolderProblem("下载"), "");
    // The scheme is matched without regard to case.
    EXPECT_EQ(aria2RpcProblem("HTTP://127.0.0.1:6800/jsonrpc"), "");
    EXPECT_NE(aria2RpcProblem(""), "");
    // A proxy the field cannot take is named with the hint the dialog shows.
    EXPECT_EQ(proxyProblem("系统设置"), "");
    EXPECT_EQ(proxyProblem(""), "");
    EXPECT_EQ(proxyProblem("http://127.0.0.1:3128"), "");
    // A host:port followed by one more colon part is refused with the shared hint itself, not a
    // message of its own.
    EXPECT_EQ(proxyProblem("127.0.0.1:3128:99"), std::string(PROXY_SETTING_HINT));
}
