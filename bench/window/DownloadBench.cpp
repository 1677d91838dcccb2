// bench-window-download: one 1 GiB file from linkhaul-sim through the
// window's "下载选中" (offscreen, the whole window: its list, the download
// session, the transfer core), against the curl tool writing the same
// address to a file with -o, in the same run, rounds taking turns. A 10 ms
// timer on the window's thread measures how late it fires: the window's
// longest stall in each round, also while curl downloads and the window
// only waits, which is what the machine alone costs. Prints key: value
// lines, among them ratio (ours over curl's), peak_rss_mb (this process,
// the window's) and gui_stall_ms (the median round's longest stall).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "SimProcess.h"
#include "app/Application.h"
#include "app/EntryTableModel.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "platform/CodePage.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

using namespace linkhaul;
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t FILE_BYTES = 1073741824;
constexpr double RATIO_TARGET = 1.1;
constexpr double MEMORY_TARGET_MB = 100.0;
constexpr double STALL_TARGET_MS = 50.0;
constexpr int TICK_MS = 10;
constexpr qint64 ROUND_LIMIT_MS = 120000;
const QString LINK = QStringLiteral("https://pan.baidu.com/s/1benchget");

int roundsWanted() {
    const char* text = std::getenv("LINKHAUL_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 3;
    return std::clamp(rounds, 1, 10);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench-window-download: %s\n", message.c_str());
    return 1;
}

struct Round {
    double seconds = 0;
    double stallMs = 0;  // how late the timer fired at most
};

// Runs the window's event loop from start() until finished() holds (or the
// round's limit), a 10 ms timer measuring how late the window's thread
// serves it.
Round measure(const std::function<void()>& start, const std::function<bool()>& finished) {
    Round round;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        round.stallMs =
            std::max(round.stallMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - TICK_MS);
        sinceTick.restart();
        if (finished() || total.elapsed() > ROUND_LIMIT_MS)
            loop.quit();
    });
    total.start();
    sinceTick.start();
    tick.start();
    start();
    loop.exec();
    round.seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No keyring is asked: the benchmark keeps no secret.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/linkhaul-bench-bus");
    QApplication qt(argc, argv);
    testsupport::SimProcess sim(BENCH_DOWNLOAD_CATALOGUE);
    QTemporaryDir dir;
    const fs::path downloads = fs::path(dir.filePath(QStringLiteral("downloads")).toStdString());
    const QString settingsFile = dir.filePath(QStringLiteral("linkhaul.conf"));
    AppSettings settings = defaultSettings();
    settings.downloadFolder = downloads.string();
    if (!dir.isValid() || !app::saveSettings(settingsFile, settings))
        return fail("cannot write the settings");

    ProcessObjects objects;
    objects.client->setConnectTo(sim.connectTo());
    objects.client->setCaFile(sim.caFile());
    app::Application app(objects, settingsFile);
    app.show();
    app::MainWindow& window = app.window();
    window.textBox(TextControl::ConnectionURL)->setText(LINK);
    window.findChild<QPushButton*>(QStringLiteral("ConnectionButton"))->click();
    if (!bench::pumpUntil([&] { return window.rows().rowCount() == 1; }))
        return fail("the share did not open");
    bench::pumpUntil([&] { return app.workflow().waitIdle(std::chrono::milliseconds(0)); });
    window.rows().setData(window.rows().index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QAction* download = nullptr;
    for (QAction* action : window.rowMenu()->actions()) {
        if (action->text() == QStringLiteral("下载选中"))
            download = action;
    }

    // The address curl fetches, asked for as the window would.
    const ShareResult links = ShareResult::read(objects.client->requestDownloadLinks({99}, false));
    const QString address = QString::fromStdString(platform::ansiToUtf8(links.dlink));
    if (!links.succeeded() || address.isEmpty())
        return fail("cannot get the file's address");

    const fs::path file = downloads / "big.bin";
    DownloadBoard& board = app.workflow().downloads().board();
    std::vector<double> windowStalls;
    std::vector<double> curlStalls;
    double windowSeconds = 1e9;
    double curlSeconds = 1e9;
    const int rounds = roundsWanted();
    for (int round = 0; round < rounds; ++round) {
        // Taking turns, so neither always meets a warmer machine.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn + round) % 2 == 0;
            fs::remove_all(downloads);
            fs::create_directories(downloads);
            std::error_code error;
            if (oursNow) {
                const std::size_t row = board.rowCount();
                const auto settled = [&] {
                    const transfer::FileState state = row < board.rowCount()
                                                          ? board.progress(row).state
                                                          : transfer::FileState::Waiting;
                    return state == transfer::FileState::Done ||
                           state == transfer::FileState::Failed;
                };
                const Round now = measure([&] { download->trigger(); }, settled);
                if (board.progress(row).state != transfer::FileState::Done ||
                    fs::file_size(file, error) != FILE_BYTES)
                    return fail("the window did not write the file");
                windowSeconds = std::min(windowSeconds, now.seconds);
                windowStalls.push_back(now.stallMs);
            } else {
                QProcess curl;
                const Round now = measure(
                    [&] {
                        curl.start(
                            QStringLiteral("curl"),
                            {"-q", "-s", "-S", "--noproxy", "*", "--connect-to",
                             QStringLiteral("d.pcs.baidu.com:80:127.0.0.1:%1").arg(sim.httpPort()),
                             "-o", QString::fromStdString(file.string()), address});
                    },
                    [&] { return curl.state() == QProcess::NotRunning; });
                if (curl.exitCode() != 0 || fs::file_size(file, error) != FILE_BYTES)
                    return fail("curl did not write the file: " +
                                curl.readAllStandardError().toStdString());
                curlSeconds = std::min(curlSeconds, now.seconds);
                curlStalls.push_back(now.stallMs);
            }
        }
    }
    fs::remove_all(downloads);
    window.close();

    const double mb = static_cast<double>(FILE_BYTES) / (1024.0 * 1024.0);
    const double ratio = windowSeconds / curlSeconds;
    const double peak = bench::peakRssMb();
    const double stall = median(windowStalls);
    std::printf("file_mb: %.0f\n", mb);
    std::printf("rounds: %d (best time of each; stalls: the median round's longest)\n", rounds);
    std::printf("window_seconds: %.3f\n", windowSeconds);
    std::printf("curl_seconds: %.3f\n", curlSeconds);
    std::printf("window_mb_per_s: %.0f\n", mb / windowSeconds);
    std::printf("curl_mb_per_s: %.0f\n", mb / curlSeconds);
    std::printf("gui_stall_max_ms: %.1f (the longest of any round)\n",
                *std::max_element(windowStalls.begin(), windowStalls.end()));
    std::printf("curl_stall_ms: %.1f (the idle window while curl downloads)\n", median(curlStalls));
    std::printf("memory_target_mb: %.0f (%s)\n", MEMORY_TARGET_MB,
                peak <= MEMORY_TARGET_MB ? "met" : "missed");
    std::printf("stall_target_ms: %.0f (%s)\n", STALL_TARGET_MS,
                stall <= STALL_TARGET_MS ? "met" : "missed");
    std::printf("ratio_target: %.1f (%s)\n", RATIO_TARGET,
                ratio <= RATIO_TARGET ? "met" : "missed");
    std::printf("peak_rss_mb: %.1f\n", peak);
    std::printf("gui_stall_ms: %.1f\n", stall);
    std::printf("ratio: %.2f\n", ratio);
    return 0;
}
