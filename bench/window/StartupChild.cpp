// startup-child: linkhaul's own start-up that prints the monotonic time
// (ns) at which the main window has painted once, then closes the window.
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "app/Application.h"
#include "app/MainWindow.h"

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            auto* window = static_cast<QWidget*>(watched);
            // After the paint that is under way has finished.
            QTimer::singleShot(0, window, [window] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                window->close();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    FirstPaint watcher;
    return linkhaul::app::runLinkhaul(argc, argv, [&watcher](linkhaul::app::Application& app) {
        app.window().installEventFilter(&watcher);
    });
}
