#pragma once

// While Monitor is checked, a share link copied anywhere lands in
// ConnectionURL: every change of the clipboard (not of the X11 selection)
// whose text passes the workflow's test is taken whole, and the code the
// text carries goes into ConnectionPAS when that box is empty. The text
// present when the monitor starts is not taken.
#include <QObject>

class QCheckBox;
class QClipboard;
class QLineEdit;

namespace linkhaul::app {

class ClipboardMonitor : public QObject {
    Q_OBJECT

public:
    ClipboardMonitor(QClipboard& clipboard, QCheckBox& monitor, QLineEdit& link, QLineEdit& code,
                     QObject* parent = nullptr);

private:
    void clipboardChanged();

    QClipboard& clipboard_;
    QCheckBox& monitor_;
    QLineEdit& link_;
    QLineEdit& code_;
};

}  // namespace linkhaul::app
