/*
 * Converts in both directions between table columns and DataArray, and answers small questions
 * about columns such as length, missing values and type names. On the way out, the
 * _series_to_vector overloads settle two flags, whether the column's storage may be taken and
 * whether it counts as having nulls, and series_to_vector picks the conversion by type. Missing
 * values are zeros in the valid mask and come out as NaN, NaT or a default DataValue. On the way
 * in, _vector_to_column lends the storage of plain arrays without copying and builds owned columns
 * from text and objects.
 */
#include "quarnel/table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "quarnel/errors.h"
#include "quarnel/text.h"

namespace Quarnel {

// The names are NumPy dtype spellings, so String and Binary share "object". The switch has no
// default, which lets a compiler warn when a new ColumnType is not handled here.
const char* column_type_name(ColumnType type) noexcept {
    switch (type) {
        case ColumnType::Bool:
            return "bool";
        case ColumnType::Int8:
            return "int8";
        case ColumnType::Int16:
            return "int16";
        case ColumnType::Int32:
            return "int32";
        case ColumnType::Int64:
            return "int64";
        case ColumnType::UInt8:
            return "uint8";
        case ColumnType::UInt16:
            return "uint16";
        case ColumnType::UInt32:
            return "uint32";
        case ColumnType::UInt64:
            return "uint64";
        case ColumnType::Float32:
            return "float32";
        case ColumnType::Float64:
            return "float64";
        case ColumnType::String:
            return "object";
        case ColumnType::Binary:
            return "object";
        case ColumnType::TimestampNs:
            return "datetime64[ns]";
    }
    // Reached only by a value outside the listed enumerators.
    return "object";
}

// Bytes per value of a fixed-width type. String and Binary give 0 because their values vary in
// length, so a caller must test for 0 before multiplying or dividing by the result.
std::size_t column_item_size(ColumnType type) noexcept {
    switch (type) {
        case ColumnType::Bool:
        case ColumnType::Int8:
        case ColumnType::UInt8:
            return 1;
        case ColumnType::Int16:
        case ColumnType::UInt16:
            return 2;
        case ColumnType::Int32:
        case ColumnType::UInt32:
        case ColumnType::Float32:
            return 4;
        case ColumnType::Int64:
        case ColumnType::UInt64:
        case ColumnType::Float64:
        case ColumnType::TimestampNs:
            return 8;
        case ColumnType::String:
        case ColumnType::Binary:
            return 0;
    }
    return 0;
}

// The order of the tests matters, since a column can keep its rows in several forms and values is
// only the last resort. A list column holds one offset more than it has rows: offsets 0, 2, 5 mean
// two rows, however many elements lie beneath them.
std::size_t Column::size() const noexcept {
    if (is_list()) return list_offsets.size() - 1;
    if (repeat > 0) return repeat;
    if (produce) return produced_length;
    if (borrowed) return borrowed_length;
    return std::visit([](const auto& v) { return v.size(); }, values);
}

// An empty mask means nothing is missing. A mask holding only ones also gives false, so the answer
// depends on the entries and not on whether a mask exists.
bool Column::has_nulls() const noexcept {
    return std::find(valid.begin(), valid.end(), uint8_t{0}) != valid.end();
}

// Linear search in which the first column wins if a name occurs twice. The pointer leads into this
// table's own columns and is good only while they stay in place; nullptr means no match.
const Column* Table::find(std::string_view name) const noexcept {
    for (const Column& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

// Returns the value of the first pair with this key, or nullptr. A key stored with an empty value
// still gives a non-null pointer.
const std::string* Table::metadata(std::string_view key) const noexcept {
    for (const auto& kv : key_value_metadata)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

namespace {

// Takes over the vector without copying its elements. The explicit dtype serves types whose
// storage type does not tell them apart, such as Bool kept as uint8_t.
template <class T>
DataArray adopt_vector(DType dtype, std::vector<T>&& v) {
    // The size has to be read before the vector is moved from on the next line.
    Shape shape{v.size()};
    auto owner = std::make_shared<std::vector<T>>(std::move(v));
    // This shared_ptr points at the elements but shares ownership of the vector, so the storage
    // lives until the last user of the array lets go.
    std::shared_ptr<void> data(owner, static_cast<void*>(owner->data()));
    return DataArray::adopt(dtype, std::move(shape), std::move(data));
}

// Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992. A mask that
// is not empty must cover every value.
template <class T>
DataArray to_float64_with_nan(const std::vector<T>& v, const std::vector<uint8_t>& valid) {
    DataArray a = DataArray::uninitialized(DType(ElementType::Float64), Shape{v.size()});
    double* out = a.data<double>();
    const std::size_t n = v.size();
    // The array starts uninitialized, so every slot is written first, missing ones included, and
    // the mask then overwrites those with NaN.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(v[i]);
    if (!valid.empty())
        for (std::size_t i = 0; i < n; ++i)
            if (!valid[i]) out[i] = std::numeric_limits<double>::quiet_NaN();
    return a;
}

// The nulls flag alone decides the result type. With nulls set, the result is float64 even if this
// column's own mask is empty, which keeps the parts of one column alike.
template <class T>
DataArray integer_vector(Column& c, bool move, bool nulls) {
    std::vector<T>& v = c.get<T>();
    if (nulls) return to_float64_with_nan(v, c.valid);
    if (move) return DataArray::from_vector(std::move(v));
    return DataArray::copy_of(std::span<const T>(v.data(), v.size()));
}

DataArray series_to_vector(Column& c, bool move, bool nulls);

// A list column: its elements converted as one column, then cut into one array per row.
DataArray list_to_vector(Column& c, bool move, bool nulls) {
    // This column gets no list offsets, so the call below converts it as a plain column of
    // elements.
    Column elements;
    elements.type = c.type;
    elements.widened = c.widened;
    if (move) {
        elements.values = std::move(c.values);
        elements.valid = std::move(c.valid);
    } else {
        elements.values = c.values;
        elements.valid = c.valid;
    }
    // Moving is right whatever the caller asked for, since elements already holds its own values.
    // One null element makes the whole flat array float64, and thereby every row cut from it.
    const DataArray flat = series_to_vector(elements, true, nulls);
    const std::size_t rows = c.list_offsets.size() - 1;
    std::vector<DataValue> out;
    out.reserve(rows);
    const std::size_t item = flat.dtype().item_size();
    for (std::size_t r = 0; r < rows; ++r) {
        // A null row becomes a default DataValue, while a row whose two offsets are equal becomes
        // an array of length 0.
        if (c.is_null(r)) {
            out.emplace_back();
            continue;
        }
        // With offsets 0, 2, 5, row 1 has first = 2 and n = 3; for 8-byte items that copies 24
        // bytes starting at byte 16.
        const auto first = static_cast<std::size_t>(c.list_offsets[r]);
        const auto n = static_cast<std::size_t>(c.list_offsets[r + 1]) - first;
        DataArray row = DataArray::uninitialized(flat.dtype(), Shape{n});
        // DataValue elements are assigned one by one so that each is properly copied; a byte copy
        // would bypass that.
        if (flat.element_type() == ElementType::Object) {
            const DataValue* from = flat.data<DataValue>() + first;
            DataValue* to = row.data<DataValue>();
            for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
        } else if (n > 0) {
            std::memcpy(row.raw_data(), static_cast<const uint8_t*>(flat.raw_data()) + first * item, n * item);
        }
        out.emplace_back(std::move(row));
    }
    return DataArray::from_values(std::move(out));
}

// With move set, the column's storage may be taken and its values are not to be used afterwards;
// without it, every branch copies and leaves the column as it was.
DataArray series_to_vector(Column& c, bool move, bool nulls) {
    if (c.is_list()) return list_to_vector(c, move, nulls);
    switch (c.type) {
        case ColumnType::TimestampNs: {
            // Works on its own vector in both cases, because the loop below writes into it. Nulls
            // become NAT_VALUE and the type stays datetime, so the nulls flag is not needed here.
            std::vector<int64_t> v = move ? std::move(c.get<int64_t>()) : c.get<int64_t>();
            if (!c.valid.empty())
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (!c.valid[i]) v[i] = NAT_VALUE;
            return DataArray::datetimes(std::move(v));
        }
        case ColumnType::Bool: {
            std::vector<uint8_t>& v = c.get<uint8_t>();
            if (nulls) return to_float64_with_nan(v, c.valid);
            if (move) return adopt_vector(DType(ElementType::Bool), std::move(v));
            std::vector<uint8_t> copy = v;
            return adopt_vector(DType(ElementType::Bool), std::move(copy));
        }
        case ColumnType::Int8:
            return integer_vector<int8_t>(c, move, nulls);
        case ColumnType::Int16:
            return integer_vector<int16_t>(c, move, nulls);
        case ColumnType::Int32:
            return integer_vector<int32_t>(c, move, nulls);
        case ColumnType::Int64:
            return integer_vector<int64_t>(c, move, nulls);
        case ColumnType::UInt8:
            return integer_vector<uint8_t>(c, move, nulls);
        case ColumnType::UInt16:
            return integer_vector<uint16_t>(c, move, nulls);
        case ColumnType::UInt32:
            return integer_vector<uint32_t>(c, move, nulls);
        case ColumnType::UInt64:
            return integer_vector<uint64_t>(c, move, nulls);
        case ColumnType::Float32:
            // Float32 always comes out as float64, with or without nulls, so there is no storage
            // to hand over and move makes no difference.
            return to_float64_with_nan(c.get<float>(), c.valid);
        case ColumnType::Float64: {
            std::vector<double>& v = c.get<double>();
            if (nulls) return to_float64_with_nan(v, c.valid);
            if (move) return DataArray::from_vector(std::move(v));
            return DataArray::copy_of(std::span<const double>(v.data(), v.size()));
        }
        case ColumnType::String:
        case ColumnType::Binary: {
            std::vector<std::string>& v = c.get<std::string>();
            std::vector<DataValue> out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (c.is_null(i)) {
                    out.emplace_back();
                } else if (c.type == ColumnType::Binary && !is_valid_utf8(v[i])) {
                    out.emplace_back(DataArray::copy_of(
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v[i].data()), v[i].size())));
                } else {
                    out.emplace_back(move ? std::move(v[i]) : v[i]);
                }
            }
            return DataArray::from_values(std::move(out));
        }
    }
    throw WrongKind("Unknown column type");
}

}  // namespace

// Judges nulls from this column alone; for a part of a larger column, use the overload that takes
// the flag.
std::string _column_dtype_name(const Column& c) {
    return _column_dtype_name(c, c.has_nulls());
}

std::string _column_dtype_name(const Column& c, bool nulls) {
    if (c.is_list()) return "object";
    switch (c.type) {
        case ColumnType::Bool:
            return nulls ? "object" : "bool";
        case ColumnType::Int8:
        case ColumnType::Int16:
        case ColumnType::Int32:
        case ColumnType::Int64:
        case ColumnType::UInt8:
        case ColumnType::UInt16:
        case ColumnType::UInt32:
        case ColumnType::UInt64:
            return nulls ? "float64" : column_type_name(c.type);
        case ColumnType::Float64:
            // A Float64 column marked widened reports "float32", although its values are held as
            // doubles.
            return c.widened ? "float32" : "float64";
        default:
            return column_type_name(c.type);
    }
}

// The null check is evaluated before the call, while the mask is still in place; the conversion
// may then empty the column.
DataArray _series_to_vector(Column&& column) {
    return series_to_vector(column, true, column.has_nulls());
}

// The const_cast only serves the shared signature: with move false the conversion copies and does
// not write to the column.
DataArray _series_to_vector(const Column& column) {
    return series_to_vector(const_cast<Column&>(column), false, column.has_nulls());
}

// For one part of a column, with the flag taken from the whole. An int32 part without nulls still
// becomes float64 if another part has some, so all parts get the same type.
DataArray _series_to_vector(const Column& part, bool column_has_nulls) {
    return series_to_vector(const_cast<Column&>(part), false, column_has_nulls);
}

// For numeric, bool and datetime arrays the column only points at the array's storage, so the
// array must outlive the column and stay unchanged. Text and object arrays give a column that owns
// its values.
Column _vector_to_column(const std::string& name, const DataArray& a) {
    Column c;
    c.name = name;
    const std::size_t n = a.size();
    auto borrow = [&](ColumnType t) {
        c.type = t;
        c.borrowed = a.raw_data();
        c.borrowed_length = n;
        if (!c.borrowed) {
            // An empty array has no storage: give the column empty values of its type.
            switch (t) {
                case ColumnType::Int8:
                    c.values = std::vector<int8_t>{};
                    break;
                case ColumnType::Int16:
                    c.values = std::vector<int16_t>{};
                    break;
                case ColumnType::Int32:
                    c.values = std::vector<int32_t>{};
                    break;
                case ColumnType::Int64:
                case ColumnType::TimestampNs:
                    c.values = std::vector<int64_t>{};
                    break;
                case ColumnType::UInt16:
                    c.values = std::vector<uint16_t>{};
                    break;
                case ColumnType::UInt32:
                    c.values = std::vector<uint32_t>{};
                    break;
                case ColumnType::UInt64:
                    c.values = std::vector<uint64_t>{};
                    break;
                case ColumnType::Float32:
                    c.values = std::vector<float>{};
                    break;
                case ColumnType::Float64:
                    c.values = std::vector<double>{};
                    break;
                // Bool and UInt8 arrive here, as both keep their values as uint8_t.
                default:
                    c.values = std::vector<uint8_t>{};
                    break;
            }
        }
        return c;
    };
    switch (a.element_type()) {
        case ElementType::Bool:
            return borrow(ColumnType::Bool);
        case ElementType::Int8:
            return borrow(ColumnType::Int8);
        case ElementType::Int16:
            return borrow(ColumnType::Int16);
        case ElementType::Int32:
            return borrow(ColumnType::Int32);
        case ElementType::Int64:
            return borrow(ColumnType::Int64);
        case ElementType::UInt8:
            return borrow(ColumnType::UInt8);
        case ElementType::UInt16:
            return borrow(ColumnType::UInt16);
        case ElementType::UInt32:
            return borrow(ColumnType::UInt32);
        case ElementType::UInt64:
            return borrow(ColumnType::UInt64);
        case ElementType::Float32:
            return borrow(ColumnType::Float32);
        case ElementType::Float64:
            return borrow(ColumnType::Float64);
        case ElementType::DateTime64ns:
            return borrow(ColumnType::TimestampNs);
        case ElementType::Complex64:
        case ElementType::Complex128:
            throw WrongKind("Cannot store complex values in Parquet column '" + name + "'");
        case ElementType::Text: {
            std::vector<std::string> texts(n);
            for (std::size_t i = 0; i < n; ++i) texts[i] = a.text_at(i);
            return Column::of(name, ColumnType::String, std::move(texts));
        }
        case ElementType::Object: {
            const DataValue* v = a.data<DataValue>();
            // Both flags start true and missing entries are skipped, so an empty or entirely
            // missing array passes both tests and becomes a String column, texts being tried
            // first. Text next to a number clears both flags and ends in the error below.
            bool texts = true, numbers = true;
            for (std::size_t i = 0; i < n; ++i) {
                const DataValue& e = v[i];
                if (e.is_absent() || e.is_nan()) continue;
                texts = texts && e.is_text();
                numbers = numbers && e.is_scalar() && !e.scalar().is_complex();
            }
            std::vector<uint8_t> valid(n, 1);
            bool any_missing = false;
            for (std::size_t i = 0; i < n; ++i)
                if (v[i].is_absent() || v[i].is_nan()) {
                    valid[i] = 0;
                    any_missing = true;
                }
            // Without missing entries the mask is dropped, the same form that has_nulls and the
            // conversions read as all present.
            if (!any_missing) valid.clear();
            if (texts) {
                std::vector<std::string> out(n);
                for (std::size_t i = 0; i < n; ++i)
                    if (v[i].is_text()) out[i] = v[i].text();
                return Column::of(name, ColumnType::String, std::move(out), std::move(valid));
            }
            if (numbers) {
                // The values 1, absent, 2.5 become 1, NaN, 2.5 with the mask 1, 0, 1. All numbers
                // end up as doubles, including integers.
                std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
                for (std::size_t i = 0; i < n; ++i)
                    if (v[i].is_scalar()) out[i] = v[i].scalar().to_double();
                return Column::of(name, ColumnType::Float64, std::move(out), std::move(valid));
            }
            throw WrongKind("Cannot store the mixed values of '" + name + "' in a Parquet column");
        }
    }
    throw WrongKind("Cannot store '" + name + "' in a Parquet column");
}

}  // namespace Quarnel
