#pragma once

// How the bytes a file still needs are shared among its connections. At the
// start the missing bytes are cut into one piece a connection (none smaller
// than the smallest segment); a connection takes the first piece nobody
// fetches, and once none is left it takes over the second half of the
// largest rest of another connection's piece, as long as both halves keep
// the smallest segment. So a fast connection helps a slow one, and the file
// ends when the line, not the slowest connection, is done.
//
// A connection writes only what it reserved at its piece's position, and a
// piece is cut only past what is reserved, so no byte is written by two
// connections. Not thread-safe: one lock around every call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "transfer/ByteSpans.h"

namespace linkhaul::transfer {

class SegmentPlan {
public:
    using PieceId = std::size_t;

    // A file of size bytes of which done (joined) is on disk, for this many
    // connections, pieces of at least minSegment bytes (where there are
    // that many).
    SegmentPlan(std::int64_t size, const ByteSpans& done, int connections, std::int64_t minSegment);

    // A piece for an idle connection; nullopt when nothing is left to take.
    [[nodiscard]] std::optional<PieceId> take();
    // What the piece still needs: [position, end).
    [[nodiscard]] ByteSpan rest(PieceId id) const;
    // Where up to n bytes at the piece's position go, as many as its
    // connection may write (fewer once the piece was cut, none past its
    // end): reserved until wrote().
    [[nodiscard]] ByteSpan reserve(PieceId id, std::int64_t n);
    // n of the reserved bytes are written (0 when the write failed): the
    // position moves on, and the rest of the reservation is let go.
    void wrote(PieceId id, std::int64_t n);
    // The connection stops fetching the piece; its rest goes to another.
    void giveBack(PieceId id);

    // How many connections the missing bytes are worth: at most the
    // connections asked for, one a smallest segment.
    [[nodiscard]] int connections() const { return connections_; }
    [[nodiscard]] bool complete() const { return doneBytes_ == size_; }
    [[nodiscard]] std::int64_t doneBytes() const { return doneBytes_; }
    // Every byte written so far, joined.
    [[nodiscard]] ByteSpans done() const;

private:
    struct Piece {
        std::int64_t from;
        std::int64_t position;
        std::int64_t end;
        std::int64_t reservedTo;  // position + the bytes reserved
        bool taken;
    };

    std::int64_t size_;
    std::int64_t minSegment_;
    int connections_ = 1;
    ByteSpans before_;  // on disk at the start
    std::vector<Piece> pieces_;
    std::int64_t doneBytes_ = 0;
};

}  // namespace linkhaul::transfer
