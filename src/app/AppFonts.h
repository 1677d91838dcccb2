#pragma once

// The window's fonts: "微软雅黑" where it is installed, else an installed CJK
// sans (WenQuanYi Micro Hei), at a pixel height.
#include <QFont>

namespace linkhaul::app {

enum class FontKind {
    Normal,   // 12 pixels
    Bold,     // 12 pixels, weight 700
    Large,    // 16 pixels
    Default,  // the toolkit's own
};

[[nodiscard]] QFont windowFont(FontKind kind);

}  // namespace linkhaul::app
