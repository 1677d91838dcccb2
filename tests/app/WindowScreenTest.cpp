// The main window on screens of every size: the offscreen platform with
// three screens (screens.json), one that holds the default size, one of
// 1024 x 600 and one of 1600 x 1000 at a scale of 2. At the default size
// the layout is the table's (MainWindowTest); larger, the list and the log
// grow; smaller, they shrink and every control stays whole and apart.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <memory>
#include <vector>

#include "app/ControlArea.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/WindowPlacement.h"

using namespace linkhaul::app;

namespace {

// Looks a screen up by the name screens.json gives it. It returns nullptr for an unknown name, and
// each caller checks for that with QVERIFY.
QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// findChild searches every descendant of the central widget, matching on object name.
QWidget* control(MainWindow& window, const char* name) {
    return window.centralWidget()->findChild<QWidget*>(QString::fromLatin1(name));
}

// Pairs of controls that overlap, by name.
std::vector<std::pair<QString, QString>> overlaps(MainWindow& window) {
    std::vector<std::pair<QString, QString>> found;
    // Every pair of entries in MAIN_WINDOW_CONTROLS is tested against each other.
    for (const ControlPlace& a : MAIN_WINDOW_CONTROLS) {
        for (const ControlPlace& b : MAIN_WINDOW_CONTROLS) {
            // qstrcmp < 0 skips a control paired with itself and keeps each unordered pair once,
            // with the lower name first. That is why two calls can be compared with ==.
            if (qstrcmp(a.name, b.name) < 0 &&
                control(window, a.name)->geometry().intersects(control(window, b.name)->geometry()))
                found.emplace_back(a.name, b.name);
        }
    }
    return found;
}

}  // namespace

