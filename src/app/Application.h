#pragma once

// One running window: the main window, its port, the workflow behind it and
// the clipboard monitor, wired together over the process-wide objects. When
// the window closes, the port is closed and every task is ended before
// anything is released.
#include <QObject>

#include <functional>
#include <memory>

#include "workflow/ProcessObjects.h"
#include "workflow/ShareWorkflow.h"

namespace linkhaul::app {

class ClipboardMonitor;
class MainWindow;
class QtWindowPort;

class Application : public QObject {
    Q_OBJECT

public:
    explicit Application(ProcessObjects& objects, QObject* parent = nullptr);
    ~Application() override;

    // Shows the main window and runs its "window created" steps: the
    // clipboard monitor starts and the notice becomes the first log line.
    void show();

    [[nodiscard]] MainWindow& window() { return *window_; }
    [[nodiscard]] QtWindowPort& port() { return *port_; }
    [[nodiscard]] ShareWorkflow& workflow() { return *workflow_; }

private:
    void endTasks();

    ProcessObjects& objects_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QtWindowPort> port_;
    std::unique_ptr<ShareWorkflow> workflow_;
    std::unique_ptr<ClipboardMonitor> monitor_;
};

// Qt's own texts (the message box's button, the file dialog) in the window's
// language, Chinese, from Debian's qt6-translations-l10n; false when they
// are not installed.
bool installQtTranslations();

// The program: start-up in order, the message loop, and shutdown. shown, when
// given, runs once the window is up (the start-up benchmark times it).
int runLinkhaul(int argc, char** argv, const std::function<void(Application&)>& shown = {});

}  // namespace linkhaul::app
