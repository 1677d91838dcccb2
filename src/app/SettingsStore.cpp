#include "app/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace linkhaul::app {
namespace {

// One key per field; a later field adds its own.
const char* const USER_AGENT_KEY = "network/userAgent";
const char* const SAVE_FOLDER_KEY = "netdisk/saveFolder";

std::string read(const QSettings& file, const char* key, const std::string& fallback) {
    const QVariant value = file.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString().toStdString() : fallback;
}

}  // namespace

QString defaultSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/linkhaul/linkhaul.conf");
}

AppSettings loadSettings(const QString& file) {
    const AppSettings defaults = defaultSettings();
    if (!QFileInfo::exists(file)) {
        return defaults;
    }
    const QSettings stored(file, QSettings::IniFormat);
    AppSettings settings;
    settings.userAgent = read(stored, USER_AGENT_KEY, defaults.userAgent);
    settings.saveFolder = read(stored, SAVE_FOLDER_KEY, defaults.saveFolder);
    return usableSettings(std::move(settings));
}

bool saveSettings(const QString& file, const AppSettings& settings) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return false;
    }
    QSettings stored(file, QSettings::IniFormat);
    stored.setValue(QString::fromLatin1(USER_AGENT_KEY),
                    QString::fromStdString(settings.userAgent));
    stored.setValue(QString::fromLatin1(SAVE_FOLDER_KEY),
                    QString::fromStdString(settings.saveFolder));
    stored.sync();
    return stored.status() == QSettings::NoError;
}

}  // namespace linkhaul::app
