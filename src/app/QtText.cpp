/*
 * Converts the program's ANSI strings to and from QString through UTF-8, and swaps the log's
 * "\r\n" line breaks for the widget's "\n" and back.
 */
#include "app/QtText.h"

#include "platform/CodePage.h"

namespace linkhaul::app {

QString fromAnsi(std::string_view ansi) {
    const std::string utf8 = platform::ansiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return platform::utf8ToAnsi(std::string_view(utf8.constData(), utf8.size()));
}

QString logTextToWidget(std::string_view ansi) {
    QString text = fromAnsi(ansi);
    // Pairs go first, so "a\r\nb" becomes "a\nb" rather than "a\n\nb"; a lone "\r" left over then
    // becomes "\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string logTextFromWidget(const QString& text) {
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return toAnsi(crlf);
}

}  // namespace linkhaul::app
