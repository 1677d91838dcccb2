#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linkhaul::transport {

// A reply body as it arrives, without a byte copied while it grows: one
// buffer sized to the declared length when there is one, and past it pieces
// of growing size, joined once when the body is taken. A growing string
// would instead hold up to three times the body while it moves to a larger
// block, and keep up to twice it afterwards.
class BodyBuffer {
public:
    // The length the reply declares (negative: none), known before the
    // first byte; a length beyond limit is not trusted with a reservation.
    void expect(std::int64_t declared, std::int64_t limit);
    void append(const char* data, std::size_t size);
    [[nodiscard]] std::size_t size() const { return size_; }
    // The whole body in one exactly sized text; the buffer is empty after.
    [[nodiscard]] std::string take();
    // Empties the buffer and gives its memory back.
    void clear();

private:
    static constexpr std::size_t MIN_PIECE = 16 * 1024;
    static constexpr std::size_t MAX_PIECE = 4 * 1024 * 1024;

    std::string first_;
    std::vector<std::string> more_;
    std::size_t size_ = 0;
};

}  // namespace linkhaul::transport
