// Sample storage: the aligned, move-only blocks a record lives in and the
// record type the generators return.
#include "synthesis/generate_signal.h"
#include "quarnel/fresh_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace ondrel {

namespace {

// Both the address alignment and the size multiple of the heap path below; std::aligned_alloc
// needs a power of two here.
constexpr std::size_t kAlignment = 64;
#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Two huge pages, or 524288 doubles. From this size on, rounding up to whole huge pages adds less
// than half of the request.
constexpr std::size_t kMapThreshold = std::size_t{4} << 20;
#endif

// Works for any nonzero `to`, by integer division: 100 to 64 gives 163 / 64 = 2, so 128. The sum
// must not wrap, which the size limit in the constructor ensures.
std::size_t round_up(std::size_t v, std::size_t to) {
    return (v + to - 1) / to * to;
}

}  // namespace

SampleBuffer::SampleBuffer(std::size_t bytes) {
    // A zero-size allocation may return null, which would be mistaken for exhausted memory further
    // down.
    if (bytes == 0) return;
    // Half the range leaves room for the rounding and the extra huge page added below without
    // wrapping to a small size.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
#if defined(__linux__)
    if (bytes >= kMapThreshold) {
        // Straight from the kernel, aligned to a huge page and marked for
        // transparent huge pages: first-touch page faults dominate the cost of
        // writing a fresh record, and huge pages cut their number 512-fold.
        const std::size_t used = round_up(bytes, kHugePage);
        // mmap promises only system-page alignment; one spare huge page guarantees that an aligned
        // run of `used` bytes fits wherever the mapping starts.
        const std::size_t len = used + kHugePage;
        void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const auto base = reinterpret_cast<std::uintptr_t>(p);
        // The mask rounds up because kHugePage is a power of two. For 5 MiB, used is 6 MiB and len
        // 8 MiB; a base 1 MiB past a boundary gives a head of 1 MiB and a tail of 1 MiB.
        const std::uintptr_t aligned = (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
        const std::size_t head = aligned - base;
        const std::size_t tail = len - head - used;
        // The ends are tested first because munmap rejects a length of zero.
        if (head != 0) ::munmap(p, head);
        if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + used), tail);
        Quarnel::advise_huge_pages(reinterpret_cast<void*>(aligned), used);
        block_ = reinterpret_cast<void*>(aligned);
        // The mapped length, not the requested one: reset() must unmap exactly what was left after
        // trimming.
        block_bytes_ = used;
        data_ = block_;
        bytes_ = bytes;
        mapped_ = true;
        return;
    }
#endif
#if defined(_WIN32)
    void* p = ::_aligned_malloc(round_up(bytes, kAlignment), kAlignment);
#else
    // The size is rounded up because C11 asked for a multiple of the alignment.
    void* p = std::aligned_alloc(kAlignment, round_up(bytes, kAlignment));
#endif
    if (p == nullptr) throw std::bad_alloc();
    block_ = p;
    // The unrounded size is enough here, since reset() reads block_bytes_ only to unmap.
    block_bytes_ = bytes;
    data_ = p;
    bytes_ = bytes;
    mapped_ = false;
}

// Releases the block by the same route that obtained it, then clears every field, so a second call
// does nothing.
void SampleBuffer::reset() noexcept {
    if (block_ != nullptr) {
#if defined(__linux__)
        if (mapped_) {
            ::munmap(block_, block_bytes_);
        } else {
            std::free(block_);
        }
#elif defined(_WIN32)
        ::_aligned_free(block_);
#else
        std::free(block_);
#endif
    }
    data_ = nullptr;
    bytes_ = 0;
    block_ = nullptr;
    block_bytes_ = 0;
    mapped_ = false;
}

SampleBuffer::~SampleBuffer() {
    reset();
}

// The block itself stays put, so pointers into it remain valid; the emptied source frees nothing
// when destroyed.
SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      block_(std::exchange(other.block_, nullptr)),
      block_bytes_(std::exchange(other.block_bytes_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
    // Without this test a self-move would free the block and then keep nothing.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        block_ = std::exchange(other.block_, nullptr);
        block_bytes_ = std::exchange(other.block_bytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

// The samples are not set, so a caller must write each one before reading it.
SampleArray SampleArray::uninitialised(SampleType type, std::size_t n) {
    const std::size_t elem = type == SampleType::integer ? 4 : 8;
    // Checked by division before n * elem is formed, as a wrapped product would give a block too
    // small for n.
    if (n > std::numeric_limits<std::size_t>::max() / 2 / elem) throw std::bad_alloc();
    return SampleArray(type, SampleBuffer(n * elem), n);
}

SampleArray SampleArray::from_floats(std::span<const double> values) {
    SampleArray a = uninitialised(SampleType::floating_point, values.size());
    // An empty record has no block, and memcpy must not be given null pointers even for zero
    // bytes.
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size_bytes());
    return a;
}

SampleArray SampleArray::from_integers(std::span<const std::int32_t> values) {
    SampleArray a = uninitialised(SampleType::integer, values.size());
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size_bytes());
    return a;
}

SampleArray::SampleArray(SampleType type, SampleBuffer storage, std::size_t n)
    : type_(type), size_(n), storage_(std::move(storage)) {
    const std::size_t elem = type == SampleType::integer ? 4 : 8;
    // Reads storage_, as the parameter has already been moved from. Whole elements are counted: 20
    // bytes hold two doubles, so n = 3 is refused.
    if (n != 0 && storage_.size_bytes() / elem < n)
        throw std::invalid_argument("SampleArray: storage smaller than the sample count");
}

// The span borrows the block and does not keep it alive. Asking for the wrong sample type throws
// instead of converting.
std::span<const double> SampleArray::floats() const {
    if (!is_float()) throw std::logic_error("SampleArray: the record holds integer samples");
    return {static_cast<const double*>(storage_.data()), size_};
}
std::span<double> SampleArray::floats() {
    if (!is_float()) throw std::logic_error("SampleArray: the record holds integer samples");
    return {static_cast<double*>(storage_.data()), size_};
}
std::span<const std::int32_t> SampleArray::integers() const {
    if (!is_integer()) throw std::logic_error("SampleArray: the record holds floating-point samples");
    return {static_cast<const std::int32_t*>(storage_.data()), size_};
}
std::span<std::int32_t> SampleArray::integers() {
    if (!is_integer()) throw std::logic_error("SampleArray: the record holds floating-point samples");
    return {static_cast<std::int32_t*>(storage_.data()), size_};
}

// The caller becomes the block's owner; the size is zeroed so that later spans are empty rather
// than reaching past a null pointer.
SampleBuffer SampleArray::release() noexcept {
    size_ = 0;
    return std::move(storage_);
}

}  // namespace ondrel
