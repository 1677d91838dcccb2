/*
 * Builds the window's fonts. Default returns the application font unchanged. The other kinds list
 * CJK families in order of preference, at 16 pixels for Large and 12 otherwise, bold only for
 * Bold.
 */
#include "app/AppFonts.h"

#include <QApplication>
#include <QStringList>

namespace linkhaul::app {

QFont windowFont(FontKind kind) {
    if (kind == FontKind::Default) {
        return QApplication::font();
    }
    QFont font;
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(kind == FontKind::Large ? 16 : 12);
    font.setWeight(kind == FontKind::Bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace linkhaul::app
