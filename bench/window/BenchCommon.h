#pragma once

// Small helpers shared by the window benchmarks.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <functional>

namespace linkhaul::bench {

inline double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the event loop until done() or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace linkhaul::bench
