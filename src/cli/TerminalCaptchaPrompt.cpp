/*
 * Asks the user for a captcha on the terminal. Each round writes the picture to the user's file or
 * to a fresh temporary file held for that round, prints the path and a prompt on err, and reads
 * one line from in. A non-empty line is returned as the answer in ANSI, an empty one asks again,
 * and a failed write or the end of input gives up.
 */
#include "cli/TerminalCaptchaPrompt.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "cli/Interrupts.h"
#include "platform/CodePage.h"

namespace linkhaul::cli {
namespace {

using transfer::CaptchaReply;

// rfind(…, 0) == 0 tests whether the picture starts with each format's file signature.
const char* pictureExtension(const std::string& image) {
    if (image.rfind("\x89PNG", 0) == 0)
        return ".png";
    if (image.rfind("\xFF\xD8", 0) == 0)
        return ".jpg";
    if (image.rfind("GIF8", 0) == 0)
        return ".gif";
    if (image.rfind("BM", 0) == 0)
        return ".bmp";
    return ".img";
}

bool writePicture(const std::string& path, const std::string& image) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(image.data(), static_cast<std::streamsize>(image.size()));
    file.close();
    // Closed before the check so that a failed flush counts too.
    return !file.fail();
}

// A fresh file in $TMPDIR (or /tmp) for a picture, ours to remove; none
// when it cannot be made.
std::unique_ptr<TemporaryFile> temporaryPicture(const std::string& image) {
    const char* dir = std::getenv("TMPDIR");
    const std::string extension = pictureExtension(image);
    std::string pattern =
        std::string(dir && *dir ? dir : "/tmp") + "/linkhaul-captcha-XXXXXX" + extension;
    // mkstemps replaces the six X characters, creates the file exclusively and keeps the extension
    // given by the suffix length.
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        return nullptr;
    }
    // Only the name is kept; writePicture reopens the file by its path.
    close(fd);
    return std::make_unique<TemporaryFile>(pattern);
}

}  // namespace

CaptchaReply TerminalCaptchaPrompt::ask(transfer::CaptchaQuestion question, std::stop_token) {
    const std::string& picture = question.picture;
    // The picture of this round: the user's file, or a temporary one that
    // goes once the answer is in.
    std::unique_ptr<TemporaryFile> temporary;
    if (!pictureFile_) {
        temporary = temporaryPicture(picture);
    }
    // An empty path means no temporary file could be made.
    const std::string path = temporary ? temporary->path() : pictureFile_.value_or("");
    if (path.empty() || !writePicture(path, picture)) {
        return CaptchaReply::giveUp("cannot write the captcha picture");
    }
    if (beforePrompt_) {
        beforePrompt_();
    }
    err_ << path << '\n' << "请输入验证码" << std::endl;
    std::string line;
    if (!std::getline(in_, line)) {
        return CaptchaReply::giveUp("no captcha answer on standard input");
    }
    // A line ending in CRLF loses its '\r' as well.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        return CaptchaReply::askAgain();
    }
    return CaptchaReply::answer(platform::utf8ToAnsi(line));
}

}  // namespace linkhaul::cli
