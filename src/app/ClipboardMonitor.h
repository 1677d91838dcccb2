#pragma once

// While Monitor is checked, a share link copied anywhere lands in
// ConnectionURL: every change of the clipboard (not of the X11 selection)
// whose text passes the workflow's test is taken whole, shown from its link
// on, and ConnectionPAS takes the code the text carries, or is emptied: it
// is a new share. The text present when the monitor starts is not taken.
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
