#pragma once

// Saving a share's files into the user's own netdisk ("转存"): the limits of
// one save and the destination folders it takes.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace linkhaul {

// The service saves at most this many files and folders a request.
inline constexpr std::size_t MAX_SAVE_BATCH = 999;

// How long a save waits for a batch the service runs as a job, by default.
inline constexpr std::chrono::seconds SAVE_JOB_LIMIT{300};

// The longest destination path taken.
inline constexpr std::size_t MAX_SAVE_FOLDER_BYTES = 1000;

// A destination folder as the service takes it: an absolute path ("/" is
// the netdisk's top) without its trailing "/", no empty, "." or ".." part,
// no control character, at most MAX_SAVE_FOLDER_BYTES. Nothing when folder
// is none of that. The rules are ASCII's, so UTF-8 and ANSI text alike.
[[nodiscard]] std::optional<std::string> saveFolderPath(std::string_view folder);

// The folder new saves go to unless the user names another ("/我的资源",
// UTF-8): the folder the service's own page saves into.
inline constexpr const char* DEFAULT_SAVE_FOLDER = "/我的资源";

}  // namespace linkhaul
