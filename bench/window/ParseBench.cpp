// bench-window-parse: the window against linkhaul-sim, timed as a user sees
// it: from pressing "解析" to the demo share's rows painted, and from a
// double-click on a folder of 100,000 entries (1,000 pages) to its rows
// painted. Prints demo_parse_ms (median of several), folder_100k_seconds and
// the process's peak_rss_mb.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchCommon.h"
#include "SimProcess.h"
#include "app/Application.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"

using namespace linkhaul;

namespace {

// Seven runs, an odd count, so after sorting the median is demo[7 / 2] = demo[3], the fourth
// fastest.
constexpr int DEMO_RUNS = 7;
// The folder wait ends only when the row count equals this exactly, so it must match the
// catalogue's folder size.
constexpr int FOLDER_ENTRIES = 100000;

// Presses the button and times until the rows have painted.
double parseMs(app::MainWindow& window, const QString& link, const QString& code) {
    // Both text boxes are filled before the timer starts, so only the button press and what
    // follows are timed; a -1 return means the rows never came within pumpUntil's limit.
    window.textBox(TextControl::ConnectionURL)->setText(link);
    window.textBox(TextControl::ConnectionPAS)->setText(code);
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton*>(QStringLiteral("ConnectionButton"))->click();
    if (!bench::pumpUntil([&] { return window.rows().rowCount() > 0; }))
        return -1;
    // The repaint paints the viewport before the clock is read, so the time includes painting the
    // first rows.
    window.fileList()->viewport()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);

    std::vector<double> demo;
    {
        // The demo simulator and its Application live only in this block, so both are gone before
        // the listing simulator starts.
        testsupport::SimProcess sim(testsupport::SimProcess::cataloguePath("demo.json"));
        ProcessObjects objects;
        objects.client->setConnectTo(sim.connectTo());
        objects.client->setCaFile(sim.caFile());
        app::Application app(objects);
        app.show();
        for (int i = 0; i < DEMO_RUNS; ++i) {
            const double ms =
                parseMs(app.window(), QStringLiteral("https://pan.baidu.com/s/1LinkhaulDemo"),
                        QStringLiteral("lh26"));
            if (ms < 0) {
                std::fprintf(stderr, "bench-window-parse: the demo share did not open\n");
                return 1;
            }
            demo.push_back(ms);
            // Waits for the workflow to go idle before the next press so that runs do not overlap;
            // a zero timeout makes each waitIdle a poll, and the pump repeats it.
            bench::pumpUntil([&] { return app.workflow().waitIdle(std::chrono::milliseconds(0)); });
        }
    }
    std::sort(demo.begin(), demo.end());

    testsupport::SimProcess sim(BENCH_LISTING_CATALOGUE);
    ProcessObjects objects;
    objects.client->setConnectTo(sim.connectTo());
    objects.client->setCaFile(sim.caFile());
    app::Application app(objects);
    app.show();
    app::MainWindow& window = app.window();
    // The listing share is opened with an empty code, and its own time is discarded; it only
    // brings up the folder row.
    if (parseMs(window, QStringLiteral("https://pan.baidu.com/s/1benchlisting"), {}) < 0) {
        std::fprintf(stderr, "bench-window-parse: the listing share did not open\n");
        return 1;
    }
    bench::pumpUntil([&] { return app.workflow().waitIdle(std::chrono::milliseconds(0)); });
    app::FileListView* list = window.fileList();
    // Row 0 is made current so that the rowActivated signal, the one a double-click raises, opens
    // that folder.
    list->setCurrentIndex(window.rows().index(0, 0));
    QElapsedTimer timer;
    timer.start();
    emit list->rowActivated();
    // Waits for exactly FOLDER_ENTRIES rows, so it waits through every page of the listing rather
    // than stopping at the first one.
    if (!bench::pumpUntil([&] { return window.rows().rowCount() == FOLDER_ENTRIES; })) {
        std::fprintf(stderr, "bench-window-parse: the folder did not list\n");
        return 1;
    }
    list->viewport()->repaint();
    const double folderSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // After the sort, size() / 2 is the median index.
    std::printf("demo_parse_ms: %.1f\n", demo[demo.size() / 2]);
    std::printf("folder_100k_seconds: %.3f\n", folderSeconds);
    std::printf("peak_rss_mb: %.1f\n", bench::peakRssMb());
    return 0;
}
