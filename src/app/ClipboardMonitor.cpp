#include "app/ClipboardMonitor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>

#include <algorithm>

#include "app/QtText.h"
#include "shareapi/LinkIntake.h"
#include "workflow/ClipboardRule.h"

namespace linkhaul::app {

ClipboardMonitor::ClipboardMonitor(QClipboard& clipboard, QCheckBox& monitor, QLineEdit& link,
                                   QLineEdit& code, QObject* parent)
    : QObject(parent), clipboard_(clipboard), monitor_(monitor), link_(link), code_(code) {
    // dataChanged is the clipboard proper; the selection and find buffers
    // have signals of their own.
    connect(&clipboard_, &QClipboard::dataChanged, this, &ClipboardMonitor::clipboardChanged);
}

void ClipboardMonitor::clipboardChanged() {
    if (!monitor_.isChecked()) {
        return;
    }
    const QString text = clipboard_.text(QClipboard::Clipboard);
    // A text the link box cannot hold whole is not a share message, and a
    // huge one would hold up the window while it is converted.
    if (text.size() > link_.maxLength()) {
        return;
    }
    const std::string ansi = toAnsi(text);
    if (!clipboardTextIsShareLink(ansi)) {
        return;
    }
    link_.setText(text);
    // The box shows the link first, not the words after it.
    const QString link = fromAnsi(readPastedLink(ansi).link);
    link_.setCursorPosition(std::max<qsizetype>(0, text.indexOf(link)));
    code_.setText(fromAnsi(clipboardCodeFor(ansi)));
}

}  // namespace linkhaul::app
