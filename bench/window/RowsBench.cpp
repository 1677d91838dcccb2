// bench-rows: 100,000 entries handed to the window through the port from a
// worker, until the list has painted them; then a scroll to the last row.
// Prints key: value lines: seconds (target 1, aim 0.2), scroll_ms and
// peak_rss_mb (target 200, aim 100), the entry list included.
#include <QApplication>
#include <QScrollBar>

#include <cstdio>
#include <memory>
#include <thread>

#include "BenchCommon.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/QtWindowPort.h"
#include "platform/CodePage.h"

using namespace linkhaul;

namespace {

// The row count the wait below compares against, so it also bounds the generated listing.
constexpr int ENTRIES = 100000;

// Each entry gets an fs_id, size and mtime offset by i, so all of them differ. Names and paths are
// converted from UTF-8 through utf8ToAnsi, as the window receives them.
std::shared_ptr<const ShareEntryList> listing() {
    auto entries = std::make_shared<ShareEntryList>();
    entries->reserve(ENTRIES);
    const std::string folder = platform::utf8ToAnsi("/我的资源/2024 年度归档");
    for (int i = 0; i < ENTRIES; ++i) {
        ShareEntry entry;
        entry.fs_id = 700000000000 + i;
        entry.server_filename = platform::utf8ToAnsi("档案 " + std::to_string(i) + " 资料.bin");
        entry.parent_path = folder;
        entry.path = folder + "/" + entry.server_filename;
        entry.size = 1048576 + i;
        entry.server_mtime = 1700000000 + i;
        // Every 50th entry is a folder: 0, 50, 100 and so on, 2,000 of the 100,000.
        entry.isdir = i % 50 == 0 ? 1 : 0;
        entries->push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    app::MainWindow window;
    app::QtWindowPort port(window);
    window.show();
    // The predicate never holds, so pumpUntil runs until its limit of 100, letting the shown
    // window settle before timing starts.
    bench::pumpUntil([] { return false; }, 100);

    std::shared_ptr<const ShareEntryList> entries = listing();
    app::FileListView* list = window.fileList();
    QElapsedTimer timer;
    timer.start();
    // The list is handed over from another thread, as a worker would do it. The rows are then
    // awaited by pumping the main thread's events after the join.
    std::thread worker([&] { port.showEntryRows(std::move(entries), ENTRIES); });
    worker.join();
    if (!bench::pumpUntil([&] { return window.rows().rowCount() == ENTRIES; })) {
        std::fprintf(stderr, "bench-rows: the rows never arrived\n");
        return 1;
    }
    list->viewport()->repaint();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    timer.restart();
    // Jumping to the scrollbar's maximum and repainting times the drawing of the last rows alone.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->viewport()->repaint();
    const double scrollMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("rows: %d\n", window.rows().rowCount());
    std::printf("scroll_ms: %.1f\n", scrollMs);
    std::printf("peak_rss_mb: %.1f\n", bench::peakRssMb());
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}
