#pragma once

// The values a queue of transfers takes and gives: a request (which file,
// under which local name, into which folder), and the progress of each file
// as plain values for whoever draws it.
#include <cstdint>
#include <string>

#include "shareapi/ShareEntry.h"
#include "transfer/LocalNames.h"

namespace linkhaul::transfer {

// A download cut short is continued at once, this many times at most, as
// long as each try brings more bytes.
inline constexpr int MAX_RESUMES = 5;

// One file (or folder) to bring to disk.
struct TransferRequest {
    // As the listing gave it: its id and size decide its partial file. A
    // folder entry (isdir 1) is made, with its folders, and nothing fetched.
    ShareEntry entry;
    // Its place below folder (NamePlan); one with an error fails at once.
    LocalName local;
    // The download folder, a local path; made when missing.
    std::string folder;

    [[nodiscard]] bool isFolder() const { return entry.isdir == 1; }
};

// Connections a file is fetched over at once, unless told otherwise, and at
// most: the download hosts pace each connection, so a file arrives about
// that many times as fast until the line is full.
inline constexpr int DEFAULT_CONNECTIONS = 4;
inline constexpr int MAX_CONNECTIONS = 16;
// Files from this size on are fetched over several connections; below it,
// the round trips of more connections cost more than they bring.
inline constexpr std::int64_t SEGMENT_THRESHOLD = 4 * 1024 * 1024;
// No connection starts on, or takes over, fewer bytes than this.
inline constexpr std::int64_t MIN_SEGMENT_BYTES = 1024 * 1024;

struct TransferOptions {
    // Fetch files that are complete already, and start partial files over.
    bool force = false;
    int maxResumes = MAX_RESUMES;
    // 1 to MAX_CONNECTIONS; 1 fetches every file over one connection.
    int connections = DEFAULT_CONNECTIONS;
    std::int64_t segmentThreshold = SEGMENT_THRESHOLD;
    std::int64_t minSegment = MIN_SEGMENT_BYTES;
};

using JobId = std::uint64_t;

enum class FileState {
    Waiting,    // not yet started, or stopped with the queue: the next run takes it
    Running,    // its bytes are arriving
    Paused,     // stopped by the user; its partial file is kept
    Done,       // in place under its name
    Failed,     // reason says why; its partial file is kept when it holds bytes
    Cancelled,  // dropped by the user, with its partial file
};

// Where one file stands.
struct FileProgress {
    JobId id = 0;
    FileState state = FileState::Waiting;
    std::int64_t bytes = 0;      // on disk
    std::int64_t size = 0;       // the listing's
    double bytesPerSecond = -1;  // -1 while not known
    double secondsLeft = -1;     // -1 while not known
    std::string reason;          // Failed: why (UTF-8)
    bool wasComplete = false;    // Done: it was in place already; nothing was fetched
    // Rises with every change of any file of the queue: of two values of one
    // file, the one with the larger change is the later.
    std::uint64_t change = 0;
};

// Told of every change: a new state, and the bytes as they arrive (often:
// an observer decides how often it draws). Called on the thread that made
// the change (the queue's runner, or a caller of pause, resume or cancel),
// never with the queue's lock held; it may call the queue back.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void changed(const FileProgress& progress) = 0;
};

}  // namespace linkhaul::transfer
