/*
 * Turns a typed table column into a data vector by switching on the column type. Values are first
 * taken out of the column, and its null marks are then consulted to put in the missing-value form
 * that suits the result. The dtype function gives the result's element type from the column type
 * and the presence of nulls alone, so its cases must be kept in step with the conversion.
 */
#include "quarnel/columns.h"

#include <cmath>
#include <limits>

namespace Quarnel {

namespace {

using parquet::ColumnType;

// Moves the column's values out (or copies borrowed ones).
template <class T>
std::vector<T> take(parquet::Column& c) {
    // Borrowed values belong to someone else and can only be copied; the length counts elements,
    // not bytes. Either way only the values are taken, so callers can still ask the column for its
    // nulls afterwards.
    if (c.borrowed) {
        const T* p = static_cast<const T*>(c.borrowed);
        return std::vector<T>(p, p + c.borrowed_length);
    }
    return std::move(c.get<T>());
}

// Integers have no spare value for a missing entry, so one null turns the whole column into
// doubles: 1, null, 3 becomes 1.0, NaN, 3.0. In such a column, 64-bit values beyond 2^53 may be
// rounded.
template <class T>
DataArray integers(parquet::Column& c) {
    std::vector<T> v = take<T>(c);
    if (!c.has_nulls()) return DataArray::from_vector(std::move(v));
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = c.is_null(i) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v[i]);
    return DataArray::from_vector(std::move(out));
}

}  // namespace

DType _series_vector_dtype(const parquet::Column& c) {
    switch (c.type) {
        case ColumnType::TimestampNs: return DType(ElementType::DateTime64ns);
        case ColumnType::String:
        case ColumnType::Binary: return DType(ElementType::Object);
        case ColumnType::Float32:
        case ColumnType::Float64: return DType(ElementType::Float64);
        default: break;
    }
    // The types settled above give the same result with or without nulls. Those left, integers and
    // booleans, keep their own type only when nothing is missing.
    if (c.has_nulls()) return DType(ElementType::Float64);
    switch (c.type) {
        case ColumnType::Bool: return DType(ElementType::Bool);
        case ColumnType::Int8: return DType(ElementType::Int8);
        case ColumnType::Int16: return DType(ElementType::Int16);
        case ColumnType::Int32: return DType(ElementType::Int32);
        case ColumnType::Int64: return DType(ElementType::Int64);
        case ColumnType::UInt8: return DType(ElementType::UInt8);
        case ColumnType::UInt16: return DType(ElementType::UInt16);
        case ColumnType::UInt32: return DType(ElementType::UInt32);
        default: return DType(ElementType::UInt64);
    }
}

DataArray _series_to_vector(parquet::Column&& c) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    switch (c.type) {
        case ColumnType::TimestampNs: {
            std::vector<std::int64_t> v = take<std::int64_t>(c);
            // Timestamps stay 64-bit integers, with missing entries overwritten in place by the
            // not-a-time marker, so no second buffer is needed.
            if (c.has_nulls())
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (c.is_null(i)) v[i] = NAT_VALUE;
            return DataArray::datetimes(std::move(v));
        }
        case ColumnType::Bool: {
            std::vector<std::uint8_t> v = take<std::uint8_t>(c);
            if (c.has_nulls()) {
                std::vector<double> out(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) out[i] = c.is_null(i) ? nan : (v[i] ? 1.0 : 0.0);
                return DataArray::from_vector(std::move(out));
            }
            // One byte per element either way: normalise to 0/1 and adopt the buffer as booleans.
            for (auto& b : v) b = b ? 1 : 0;
            // The shared pointer passed on points at the bytes but shares ownership of the vector,
            // which therefore lives as long as the array uses its buffer.
            auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(v));
            const std::size_t n = owner->size();
            return DataArray::adopt(DType(ElementType::Bool), {n}, std::shared_ptr<void>(owner, owner->data()));
        }
        case ColumnType::Int8: return integers<std::int8_t>(c);
        case ColumnType::Int16: return integers<std::int16_t>(c);
        case ColumnType::Int32: return integers<std::int32_t>(c);
        case ColumnType::Int64: return integers<std::int64_t>(c);
        case ColumnType::UInt8: return integers<std::uint8_t>(c);
        case ColumnType::UInt16: return integers<std::uint16_t>(c);
        case ColumnType::UInt32: return integers<std::uint32_t>(c);
        case ColumnType::UInt64: return integers<std::uint64_t>(c);
        // Widening to double always needs a new buffer, so nulls are handled in the same pass; the
        // Float64 case can patch its values in place.
        case ColumnType::Float32: {
            std::vector<float> v = take<float>(c);
            std::vector<double> out(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) out[i] = c.is_null(i) ? nan : static_cast<double>(v[i]);
            return DataArray::from_vector(std::move(out));
        }
        case ColumnType::Float64: {
            std::vector<double> v = take<double>(c);
            if (c.has_nulls())
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (c.is_null(i)) v[i] = nan;
            return DataArray::from_vector(std::move(v));
        }
        case ColumnType::String:
        case ColumnType::Binary: {
            std::vector<std::string> v = take<std::string>(c);
            // Each present text is moved into its value, and a missing one becomes an absent
            // value, which keeps it distinct from an empty text.
            std::vector<DataValue> out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i)
                out.push_back(c.is_null(i) ? DataValue::absent() : DataValue(std::move(v[i])));
            return DataArray::from_values(std::move(out));
        }
    }
    throw WrongKind("Unsupported column type of column " + c.name);
}

DataArray _series_to_vector(const parquet::Column& column) {
    parquet::Column copy = column;
    // The std::move selects the rvalue overload; passing the plain name would call this same
    // function again without end.
    return _series_to_vector(std::move(copy));
}

}  // namespace Quarnel
