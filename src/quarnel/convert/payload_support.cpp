/*
 * Joins equal-length columns into one row-major matrix, and hands out MAT variable names that
 * don't repeat. For the matrix, one pass over the element types picks a common kind, and a switch
 * on that kind then allocates the result and fills it column by column. Columns that can't be
 * joined give an empty optional rather than an exception. The name allocator is separate from this
 * and keeps its own set of taken names for its lifetime.
 */
#include "quarnel/convert/payload_support.h"

#include <complex>
#include <cstring>

#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/names.h"
#include "quarnel/text.h"

namespace Quarnel {

namespace {

enum class MatrixKind { Same, Int64, Float64, Complex128, Object, None };

// Needs at least one column, which _column_matrix makes sure of before calling. The flags are
// tested from the widest kind down, so the order decides the result: timestamps beside text become
// Object, while timestamps beside numbers give None.
MatrixKind matrix_kind(const std::vector<DataArray>& columns) {
    const DType first = columns.front().dtype();
    bool same = true, any_generic = false, any_time = false, any_real = false, any_complex = false;
    for (const auto& c : columns) {
        same = same && c.dtype() == first;
        const ElementType t = c.element_type();
        any_generic = any_generic || t == ElementType::Object || t == ElementType::Text;
        any_time = any_time || t == ElementType::DateTime64ns;
        any_real = any_real || is_real(t);
        any_complex = any_complex || is_complex(t);
    }
    // Text is kept out of Same even when all columns share it, so it takes the element-wise Object
    // path instead of the byte copy. Two int16 columns stay int16, while int16 beside float32 goes
    // on to Float64.
    if (same && first.type != ElementType::Text && first.type != ElementType::Object) return MatrixKind::Same;
    if (any_generic) return MatrixKind::Object;
    if (any_time) return MatrixKind::None;
    if (any_complex) return MatrixKind::Complex128;
    if (any_real) return MatrixKind::Float64;
    return MatrixKind::Int64;
}

}  // namespace

std::optional<DataArray> _column_matrix(const std::vector<DataArray>& columns) {
    if (columns.empty()) return std::nullopt;
    const std::size_t rows = columns.front().size();
    for (const auto& c : columns) {
        if (c.ndim() != 1 || c.size() != rows) return std::nullopt;
    }
    const std::size_t cols = columns.size();
    const MatrixKind kind = matrix_kind(columns);
    switch (kind) {
        case MatrixKind::None:
            return std::nullopt;
        case MatrixKind::Same: {
            DataArray out = DataArray::uninitialized(columns.front().dtype(), {rows, cols});
            const std::size_t item = out.item_size();
            auto* dst = static_cast<unsigned char*>(out.raw_data());
            for (std::size_t c = 0; c < cols; ++c) {
                const auto* src = static_cast<const unsigned char*>(columns[c].raw_data());
                // Row r of column c lands at cell r * cols + c: with 3 columns, row 2 of column 1
                // goes to cell 7. Copying bytes is enough because source and result have the same
                // dtype.
                for (std::size_t r = 0; r < rows; ++r) std::memcpy(dst + (r * cols + c) * item, src + r * item, item);
            }
            return out;
        }
        case MatrixKind::Object: {
            DataArray out(DType(ElementType::Object), {rows, cols});
            // Generic cells are assigned as values, not copied as bytes, so the array is built
            // with its constructor and not left uninitialized.
            auto* dst = out.data<DataValue>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r);
            return out;
        }
        case MatrixKind::Float64: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Float64), {rows, cols});
            auto* dst = out.data<double>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].as_double(r);
            return out;
        }
        case MatrixKind::Int64: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Int64), {rows, cols});
            auto* dst = out.data<std::int64_t>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r).scalar().to_int64();
            return out;
        }
        case MatrixKind::Complex128: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Complex128), {rows, cols});
            auto* dst = out.data<std::complex<double>>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r).scalar().to_complex();
            return out;
        }
    }
    return std::nullopt;
}

MatNameAllocator::MatNameAllocator(std::initializer_list<std::string_view> reserved) {
    for (auto r : reserved) taken_.emplace(r);
}

std::string MatNameAllocator::take(std::string_view name) {
    const std::string base = mat_variable_name(name);
    std::string candidate = base;
    // The suffix is always added to the base, not to the last candidate. If the base is "data" and
    // "data" and "data_2" are taken, the result is "data_3", not "data_2_2".
    for (int k = 2; taken_.count(candidate) != 0; ++k) candidate = base + "_" + std::to_string(k);
    taken_.insert(candidate);
    return candidate;
}

}  // namespace Quarnel
