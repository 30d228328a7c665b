// The samples a raw-signal writer stores, handed out a chunk at a time in
// their stored element type.
//
// Saving narrows a 64-bit float (or 32-bit integer) record to float32 or
// int16. Done chunk by chunk inside the writers, the narrowed record never
// exists in full: each writer asks for the chunk it is about to compress into
// a buffer it reuses.
//
//   SampleChunks s = SampleChunks::narrowing(record.floats(), ElementType::Float32);
//   std::vector<unsigned char> scratch;
//   const float* p = static_cast<const float*>(s.chunk(0, 4096, scratch));
//
// `chunk` may be called from several threads at once, each with its own
// scratch buffer. The source memory must outlive the object.
#pragma once

#include "quarnel/values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Quarnel {

// Progress of a long write: called from the writing thread with the fraction
// of the samples written so far (0 to 1, never decreasing).
using WriteProgress = std::function<void(double done)>;

class SampleChunks {
public:
    // Writes samples [first, first + count) in the stored type to `out`.
    using Convert = std::function<void(std::size_t first, std::size_t count, void* out)>;

    SampleChunks() = default;

    // The elements of `array` as they are stored in memory (no conversion).
    static SampleChunks of(const DataArray& array);
    // Narrowing of 64-bit floats or 32-bit integers to `stored`, which is
    // Int16 (rounded half to even, clipped to -32768..32767, NaN as 0) or
    // Float32 (the nearest float). Other types are refused with WrongKind.
    static SampleChunks narrowing(std::span<const double> source, ElementType stored);
    static SampleChunks narrowing(std::span<const std::int32_t> source, ElementType stored);
    // Narrowing of any numeric array (element by element through `as_double`
    // unless it is float64 or int32).
    static SampleChunks narrowing(const DataArray& source, ElementType stored);

    [[nodiscard]] DType dtype() const { return dtype_; }
    [[nodiscard]] ElementType element_type() const { return dtype_.type; }
    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    [[nodiscard]] std::size_t item_size() const { return dtype_.item_size(); }

    // The stored bytes of all samples when they exist in memory as they are
    // stored (no conversion needed); nullptr otherwise.
    [[nodiscard]] const void* contiguous() const noexcept { return direct_; }

    // Samples [first, first + count) in the stored type: a pointer into the
    // source when no conversion is needed, else into `scratch`, which is
    // grown as needed and may be reused for the next chunk.
    const void* chunk(std::size_t first, std::size_t count, std::vector<unsigned char>& scratch) const;

private:
    DType dtype_{ElementType::Float32};
    std::size_t n_ = 0;
    const void* direct_ = nullptr;
    Convert convert_;
};

}  // namespace Quarnel