// The window here is a bare MainWindow with no Application and no sim. Only layout and placement
// are checked.
class WindowScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Each case gets a new window, so a resize or a screen from one case does not carry into the
    // next.
    void init() { window_ = std::make_unique<MainWindow>(); }
    void cleanup() { window_.reset(); }

    void aLargerWindowGivesTheRoomToTheListAndTheLog() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const QSize area = window_->centralWidget()->size();
        window_->resize(window_->size() + QSize(200, 120));
        // The central widget grows by exactly the 200 x 120 the window gained, so the menu bar and
        // status bar keep their heights. QTRY_COMPARE waits for the resize to reach it.
        QTRY_COMPARE(window_->centralWidget()->size(), area + QSize(200, 120));

        struct Expected {
            const char* name;
            QRect geometry;
        };
        const Expected expected[] = {
            {"Filelist", {5, 28, 1116, 557}},           // all the width, 90 of the height
            {"ConnectionLogMs", {5, 591, 749, 176}},    // below it, the width and 30
            {"ConnectionButton", {762, 709, 359, 27}},  // beside the log, its size kept
            {"Connection_CaptchaBody", {968, 626, 152, 42}},
            {"ConnectionURL", {825, 594, 296, 21}},
            {"FileRAR", {1033, 6, 88, 16}},  // with the right edge
            {"UpdateNote", {7, 4, 177, 20}},
            {"SelectAll", {10, 34, 14, 14}},
        };
        // Each listed control must sit at its exact rectangle in the enlarged central widget.
        for (const Expected& e : expected)
            QCOMPARE(control(*window_, e.name)->geometry(), e.geometry);
    }

    void aSmallerWindowKeepsEveryControlWholeAndApart() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Overlaps at the default size are recorded first. Shrinking must add or remove none,
        // whatever the default layout itself has.
        const auto atDefault = overlaps(*window_);
        window_->resize(100, 100);  // held at its minimum
        QTRY_COMPARE(window_->centralWidget()->size(), QSize(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT));

        const QRect area = window_->centralWidget()->rect();
        for (const ControlPlace& place : MAIN_WINDOW_CONTROLS) {
            const QRect shown = control(*window_, place.name)->geometry();
            QVERIFY2(area.contains(shown), place.name);
            // Only Grows and BelowList controls may change size. Every other control keeps the
            // width and height from its table entry.
            if (place.anchor != Anchor::Grows && place.anchor != Anchor::BelowList)
                QCOMPARE(shown.size(), QSize(place.width, place.height));
        }
        QCOMPARE(overlaps(*window_), atDefault);
        // Lower bounds on what the list and the log keep even at the minimum size.
        QVERIFY(control(*window_, "Filelist")->height() >= 140);
        QVERIFY(control(*window_, "ConnectionLogMs")->width() >= 180);
    }

    void itOpensCentredAtItsDefaultSizeWhereThatFits() {
        QScreen* wide = screenNamed(QStringLiteral("wide"));
        QVERIFY(wide);
        // The size is taken before openOn, so openOn on a screen with room must not change it.
        const QSize preferred = window_->size();
        window_->openOn(*wide);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->screen(), wide);
        QCOMPARE(window_->centralWidget()->size(), QSize(CLIENT_WIDTH, CLIENT_HEIGHT));
        QCOMPARE(window_->size(), preferred);
        const QPoint offCentre =
            window_->frameGeometry().center() - wide->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QString::number(offCentre.x())));
    }

    void itOpensSmallerOnScreensTooSmallForIt_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024 x 600") << "small";
        QTest::newRow("1600 x 1000 at a scale of 2") << "dense";
    }
    // Runs once for each data row. Each screen is too small for the default client height, so the
    // window must open shorter and fully inside its available area.
    void itOpensSmallerOnScreensTooSmallForIt() {
        QFETCH(QString, screen);
        QScreen* target = screenNamed(screen);
        QVERIFY(target);
        window_->openOn(*target);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

        const QRect available = target->availableGeometry();
        QVERIFY2(available.contains(window_->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2")
                                .arg(window_->frameGeometry().width())
                                .arg(window_->frameGeometry().height())));
        QVERIFY(window_->centralWidget()->height() < CLIENT_HEIGHT);
        // The button and the status line are on the screen, whole.
        for (QWidget* part :
             {control(*window_, "ConnectionButton"), static_cast<QWidget*>(window_->statusBar())}) {
            // availableGeometry is global, so each part's rectangle is mapped to the screen before
            // the containment check.
            const QRect global(part->mapToGlobal(QPoint(0, 0)), part->size());
            QVERIFY2(available.contains(global), qPrintable(part->objectName()));
        }
    }

    void fittingTakesTheFrameAndTheMinimumIntoAccount_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("placed");
        // The outer frame is 934 x 731. x = (1920 − 934) / 2 + 1 = 494 and y = (1080 − 731) / 2 +
        // 30 = 204, with the half rounded down. The result is the client rectangle.
        QTest::newRow("room to spare")
            << QRect(0, 0, 1920, 1080) << QMargins(1, 30, 1, 1) << QRect(494, 204, 932, 700);
        // 700 − 31 leaves 669 of height, so the top sits at the 30 px title bar. x = (1024 − 934)
        // / 2 + 1 = 46.
        QTest::newRow("too low by the title bar")
            << QRect(0, 0, 1024, 700) << QMargins(1, 30, 1, 1) << QRect(46, 30, 932, 669);
        // Centred within the available area, not the screen: x = 64 + (960 − 932) / 2 = 78 and y =
        // (1080 − 700) / 2 = 190.
        QTest::newRow("a panel on the left")
            << QRect(64, 0, 960, 1080) << QMargins() << QRect(78, 190, 932, 700);
        // The available area is smaller than the 600 x 400 minimum, so the minimum size is kept at
        // the area's top-left, just below the 20 px frame top.
        QTest::newRow("smaller than the minimum")
            << QRect(0, 0, 500, 300) << QMargins(0, 20, 0, 0) << QRect(0, 20, 600, 400);
    }
    // A window of 932 x 700 that can shrink to 600 x 400.
    void fittingTakesTheFrameAndTheMinimumIntoAccount() {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, placed);
        QCOMPARE(fitWindow(available, QSize(932, 700), QSize(600, 400), frame), placed);
    }

private:
    std::unique_ptr<MainWindow> window_;
};

int main(int argc, char** argv) {
    // The screens come from a file; the platform is offscreen whatever the
    // environment says.
    std::vector<char*> args(argv, argv + argc);
    // Mutable arrays, because QApplication takes char*.
    char platform[] = "-platform";
    // SCREENS_FILE is a string literal, joined to the option at compile time.
    QByteArray screens = "offscreen:configfile=" SCREENS_FILE;
    args.push_back(platform);
    args.push_back(screens.data());
    int count = static_cast<int>(args.size());
    // QApplication needs its argc and argv to stay valid while it lives, which count, args,
    // platform and screens do here. qExec gets the command line as given, so test selection
    // arguments are parsed without the platform option.
    QApplication app(count, args.data());
    WindowScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowScreenTest.moc"
