#pragma once

// The main window's area below the menu bar. Each control placed in it sits
// where the layout table says at the default size; in a larger or smaller
// area the list and the log take the difference, while the controls above
// and beside them move with the edges and keep their size.
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

#include "app/MainWindowLayout.h"

namespace linkhaul::app {

// A control's place in an area of the given size.
[[nodiscard]] QRect placeIn(const ControlPlace& place, QSize area);

class ControlArea : public QWidget {
    Q_OBJECT

public:
    explicit ControlArea(QWidget* parent = nullptr);

    // Names widget after its control, gives it the control's font and keeps
    // it at its place from now on.
    template <typename Widget>
    Widget* place(Widget* widget, const char* name) {
        placeWidget(widget, name);
        return widget;
    }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWidget(QWidget* widget, const char* name);
    void layoutControls();

    std::vector<std::pair<QPointer<QWidget>, const ControlPlace*>> placed_;
};

}  // namespace linkhaul::app
