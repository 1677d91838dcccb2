#pragma once

// The tasks behind the window's actions. Each runs on a worker thread of its
// own, talks to the window only through the port and to the service only
// through the share client, and turns every failure into one log line with
// the controls it disabled enabled again.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "shareapi/ShareEntry.h"

namespace linkhaul {

class EntryList;
class SectionLock;
class ShareClient;
class WindowPort;

// What every task works with: the three process-wide objects, the window and
// the request to stop (set when the window closes).
struct TaskContext {
    WindowPort& port;
    ShareClient& client;
    EntryList& entries;
    SectionLock& lock;
    std::stop_token stop;
};

// How often the captcha prompt looks at Connection_CAPTCHA.
inline constexpr std::chrono::milliseconds CAPTCHA_POLL_INTERVAL{1000};

// Opens the share in ConnectionURL with the code in ConnectionPAS and shows
// its top level.
void runParseTask(TaskContext& task);
// Lists folderPath (a folder row's path) and shows it.
void runFolderEntryTask(TaskContext& task, const std::string& folderPath);
// Lists the folder above the one shown, reopening the share at the top.
void runParentFolderTask(TaskContext& task);
// Asks for the download addresses of the ticked rows, with captcha rounds.
void runAddressTask(TaskContext& task);
// Fetches a new captcha picture and shows it.
void runCaptchaRefresh(TaskContext& task);
// Loads the cookies.txt at path (UTF-8) into the client; one log line says
// how many cookies were taken, or why none were, never a value.
void runCookieImport(TaskContext& task, const std::string& path);

// Makes listed the entry list and shows its first count entries (bounded by
// the list) as the rows, as one step: the rows always show the entry list,
// also when two listings end at once.
void addEntryRows(TaskContext& task, ShareEntryList listed, std::int64_t count);

}  // namespace linkhaul
