#pragma once

// Where each control of the main window sits within the area below the menu
// bar, its size and its font. The labels carry no behaviour; their names are
// only for finding them.
#include "app/AppFonts.h"

namespace linkhaul::app {

struct ControlPlace {
    const char* name;
    int left;
    int top;
    int width;
    int height;
    FontKind font;
};

inline constexpr ControlPlace MAIN_WINDOW_CONTROLS[] = {
    {"Replace", 603, 6, 97, 16, FontKind::Normal},
    {"Monitor", 724, 6, 84, 16, FontKind::Normal},
    {"FileRAR", 833, 6, 88, 16, FontKind::Normal},
    {"UpdateNote", 7, 4, 177, 20, FontKind::Normal},
    {"SelectAll", 10, 34, 14, 14, FontKind::Default},
    {"Filelist", 5, 28, 916, 467, FontKind::Normal},
    {"ConnectionLogMs", 5, 501, 549, 146, FontKind::Normal},
    {"LinkLabel", 561, 504, 64, 21, FontKind::Bold},
    {"ConnectionURL", 625, 504, 296, 21, FontKind::Bold},
    {"CodeLabel", 561, 536, 66, 20, FontKind::Bold},
    {"ConnectionPAS", 625, 536, 91, 20, FontKind::Bold},
    {"Connection_CaptchaBody", 768, 536, 152, 42, FontKind::Normal},
    {"CaptchaLabel", 753, 582, 91, 24, FontKind::Large},
    {"Connection_CAPTCHA", 829, 583, 91, 20, FontKind::Bold},
    {"ConnectionButton", 562, 619, 359, 27, FontKind::Normal},
};

// The area below the menu bar: the controls with a margin of 5 pixels to the
// right and below, as on the left.
inline constexpr int CLIENT_WIDTH = 926;
inline constexpr int CLIENT_HEIGHT = 652;

// Window "Thanks": its area and its controls.
inline constexpr int THANKS_WIDTH = 234;
inline constexpr int THANKS_HEIGHT = 470;

// The project's release page, opened from the menu.
inline constexpr const char* RELEASE_PAGE = "https://quarbit.org/linkhaul/releases";

}  // namespace linkhaul::app
