/*
 * Supplies accessibility interfaces for two of the window's widgets. A factory, installed at most
 * once per process, matches each object with qobject_cast. A FileListView gets FileListAccessible,
 * and a CaptchaPictureBox gets PictureAccessible, a button whose press action asks the box for a
 * new picture. Any other object gets null, so Qt uses its own interface.
 */
#include "app/Accessibility.h"

#include <QAccessibleWidget>

#include <mutex>

#include "app/CaptchaPictureBox.h"
#include "app/FileListAccessible.h"
#include "app/FileListView.h"

namespace linkhaul::app {
namespace {

// The captcha picture: a button whose press brings a new picture, as a
// click does.
class PictureAccessible final : public QAccessibleWidget {
public:
    explicit PictureAccessible(CaptchaPictureBox* picture)
        : QAccessibleWidget(picture, QAccessible::Button) {}

    [[nodiscard]] QStringList actionNames() const override {
        // The press action is listed first, ahead of the widget's inherited actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // A disabled picture ignores the press, but the action is still taken here and not
            // passed on to the base class.
            if (widget()->isEnabled()) {
                static_cast<CaptchaPictureBox*>(widget())->press();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) {
            return {QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

QAccessibleInterface* windowAccessible(const QString&, QObject* object) {
    if (auto* list = qobject_cast<FileListView*>(object)) {
        return new FileListAccessible(list);
    }
    if (auto* picture = qobject_cast<CaptchaPictureBox*>(object)) {
        return new PictureAccessible(picture);
    }
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static std::once_flag installed;
    // call_once makes repeated calls install the factory only once.
    std::call_once(installed, [] { QAccessible::installFactory(windowAccessible); });
}

}  // namespace linkhaul::app
