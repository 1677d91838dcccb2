/*
 * Builds the main window: named controls placed on a ControlArea in keyboard order, the main menu,
 * the row pop-up menu with its stop item, and a status line. Other code reaches the controls
 * through textBox() and checkBox(), turns groups of them on and off through setBusyControls(), and
 * reads the chosen row through selectedRow(). While a group is disabled, setBusyControls() leaves
 * focus on the status line through parkFocus() and gives it back through restoreFocus(). User
 * requests leave as signals; the window itself only opens pages and dialogs and writes log lines.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <utility>

#include "app/Accessibility.h"
#include "app/AppIcon.h"
#include "app/CaptchaPictureBox.h"
#include "app/ControlArea.h"
#include "app/FileListView.h"
#include "app/QtText.h"
#include "app/ThanksWindow.h"
#include "app/WindowPlacement.h"
#include "workflow/ActivityLog.h"

namespace linkhaul::app {
namespace {

// Creates a text box with centred text and places it in the area under the given name.
QLineEdit* centredBox(ControlArea* area, const char* name) {
    auto* box = area->place(new QLineEdit(area), name);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QLabel* boxLabel(ControlArea* area, const char* name, const QString& text, QWidget* buddy) {
    auto* label = area->place(new QLabel(text, area), name);
    // The label names its box for screen readers.
    label->setBuddy(buddy);
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    installAccessibility();
    setWindowTitle(QStringLiteral("Quarbit Linkhaul"));
    setWindowIcon(appIcon());
    buildControls();
    buildMenus();
    buildStatusLine();
    // The controls at their places from the table; openOn() fits it to a
    // smaller screen.
    defaultSize_ = sizeHint();
    // The size is measured after every control, menu and status line exists, so the hint covers
    // them all.
    resize(defaultSize_);
}

MainWindow::~MainWindow() {
    // The thanks window has no parent, so it is not among this window's children and is deleted
    // here.
    delete thanks_;
}

void MainWindow::buildControls() {
    auto* area = new ControlArea(this);
    setCentralWidget(area);

    // Created in keyboard order, so Tab walks them as a user reads the window.
    link_ = centredBox(area, "ConnectionURL");
    code_ = centredBox(area, "ConnectionPAS");
    parseButton_ = area->place(new QPushButton(QStringLiteral("解析"), area), "ConnectionButton");
    captcha_ = centredBox(area, "Connection_CAPTCHA");
    captchaBody_ = area->place(new CaptchaPictureBox(area), "Connection_CaptchaBody");
    captchaBody_->setAccessibleName(QStringLiteral("验证码图片"));
    fileList_ = area->place(new FileListView(rows_, area), "Filelist");
    fileList_->setAccessibleName(QStringLiteral("文件列表"));
    selectAll_ = area->place(new QCheckBox(area), "SelectAll");
    selectAll_->setAccessibleName(QStringLiteral("全选"));
    replace_ = area->place(new QCheckBox(QStringLiteral("替换资源链头"), area), "Replace");
    monitor_ = area->place(new QCheckBox(QStringLiteral("监控剪辑版"), area), "Monitor");
    fileRar_ = area->place(new QCheckBox(QStringLiteral("压缩选中项"), area), "FileRAR");
    log_ = area->place(new QPlainTextEdit(area), "ConnectionLogMs");
    log_->setAccessibleName(QStringLiteral("日志"));
    // What the tasks write (addresses too) is read and copied, never typed
    // over; the keyboard still moves and selects.
    log_->setReadOnly(true);
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves focus onward instead of staying in the log.
    log_->setTabChangesFocus(true);

    area->place(new QLabel(QStringLiteral("2018年03月10日02：20更新"), area), "UpdateNote");
    boxLabel(area, "LinkLabel", QStringLiteral("解析链接："), link_);
    boxLabel(area, "CodeLabel", QStringLiteral("提取密码："), code_);
    boxLabel(area, "CaptchaLabel", QStringLiteral("验证码："), captcha_);
    // The select-all box lies over the left end of the list's title row.
    selectAll_->raise();
    fileList_->clearHeaderFor(selectAll_);

    connect(parseButton_, &QPushButton::clicked, this, &MainWindow::parseRequested);
    // Enter in either box parses, as the button does.
    connect(link_, &QLineEdit::returnPressed, this, &MainWindow::parseRequested);
    connect(code_, &QLineEdit::returnPressed, this, &MainWindow::parseRequested);
    connect(fileList_, &FileListView::rowActivated, this, &MainWindow::rowActivated);
    connect(fileList_, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
    // Toggled, not clicked: Space and a screen reader's toggle tick the rows
    // as a click does.
    connect(selectAll_, &QCheckBox::toggled, this,
            [this](bool checked) { rows_.setAllTicked(checked); });
    connect(captchaBody_, &CaptchaPictureBox::refreshRequested, this, [this] {
        // The answer is typed next.
        captcha_->setFocus(Qt::OtherFocusReason);
        emit captchaRefreshRequested();
    });
    link_->setFocus();
}

void MainWindow::buildMenus() {
    mainMenu_ = menuBar()->addMenu(QStringLiteral("&mene"));
    mainMenu_->setObjectName(QStringLiteral("mene"));
    mainMenu_->addAction(QStringLiteral("请作者喝咖啡?"), this, &MainWindow::showThanks);
    mainMenu_->addAction(QStringLiteral("查看发布更新页面"), this, &MainWindow::openReleasePage);
    mainMenu_->addAction(QStringLiteral("导入 Cookie 文件…"), this, &MainWindow::importCookies);
    mainMenu_->addAction(QStringLiteral("下载列表"), this, &MainWindow::downloadsRequested);
    mainMenu_->addAction(QStringLiteral("设置…"), this, &MainWindow::settingsRequested);
    // Kept as a callable that importCookies() calls; an empty path means no file was chosen.
    chooseCookieFile_ = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("导入 Cookie 文件"),
                                            QDir::homePath(),
                                            QStringLiteral("Cookie 文件 (*.txt);;所有文件 (*)"));
    };

    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("mene1"));
    parentAction_ =
        rowMenu_->addAction(QStringLiteral("返回上级"), this, &MainWindow::parentFolderRequested);
    addressesAction_ =
        rowMenu_->addAction(QStringLiteral("解析选中"), this, &MainWindow::addressesRequested);
    downloadAction_ =
        rowMenu_->addAction(QStringLiteral("下载选中"), this, &MainWindow::downloadRequested);
    aria2Action_ =
        rowMenu_->addAction(QStringLiteral("发送到 aria2"), this, &MainWindow::aria2Requested);
    saveAction_ = rowMenu_->addAction(QStringLiteral("保存到我的网盘…"), this,
                                      &MainWindow::saveToNetdiskRequested);
    addressesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    // The shortcut works anywhere in this window, not only in the menu.
    addressesAction_->setShortcutContext(Qt::WindowShortcut);
    // On the window too, so the shortcut works without the menu open.
    addAction(addressesAction_);

    // Offered only while a listing runs, after every other item.
    stopSeparator_ = new QAction(this);
    // Created unattached; setStoppable() adds it to the row menu and takes it out again.
    stopSeparator_->setSeparator(true);
    stopAction_ = new QAction(QStringLiteral("停止"), this);
    // Escape triggers stop from anywhere in the window, but only after setStoppable(true) enables
    // it.
    stopAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction_->setShortcutContext(Qt::WindowShortcut);
    stopAction_->setEnabled(false);
    connect(stopAction_, &QAction::triggered, this, &MainWindow::stopRequested);
    addAction(stopAction_);
}

void MainWindow::buildStatusLine() {
    status_ = new QLabel(statusBar());
    status_->setObjectName(QStringLiteral("Status"));
    status_->setAccessibleName(QStringLiteral("状态"));
    status_->setFont(windowFont(FontKind::Normal));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(status_, 1);
}

void MainWindow::openOn(QScreen& screen) {
    openCentred(*this, screen, defaultSize_);
}

void MainWindow::setStatusText(const QString& text) {
    status_->setText(text);
}

void MainWindow::setStoppable(bool stoppable) {
    stopAction_->setEnabled(stoppable);
    // The check keeps a second call with true from adding the separator and stop item twice.
    if (stoppable && !rowMenu_->actions().contains(stopAction_)) {
        rowMenu_->addAction(stopSeparator_);
        rowMenu_->addAction(stopAction_);
    } else if (!stoppable) {
        rowMenu_->removeAction(stopSeparator_);
        rowMenu_->removeAction(stopAction_);
    }
}

// Maps the enum to its box; a value outside the enum gives nullptr.
QLineEdit* MainWindow::textBox(TextControl control) const {
    switch (control) {
        case TextControl::ConnectionURL:
            return link_;
        case TextControl::ConnectionPAS:
            return code_;
        case TextControl::Connection_CAPTCHA:
            return captcha_;
    }
    return nullptr;
}

QCheckBox* MainWindow::checkBox(CheckControl control) const {
    switch (control) {
        case CheckControl::Replace:
            return replace_;
        case CheckControl::Monitor:
            return monitor_;
        case CheckControl::FileRAR:
            return fileRar_;
        case CheckControl::SelectAll:
            return selectAll_;
    }
    return nullptr;
}

// Mode 1 disables the link box, the code box and the parse button, and mode 2 enables them; mode 3
// disables the list group and its menu actions, and mode 4 enables them; any other value does
// nothing. Focus is parked before disabling, while the focused control can still be found.
void MainWindow::setBusyControls(int mode) {
    switch (mode) {
        case 1:
        case 2: {
            const bool enabled = mode == 2;
            if (!enabled) {
                parkFocus(LinkGroup, {link_, code_, parseButton_});
            }
            link_->setEnabled(enabled);
            code_->setEnabled(enabled);
            parseButton_->setEnabled(enabled);
            if (enabled) {
                // After a parse the next link is typed.
                restoreFocus(LinkGroup, link_);
            }
            break;
        }
        case 3:
        case 4: {
            const bool enabled = mode == 4;
            if (!enabled) {
                parkFocus(ListGroup, {selectAll_, fileList_, fileRar_});
            }
            selectAll_->setEnabled(enabled);
            fileList_->setEnabled(enabled);
            fileRar_->setEnabled(enabled);
            // The list's actions go with the list, the shortcut included.
            parentAction_->setEnabled(enabled);
            addressesAction_->setEnabled(enabled);
            downloadAction_->setEnabled(enabled);
            aria2Action_->setEnabled(enabled);
            saveAction_->setEnabled(enabled);
            if (enabled) {
                // nullptr means the parked control itself gets focus back.
                restoreFocus(ListGroup, nullptr);
            }
            break;
        }
        default:
            break;
    }
}

void MainWindow::parkFocus(BusyGroup group, std::initializer_list<QWidget*> controls) {
    QWidget* focused = focusWidget();
    for (QWidget* control : controls) {
        // A child of a control counts as well; the first match parks focus, and nothing is parked
        // when focus is outside the group.
        if (focused && (focused == control || control->isAncestorOf(focused))) {
            // Qt would hand it to the next control; the status line, which
            // says what runs, keeps it instead.
            parkedFocus_[group] = focused;
            status_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MainWindow::restoreFocus(BusyGroup group, QWidget* instead) {
    // The slot is emptied on every call, so a parked widget is restored at most once; the QPointer
    // is null if that widget was destroyed meanwhile.
    const QPointer<QWidget> parked = std::exchange(parkedFocus_[group], nullptr);
    // Unless the user has gone elsewhere meanwhile.
    if (!parked || focusWidget() != status_) {
        return;
    }
    QWidget* target = instead ? instead : parked.data();
    // The target may be disabled again by then, and focus then stays on the status line.
    if (target->isEnabled()) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

RowPick MainWindow::selectedRow() const {
    // The entry snapshot goes with the row number, so the row keeps naming the same entry. Single
    // selection leaves at most one selected row.
    RowPick pick{rows_.entries(), {}};
    const QModelIndexList selected = fileList_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        pick.rows.push_back(selected.front().row());
    } else if (const QModelIndex current = fileList_->currentIndex(); current.isValid()) {
        // The row the keyboard is on counts as selected.
        pick.rows.push_back(current.row());
    }
    return pick;
}

void MainWindow::appendLogLine(const QString& line) {
    // The first line sets the text outright; later lines are added as new paragraphs.
    if (log_->document()->isEmpty()) {
        log_->setPlainText(line);
        log_->moveCursor(QTextCursor::End);
    } else {
        log_->appendPlainText(line);
    }
}

void MainWindow::showRowMenu(const QPoint& position) {
    // With no rows there is nothing to act on, unless a listing can be
    // stopped.
    if (rows_.rowCount() > 0 || stopAction_->isEnabled()) {
        // The point comes in viewport coordinates, from menuPoint() or from the view's own
        // request, and is mapped to the screen.
        rowMenu_->popup(fileList_->viewport()->mapToGlobal(position));
    }
}

void MainWindow::openReleasePage() {
    const QString address = QString::fromLatin1(RELEASE_PAGE);
    if (!QDesktopServices::openUrl(QUrl(address))) {
        // No browser: the address goes where it can be copied.
        appendLogLine(fromAnsi(
            composeLogLine(toAnsi(QStringLiteral("无法打开浏览器，发布页面地址：") + address))));
    }
}

void MainWindow::showThanks() {
    if (!thanks_) {
        thanks_ = new ThanksWindow();
        thanks_->setAttribute(Qt::WA_DeleteOnClose);
        // Over the middle of the main window, clear of its menu bar.
        thanks_->move(frameGeometry().center() - thanks_->rect().center());
    }
    thanks_->show();
    thanks_->raise();
    thanks_->activateWindow();
}

void MainWindow::importCookies() {
    // With no chooser, or a cancelled dialog, the path is empty and no signal goes out.
    const QString path = chooseCookieFile_ ? chooseCookieFile_(this) : QString();
    if (!path.isEmpty()) {
        emit cookieFileChosen(path);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Listeners hear of the close before the thanks window is closed.
    emit closing();
    if (thanks_) {
        thanks_->close();
    }
    // Closing is never refused.
    event->accept();
}

}  // namespace linkhaul::app
