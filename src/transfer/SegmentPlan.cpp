/*
 * Splits the bytes still missing from a file into pieces that several connections fetch at once. A
 * piece runs from its from through position (bytes written) and reservedTo (bytes asked for) to
 * its end. take hands out a waiting piece or splits the largest unreserved tail of a taken one,
 * reserve and wrote move a piece forward, giveBack frees it, and done reports what is on disk.
 */
#include "transfer/SegmentPlan.h"

#include <algorithm>

namespace linkhaul::transfer {

SegmentPlan::SegmentPlan(std::int64_t size, const ByteSpans& done, int connections,
                         std::int64_t minSegment)
    : size_(size), minSegment_(std::max<std::int64_t>(1, minSegment)), before_(joined(done)) {
    doneBytes_ = totalBytes(before_);
    const ByteSpans missing = gaps(before_, size_);
    const std::int64_t needed = size_ - doneBytes_;
    const std::int64_t worth = std::max<std::int64_t>(1, needed / minSegment_);
    // With 100 MiB missing, minSegment 1 MiB and 8 connections, worth is 100 and connections_ is
    // 8; with 3 MiB missing it would be 3.
    connections_ = static_cast<int>(std::clamp<std::int64_t>(worth, 1, std::max(1, connections)));
    // One piece a connection, cut from the gaps in proportion to their
    // length; a gap too short for its share is a piece of its own.
    for (const ByteSpan& gap : missing) {
        // The gap's share of connections_, rounded to nearest: one 100 MiB gap with 8 connections
        // gives 8 pieces of 12.5 MiB, while a 0.5 MiB gap out of 100 MiB gives 0 and so one piece.
        const std::int64_t share = (gap.length() * connections_ + needed / 2) / needed;
        const std::int64_t count =
            std::max<std::int64_t>(1, std::min(share, gap.length() / minSegment_));
        for (std::int64_t i = 0; i < count; ++i) {
            // Piece i's end equals piece i+1's from, so no byte is skipped or doubled.
            const std::int64_t from = gap.from + gap.length() * i / count;
            const std::int64_t end = gap.from + gap.length() * (i + 1) / count;
            pieces_.push_back({from, from, end, from, false});
        }
    }
}

std::optional<SegmentPlan::PieceId> SegmentPlan::take() {
    std::optional<PieceId> best;
    for (PieceId id = 0; id < pieces_.size(); ++id) {
        const Piece& piece = pieces_[id];
        if (!piece.taken && piece.position < piece.end &&
            (!best || piece.position < pieces_[*best].position)) {
            best = id;
        }
    }
    if (best) {
        pieces_[*best].taken = true;
        return best;
    }
    // Nothing waits: take over half of the largest rest another is fetching.
    for (PieceId id = 0; id < pieces_.size(); ++id) {
        const Piece& piece = pieces_[id];
        if (piece.taken && (!best || piece.end - piece.reservedTo >
                                         pieces_[*best].end - pieces_[*best].reservedTo)) {
            best = id;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    Piece& victim = pieces_[*best];
    const std::int64_t rest = victim.end - victim.reservedTo;
    // reservedTo 10 MiB, end 20 MiB and minSegment 1 MiB give rest 10 MiB and a cut at 15 MiB, so
    // the new piece takes 15 to 20 MiB.
    if (rest < 2 * minSegment_) {
        return std::nullopt;
    }
    // The cut lies past reservedTo, so bytes a connection has already asked for stay with the
    // victim.
    const std::int64_t cut = victim.reservedTo + rest / 2;
    const std::int64_t end = victim.end;
    victim.end = cut;
    pieces_.push_back({cut, cut, end, cut, true});  // victim is gone from here on
    return pieces_.size() - 1;
}

ByteSpan SegmentPlan::rest(PieceId id) const {
    return {pieces_[id].position, pieces_[id].end};
}

ByteSpan SegmentPlan::reserve(PieceId id, std::int64_t n) {
    Piece& piece = pieces_[id];
    // Never past end, so after a split the victim's next reserve stops at the cut.
    const std::int64_t allowed = std::clamp<std::int64_t>(n, 0, piece.end - piece.position);
    piece.reservedTo = piece.position + allowed;
    return {piece.position, piece.reservedTo};
}

void SegmentPlan::wrote(PieceId id, std::int64_t n) {
    Piece& piece = pieces_[id];
    n = std::clamp<std::int64_t>(n, 0, piece.reservedTo - piece.position);
    piece.position += n;
    piece.reservedTo = piece.position;
    doneBytes_ += n;
}

void SegmentPlan::giveBack(PieceId id) {
    Piece& piece = pieces_[id];
    piece.taken = false;
    // Reserved but unwritten bytes go back to the piece, to be fetched by whoever takes it next.
    piece.reservedTo = piece.position;
}

ByteSpans SegmentPlan::done() const {
    ByteSpans spans = before_;
    for (const Piece& piece : pieces_) {
        spans.push_back({piece.from, piece.position});
    }
    return joined(std::move(spans));
}

}  // namespace linkhaul::transfer
