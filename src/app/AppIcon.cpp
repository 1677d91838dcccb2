#include "app/AppIcon.h"

#include <QSize>
#include <QString>

// The pictures are compiled into this static library; a program that uses
// the icon without the Application tells the linker to keep them.
static void initIconResources() {
    Q_INIT_RESOURCE(linkhaul);
}

namespace linkhaul::app {

QIcon appIcon() {
    initIconResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace linkhaul::app
