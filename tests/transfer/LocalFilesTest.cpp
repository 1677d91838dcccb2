// Where files land: local names made from the service's paths, decided per
// folder, and the partial file as a download sink.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/CodePage.h"
#include "transfer/LocalFiles.h"
#include "transfer/LocalNames.h"
#include "transfer/NamePlan.h"
#include "transfer/PartFile.h"

using namespace linkhaul;
using namespace linkhaul::transfer;
namespace fs = std::filesystem;

namespace {

ShareEntry fileAt(const std::string& utf8Path) {
    ShareEntry entry;
    entry.path = platform::utf8ToAnsi(utf8Path);
    return entry;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = fs::temp_directory_path().string() + "/linkhaul-pieces-XXXXXX";
        path = mkdtemp(pattern.data());
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path path;
    UniqueFd fd;
};

}  // namespace

TEST(LocalNames, ServicePathsBecomeSafeRelativePaths) {
    struct Case {
        const char* path;
        const char* top;
        const char* local;  // "" when refused
        const char* error;
    };
    const Case cases[] = {
        {"/a.txt", "/", "a.txt", ""},
        {"/文档/子目录/노트 😀.txt", "/", "文档/子目录/노트 😀.txt", ""},
        {"/我的分享/文档/报告.pdf", "/我的分享", "文档/报告.pdf", ""},
        {"/我的分享/文档/报告.pdf", "/我的分享/", "文档/报告.pdf", ""},
        {"/a//b.txt", "/", "a/b.txt", ""},
        {"/back\\slash.txt", "/", "back\\slash.txt", ""},
        {"/bell\a\nline\x1b[31m.txt", "/", "bell__line_[31m.txt", ""},
        {"/c1\xC2\x9B"
         "2J rtl\xE2\x80\xAEtxt.exe",
         "/", "c1_2J rtl_txt.exe", ""},
        // The form of our own partial files is not a share file's name.
        {"/x.linkhaul-54-140.part", "/", "x.linkhaul-54-140_part", ""},
        {"/x.linkhaul--5-0.state", "/", "x.linkhaul--5-0_state", ""},
        {"/x.part", "/", "x.part", ""},
        {"/x.linkhaul-54.part", "/", "x.linkhaul-54.part", ""},
        {"/x.linkhaul-54-140.Part", "/", "x.linkhaul-54-140.Part", ""},
        {"/..", "/", "", "the name \"..\" would leave the download folder"},
        {"/a/../../etc/passwd", "/", "", "the name \"..\" would leave the download folder"},
        {"/./x", "/", "", "the name \".\" would leave the download folder"},
        {"/其他/a.txt", "/我的分享", "", "its path lies outside the share's top folder"},
        {"/我的分享x/a.txt", "/我的分享", "", "its path lies outside the share's top folder"},
        {"relative/a.txt", "/", "", "its path lies outside the share's top folder"},
        {"/", "/", "", "its path names no file"},
    };
    const FolderLister none = [](std::string_view, ShareEntryList&, std::string& reason) {
        reason = "not listed";
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ShareEntry entry = fileAt(c.path);
        entry.parent_path = platform::utf8ToAnsi(c.top);
        NamePlan plan({entry}, none);
        const LocalName local = plan.names({entry}).front();
        EXPECT_EQ(local.error, c.error);
        if (local.error.empty()) {
            EXPECT_EQ(local.text(), c.local);
        }
    }
    std::string error;
    EXPECT_FALSE(safeName(std::string("a\0b", 3), error));
    EXPECT_EQ(error, "the name holds a zero byte");
    EXPECT_FALSE(safeName(std::string(256, 'n'), error));
    EXPECT_EQ(error, "a name is longer than 255 bytes");
    EXPECT_EQ(safeName(std::string(255, 'n'), error), std::string(255, 'n'));
    // 85 characters of three bytes: 255 bytes, the longest name.
    std::string cjk;
    for (int i = 0; i < 85; ++i)
        cjk += "文";
    EXPECT_EQ(safeName(platform::utf8ToAnsi(cjk), error), cjk);
    EXPECT_FALSE(safeName(platform::utf8ToAnsi(cjk + "x"), error));
}

