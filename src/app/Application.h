#pragma once

// One running window: the main window, its port, the workflow behind it and
// the clipboard monitor, wired together over the process-wide objects. When
// the window closes, the port is closed and every task is ended before
// anything is released.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "workflow/AppSettings.h"

#include "workflow/ProcessObjects.h"
#include "workflow/ShareWorkflow.h"

namespace linkhaul::app {

class ClipboardMonitor;
class DownloadsWindow;
class MainWindow;
class QtWindowPort;
class SecretStore;
class SettingsDialog;

class Application : public QObject {
    Q_OBJECT

public:
    // The settings are read from, and kept in, settingsFile (by default the
    // one in the user's config folder); the aria2 secret goes to the
    // desktop's keyring, or to a file beside settingsFile without one.
    explicit Application(ProcessObjects& objects, QObject* parent = nullptr);
    Application(ProcessObjects& objects, QString settingsFile, QObject* parent = nullptr);
    ~Application() override;

    // Shows the main window and runs its "window created" steps: the
    // clipboard monitor starts and the notice becomes the first log line.
    void show();

    [[nodiscard]] MainWindow& window() { return *window_; }
    [[nodiscard]] QtWindowPort& port() { return *port_; }
    [[nodiscard]] ShareWorkflow& workflow() { return *workflow_; }
    [[nodiscard]] const AppSettings& settings() const { return settings_; }
    [[nodiscard]] DownloadsWindow& downloadsWindow() { return *downloads_; }
    // The aria2 secret, once it has been read at start-up.
    [[nodiscard]] const std::optional<QString>& aria2Secret() const { return secret_; }
    // The settings dialog while it is open, else null.
    [[nodiscard]] SettingsDialog* settingsDialog() const;

    // How "保存到我的网盘…" asks for the netdisk folder: an input dialog
    // holding suggested unless replaced (tests); empty means cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    void setSaveFolderChooser(FolderChooser chooser) { chooseSaveFolder_ = std::move(chooser); }

private:
    void endTasks();
    void saveToNetdisk();
    void download();
    void sendToAria2();
    void openSettings();
    // Takes settings as the current ones: the workflow's, and the file's.
    void keepSettings(const AppSettings& settings);
    // Takes secret as the aria2 secret: the keyring's, or the file's.
    void keepSecret(const QString& secret);

    ProcessObjects& objects_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QtWindowPort> port_;
    std::unique_ptr<ShareWorkflow> workflow_;
    // After the workflow: its list goes before the downloads it shows.
    std::unique_ptr<DownloadsWindow> downloads_;
    std::unique_ptr<ClipboardMonitor> monitor_;
    QString settingsFile_;
    AppSettings settings_;
    std::unique_ptr<SecretStore> secrets_;
    std::optional<QString> secret_;  // none until read
    bool aria2Waiting_ = false;      // a hand-off waits for the secret
    FolderChooser chooseSaveFolder_;
    QPointer<SettingsDialog> settingsDialog_;
};

// Qt's own texts (the message box's button, the file dialog) in the window's
// language, Chinese, from Debian's qt6-translations-l10n; false when they
// are not installed.
bool installQtTranslations();

// The program: start-up in order, the message loop, and shutdown. shown, when
// given, runs once the window is up (the start-up benchmark times it).
int runLinkhaul(int argc, char** argv, const std::function<void(Application&)>& shown = {});

}  // namespace linkhaul::app
