/*
 * append fills first_ while the bytes fit its current capacity and then spills into pieces in
 * more_. Each piece is reserved to the total size so far, held between 16 KiB and 4 MiB. take
 * joins everything once, and clear releases the memory. expect only reserves before the first
 * append.
 */
#include "http/transport/BodyBuffer.h"

#include <algorithm>

namespace linkhaul::transport {

void BodyBuffer::expect(std::int64_t declared, std::int64_t limit) {
    // A declared length beyond limit, or one arriving after data, reserves nothing.
    if (declared > 0 && declared <= limit && size_ == 0) {
        first_.reserve(static_cast<std::size_t>(declared));
    }
}

void BodyBuffer::append(const char* data, std::size_t size) {
    size_ += size;
    // Once a piece exists, every later byte goes to more_, which keeps the body in order.
    if (more_.empty() && first_.size() + size <= first_.capacity()) {
        first_.append(data, size);
        return;
    }
    while (size > 0) {
        if (more_.empty() || more_.back().size() == more_.back().capacity()) {
            // Each piece about as large as all before it, so their number
            // stays small; no piece is ever moved.
            more_.emplace_back().reserve(std::clamp(size_, MIN_PIECE, MAX_PIECE));
        }
        std::string& piece = more_.back();
        const std::size_t part = std::min(size, piece.capacity() - piece.size());
        piece.append(data, part);
        data += part;
        size -= part;
    }
}

std::string BodyBuffer::take() {
    std::string whole;
    if (more_.empty()) {
        whole = std::move(first_);
    } else {
        whole.reserve(size_);
        whole.append(first_);
        // Assigning a new string, rather than calling clear(), gives back each part's memory as
        // soon as it has been copied.
        first_ = std::string();
        for (std::string& piece : more_) {
            whole.append(piece);
            piece = std::string();
        }
    }
    clear();
    return whole;
}

void BodyBuffer::clear() {
    first_ = std::string();
    more_ = std::vector<std::string>();
    size_ = 0;
}

}  // namespace linkhaul::transport
