#pragma once

// The texts of the downloads list: speed, time left, state and how far a
// file is. Results are ANSI, as the list view's other formats.
#include <string>

#include "transfer/TransferJob.h"

namespace linkhaul {

// "1.5 MB/s"; empty while the speed is not known.
[[nodiscard]] std::string formatSpeed(double bytesPerSecond);
// "0:05", "12:30", "1:02:03"; empty while not known.
[[nodiscard]] std::string formatTimeLeft(double seconds);
// "等待", "下载中", "已暂停", "已完成", "失败：REASON", "已取消".
[[nodiscard]] std::string transferStateText(const transfer::FileProgress& progress);
// How far the file is, 0 to 100 (100 once done, an empty file too).
[[nodiscard]] int transferPercent(const transfer::FileProgress& progress);

}  // namespace linkhaul
