#pragma once

// Where each control of the main window sits within the area below the menu
// bar, its size and its font, at the window's default size; and how it
// follows when the area is larger or smaller. The labels carry no
// behaviour; their names are only for finding them.
#include "app/AppFonts.h"

namespace linkhaul::app {

// What a control does when the area differs from its default size.
enum class Anchor {
    TopLeft,    // stays where it is
    TopRight,   // moves with the right edge
    Grows,      // the list: takes the difference in width and most of the height
    BelowList,  // the log: moves with the list's bottom, takes the rest
    BesideLog,  // the controls right of the log: move with the right edge and the list's bottom
};

struct ControlPlace {
    const char* name;
    int left;
    int top;
    int width;
    int height;
    FontKind font;
    Anchor anchor;
};

inline constexpr ControlPlace MAIN_WINDOW_CONTROLS[] = {
    {"Replace", 603, 6, 97, 16, FontKind::Normal, Anchor::TopRight},
    {"Monitor", 724, 6, 84, 16, FontKind::Normal, Anchor::TopRight},
    {"FileRAR", 833, 6, 88, 16, FontKind::Normal, Anchor::TopRight},
    {"UpdateNote", 7, 4, 177, 20, FontKind::Normal, Anchor::TopLeft},
    {"SelectAll", 10, 34, 14, 14, FontKind::Default, Anchor::TopLeft},
    {"Filelist", 5, 28, 916, 467, FontKind::Normal, Anchor::Grows},
    {"ConnectionLogMs", 5, 501, 549, 146, FontKind::Normal, Anchor::BelowList},
    {"LinkLabel", 561, 504, 64, 21, FontKind::Bold, Anchor::BesideLog},
    {"ConnectionURL", 625, 504, 296, 21, FontKind::Bold, Anchor::BesideLog},
    {"CodeLabel", 561, 536, 66, 20, FontKind::Bold, Anchor::BesideLog},
    {"ConnectionPAS", 625, 536, 91, 20, FontKind::Bold, Anchor::BesideLog},
    {"Connection_CaptchaBody", 768, 536, 152, 42, FontKind::Normal, Anchor::BesideLog},
    {"CaptchaLabel", 753, 582, 91, 24, FontKind::Large, Anchor::BesideLog},
    {"Connection_CAPTCHA", 829, 583, 91, 20, FontKind::Bold, Anchor::BesideLog},
    {"ConnectionButton", 562, 619, 359, 27, FontKind::Normal, Anchor::BesideLog},
};

// The area below the menu bar at the default size: the controls with a
// margin of 5 pixels to the right and below, as on the left.
inline constexpr int CLIENT_WIDTH = 926;
inline constexpr int CLIENT_HEIGHT = 652;

// The smallest area in which every control stays usable: the log keeps 180
// pixels of width beside the controls on its right, the list a header and
// a few rows.
inline constexpr int MIN_CLIENT_WIDTH = CLIENT_WIDTH - (549 - 180);
inline constexpr int MIN_CLIENT_HEIGHT = CLIENT_HEIGHT - (467 - 140);

// Window "Thanks": its area and its controls.
inline constexpr int THANKS_WIDTH = 234;
inline constexpr int THANKS_HEIGHT = 470;

// The project's release page, opened from the menu.
inline constexpr const char* RELEASE_PAGE = "https://quarbit.org/linkhaul/releases";

}  // namespace linkhaul::app
