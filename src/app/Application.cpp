#include "app/Application.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTranslator>

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "app/AppIcon.h"
#include "app/ClipboardMonitor.h"
#include "app/DownloadsWindow.h"
#include "app/EntryTableModel.h"
#include "app/MainWindow.h"
#include "app/QtText.h"
#include "app/QtWindowPort.h"
#include "app/SecretStore.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "shareapi/ShareSave.h"

// The pictures are compiled into this static library; nothing else refers
// to them, so the linker needs to be told to keep them.
static void initResources() {
    Q_INIT_RESOURCE(linkhaul);
}

namespace linkhaul::app {

Application::Application(ProcessObjects& objects, QObject* parent)
    : Application(objects, defaultSettingsFile(), parent) {}

Application::Application(ProcessObjects& objects, QString settingsFile, QObject* parent)
    : QObject(parent),
      objects_(objects),
      window_(std::make_unique<MainWindow>()),
      port_(std::make_unique<QtWindowPort>(*window_)),
      workflow_(std::make_unique<ShareWorkflow>(*port_, *objects.client, *objects.entries,
                                                *objects.lock)),
      downloads_(std::make_unique<DownloadsWindow>(workflow_->downloads())),
      settingsFile_(std::move(settingsFile)),
      settings_(loadSettings(settingsFile_)),
      secrets_(std::make_unique<SecretStore>(QFileInfo(settingsFile_).absolutePath() +
                                             QStringLiteral("/aria2-secret"))) {
    initResources();
    workflow_->settingsChanged(settings_);
    // Answered later by the keyring; a hand-off asked for meanwhile waits.
    secrets_->read([this](const QString& secret, SecretStore::Place) {
        secret_ = secret;
        if (settingsDialog_) {
            settingsDialog_->setSecret(secret);
        }
        if (std::exchange(aria2Waiting_, false)) {
            sendToAria2();
        }
    });
    chooseSaveFolder_ = [](QWidget* parent, const QString& suggested) {
        bool ok = false;
        const QString folder = QInputDialog::getText(parent, QStringLiteral("保存到我的网盘"),
                                                     QStringLiteral("保存到网盘中的文件夹："),
                                                     QLineEdit::Normal, suggested, &ok);
        return ok ? folder.trimmed() : QString();
    };
    ShareWorkflow& flow = *workflow_;
    MainWindow& window = *window_;
    connect(&window, &MainWindow::parseRequested, this, [&flow] { flow.parseClicked(); });
    connect(&window, &MainWindow::rowActivated, this, [&flow] { flow.rowDoubleClicked(); });
    connect(&window, &MainWindow::parentFolderRequested, this,
            [&flow] { flow.parentFolderChosen(); });
    connect(&window, &MainWindow::addressesRequested, this, [&flow] { flow.addressesChosen(); });
    connect(&window, &MainWindow::downloadRequested, this, &Application::download);
    connect(&window, &MainWindow::aria2Requested, this, &Application::sendToAria2);
    connect(&window, &MainWindow::downloadsRequested, downloads_.get(), &DownloadsWindow::present);
    connect(downloads_.get(), &DownloadsWindow::folderNotOpened, this, [this](const QString& path) {
        // Without a file manager the path goes where it can be copied.
        port_->appendLog(toAnsi(QStringLiteral("无法打开文件夹，它在：") + path));
    });
    connect(&window, &MainWindow::captchaRefreshRequested, this,
            [&flow] { flow.captchaPictureClicked(); });
    connect(&window, &MainWindow::stopRequested, this, [&flow] { flow.stopChosen(); });
    // A local path goes to the workflow as the UTF-8 the file system takes.
    connect(&window, &MainWindow::cookieFileChosen, this,
            [&flow](const QString& path) { flow.cookieFileChosen(path.toStdString()); });
    connect(&window, &MainWindow::saveToNetdiskRequested, this, &Application::saveToNetdisk);
    connect(&window, &MainWindow::settingsRequested, this, &Application::openSettings);
    connect(&window, &MainWindow::closing, this, &Application::endTasks);
}

Application::~Application() {
    endTasks();
}

void Application::show() {
    window_->openOn(*window_->screen());
    window_->show();
    // Started after the window is up, so the text already on the clipboard
    // is not taken.
    monitor_ = std::make_unique<ClipboardMonitor>(*QGuiApplication::clipboard(),
                                                  *window_->checkBox(CheckControl::Monitor),
                                                  *window_->textBox(TextControl::ConnectionURL),
                                                  *window_->textBox(TextControl::ConnectionPAS));
    workflow_->windowCreated();
}

void Application::saveToNetdisk() {
    // With nothing ticked there is nothing to ask about; the task says so.
    if (window_->rows().tickedRows().rows.empty()) {
        workflow_->saveChosen(settings_.saveFolder);
        return;
    }
    const QString folder =
        chooseSaveFolder_(window_.get(), QString::fromStdString(settings_.saveFolder));
    if (folder.isEmpty()) {
        return;
    }
    std::string chosen = folder.toStdString();
    // Only a folder that can be one is remembered; the task names what is
    // wrong with another.
    if (const std::optional<std::string> path = saveFolderPath(chosen)) {
        chosen = *path;
        AppSettings changed = settings_;
        changed.saveFolder = chosen;
        keepSettings(changed);
    }
    workflow_->saveChosen(chosen);
}

void Application::download() {
    workflow_->downloadChosen(
        {downloadFolderOf(settings_).toStdString(), transferOptions(settings_)});
}

void Application::sendToAria2() {
    if (!secret_) {
        aria2Waiting_ = true;
        return;
    }
    workflow_->aria2Chosen(
        {settings_.aria2Rpc,
         secret_->isEmpty() ? std::nullopt : std::optional(secret_->toStdString()),
         settings_.connections});
}

SettingsDialog* Application::settingsDialog() const {
    return settingsDialog_;
}

void Application::openSettings() {
    if (settingsDialog_) {
        settingsDialog_->raise();
        settingsDialog_->activateWindow();
        return;
    }
    settingsDialog_ =
        new SettingsDialog(settings_, secret_, defaultDownloadFolder(), window_.get());
    settingsDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(settingsDialog_, &QDialog::accepted, this, [this] {
        keepSettings(usableSettings(settingsDialog_->settings()));
        if (settingsDialog_->secretChanged()) {
            keepSecret(settingsDialog_->secret());
        }
    });
    // Window-modal, without a loop of its own: the window goes on drawing
    // what the tasks report.
    settingsDialog_->open();
}

void Application::keepSettings(const AppSettings& settings) {
    settings_ = settings;
    workflow_->settingsChanged(settings_);
    if (!saveSettings(settingsFile_, settings_)) {
        port_->appendLog(toAnsi(QStringLiteral("设置无法保存到 ") + settingsFile_ +
                                QStringLiteral("，本次运行仍然有效.")));
    }
}

void Application::keepSecret(const QString& secret) {
    secret_ = secret;
    secrets_->write(secret, [this, forgotten = secret.isEmpty()](SecretStore::Place where) {
        if (where == SecretStore::Place::File) {
            port_->appendLog(toAnsi(QStringLiteral("没有可用的系统密钥环，aria2 密钥已保存到 ") +
                                    secrets_->fallbackFile() +
                                    QStringLiteral("（只有你能读取）.")));
        } else if (where == SecretStore::Place::None && !forgotten) {
            port_->appendLog(toAnsi(QStringLiteral("aria2 密钥无法保存，本次运行仍然有效.")));
        }
    });
}

void Application::endTasks() {
    // The port first, so no task waits for the window while it is joined.
    port_->close();
    workflow_->shutdown();
    // Its downloads have stopped; it goes with the main window.
    downloads_->close();
}

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int signal) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    // A second signal ends the process the ordinary way.
    std::signal(signal, SIG_DFL);
}

// Ctrl-C in the terminal or the session ending (SIGINT, SIGTERM) closes the
// window as the user would, so the tasks end before the objects go.
void closeOnTerminate(MainWindow& window) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

bool installQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int runLinkhaul(int argc, char** argv, const std::function<void(Application&)>& shown) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarbit Linkhaul"));
    QApplication::setApplicationVersion(QStringLiteral(LINKHAUL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.quarbit.Linkhaul"));
    QApplication::setWindowIcon(appIcon());
    installQtTranslations();
    int status = 0;
    {
        // The client's HTTP session takes LINKHAUL_CONNECT_TO (the local
        // service of the demo and tests) from the environment itself.
        ProcessObjects objects;
        Application app(objects);
        closeOnTerminate(app.window());
        app.show();
        if (shown) {
            shown(app);
        }
        status = QApplication::exec();
        // app ends its tasks and goes first; then the objects, in their order.
    }
    return status;
}

}  // namespace linkhaul::app
