// The walk over whole folder trees, on listings made up here: the order, and
// what it does with answers no honest service gives.
#include "shareapi/ShareTree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace linkhaul {
namespace {

using Strings = std::vector<std::string>;

ShareEntry entry(std::int64_t id, const std::string& path, bool folder = false) {
    ShareEntry e;
    e.fs_id = id;
    e.path = path;
    e.server_filename = path.substr(path.rfind('/') + 1);
    e.isdir = folder ? 1 : 0;
    return e;
}

// Folders as a table; every listing asked for is noted.
struct FakeShare {
    std::map<std::string, ShareEntryList> folders;
    Strings listed;

    FolderLister lister() {
        return [this](std::string_view dir, ShareEntryList& entries, std::string& reason) {
            listed.emplace_back(dir);
            const auto it = folders.find(std::string(dir));
            if (it == folders.end()) {
                reason = "no folder " + std::string(dir);
                return false;
            }
            entries = it->second;
            return true;
        };
    }
};

struct Walked {
    TreeWalk walk;
    Strings paths;
};

Walked walk(FakeShare& share, const std::string& dir, const ShareEntryList* known = nullptr,
            std::size_t stopAfter = SIZE_MAX) {
    Walked walked;
    walked.walk = walkTree(
        share.lister(), dir,
        [&](const ShareEntry& e) {
            walked.paths.push_back(e.path);
            return walked.paths.size() < stopAfter;
        },
        known);
    return walked;
}

TEST(ShareTree, DepthFirstInListingOrderEachFolderListedWhenReached) {
    FakeShare share;
    share.folders["/a"] = {entry(2, "/a/x", true), entry(3, "/a/y.txt"), entry(4, "/a/z", true)};
    share.folders["/a/x"] = {entry(5, "/a/x/1.txt"), entry(6, "/a/x/2.txt")};
    share.folders["/a/z"] = {};
    const ShareEntryList top = {entry(1, "/a", true), entry(7, "/b.txt")};

    const Walked all = walk(share, "/", &top);
    EXPECT_TRUE(all.walk.succeeded);
    EXPECT_EQ(all.paths,
              (Strings{"/a", "/a/x", "/a/x/1.txt", "/a/x/2.txt", "/a/y.txt", "/a/z", "/b.txt"}));
    EXPECT_EQ(share.listed, (Strings{"/a", "/a/x", "/a/z"}));
    EXPECT_EQ(all.walk.folders, 3u);

    // Without known entries the folder itself is listed first; a visitor
    // that stops saves the listings after it.
    share.listed.clear();
    const Walked some = walk(share, "/a", nullptr, 3);
    EXPECT_TRUE(some.walk.succeeded);
    EXPECT_EQ(some.paths, (Strings{"/a/x", "/a/x/1.txt", "/a/x/2.txt"}));
    EXPECT_EQ(share.listed, (Strings{"/a", "/a/x"}));
}

TEST(ShareTree, RepeatsAndLoopsAreWalkedOnce) {
    FakeShare share;
    // A folder that holds itself, and another path for it; an id listed twice.
    share.folders["/loop"] = {entry(1, "/loop", true), entry(2, "/loop/again", true),
                              entry(3, "/loop/a.txt"), entry(3, "/loop/a.txt")};
    share.folders["/loop/again"] = {entry(4, "/loop", true), entry(5, "/loop/again/b.txt")};
    const Walked walked = walk(share, "/loop");
    EXPECT_TRUE(walked.walk.succeeded);
    EXPECT_EQ(walked.paths,
              (Strings{"/loop", "/loop/again", "/loop", "/loop/again/b.txt", "/loop/a.txt"}));
    EXPECT_EQ(share.listed, (Strings{"/loop", "/loop/again"}));
}

TEST(ShareTree, FailuresAndEndlessDepthEndTheWalkWithAReason) {
    FakeShare share;
    share.folders["/a"] = {entry(1, "/a/gone", true), entry(2, "/a/never.txt")};
    const Walked failed = walk(share, "/a");
    EXPECT_FALSE(failed.walk.succeeded);
    EXPECT_EQ(failed.walk.reason, "no folder /a/gone");
    EXPECT_EQ(failed.paths, (Strings{"/a/gone"}));

    // Each folder holds a new one, deeper, forever.
    std::string path = "/d";
    for (std::int64_t id = 1; id <= 200; ++id) {
        share.folders[path] = {entry(id, path + "/d", true)};
        path += "/d";
    }
    share.listed.clear();
    const Walked endless = walk(share, "/d");
    EXPECT_FALSE(endless.walk.succeeded);
    EXPECT_EQ(endless.walk.reason, "folders nested more than 100 deep under /d");
    EXPECT_EQ(share.listed.size(), MAX_TREE_DEPTH);
}

}  // namespace
}  // namespace linkhaul
