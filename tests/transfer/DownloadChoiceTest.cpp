// What a download of chosen entries takes: files as they are, folders with
// their trees, each entry once and each folder listed once a walk, and the
// queue's requests with the folders first.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "transfer/DownloadChoice.h"
#include "transfer/NamePlan.h"

using namespace linkhaul;
using namespace linkhaul::transfer;

namespace {

// Paths are converted from UTF-8 to the ANSI code page, the form in which entries are held. The
// parent is everything before the last slash, or "/" when that slash is the first character (e.g.
// "/a.txt" gives "/" and "a.txt"). A file's size is id*10 so that a test can check it (id 7 gives
// 70); a folder's size is 0.
ShareEntry entry(std::int64_t id, const std::string& utf8Path, bool folder = false) {
    ShareEntry e;
    e.fs_id = id;
    e.path = platform::utf8ToAnsi(utf8Path);
    const std::size_t slash = e.path.rfind('/');
    e.parent_path = slash == 0 ? "/" : e.path.substr(0, slash);
    e.server_filename = e.path.substr(slash + 1);
    e.isdir = folder ? 1 : 0;
    e.size = folder ? 0 : id * 10;
    return e;
}

// A share held in memory, its lister counting what it lists:
//   /a.txt  /资料/  /b.txt
//   /资料/深处/g.txt  /资料/f.txt  /资料/空/
class Share {
public:
    // Listings are keyed by the folder's ANSI path; "/资料/空" is a folder that lists as empty.
    Share() {
        folders_["/"] = {entry(1, "/a.txt"), entry(2, "/资料", true), entry(3, "/b.txt")};
        folders_[platform::utf8ToAnsi("/资料")] = {
            entry(4, "/资料/深处", true), entry(5, "/资料/f.txt"), entry(6, "/资料/空", true)};
        folders_[platform::utf8ToAnsi("/资料/深处")] = {entry(7, "/资料/深处/g.txt")};
        folders_[platform::utf8ToAnsi("/资料/空")] = {};
    }

    FolderLister lister() {
        // Every call is counted per folder, failing calls included. A call fails with "no such
        // folder" for an unknown folder or for the one named in broken.
        return [this](std::string_view dir, ShareEntryList& entries, std::string& reason) {
            ++listed[std::string(dir)];
            const auto it = folders_.find(std::string(dir));
            if (it == folders_.end() || std::string(dir) == broken) {
                reason = "no such folder";
                return false;
            }
            entries = it->second;
            return true;
        };
    }
    const ShareEntryList& top() { return folders_["/"]; }
    // at searches every listing for the entry with the converted path and throws if there is none,
    // so a mistyped path fails the test.
    const ShareEntry& at(const std::string& utf8Path) {
        for (const auto& [folder, entries] : folders_) {
            for (const ShareEntry& e : entries) {
                if (e.path == platform::utf8ToAnsi(utf8Path))
                    return e;
            }
        }
        throw std::runtime_error("no entry " + utf8Path);
    }

    std::map<std::string, int> listed;
    std::string broken;

private:
    std::map<std::string, ShareEntryList> folders_;
};

std::vector<std::string> paths(const ShareEntryList& entries) {
    std::vector<std::string> out;
    for (const ShareEntry& e : entries)
        out.push_back(platform::ansiToUtf8(e.path));
    return out;
}

}  // namespace

// told counts one call per entry taken: the three chosen entries plus the four found inside 资料
// (深处, f.txt, 空 and 深处's g.txt), 7 in all.
TEST(DownloadChoice, FilesStayAndFoldersComeWholeInWalkOrder) {
    Share share;
    DownloadChoice choice;
    std::string reason;
    int told = 0;
    ASSERT_TRUE(chooseWhole({share.at("/a.txt"), share.at("/资料"), share.at("/b.txt")},
                            share.lister(), choice, reason, [&](const ShareEntry&) { ++told; }));
    // The walk is depth first: a folder's tree comes before the next chosen entry, so g.txt in 深处
    // precedes 资料/f.txt, and both precede b.txt.
    EXPECT_EQ(paths(choice.folders), (std::vector<std::string>{"/资料", "/资料/深处", "/资料/空"}));
    EXPECT_EQ(paths(choice.files),
              (std::vector<std::string>{"/a.txt", "/资料/深处/g.txt", "/资料/f.txt", "/b.txt"}));
    EXPECT_EQ(told, 7);
    // Each folder of the tree once; the top level is never listed.
    EXPECT_EQ(share.listed.size(), 3u);
    for (const auto& [folder, times] : share.listed)
        EXPECT_EQ(times, 1) << folder;
}

