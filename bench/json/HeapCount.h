#pragma once

// Heap accounting for the JSON benchmark: every allocation of the process
// (operator new and RapidJSON's allocator alike) carries its size, so the
// heap in use and its peak can be read at any time.
#include <cstddef>

namespace bench {

void* countedMalloc(std::size_t size);
void countedFree(void* p);
void* countedRealloc(void* p, std::size_t size);

// Measures from its construction on: the most heap in use above what was in
// use then, and what is still in use above it.
class HeapPeak {
public:
    HeapPeak();
    [[nodiscard]] std::size_t peak() const;
    [[nodiscard]] std::size_t kept() const;

private:
    std::size_t base_;
};

}  // namespace bench
