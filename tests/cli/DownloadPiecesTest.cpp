// The pieces of get that need no service: local names made from the
// service's paths, the .part file as a download sink, and the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Aria2Handoff.h"
#include "cli/LocalFiles.h"
#include "cli/PartFile.h"
#include "cli/ProgressLine.h"
#include "platform/CodePage.h"

using namespace linkhaul;
using namespace linkhaul::cli;
namespace fs = std::filesystem;

namespace {

// Only path is set. Both path and top go through utf8ToAnsi, so localNameOf sees them in the same
// encoding.
ShareEntry fileAt(const std::string& utf8Path) {
    ShareEntry entry;
    entry.path = platform::utf8ToAnsi(utf8Path);
    return entry;
}

// mkdtemp turns the XXXXXX pattern into a unique new folder. The folder is opened as a directory
// descriptor because PartFile works relative to it. The destructor removes the folder with
// everything in it.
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
    // Empty segments collapse ("/a//b.txt" becomes "a/b.txt"). Each control byte becomes '_'
    // ("\a\n" becomes "__", and ESC leaves "[31m" behind). "." and ".." are refused rather than
    // resolved. The top folder is stripped with or without a trailing slash, and must end at a
    // segment boundary, so /我的分享 does not cover /我的分享x.
    const Case cases[] = {
        {"/a.txt", "/", "a.txt", ""},
        {"/文档/子目录/노트 😀.txt", "/", "文档/子目录/노트 😀.txt", ""},
        {"/我的分享/文档/报告.pdf", "/我的分享", "文档/报告.pdf", ""},
        {"/我的分享/文档/报告.pdf", "/我的分享/", "文档/报告.pdf", ""},
        {"/a//b.txt", "/", "a/b.txt", ""},
        {"/bell\a\nline\x1b[31m.txt", "/", "bell__line_[31m.txt", ""},
        {"/..", "/", "", "the name \"..\" would leave the download folder"},
        {"/a/../../etc/passwd", "/", "", "the name \"..\" would leave the download folder"},
        {"/./x", "/", "", "the name \".\" would leave the download folder"},
        {"/其他/a.txt", "/我的分享", "", "its path lies outside the share's top folder"},
        {"/我的分享x/a.txt", "/我的分享", "", "its path lies outside the share's top folder"},
        {"relative/a.txt", "/", "", "its path lies outside the share's top folder"},
        {"/", "/", "", "its path names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LocalName local = localNameOf(fileAt(c.path), platform::utf8ToAnsi(c.top));
        EXPECT_EQ(local.error, c.error);
        if (local.error.empty()) {
            EXPECT_EQ(local.text(), c.local);
        }
    }
    ShareEntry zero = fileAt("/a");
    // The zero byte is appended after the conversion, since a C string could not carry it through.
    zero.path += std::string(1, '\0') + "b";
    EXPECT_EQ(localNameOf(zero, "/").error, "the name holds a zero byte");
    // The limit is 250 bytes for one segment: 251 'n's are refused and 250 pass.
    EXPECT_EQ(localNameOf(fileAt("/" + std::string(251, 'n')), "/").error,
              "a name is longer than 250 bytes");
    EXPECT_EQ(localNameOf(fileAt("/" + std::string(250, 'n')), "/").error, "");
}

TEST(PartFileSink, ContinuesRestartsOrRefusesAsTheReplySays) {
    TempFolder folder;
    std::ofstream(folder.path / "f.bin.part") << "0123";
    // Works on f.bin.part in the folder's descriptor, for a file the listing says is 10 bytes.
    // With open(false), the four bytes already on disk are kept.
    PartFile part(folder.fd.get(), "f.bin", 10);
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
    EXPECT_FALSE(fs::exists(folder.path / "f.bin.part"));
    EXPECT_TRUE(part.complete());

    // A part longer than the file starts over; a short one does not finish.
    std::ofstream(folder.path / "g.bin.part") << "too long for it";
    // A 15-byte part for a 3-byte file is discarded on open, so have() is 0. After only 2 bytes,
    // finish fails and names both figures.
    PartFile longer(folder.fd.get(), "g.bin", 3);
    ASSERT_TRUE(longer.open(false));
    EXPECT_EQ(longer.have(), 0);
    ASSERT_TRUE(longer.write("ab"));
    EXPECT_FALSE(longer.finish());
    EXPECT_EQ(longer.reason(), "the download ended at 2 of 3 bytes");

    // Never through a link, never into a folder.
    fs::create_symlink("/etc/hostname", folder.path / "l.bin.part");
    PartFile linked(folder.fd.get(), "l.bin", 3);
    EXPECT_FALSE(linked.open(false));
    fs::create_directory(folder.path / "d.bin");
    PartFile blocked(folder.fd.get(), "d.bin", 3);
    EXPECT_FALSE(blocked.open(false));
    EXPECT_EQ(blocked.reason(), "a folder of that name is in the way");
}

TEST(ProgressLineText, ShowsBytesSpeedAndTimeLeftFourTimesASecond) {
    using namespace std::chrono;
    ProgressLine::Clock::time_point now{};
    std::ostringstream out;
    // The clock is a lambda returning now, so the test moves time by hand and the draws are
    // deterministic.
    ProgressLine line(out, true, 80, [&] { return now; });
    line.start("文档/报告.pdf", 100 << 20, 0);
    int draws = 0;
    // 1 MiB every 50 ms is 20 MiB/s. Over 2 s at four draws a second, that is about 8 draws; the
    // bounds allow 8 to 10.
    for (int step = 1; step <= 40; ++step) {  // 1 MiB every 50 ms for 2 s
        now += milliseconds(50);
        line.update(static_cast<std::int64_t>(step) << 20);
    }
    for (char c : out.str()) {
        draws += c == '\r';
    }
    EXPECT_GE(draws, 8);
    EXPECT_LE(draws, 10);
    // 40 of 100 MB are done, leaving 60 MB; at 20 MB/s that takes 3 s, shown as 0:03. MB here
    // counts MiB, since 40 << 20 shows as 40 MB.
    EXPECT_EQ(line.text(now), "文档/报告.pdf  40 MB / 100 MB  20 MB/s  0:03 left");
    line.clear();
    // Clearing returns to column 0 and erases to the end of the line (ESC [K).
    EXPECT_TRUE(out.str().ends_with("\r\x1b[K"));

    // A narrow terminal keeps the end of the name.
    ProgressLine narrow(out, true, 40, [&] { return now; });
    narrow.start("一个很长很长的文件夹名字/文件.bin", 1000, 0);
    const std::string text = narrow.text(now);
    EXPECT_TRUE(text.starts_with("…")) << text;
    // At 40 columns the name is cut from the front and marked with …. With no speed measured yet,
    // the speed and the time left show as dashes.
    EXPECT_NE(text.find("文件.bin  0 B / 1000 B  --  --:-- left"), std::string::npos) << text;

    // Not on a terminal: nothing at all.
    std::ostringstream quiet;
    ProgressLine hidden(quiet, false, 80, [&] { return now; });
    hidden.start("x", 10, 0);
    hidden.update(5);
    hidden.clear();
    EXPECT_EQ(quiet.str(), "");
    // 3725 s is 1 h 2 min 5 s. A negative value means unknown.
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(formatDuration(-1), "--:--");
}

TEST(Aria2InputFile, EachAddressWithItsPathAndUserAgent) {
    const std::vector<Aria2Download> downloads = {
        {"http://d.pcs.baidu.com/file/a?fid=1", "文档/报告.pdf"},
        {"http://d.pcs.baidu.com/packed/b.zip", std::nullopt},
    };
    // Each address is followed by indented option lines. out= appears only when a local path is
    // given; the User-Agent header appears for every download.
    EXPECT_EQ(aria2InputFile(downloads, "UA/1.0 (x)"),
              "http://d.pcs.baidu.com/file/a?fid=1\n"
              "  out=文档/报告.pdf\n"
              "  header=User-Agent: UA/1.0 (x)\n"
              "http://d.pcs.baidu.com/packed/b.zip\n"
              "  header=User-Agent: UA/1.0 (x)\n");
    EXPECT_TRUE(usableAddress("http://d.pcs.baidu.com/file/a?fid=1&x=%20"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a b"));
    // An address holding a space or a newline is refused. A newline would let text such as "
    // out=../../x" become an option line of the input file.
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\n  out=../../x"));
    EXPECT_FALSE(usableAddress(""));
}