// Names that become equal once made safe, and names that a renamed one would
// take: every entry of the folder keeps a name of its own, decided by the
// names alone, whatever order the service lists them in.
TEST(LocalNames, CollidingNamesGetNumbersInAStableOrder) {
    using platform::utf8ToAnsi;
    std::vector<std::string> listing = {utf8ToAnsi("ctl\x02"
                                                   "a.txt"),
                                        utf8ToAnsi("ctl_a.txt"),
                                        utf8ToAnsi("ctl\x01"
                                                   "a.txt"),
                                        utf8ToAnsi("ctl_a (1).txt"),
                                        utf8ToAnsi("d\x01"),
                                        utf8ToAnsi("d\xC2\x85"),
                                        utf8ToAnsi("..")};
    const std::map<std::string, std::string> expected = {
        {utf8ToAnsi("ctl_a.txt"), "ctl_a.txt"},
        {utf8ToAnsi("ctl_a (1).txt"), "ctl_a (1).txt"},
        {utf8ToAnsi("ctl\x01"
                    "a.txt"),
         "ctl_a (2).txt"},
        {utf8ToAnsi("ctl\x02"
                    "a.txt"),
         "ctl_a (3).txt"},
        {utf8ToAnsi("d\x01"), "d_"},
        {utf8ToAnsi("d\xC2\x85"), "d_ (1)"},
    };
    EXPECT_EQ(folderNames(listing), expected);
    std::reverse(listing.begin(), listing.end());
    EXPECT_EQ(folderNames(listing), expected);

    EXPECT_EQ(numberedName("a.tar.gz", 2), "a.tar (2).gz");
    EXPECT_EQ(numberedName(".bashrc", 1), ".bashrc (1)");
    EXPECT_EQ(numberedName("noext", 12), "noext (12)");
    // Still at most 255 bytes, cut between characters.
    std::string cjk;
    for (int i = 0; i < 83; ++i)
        cjk += "文";
    const std::string longer = numberedName(cjk + ".txt", 1);
    EXPECT_EQ(longer, cjk.substr(0, 246) + " (1).txt");
    EXPECT_LE(longer.size(), 255u);

    EXPECT_EQ(partialName("x", 54, 140), "x.linkhaul-54-140.part");
    EXPECT_EQ(partialName("x.part", -1, 0), "x.part.linkhaul--1-0.part");
    const std::string part = partialName(cjk + "文文", 9007199254740993, 5368709120);
    EXPECT_EQ(part, cjk.substr(0, 213) + ".linkhaul-9007199254740993-5368709120.part");
}

// A name that must change is decided with its folder's listing, listed once
// (by the selection, when it listed that folder, or by the plan).
TEST(LocalNames, APlanListsAFolderOnlyForANameThatMustChange) {
    using platform::utf8ToAnsi;
    const auto entry = [](const std::string& path, std::int64_t id) {
        ShareEntry e = fileAt(path);
        e.fs_id = id;
        return e;
    };
    const std::map<std::string, ShareEntryList> share = {
        {utf8ToAnsi("/sub"),
         {entry("/sub/ctl_a.txt", 1),
          entry("/sub/ctl\x01"
                "a.txt",
                2),
          entry("/sub/ok", 3)}},
        {utf8ToAnsi("/weird"),
         {entry("/weird/\x1b"
                "x",
                4)}},
    };
    std::vector<std::string> listed;
    const FolderLister lister = [&](std::string_view dir, ShareEntryList& entries,
                                    std::string& reason) {
        listed.emplace_back(dir);
        const auto it = share.find(std::string(dir));
        if (it == share.end()) {
            reason = utf8ToAnsi("不存在");
            return false;
        }
        entries = it->second;
        return true;
    };
    const ShareEntryList top = {entry("/sub", 10), entry("/weird", 11), entry("/gone", 12)};
    NamePlan plan(top, lister);
    ShareEntryList found;
    std::string reason;
    ASSERT_TRUE(plan.lister()("/weird", found, reason));
    listed.clear();

    const std::vector<LocalName> names =
        plan.names({entry("/sub/ok", 3),
                    entry("/sub/ctl\x01"
                          "a.txt",
                          2),
                    entry("/weird/\x1b"
                          "x",
                          4),
                    entry("/sub/ctl_a.txt", 1), entry("/gone/\x01", 13),
                    entry("/sub/\x02"
                          "absent",
                          14)});
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0].text(), "sub/ok");
    EXPECT_EQ(names[1].text(), "sub/ctl_a (1).txt");
    EXPECT_EQ(names[2].text(), "weird/_x");
    EXPECT_EQ(names[3].text(), "sub/ctl_a.txt");
    EXPECT_EQ(names[4].error, "its folder could not be listed to name it: 不存在");
    EXPECT_EQ(names[5].error, "its folder's listing does not hold it");
    // "/sub" once, "/gone" once; "/weird" was kept from the selection's listing.
    EXPECT_EQ(listed, (std::vector<std::string>{"/sub", "/gone"}));

    // One entry listed twice by a service: the second one has no name.
    const std::vector<LocalName> twice = plan.names({entry("/sub/ok", 3), entry("/sub/ok", 3)});
    EXPECT_EQ(twice[0].error, "");
    EXPECT_EQ(twice[1].error, "an entry before it has the same name");
}

