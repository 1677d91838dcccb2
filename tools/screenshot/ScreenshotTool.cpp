// linkhaul-screenshot: the window as a user sees it after opening the demo
// share, saved as a PNG. Run under an X server (make screenshot uses Xvfb):
//   linkhaul-screenshot OUTPUT.png [FOLDER]
//   linkhaul-screenshot --downloads OUTPUT.png
// It starts linkhaul-sim with the demo catalogue, types the demo link and
// code, presses "解析", opens the top-level FOLDER when given (Enter on its
// row), ticks two rows and grabs the window from the screen. The window
// opens as it does for a user: centred, and smaller on a small screen.
// With --downloads it downloads four rows of the share into a temporary
// folder instead and grabs window "下载" midway: the sim refuses one file
// and holds another at 60 %, and the largest is paused while it waits.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>

#include "SimProcess.h"
#include "app/Application.h"
#include "app/DownloadTableModel.h"
#include "app/DownloadsWindow.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"

using namespace linkhaul;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "linkhaul-screenshot: %s\n", what);
    return 1;
}

// Opens the demo share in the window; false when it does not open.
bool openDemo(app::Application& app) {
    app::MainWindow& window = app.window();
    app.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    window.textBox(TextControl::ConnectionURL)->setText("https://pan.baidu.com/s/1LinkhaulDemo");
    window.textBox(TextControl::ConnectionPAS)->setText("lh26");
    window.findChild<QPushButton*>("ConnectionButton")->click();
    return QTest::qWaitFor([&] { return window.rows().rowCount() > 0; }, 10000);
}

bool save(QWidget& shown, const char* output) {
    const QPixmap shot = shown.screen()->grabWindow(shown.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(output))) {
        return false;
    }
    std::printf("%s: %dx%d\n", output, shot.width(), shot.height());
    return true;
}

// Window "下载" with a file of every state: 照片 2024 (the sim refuses its
// first file), 文档 (the sim holds 年度报告.pdf at 60 %), 系统镜像.iso
// (paused while it waits) and readme 说明.txt.
int downloadsShot(const char* output) {
    auto sim = testsupport::SimProcess::withFaults(
        testsupport::SimProcess::cataloguePath("demo.json"),
        R"([{"endpoint": "download", "share": "LinkhaulDemo", "kind": "status", "status": 404,
             "times": 1},
            {"endpoint": "download", "share": "LinkhaulDemo", "kind": "stall",
             "bytes": 3145728, "delay_ms": 60000, "skip": 2, "times": 1}])");
    QTemporaryDir dir;
    AppSettings settings = defaultSettings();
    settings.downloadFolder = dir.filePath(QStringLiteral("下载")).toStdString();
    // One connection a file, so the sim's hold stops 年度报告.pdf at one
    // known byte rather than wherever its segments meet.
    settings.connections = 1;
    const QString settingsFile = dir.filePath(QStringLiteral("linkhaul.conf"));
    if (!dir.isValid() || !app::saveSettings(settingsFile, settings)) {
        return fail("cannot write the settings");
    }
    ProcessObjects objects;
    objects.client->setConnectTo(sim->connectTo());
    objects.client->setCaFile(sim->caFile());
    app::Application app(objects, settingsFile);
    if (!openDemo(app)) {
        return fail("the demo share did not open");
    }
    app::EntryTableModel& rows = app.window().rows();
    for (int row = 0; row < 4; ++row) {
        rows.setData(rows.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    for (QAction* action : app.window().rowMenu()->actions()) {
        if (action->text() == QStringLiteral("下载选中")) {
            action->trigger();
        }
    }
    // Rows: the three photos, 年度报告.pdf, 会议记录.txt, 系统镜像.iso, readme.
    DownloadSession& downloads = app.workflow().downloads();
    const auto held = [&] {
        const transfer::FileProgress report = downloads.board().progress(3);
        return downloads.board().rowCount() == 7 && report.state == transfer::FileState::Running &&
               report.bytes == 3145728;
    };
    if (!QTest::qWaitFor(held, 20000)) {
        return fail("the download did not reach its held file");
    }
    (void)downloads.pause(5);
    app::DownloadsWindow& list = app.downloadsWindow();
    if (!QTest::qWaitForWindowExposed(&list)) {
        return fail("window 下载 did not appear");
    }
    QTest::qWait(1200);
    list.model().update();
    list.list()->setCurrentIndex(list.model().index(3, 0));
    QTest::qWait(300);
    const bool saved = save(list, output);
    app.window().close();
    return saved ? 0 : fail("cannot grab or save window 下载");
}

}  // namespace

int main(int argc, char** argv) {
    const bool downloads = argc == 3 && std::string(argv[1]) == "--downloads";
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: linkhaul-screenshot OUTPUT.png [FOLDER]\n"
                     "       linkhaul-screenshot --downloads OUTPUT.png\n");
        return 2;
    }
    QApplication qt(argc, argv);
    if (downloads) {
        return downloadsShot(argv[2]);
    }
    const QString folder = argc == 3 ? QString::fromUtf8(argv[2]) : QString();
    testsupport::SimProcess sim(testsupport::SimProcess::cataloguePath("demo.json"));
    ProcessObjects objects;
    objects.client->setConnectTo(sim.connectTo());
    objects.client->setCaFile(sim.caFile());

    app::Application app(objects);
    app::MainWindow& window = app.window();
    if (!openDemo(app)) {
        return fail("the demo share did not open");
    }
    app::EntryTableModel& rows = window.rows();
    if (!folder.isEmpty()) {
        const QModelIndexList found =
            rows.match(rows.index(0, 0), Qt::DisplayRole, folder, 1, Qt::MatchExactly);
        if (found.isEmpty()) {
            std::fprintf(stderr, "linkhaul-screenshot: the demo share has no folder %s\n", argv[2]);
            return 1;
        }
        window.fileList()->setFocus();
        window.fileList()->setCurrentIndex(found.front());
        QTest::keyClick(window.fileList(), Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return rows.index(0, 0).data() != folder; }, 10000)) {
            std::fprintf(stderr, "linkhaul-screenshot: the folder did not open\n");
            return 1;
        }
    }
    const int firstTicked = folder.isEmpty() ? 2 : 1;
    for (int row : {firstTicked, firstTicked + 1})
        rows.setData(rows.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    window.fileList()->setCurrentIndex(rows.index(folder.isEmpty() ? 1 : 0, 0));
    window.checkBox(CheckControl::Monitor)->setChecked(true);
    QTest::qWait(300);

    const bool saved = save(window, argv[1]);
    window.close();
    return saved ? 0 : fail("cannot grab or save the window");
}
