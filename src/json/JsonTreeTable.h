#pragma once

// Append-only table of small records stored in blocks whose size is chosen
// from the document: a 22-byte reply takes blocks of a few records, a
// 20-MB listing blocks of 64 KiB. Growing never copies what is stored, so a
// table never holds more than one block beyond what it needs (a doubling
// vector briefly holds three times as much). Every block taken is counted
// against a budget shared by the tables of one tree.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace linkhaul::json_table {

// Heap taken by the tables of one parse, against the most they may take.
struct Budget {
    std::size_t used = 0;
    std::size_t limit = SIZE_MAX;
    [[nodiscard]] bool exceeded() const { return used > limit; }
};

// Block shift for a table expecting about one record per bytesPerRecord
// bytes of a document of documentLength bytes: about an eighth of the
// expected records per block, between 8 records and 64 KiB.
[[nodiscard]] inline unsigned blockShiftFor(std::size_t documentLength, std::size_t bytesPerRecord,
                                            std::size_t recordSize) {
    constexpr unsigned MIN_SHIFT = 3;
    constexpr std::size_t MAX_BLOCK_BYTES = std::size_t{64} << 10;
    const std::size_t expected = documentLength / bytesPerRecord / 8 + 1;
    const auto shift = static_cast<unsigned>(std::bit_width(expected) - 1);
    const auto maxShift = static_cast<unsigned>(std::bit_width(MAX_BLOCK_BYTES / recordSize) - 1);
    return std::clamp(shift, MIN_SHIFT, std::max(MIN_SHIFT, maxShift));
}

template <class T>
class BlockTable {
public:
    BlockTable() = default;
    BlockTable(const BlockTable& other) { *this = other; }
    BlockTable(BlockTable&& other) noexcept { *this = std::move(other); }
    BlockTable& operator=(BlockTable&& other) noexcept {
        if (this != &other) {
            blocks_ = std::move(other.blocks_);
            size_ = std::exchange(other.size_, 0);
            cursor_ = std::exchange(other.cursor_, nullptr);
            blockEnd_ = std::exchange(other.blockEnd_, nullptr);
            shift_ = other.shift_;
            mask_ = other.mask_;
            budget_ = std::exchange(other.budget_, nullptr);
            other.blocks_.clear();
        }
        return *this;
    }
    BlockTable& operator=(const BlockTable& other) {
        if (this != &other) {
            clear();
            // A copy is not counted against the original's budget.
            budget_ = nullptr;
            shift_ = other.shift_;
            mask_ = other.mask_;
            extend(other.size_);
            for (std::size_t b = 0; b < blocks_.size(); ++b) {
                const std::size_t used = std::min(blockSize(), size_ - b * blockSize());
                std::copy_n(other.blocks_[b].get(), used, blocks_[b].get());
            }
        }
        return *this;
    }
    ~BlockTable() = default;

    // Empties the table and sets the block size to 2^shift records.
    void reset(unsigned shift) {
        clear();
        shift_ = shift;
        mask_ = (std::size_t{1} << shift) - 1;
    }

    // The budget that blocks taken from now on are counted against; null
    // (the default) counts nothing. Set only while the budget is alive.
    void setBudget(Budget* budget) { budget_ = budget; }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

    void push_back(const T& item) {
        if (cursor_ == blockEnd_) {
            nextBlock();
        }
        *cursor_++ = item;
        ++size_;
    }

    // Appends n records to be written through operator[].
    void extend(std::size_t n) {
        size_ += n;
        while ((size_ + mask_) >> shift_ > blocks_.size()) {
            addBlock();
        }
        placeCursor();
    }

    // Drops the records from n on; the blocks stay for the next appends.
    void truncate(std::size_t n) {
        if (n < size_) {
            size_ = n;
            placeCursor();
        }
    }

    [[nodiscard]] T& operator[](std::size_t i) { return blocks_[i >> shift_][i & mask_]; }
    [[nodiscard]] const T& operator[](std::size_t i) const {
        return blocks_[i >> shift_][i & mask_];
    }
    // The last record; the cursor always stands in its block.
    [[nodiscard]] T& back() { return cursor_[-1]; }

    // The index of the first record in [first, last) that test accepts, or
    // last. Walks block by block with plain pointers: a test that reads
    // bytes would otherwise make the compiler reload the table for each
    // record.
    template <class Test>
    [[nodiscard]] std::size_t findIf(std::size_t first, std::size_t last, Test&& test) const {
        while (first < last) {
            const T* const block = blocks_[first >> shift_].get();
            const std::size_t offset = first & mask_;
            const std::size_t inBlock = std::min(last - first, mask_ + 1 - offset);
            for (std::size_t k = 0; k < inBlock; ++k) {
                if (test(block[offset + k])) {
                    return first + k;
                }
            }
            first += inBlock;
        }
        return last;
    }

    // Releases every block.
    void clear() {
        std::vector<std::unique_ptr<T[]>>().swap(blocks_);
        size_ = 0;
        cursor_ = nullptr;
        blockEnd_ = nullptr;
    }

    [[nodiscard]] std::size_t heapBytes() const {
        return blocks_.size() * blockSize() * sizeof(T) +
               blocks_.capacity() * sizeof(std::unique_ptr<T[]>);
    }

private:
    [[nodiscard]] std::size_t blockSize() const { return mask_ + 1; }

    void addBlock() {
        const std::size_t before = heapBytes();
        blocks_.push_back(std::make_unique_for_overwrite<T[]>(blockSize()));
        if (budget_ != nullptr) {
            budget_->used += heapBytes() - before;
        }
    }

    // Moves the cursor to the start of the block record size_ goes into,
    // taking a block when none is left.
    void nextBlock() {
        const std::size_t b = size_ >> shift_;
        if (b == blocks_.size()) {
            addBlock();
        }
        cursor_ = blocks_[b].get();
        blockEnd_ = cursor_ + blockSize();
    }

    // The cursor stands after the last record, in that record's block (at
    // its end when the record closes a block), or nowhere when empty.
    void placeCursor() {
        if (size_ == 0) {
            cursor_ = blockEnd_ = nullptr;
            if (!blocks_.empty()) {
                cursor_ = blocks_[0].get();
                blockEnd_ = cursor_ + blockSize();
            }
            return;
        }
        const std::size_t last = size_ - 1;
        T* const block = blocks_[last >> shift_].get();
        cursor_ = block + (last & mask_) + 1;
        blockEnd_ = block + blockSize();
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
    T* cursor_ = nullptr;    // where the next record goes
    T* blockEnd_ = nullptr;  // end of the cursor's block
    unsigned shift_ = 3;
    std::size_t mask_ = 7;
    Budget* budget_ = nullptr;
};

}  // namespace linkhaul::json_table
