#pragma once

// Where the window's settings live between runs: an INI file in the user's
// config folder, read and written through QSettings as one value (the aria2
// secret apart: SecretStore.h).
#include <QString>

#include "workflow/AppSettings.h"

namespace linkhaul::app {

// The user's download folder (~/Downloads, or what xdg-user-dirs names),
// where downloads go unless the settings name another.
[[nodiscard]] QString defaultDownloadFolder();
// Where the settings send downloads.
[[nodiscard]] QString downloadFolderOf(const AppSettings& settings);

// $XDG_CONFIG_HOME/linkhaul/linkhaul.conf (~/.config/linkhaul/linkhaul.conf).
[[nodiscard]] QString defaultSettingsFile();

// The settings in file; the defaults for what it lacks or holds unusable,
// all of them when there is no such file.
[[nodiscard]] AppSettings loadSettings(const QString& file);

// Writes settings to file (its folder made when missing); false when it
// could not be written.
[[nodiscard]] bool saveSettings(const QString& file, const AppSettings& settings);

}  // namespace linkhaul::app
