/*
 * Places each named main-window control at its entry in MAIN_WINDOW_CONTROLS and keeps it there as
 * the area resizes. placeWidget sets up a widget and records it with its entry. On every resize,
 * each recorded widget gets a new rectangle from placeIn, which moves or grows it by its anchor.
 */
#include "app/ControlArea.h"

#include <QResizeEvent>

namespace linkhaul::app {
namespace {

// A name missing from the table stops the program with qFatal, so every name given to place must
// be listed there.
const ControlPlace& placeOf(const char* name) {
    for (const ControlPlace& place : MAIN_WINDOW_CONTROLS) {
        if (qstrcmp(place.name, name) == 0) {
            return place;
        }
    }
    qFatal("no place for control %s", name);
}

}  // namespace

QRect placeIn(const ControlPlace& place, QSize area) {
    const int wider = area.width() - CLIENT_WIDTH;
    const int taller = area.height() - CLIENT_HEIGHT;
    // A taller window gives the log a quarter of the extra height; a lower
    // one takes it all from the list, which has rows to spare.
    const int logGrowth = taller > 0 ? taller / 4 : 0;
    // With an area 40 pixels taller, logGrowth is 10 and listGrowth is 30. With an area 20 lower,
    // logGrowth is 0 and listGrowth is -20, so the list shrinks and the log just moves up.
    const int listGrowth = taller - logGrowth;
    QRect rect(place.left, place.top, place.width, place.height);
    switch (place.anchor) {
        case Anchor::TopLeft:
            break;
        case Anchor::TopRight:
            rect.translate(wider, 0);
            break;
        case Anchor::Grows:
            rect.setSize(rect.size() + QSize(wider, listGrowth));
            break;
        case Anchor::BelowList:
            rect.translate(0, listGrowth);
            rect.setSize(rect.size() + QSize(wider, logGrowth));
            break;
        case Anchor::BesideLog:
            rect.translate(wider, listGrowth);
            break;
    }
    return rect;
}

ControlArea::ControlArea(QWidget* parent) : QWidget(parent) {
    setMinimumSize(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT);
    resize(CLIENT_WIDTH, CLIENT_HEIGHT);
}

QSize ControlArea::sizeHint() const {
    return {CLIENT_WIDTH, CLIENT_HEIGHT};
}

QSize ControlArea::minimumSizeHint() const {
    return {MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT};
}

void ControlArea::placeWidget(QWidget* widget, const char* name) {
    const ControlPlace& place = placeOf(name);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setFont(windowFont(place.font));
    widget->setGeometry(placeIn(place, size()));
    placed_.emplace_back(widget, &place);
}

void ControlArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void ControlArea::layoutControls() {
    for (const auto& [widget, place] : placed_) {
        // A placed widget that has been destroyed leaves a null QPointer, and it is skipped.
        if (widget) {
            widget->setGeometry(placeIn(*place, size()));
        }
    }
}

}  // namespace linkhaul::app
