// linkhaul-screenshot: the window as a user sees it after opening the demo
// share, saved as a PNG. Run under an X server (make screenshot uses Xvfb):
//   linkhaul-screenshot OUTPUT.png [FOLDER]
// It starts linkhaul-sim with the demo catalogue, types the demo link and
// code, presses "解析", opens the top-level FOLDER when given (Enter on its
// row), ticks two rows and grabs the window from the screen. The window
// opens as it does for a user: centred, and smaller on a small screen.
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: linkhaul-screenshot OUTPUT.png [FOLDER]\n");
        return 2;
    }
    const QString folder = argc == 3 ? QString::fromUtf8(argv[2]) : QString();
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

    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "linkhaul-screenshot: cannot grab or save the window\n");
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
    window.close();
    return 0;
}
