#pragma once

// Window "Thanks": two pictures in two group boxes, a line of farewell, the
// program's version and its licence. It has no behaviour of its own.
#include <QWidget>

namespace linkhaul::app {

class ThanksWindow : public QWidget {
    Q_OBJECT

public:
    explicit ThanksWindow(QWidget* parent = nullptr);
};

}  // namespace linkhaul::app
