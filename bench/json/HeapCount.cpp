/*
 * Replaces the global operator new and delete so that every block is taken from malloc with a
 * 16-byte prefix holding the requested size. Free and realloc read this size back to keep a
 * running total of bytes in use and its highest point. HeapPeak records the total when it is built
 * and resets the highest point to it. Its peak() and kept() then report growth from that moment.
 */
#include "HeapCount.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace bench {

namespace {

std::size_t currentBytes = 0;
std::size_t peakBytes = 0;
// The prefix is 16 bytes rather than sizeof(size_t), so the address handed out keeps malloc's
// alignment.
constexpr std::size_t HEADER = 16;  // keeps the 16-byte alignment of malloc

}  // namespace

void* countedMalloc(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) {
        return nullptr;
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    currentBytes += size;
    peakBytes = std::max(peakBytes, currentBytes);
    return block + HEADER;
}

void countedFree(void* p) {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    // Subtracts the size stored when the block was allocated. Callers never pass it in.
    currentBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void* countedRealloc(void* p, std::size_t size) {
    if (p == nullptr) {
        return countedMalloc(size);
    }
    auto* old = static_cast<unsigned char*>(p) - HEADER;
    const std::size_t oldSize = *reinterpret_cast<std::size_t*>(old);
    auto* block = static_cast<unsigned char*>(std::realloc(old, size + HEADER));
    if (block == nullptr) {
        return nullptr;
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    // For example, growing a block from 100 to 300 bytes adds 200 to the total.
    currentBytes = currentBytes - oldSize + size;
    peakBytes = std::max(peakBytes, currentBytes);
    return block + HEADER;
}

HeapPeak::HeapPeak() : base_(currentBytes) {
    // Any higher point reached before this HeapPeak was built is discarded, so the peak reflects
    // only later allocations.
    peakBytes = currentBytes;
}

std::size_t HeapPeak::peak() const {
    return peakBytes - base_;
}

std::size_t HeapPeak::kept() const {
    return currentBytes - base_;
}

}  // namespace bench

void* operator new(std::size_t size) {
    void* p = bench::countedMalloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    bench::countedFree(p);
}
void operator delete[](void* p) noexcept {
    bench::countedFree(p);
}
// The size the compiler passes is ignored, and the prefix is used instead.
void operator delete(void* p, std::size_t) noexcept {
    bench::countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    bench::countedFree(p);
}
