#pragma once

// The window's settings: one value, read and written as a whole by the
// window (which keeps it in the user's config folder) and handed to the
// workflow whenever it changes. No Qt here. Texts are UTF-8, as the user and
// the settings file have them.
#include <string>
#include <string_view>

namespace linkhaul {

struct AppSettings {
    // The user agent of the service's requests; empty for the program's own.
    std::string userAgent;
    // The netdisk folder "保存到我的网盘…" offers first: the last one used.
    std::string saveFolder;

    bool operator==(const AppSettings&) const = default;
};

// The settings of a first start.
[[nodiscard]] AppSettings defaultSettings();

// What is wrong with a field's text, for the settings dialog (UTF-8); empty
// when it can be taken.
[[nodiscard]] std::string userAgentProblem(std::string_view userAgent);
[[nodiscard]] std::string saveFolderProblem(std::string_view saveFolder);

// settings with every field that cannot be taken (a settings file edited by
// hand, or written by a later version) put back to its default, the save
// folder without a trailing "/".
[[nodiscard]] AppSettings usableSettings(AppSettings settings);

}  // namespace linkhaul
