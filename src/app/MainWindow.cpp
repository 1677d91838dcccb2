#include "app/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/CaptchaPictureBox.h"
#include "app/FileListView.h"
#include "app/MainWindowLayout.h"
#include "app/ThanksWindow.h"

namespace linkhaul::app {
namespace {

const ControlPlace& placeOf(const char* name) {
    for (const ControlPlace& place : MAIN_WINDOW_CONTROLS) {
        if (qstrcmp(place.name, name) == 0) {
            return place;
        }
    }
    qFatal("no place for control %s", name);
}

// Names the widget after its control and puts it at its place.
template <typename Widget>
Widget* placed(Widget* widget, const char* name) {
    const ControlPlace& place = placeOf(name);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place.left, place.top, place.width, place.height);
    widget->setFont(windowFont(place.font));
    return widget;
}

QLineEdit* centredBox(QWidget* parent, const char* name) {
    auto* box = placed(new QLineEdit(parent), name);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QLabel* boxLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* label = placed(new QLabel(text, parent), name);
    // The label names its box for screen readers.
    label->setBuddy(buddy);
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quarbit Linkhaul"));
    buildControls();
    buildMenus();
    move(50, 50);
}

MainWindow::~MainWindow() {
    delete thanks_;
}

void MainWindow::buildControls() {
    auto* area = new QWidget(this);
    area->setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
    setCentralWidget(area);

    // Created in keyboard order, so Tab walks them as a user reads the window.
    link_ = centredBox(area, "ConnectionURL");
    code_ = centredBox(area, "ConnectionPAS");
    parseButton_ = placed(new QPushButton(QStringLiteral("解析"), area), "ConnectionButton");
    captcha_ = centredBox(area, "Connection_CAPTCHA");
    captchaBody_ = placed(new CaptchaPictureBox(area), "Connection_CaptchaBody");
    captchaBody_->setAccessibleName(QStringLiteral("验证码图片"));
    fileList_ = placed(new FileListView(rows_, area), "Filelist");
    fileList_->setAccessibleName(QStringLiteral("文件列表"));
    selectAll_ = placed(new QCheckBox(area), "SelectAll");
    selectAll_->setAccessibleName(QStringLiteral("全选"));
    replace_ = placed(new QCheckBox(QStringLiteral("替换资源链头"), area), "Replace");
    monitor_ = placed(new QCheckBox(QStringLiteral("监控剪辑版"), area), "Monitor");
    fileRar_ = placed(new QCheckBox(QStringLiteral("压缩选中项"), area), "FileRAR");
    log_ = placed(new QPlainTextEdit(area), "ConnectionLogMs");
    log_->setAccessibleName(QStringLiteral("日志"));
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setTabChangesFocus(true);

    placed(new QLabel(QStringLiteral("2018年03月10日02：20更新"), area), "UpdateNote");
    boxLabel(area, "LinkLabel", QStringLiteral("解析链接："), link_);
    boxLabel(area, "CodeLabel", QStringLiteral("提取密码："), code_);
    boxLabel(area, "CaptchaLabel", QStringLiteral("验证码："), captcha_);
    // The select-all box lies over the left end of the list's title row.
    selectAll_->raise();

    connect(parseButton_, &QPushButton::clicked, this, &MainWindow::parseRequested);
    connect(fileList_, &FileListView::rowActivated, this, &MainWindow::rowActivated);
    connect(fileList_, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
    connect(selectAll_, &QCheckBox::clicked, this,
            [this](bool checked) { rows_.setAllTicked(checked); });
    connect(captchaBody_, &CaptchaPictureBox::refreshRequested, this,
            &MainWindow::captchaRefreshRequested);
    link_->setFocus();
}

void MainWindow::buildMenus() {
    mainMenu_ = menuBar()->addMenu(QStringLiteral("&mene"));
    mainMenu_->setObjectName(QStringLiteral("mene"));
    mainMenu_->addAction(QStringLiteral("请作者喝咖啡?"), this, &MainWindow::showThanks);
    mainMenu_->addAction(QStringLiteral("查看发布更新页面"), this, [] {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(RELEASE_PAGE)));
    });
    mainMenu_->addAction(QStringLiteral("导入 Cookie 文件…"), this, &MainWindow::importCookies);
    chooseCookieFile_ = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("导入 Cookie 文件"), QString(),
                                            QStringLiteral("Cookie 文件 (*.txt);;所有文件 (*)"));
    };

    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("mene1"));
    parentAction_ =
        rowMenu_->addAction(QStringLiteral("返回上级"), this, &MainWindow::parentFolderRequested);
    addressesAction_ =
        rowMenu_->addAction(QStringLiteral("解析选中"), this, &MainWindow::addressesRequested);
    addressesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    addressesAction_->setShortcutContext(Qt::WindowShortcut);
    // On the window too, so the shortcut works without the menu open.
    addAction(addressesAction_);
}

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

void MainWindow::setBusyControls(int mode) {
    switch (mode) {
        case 1:
        case 2: {
            const bool enabled = mode == 2;
            link_->setEnabled(enabled);
            code_->setEnabled(enabled);
            parseButton_->setEnabled(enabled);
            break;
        }
        case 3:
        case 4: {
            const bool enabled = mode == 4;
            selectAll_->setEnabled(enabled);
            fileList_->setEnabled(enabled);
            fileRar_->setEnabled(enabled);
            // The list's actions go with the list, the shortcut included.
            parentAction_->setEnabled(enabled);
            addressesAction_->setEnabled(enabled);
            break;
        }
        default:
            break;
    }
}

RowPick MainWindow::selectedRow() const {
    RowPick pick{rows_.entries(), {}};
    const QModelIndexList selected = fileList_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        pick.rows.push_back(selected.front().row());
    }
    return pick;
}

void MainWindow::appendLogLine(const QString& line) {
    if (log_->document()->isEmpty()) {
        log_->setPlainText(line);
        log_->moveCursor(QTextCursor::End);
    } else {
        log_->appendPlainText(line);
    }
}

void MainWindow::showRowMenu(const QPoint& position) {
    if (rows_.rowCount() > 0) {
        rowMenu_->popup(fileList_->viewport()->mapToGlobal(position));
    }
}

void MainWindow::showThanks() {
    if (!thanks_) {
        thanks_ = new ThanksWindow();
        thanks_->setAttribute(Qt::WA_DeleteOnClose);
    }
    thanks_->show();
    thanks_->raise();
    thanks_->activateWindow();
}

void MainWindow::importCookies() {
    const QString path = chooseCookieFile_ ? chooseCookieFile_(this) : QString();
    if (!path.isEmpty()) {
        emit cookieFileChosen(path);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    if (thanks_) {
        thanks_->close();
    }
    // Closing is never refused.
    event->accept();
}

}  // namespace linkhaul::app
