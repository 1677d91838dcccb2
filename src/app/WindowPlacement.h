#pragma once

// Where a window opens: centred in the available area of its screen (the
// screen less panels and docks, in the screen's own units, so any scale
// factor is taken into account), at its preferred size when that fits with
// the frame, else as large as fits, never below its minimum.
#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace linkhaul::app {

// The window's geometry without its frame.
[[nodiscard]] QRect fitWindow(const QRect& available, QSize preferred, QSize minimum,
                              const QMargins& frame);

// Places window (a top-level widget not yet shown, or shown) on screen.
void openCentred(QWidget& window, QScreen& screen, QSize preferred);

}  // namespace linkhaul::app
