/*
 * Loads and saves AppSettings as an INI file through QSettings, with one key per field.
 * loadSettings() falls back to defaultSettings() field by field and passes the result through
 * usableSettings(). saveSettings() first makes the file's folder, then writes every field, empty
 * ones included, so that an empty value is read back as empty and not as the default. It also
 * resolves the download folder that an empty setting stands for.
 */
#include "app/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace linkhaul::app {
namespace {

// One key per field; a later field adds its own.
const char* const USER_AGENT_KEY = "network/userAgent";
const char* const PROXY_KEY = "network/proxy";
const char* const SAVE_FOLDER_KEY = "netdisk/saveFolder";
const char* const DOWNLOAD_FOLDER_KEY = "downloads/folder";
const char* const ARIA2_RPC_KEY = "aria2/rpc";
const char* const CONNECTIONS_KEY = "downloads/connections";

// A missing key gives an invalid QVariant and so the fallback. A key that is present but empty
// gives "", so an empty value the user chose is kept.
std::string read(const QSettings& file, const char* key, const std::string& fallback) {
    const QVariant value = file.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString().toStdString() : fallback;
}

}  // namespace

QString defaultDownloadFolder() {
    // writableLocation() returns "" when no download folder is known; the home folder is used
    // then.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QString downloadFolderOf(const AppSettings& settings) {
    return settings.downloadFolder.empty() ? defaultDownloadFolder()
                                           : QString::fromStdString(settings.downloadFolder);
}

QString defaultSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/linkhaul/linkhaul.conf");
}

AppSettings loadSettings(const QString& file) {
    const AppSettings defaults = defaultSettings();
    // With no file at all, the defaults are returned as they are, and QSettings is never opened.
    if (!QFileInfo::exists(file)) {
        return defaults;
    }
    const QSettings stored(file, QSettings::IniFormat);
    AppSettings settings;
    settings.userAgent = read(stored, USER_AGENT_KEY, defaults.userAgent);
    settings.saveFolder = read(stored, SAVE_FOLDER_KEY, defaults.saveFolder);
    settings.downloadFolder = read(stored, DOWNLOAD_FOLDER_KEY, defaults.downloadFolder);
    settings.aria2Rpc = read(stored, ARIA2_RPC_KEY, defaults.aria2Rpc);
    settings.proxy = read(stored, PROXY_KEY, defaults.proxy);
    // Not a number: 0, which usableSettings() puts back to the default.
    settings.connections =
        stored.value(QString::fromLatin1(CONNECTIONS_KEY), defaults.connections).toInt();
    return usableSettings(std::move(settings));
}

bool saveSettings(const QString& file, const AppSettings& settings) {
    // mkpath() also returns true when the folder already exists.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return false;
    }
    QSettings stored(file, QSettings::IniFormat);
    for (const auto& [key, value] :
         {std::pair{USER_AGENT_KEY, &settings.userAgent}, std::pair{PROXY_KEY, &settings.proxy},
          std::pair{SAVE_FOLDER_KEY, &settings.saveFolder},
          std::pair{DOWNLOAD_FOLDER_KEY, &settings.downloadFolder},
          std::pair{ARIA2_RPC_KEY, &settings.aria2Rpc}}) {
        stored.setValue(QString::fromLatin1(key), QString::fromStdString(*value));
    }
    stored.setValue(QString::fromLatin1(CONNECTIONS_KEY), settings.connections);
    // Writing now makes status() report this write's failure, instead of that failure coming up
    // later.
    stored.sync();
    return stored.status() == QSettings::NoError;
}

}  // namespace linkhaul::app
