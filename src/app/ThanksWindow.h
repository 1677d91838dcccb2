#pragma once

// Window "Thanks": two pictures in two group boxes, a line of farewell, the
// program's version and its licence. Escape closes it.
#include <QWidget>

namespace linkhaul::app {

class ThanksWindow : public QWidget {
    Q_OBJECT

public:
    explicit ThanksWindow(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace linkhaul::app
