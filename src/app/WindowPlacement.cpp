#include "app/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace linkhaul::app {
namespace {

// A window manager tells the frame only once the window is mapped; until
// then a title bar this high is assumed, so that the whole window fits.
constexpr QMargins ASSUMED_FRAME{0, 32, 0, 0};

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    return known.isNull() ? ASSUMED_FRAME : known;
}

}  // namespace

QRect fitWindow(const QRect& available, QSize preferred, QSize minimum, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = preferred.boundedTo(available.size() - frameSize).expandedTo(minimum);
    const QSize outer = size + frameSize;
    // Centred with its frame; one larger than the area keeps its title bar
    // and left edge on the screen.
    const int left = available.left() + std::max(0, (available.width() - outer.width()) / 2);
    const int top = available.top() + std::max(0, (available.height() - outer.height()) / 2);
    return {QPoint(left + frame.left(), top + frame.top()), size};
}

void openCentred(QWidget& window, QScreen& screen, QSize preferred) {
    window.setScreen(&screen);
    // Created now, so that a platform that knows the frame already says so.
    (void)window.winId();
    window.setGeometry(fitWindow(screen.availableGeometry(), preferred,
                                 window.minimumSizeHint().expandedTo(window.minimumSize()),
                                 frameOf(window)));
}

}  // namespace linkhaul::app