TEST(DownloadChoice, AnEntryChosenTwiceOrInsideAChosenFolderIsTakenOnce) {
    Share share;
    DownloadChoice choice;
    std::string reason;
    ASSERT_TRUE(chooseWhole({share.at("/资料/深处"), share.at("/资料/f.txt"), share.at("/资料"),
                             share.at("/资料/f.txt")},
                            share.lister(), choice, reason));
    // 深处 was chosen first, so it leads the folders, and 资料's walk later takes it as already taken.
    // f.txt, chosen before 资料, keeps its early place, and its second choice adds nothing.
    EXPECT_EQ(paths(choice.folders), (std::vector<std::string>{"/资料/深处", "/资料", "/资料/空"}));
    EXPECT_EQ(paths(choice.files), (std::vector<std::string>{"/资料/深处/g.txt", "/资料/f.txt"}));
    // A second choice adds to the first without taking anything again.
    ASSERT_TRUE(
        chooseWhole({share.at("/a.txt"), share.at("/资料/f.txt")}, share.lister(), choice, reason));
    EXPECT_EQ(paths(choice.files),
              (std::vector<std::string>{"/资料/深处/g.txt", "/资料/f.txt", "/a.txt"}));
}

TEST(DownloadChoice, AFolderThatCannotBeListedFailsTheChoiceWithItsReason) {
    Share share;
    // 空 is reached during 资料's walk, after 深处 and f.txt. Its failure ends the choice, so b.txt,
    // chosen after 资料, is never taken. The reason is the lister's own text.
    share.broken = platform::utf8ToAnsi("/资料/空");
    DownloadChoice choice;
    std::string reason;
    EXPECT_FALSE(
        chooseWhole({share.at("/资料"), share.at("/b.txt")}, share.lister(), choice, reason));
    EXPECT_EQ(reason, "no such folder");
    // Nothing after the failed folder was taken.
    for (const ShareEntry& file : choice.files)
        EXPECT_NE(platform::ansiToUtf8(file.path), "/b.txt");
}

TEST(DownloadChoice, RequestsMakeTheFoldersFirstAndNameEveryFileBelowTheTop) {
    Share share;
    DownloadChoice choice;
    std::string reason;
    // The choice walks through the plan's lister, so the plan sees each folder listed during the
    // walk.
    NamePlan plan(share.top(), share.lister());
    ASSERT_TRUE(
        chooseWhole({share.at("/资料"), share.at("/b.txt")}, plan.lister(), choice, reason));
    const std::vector<TransferRequest> requests =
        downloadRequests(plan, choice.folders, choice.files, "/tmp/下载");
    std::vector<std::string> names;
    for (const TransferRequest& request : requests) {
        EXPECT_EQ(request.folder, "/tmp/下载");
        EXPECT_EQ(request.local.error, "");
        names.push_back(request.local.text());
    }
    // Folders come before files. Each name is relative to the share's top, and every request goes
    // into the same destination folder.
    EXPECT_EQ(names, (std::vector<std::string>{"资料", "资料/深处", "资料/空", "资料/深处/g.txt",
                                               "资料/f.txt", "b.txt"}));
    // requests[3] is the first file, g.txt: id 7, and size 70 from entry().
    EXPECT_EQ(requests[3].entry.fs_id, 7);
    EXPECT_EQ(requests[3].entry.size, 70);
}
