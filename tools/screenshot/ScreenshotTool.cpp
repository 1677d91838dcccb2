// linkhaul-screenshot: the window as a user sees it after opening the demo
// share, saved as a PNG. Run under an X server (make screenshot uses Xvfb):
//   linkhaul-screenshot OUTPUT.png
// It starts linkhaul-sim with the demo catalogue, types the demo link and
// code, presses "解析", ticks two rows and grabs the window from the screen.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <cstdio>

#include "SimProcess.h"
#include "app/Application.h"
#include "app/EntryTableModel.h"
#include "app/FileListView.h"
#include "app/MainWindow.h"

using namespace linkhaul;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: linkhaul-screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication qt(argc, argv);
    testsupport::SimProcess sim(testsupport::SimProcess::cataloguePath("demo.json"));
    ProcessObjects objects;
    objects.client->setConnectTo(sim.connectTo());
    objects.client->setCaFile(sim.caFile());

    app::Application app(objects);
    app::MainWindow& window = app.window();
    app.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "linkhaul-screenshot: the window did not appear\n");
        return 1;
    }
    window.textBox(TextControl::ConnectionURL)->setText("https://pan.baidu.com/s/1LinkhaulDemo");
    window.textBox(TextControl::ConnectionPAS)->setText("lh26");
    window.findChild<QPushButton*>("ConnectionButton")->click();
    if (!QTest::qWaitFor([&] { return window.rows().rowCount() > 0; }, 10000)) {
        std::fprintf(stderr, "linkhaul-screenshot: the demo share did not open\n");
        return 1;
    }
    app::EntryTableModel& rows = window.rows();
    for (int row : {2, 3})
        rows.setData(rows.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    window.fileList()->setCurrentIndex(rows.index(1, 0));
    window.checkBox(CheckControl::Monitor)->setChecked(true);
    QTest::qWait(300);

    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "linkhaul-screenshot: cannot grab or save the window\n");
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
    window.close();
    return 0;
}
