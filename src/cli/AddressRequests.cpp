#include "cli/AddressRequests.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "cli/Interrupts.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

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
    return !file.fail();
}

// A fresh file in $TMPDIR (or /tmp) for a picture, ours to remove; none
// when it cannot be made.
std::unique_ptr<TemporaryFile> temporaryPicture(const std::string& image) {
    const char* dir = std::getenv("TMPDIR");
    const std::string extension = pictureExtension(image);
    std::string pattern =
        std::string(dir && *dir ? dir : "/tmp") + "/linkhaul-captcha-XXXXXX" + extension;
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    return std::make_unique<TemporaryFile>(pattern);
}

std::vector<std::string> splitAddresses(const std::string& dlink) {
    std::vector<std::string> addresses;
    std::size_t from = 0;
    while (from < dlink.size()) {
        const std::size_t bar = dlink.find('|', from);
        const std::size_t end = bar == std::string::npos ? dlink.size() : bar;
        if (end > from) {
            addresses.push_back(dlink.substr(from, end - from));
        }
        from = end + 1;
    }
    return addresses;
}

}  // namespace

std::string failureReason(const ShareResult& result) {
    return result.parsed ? result.reasonWithCause() : platform::ansi<"JSON解析失败.">();
}

AddressReply askAddresses(const CliArguments& args, const std::vector<std::int64_t>& ids,
                          ShareClient& client, std::istream& in, std::ostream& err) {
    const auto failed = [](std::string reason) { return AddressReply{std::nullopt, reason}; };
    std::string answer;
    for (;;) {
        const ShareResult result = ShareResult::read(
            client.requestDownloadLinks(ids, args.packed, answer, args.replaceHost));
        answer.clear();
        if (result.succeeded()) {
            // The service joins the addresses with "|".
            return {splitAddresses(result.dlink), {}};
        }
        if (!result.asksForCaptcha()) {
            return failed(ansiToUtf8(failureReason(result)));
        }
        // A captcha round: a fresh picture each time, so a failed fetch never
        // shows the previous one again.
        std::string image;
        const ShareResult captcha = ShareResult::read(client.fetchCaptcha(image));
        if (image.empty()) {
            // The token came but its picture did not: the result has no reason to show.
            if (captcha.succeeded()) {
                return failed("the captcha picture did not arrive");
            }
            return failed(ansiToUtf8(failureReason(captcha)));
        }
        // The picture of this round: the user's file, or a temporary one
        // that goes once the answer is in.
        std::unique_ptr<TemporaryFile> temporary;
        if (!args.captchaImage) {
            temporary = temporaryPicture(image);
        }
        const std::string path = temporary ? temporary->path() : args.captchaImage.value_or("");
        if (path.empty() || !writePicture(path, image)) {
            return failed("cannot write the captcha picture");
        }
        err << path << '\n' << "请输入验证码" << std::endl;
        std::string line;
        if (!std::getline(in, line)) {
            return failed("no captcha answer on standard input");
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        answer = utf8ToAnsi(line);
    }
}

}  // namespace linkhaul::cli
