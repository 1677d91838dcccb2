// The window's smaller manners on the offscreen platform: the project's icon,
// window "Thanks" centred over the main window and closed by Escape, Qt's own
// dialogs in Chinese, the cookie dialog opening in the home folder, and the
// release page's address in the log when no browser opens it.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "WindowDriving.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/ThanksWindow.h"

using namespace linkhaul;
using namespace linkhaul::app;

namespace {

// Scans the top-level widgets rather than keeping a pointer from the menu action, and counts only
// a visible ThanksWindow, so a closed one left over from an earlier test is not picked up; nullptr
// means none is showing.
ThanksWindow* openThanks() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<ThanksWindow*>(top); found && found->isVisible())
            return found;
    }
    return nullptr;
}

}  // namespace

class WindowDetailsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        window_ = std::make_unique<MainWindow>();
        // A fixed position gives the main window a known place on screen, so the centring check
        // below measures against it rather than wherever the platform would put it.
        window_->move(300, 200);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    void bothWindowsBearTheIcon() {
        QVERIFY(!window_->windowIcon().isNull());
        QVERIFY(window_->windowIcon().availableSizes().contains(QSize(48, 48)));
        // The first action of the main menu is the one that opens the thanks window.
        window_->mainMenu()->actions().at(0)->trigger();
        ThanksWindow* thanks = openThanks();
        QVERIFY(thanks);
        // Equal lists of available sizes show that both windows carry the same icon set, including
        // the 48x48 size checked above.
        QCOMPARE(thanks->windowIcon().availableSizes(), window_->windowIcon().availableSizes());
        thanks->close();
    }

    void thanksOpensOverTheMiddleAndEscapeClosesIt() {
        window_->mainMenu()->actions().at(0)->trigger();
        ThanksWindow* thanks = openThanks();
        QVERIFY(thanks);
        QVERIFY(QTest::qWaitForWindowExposed(thanks));
        // Both centres come from frame geometries, so decorations count on both sides. A Manhattan
        // length of at most 4 allows a few pixels of rounding: an offset of (2, -2) passes, (3, 2)
        // fails.
        const QPoint offCentre =
            thanks->frameGeometry().center() - window_->frameGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 4, "centred over the main window");
        // Clear of the main window's menu bar.
        const QRect menuBar(window_->menuBar()->mapToGlobal(QPoint(0, 0)),
                            window_->menuBar()->size());
        QVERIFY(!thanks->frameGeometry().intersects(menuBar));

        // The QPointer turns null if the window deletes itself on close, so the check accepts
        // either a deleted or a merely hidden window.
        QPointer<ThanksWindow> watched = thanks;
        QTest::keyClick(thanks, Qt::Key_Escape);
        QTRY_VERIFY(!watched || !watched->isVisible());
    }

    void qtsOwnDialogsSpeakChinese() {
        // The expected label is the translated one, so the check depends on installQtTranslations
        // having succeeded.
        QVERIFY(installQtTranslations());
        QMessageBox box(QMessageBox::Warning, QStringLiteral("注意"), QStringLiteral("x"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void theCookieDialogOpensAtHome() {
        QString shownFolder;
        // The file dialog runs modally inside trigger(), so the check is queued with a zero-delay
        // timer. It fires from the dialog's own event loop, records the folder shown and rejects
        // the dialog so that trigger() returns.
        QTimer::singleShot(0, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                    shownFolder = dialog->directory().absolutePath();
                    dialog->reject();
                }
            }
        });
        // The third main-menu action is the one that opens the cookie file dialog.
        window_->mainMenu()->actions().at(2)->trigger();
        QCOMPARE(shownFolder, QDir::homePath());
    }

    void withNoBrowserTheReleasePageIsLogged() {
        // Offscreen there is no browser to hand the address to.
        window_->mainMenu()->actions().at(1)->trigger();
        // The fallback message must be the last log line, ending in the RELEASE_PAGE address.
        const QStringList said = testsupport::logMessages(*window_);
        QCOMPARE(said.last(), QStringLiteral("无法打开浏览器，发布页面地址：") +
                                  QString::fromLatin1(RELEASE_PAGE));
    }

private:
    std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(WindowDetailsTest)
#include "WindowDetailsTest.moc"
