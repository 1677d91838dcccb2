#pragma once

// The project's icon for the windows (the menu entry's own icon comes from
// the installed SVG).
#include <QIcon>

namespace linkhaul::app {

[[nodiscard]] QIcon appIcon();

}  // namespace linkhaul::app
