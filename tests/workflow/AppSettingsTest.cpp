#include "workflow/AppSettings.h"

#include <gtest/gtest.h>

#include "http/HttpClient.h"

using linkhaul::AppSettings;
using linkhaul::defaultSettings;
using linkhaul::saveFolderProblem;
using linkhaul::usableSettings;
using linkhaul::userAgentProblem;

TEST(AppSettings, AFirstStartSavesIntoMyResourcesWithTheProgramsAgent) {
    EXPECT_EQ(defaultSettings().saveFolder, "/我的资源");
    EXPECT_EQ(defaultSettings().userAgent, "");
}

TEST(AppSettings, WhatCannotBeTakenGoesBackToItsDefault) {
    struct Case {
        AppSettings read;
        AppSettings usable;
    };
    const Case cases[] = {
        {{"netdisk;7.0", "/备份/2024/"}, {"netdisk;7.0", "/备份/2024"}},
        {{"", "/"}, {"", "/"}},
        {{"a\nX-Injected: 1", "备份"}, {"", "/我的资源"}},
        {{std::string(600, 'a'), "/a//b"}, {"", "/我的资源"}},
        {{"\xE4\xB8\xAD", "/../x"}, {"", "/我的资源"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usableSettings(c.read), c.usable) << c.read.userAgent << " " << c.read.saveFolder;
    }
}

TEST(AppSettings, ProblemsAreNamedForTheDialog) {
    EXPECT_EQ(userAgentProblem(""), "");
    EXPECT_EQ(userAgentProblem(linkhaul::DEFAULT_USER_AGENT), "");
    EXPECT_NE(userAgentProblem("tab\there"), "");
    EXPECT_EQ(saveFolderProblem("/我的资源"), "");
    EXPECT_EQ(saveFolderProblem(""), "保存位置应为以 / 开头的网盘文件夹，例如 /我的资源.");
}
