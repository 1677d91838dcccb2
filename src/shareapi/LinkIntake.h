#pragma once

// Share links as people paste them. The service's own share message holds
// the link among other words ("链接: https://.../s/1AbC?pwd=x7k2 提取码: x7k2
// 复制这段内容后打开..."), and links often carry their code as "pwd=". Both
// front ends turn what was pasted into the link to open and the code to send
// here, in one place. Texts are ANSI bytes.
#include <string>
#include <string_view>

namespace linkhaul {

struct PastedLink {
    // The link to open: the first share link of the text, without its "pwd"
    // parameter, its "#" fragment and the words around it; the whole text,
    // unchanged, when it holds no share link. A bare link comes back as it is.
    std::string link;
    // The code to send: the typed code when there is one; else, when a share
    // link was found, the link's "pwd" value or the four letters or digits
    // after "提取码", "密码" or "访问码"; else empty.
    std::string code;
};

// A share link is "https://" or "http://", a share web host, then "/s/" and
// an id or "/share/init?surl=" and an id; without its scheme ("pan.baidu.com
// /s/1...", at the start of a word) it is taken as "https://". The work is linear in the text's
// length, whatever the text holds.
[[nodiscard]] PastedLink readPastedLink(std::string_view text, std::string_view typedCode = {});

}  // namespace linkhaul