TEST(PartFileSink, ContinuesRestartsOrRefusesAsTheReplySays) {
    TempFolder folder;
    std::ofstream(folder.path / "f.bin.linkhaul-7-10.part") << "0123";
    // Partial files of other files, or of this one at another size, and a
    // file that merely looks like one: none is taken, none is touched.
    std::ofstream(folder.path / "f.bin.part") << "stray";
    std::ofstream(folder.path / "f.bin.linkhaul-7-9.part") << "older";
    std::ofstream(folder.path / "f.bin.linkhaul-8-10.part") << "other";
    PartFile part(folder.fd.get(), "f.bin", 7, 10);
    EXPECT_EQ(part.partName(), "f.bin.linkhaul-7-10.part");
    ASSERT_TRUE(part.open(false)) << part.reason();
    EXPECT_EQ(part.have(), 4);

    // Another part of the file than the one on disk is refused...
    EXPECT_FALSE(part.begin({206, 6, 10}));
    EXPECT_EQ(part.reason(), "the server sent the file from byte 6, not 4");
    // ...as is a file of another size.
    EXPECT_FALSE(part.begin({206, 4, 11}));
    EXPECT_EQ(part.reason(), "the server has 11 bytes, the listing says 10");
    // The rest of it continues the part.
    ASSERT_TRUE(part.begin({206, 4, 10}));
    ASSERT_TRUE(part.write("456"));
    EXPECT_EQ(part.have(), 7);
    // A server that ignores the range sends it whole: the part starts over.
    ASSERT_TRUE(part.begin({200, 0, 10}));
    ASSERT_TRUE(part.write("ABCDEFGHIJ"));
    EXPECT_FALSE(part.write("K"));
    EXPECT_EQ(part.reason(), "the server sent more bytes than the listing's 10");
    ASSERT_TRUE(part.finish()) << part.reason();
    EXPECT_EQ(folder.read("f.bin"), "ABCDEFGHIJ");
    EXPECT_FALSE(fs::exists(folder.path / "f.bin.linkhaul-7-10.part"));
    EXPECT_TRUE(part.complete());
    EXPECT_EQ(folder.read("f.bin.part"), "stray");
    EXPECT_EQ(folder.read("f.bin.linkhaul-7-9.part"), "older");
    EXPECT_EQ(folder.read("f.bin.linkhaul-8-10.part"), "other");

    // A part longer than the file starts over; a short one does not finish.
    std::ofstream(folder.path / "g.bin.linkhaul-1-3.part") << "too long for it";
    PartFile longer(folder.fd.get(), "g.bin", 1, 3);
    ASSERT_TRUE(longer.open(false));
    EXPECT_EQ(longer.have(), 0);
    ASSERT_TRUE(longer.write("ab"));
    EXPECT_FALSE(longer.finish());
    EXPECT_EQ(longer.reason(), "the download ended at 2 of 3 bytes");

    // Never through a link, never into a folder.
    fs::create_symlink("/etc/hostname", folder.path / "l.bin.linkhaul-2-3.part");
    PartFile linked(folder.fd.get(), "l.bin", 2, 3);
    EXPECT_FALSE(linked.open(false));
    fs::create_directory(folder.path / "d.bin");
    PartFile blocked(folder.fd.get(), "d.bin", 3, 3);
    EXPECT_FALSE(blocked.open(false));
    EXPECT_EQ(blocked.reason(), "a folder of that name is in the way");
}
