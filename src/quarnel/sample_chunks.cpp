/*
 * Hands out samples in chunks of their stored type, in one of two modes. Either direct_ points at
 * memory that already has the right type and chunk returns an address inside it, or convert_ fills
 * the caller's scratch buffer from the source. Both modes keep plain pointers to the source and
 * own none of its data.
 */
#include "quarnel/sample_chunks.h"

#include "quarnel/errors.h"

#include <algorithm>
#include <cmath>

namespace Quarnel {

namespace {

std::int16_t to_int16(double v) {
    if (std::isnan(v)) return 0;
    v = std::nearbyint(v);  // ties to even in the default rounding mode
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The narrowing functions treat whatever is not Int16 as Float32, so this check has to come before
// that choice.
void check_stored(ElementType stored) {
    if (stored != ElementType::Int16 && stored != ElementType::Float32) {
        throw WrongKind("Samples can be narrowed to int16 or float32 only, not " + DType(stored).name());
    }
}

}  // namespace

SampleChunks SampleChunks::of(const DataArray& array) {
    SampleChunks s;
    s.dtype_ = array.dtype();
    s.n_ = array.size();
    s.direct_ = array.raw_data();
    return s;
}

SampleChunks SampleChunks::narrowing(std::span<const double> source, ElementType stored) {
    check_stored(stored);
    SampleChunks s;
    s.dtype_ = DType(stored);
    s.n_ = source.size();
    const double* src = source.data();
    if (stored == ElementType::Int16) {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<std::int16_t*>(out);
            // The offset applies to the source only: first = 4096 and count = 100 read src[4096]
            // to src[4195] and write o[0] to o[99].
            for (std::size_t i = 0; i < count; ++i) o[i] = to_int16(src[first + i]);
        };
    } else {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<float*>(out);
            for (std::size_t i = 0; i < count; ++i) o[i] = static_cast<float>(src[first + i]);
        };
    }
    return s;
}

SampleChunks SampleChunks::narrowing(std::span<const std::int32_t> source, ElementType stored) {
    check_stored(stored);
    SampleChunks s;
    s.dtype_ = DType(stored);
    s.n_ = source.size();
    const std::int32_t* src = source.data();
    if (stored == ElementType::Int16) {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<std::int16_t*>(out);
            for (std::size_t i = 0; i < count; ++i) {
                // Integers need no rounding or NaN test, only the clamp: 40000 becomes 32767.
                o[i] = static_cast<std::int16_t>(std::clamp(src[first + i], -32768, 32767));
            }
        };
    } else {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<float*>(out);
            // Floats hold integers exactly only up to 2^24, so 16777217 is stored as 16777216.
            for (std::size_t i = 0; i < count; ++i) o[i] = static_cast<float>(static_cast<double>(src[first + i]));
        };
    }
    return s;
}

SampleChunks SampleChunks::narrowing(const DataArray& source, ElementType stored) {
    if (source.element_type() == ElementType::Float64) {
        return narrowing(std::span<const double>(source.data<double>(), source.size()), stored);
    }
    if (source.element_type() == ElementType::Int32) {
        return narrowing(std::span<const std::int32_t>(source.data<std::int32_t>(), source.size()), stored);
    }
    if (!source.is_numeric() && source.element_type() != ElementType::Bool) {
        throw WrongKind("Cannot save samples of type " + source.dtype().name() + "; numbers are needed");
    }
    check_stored(stored);
    SampleChunks s;
    s.dtype_ = DType(stored);
    s.n_ = source.size();
    // This path keeps the address of the DataArray object itself, not just of its elements, so the
    // object must neither move nor be destroyed while chunks are read. The two typed paths above
    // keep only the element pointer.
    const DataArray* src = &source;
    if (stored == ElementType::Int16) {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<std::int16_t*>(out);
            for (std::size_t i = 0; i < count; ++i) o[i] = to_int16(src->as_double(first + i));
        };
    } else {
        s.convert_ = [src](std::size_t first, std::size_t count, void* out) {
            auto* o = static_cast<float*>(out);
            for (std::size_t i = 0; i < count; ++i) o[i] = static_cast<float>(src->as_double(first + i));
        };
    }
    return s;
}

// The caller must keep first + count within size(), as the range is not checked here. A pointer
// into scratch holds until the next call that uses the same buffer.
const void* SampleChunks::chunk(std::size_t first, std::size_t count, std::vector<unsigned char>& scratch) const {
    const std::size_t width = item_size();
    // The offset is in bytes: sample 10 of a float32 array starts at byte 40.
    if (direct_ != nullptr) return static_cast<const unsigned char*>(direct_) + first * width;
    // The buffer only grows, so after a shorter chunk the bytes past count * width are left over
    // from earlier ones.
    if (scratch.size() < count * width) scratch.resize(count * width);
    // An object made by of() from an array without storage has neither a pointer nor a converter,
    // and calling an empty std::function throws.
    if (count > 0) convert_(first, count, scratch.data());
    return scratch.data();
}

}  // namespace Quarnel
