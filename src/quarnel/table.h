// The column table shared by the table formats (Parquet, CSV, HDF5 tables,
// merges): a list of named, typed columns of equal length, and the rule that
// turns a column into a data array (`_series_to_vector`) and back.
//
// Values are kept in a typed std::vector per column; missing values are marked
// in an optional validity mask (1 = present, 0 = missing). A column may also
// borrow caller-owned memory for writing, so that large sample buffers are
// written without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarnel/values.h"

namespace Quarnel {

// Element type of a column.
//   Bool         std::vector<uint8_t>  (0 / 1)
//   Int8..Int64, UInt8..UInt64, Float32, Float64   std::vector<T>
//   String       std::vector<std::string>  UTF-8 text
//   Binary       std::vector<std::string>  raw bytes (read side: unannotated BYTE_ARRAY,
//                                           FIXED_LEN_BYTE_ARRAY without a numeric meaning)
//   TimestampNs  std::vector<int64_t>  nanoseconds since 1970-01-01 00:00:00 UTC
enum class ColumnType {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    String,
    Binary,
    TimestampNs
};

// Printed name of a column type in the data library's element-type words
// ("bool", "int16", "float32", "object", "datetime64[ns]", ...).
const char* column_type_name(ColumnType type) noexcept;

// Bytes one value of a fixed-width column type takes (0 for texts and bytes).
std::size_t column_item_size(ColumnType type) noexcept;

using ColumnValues = std::variant<std::vector<uint8_t>,  // Bool, UInt8
                                  std::vector<int8_t>, std::vector<int16_t>, std::vector<int32_t>,
                                  std::vector<int64_t>,  // Int*, TimestampNs
                                  std::vector<uint16_t>, std::vector<uint32_t>, std::vector<uint64_t>,
                                  std::vector<float>, std::vector<double>, std::vector<std::string>>;  // String, Binary

struct Column {
    std::string name;
    ColumnType type = ColumnType::Float64;
    ColumnValues values;         // owned values (ignored while `borrowed` is set)
    std::vector<uint8_t> valid;  // empty: no missing values; else one byte per row, 0 = missing
    bool widened = false;        // read side: 32-bit (or 16-bit) reals stored as Float64 (ReadOptions::widen_float32)

    // List column (read side): every row holds a list of values of `type`.
    // `values` and `valid` then hold the elements of all rows in row order,
    // row r's at [list_offsets[r], list_offsets[r + 1]); `list_valid` is empty
    // when no row is missing, else one byte per row, 0 = missing (no list).
    std::vector<uint64_t> list_offsets;
    std::vector<uint8_t> list_valid;

    // Borrowed fixed-width values (writing only): `borrowed` points at
    // `borrowed_length` elements of the C++ type matching `type`; the memory must
    // stay valid until write_parquet_table returns.
    const void* borrowed = nullptr;
    std::size_t borrowed_length = 0;

    // Constant column (writing only): `repeat` rows that all hold the one
    // value in `values`. Written as a one-entry dictionary, so the rows are
    // never materialised.
    std::size_t repeat = 0;

    // Produced fixed-width values (writing only): `produce(first, count,
    // scratch)` returns a pointer to rows [first, first + count) as the C++
    // type matching `type`, either into memory of its own or into `scratch`
    // (which it may grow and which the writer reuses). `produced_length` rows.
    using Producer = std::function<const void*(std::size_t first, std::size_t count, std::vector<uint8_t>& scratch)>;
    Producer produce;
    std::size_t produced_length = 0;

    Column() = default;

    // Owned column from a typed vector, e.g. Column::of("x", ColumnType::Float32, std::move(v)).
    template <class T>
    static Column of(std::string name, ColumnType type, std::vector<T> values, std::vector<uint8_t> valid = {}) {
        Column c;
        c.name = std::move(name);
        c.type = type;
        c.values = std::move(values);
        c.valid = std::move(valid);
        return c;
    }

    // Column that borrows `n` fixed-width values at `data` (no copy).
    template <class T>
    static Column view(std::string name, ColumnType type, const T* data, std::size_t n) {
        Column c;
        c.name = std::move(name);
        c.type = type;
        c.borrowed = data;
        c.borrowed_length = n;
        return c;
    }

    // `n` rows holding `value` (a constant column).
    template <class T>
    static Column constant(std::string name, ColumnType type, T value, std::size_t n) {
        if (n == 0) return of(std::move(name), type, std::vector<T>{});
        Column c = of(std::move(name), type, std::vector<T>{value});
        c.repeat = n;
        return c;
    }

    // `n` rows produced page by page (see `produce`).
    static Column produced(std::string name, ColumnType type, std::size_t n, Producer produce) {
        Column c;
        c.name = std::move(name);
        c.type = type;
        c.produce = std::move(produce);
        c.produced_length = n;
        return c;
    }

    [[nodiscard]] bool is_constant() const noexcept { return repeat > 0; }
    [[nodiscard]] bool is_produced() const noexcept { return static_cast<bool>(produce); }

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool has_nulls() const noexcept;
    // Rows of a list column are missing by list_valid; elements by `valid` (element_is_null).
    [[nodiscard]] bool is_null(std::size_t row) const noexcept {
        if (is_list()) return !list_valid.empty() && list_valid[row] == 0;
        return !valid.empty() && valid[row] == 0;
    }
    [[nodiscard]] bool element_is_null(std::size_t i) const noexcept { return !valid.empty() && valid[i] == 0; }
    [[nodiscard]] bool is_list() const noexcept { return !list_offsets.empty(); }

    // Pointer to the values as T (owned or borrowed); the caller names the right T.
    template <class T>
    [[nodiscard]] const T* data() const {
        if (borrowed) return static_cast<const T*>(borrowed);
        return std::get<std::vector<T>>(values).data();
    }
    template <class T>
    [[nodiscard]] std::vector<T>& get() {
        return std::get<std::vector<T>>(values);
    }
    template <class T>
    [[nodiscard]] const std::vector<T>& get() const {
        return std::get<std::vector<T>>(values);
    }
};

struct Table {
    std::vector<Column> columns;
    // File-level key-value metadata, in file order (e.g. "pandas" on read).
    std::vector<std::pair<std::string, std::string>> key_value_metadata;
    // Read side: columns of the file that a whole-file read leaves out (nested
    // ones), in file order, each with the reason and the readable column it
    // follows in the file (empty: it comes first).
    struct Skipped {
        std::string name, reason, after;
    };
    std::vector<Skipped> skipped;

    [[nodiscard]] std::size_t num_rows() const noexcept { return columns.empty() ? 0 : columns.front().size(); }
    [[nodiscard]] const Column* find(std::string_view name) const noexcept;
    [[nodiscard]] const std::string* metadata(std::string_view key) const noexcept;
};

// The column-to-vector rule: timestamps -> datetime64[ns] (missing = not-a-time);
// integers and booleans keep their type unless a value is missing (then float64
// with NaN); reals -> float64 with NaN; texts and bytes -> object arrays.
// A list column becomes an object array of one element per row: the row's
// list as a one-dimensional array of its elements, converted by the same rule
// over all elements of the column (so every row's array has one type), or
// absent for a missing list.
// The rvalue form moves the column's values into the array where it can.
DataArray _series_to_vector(Column&& column);
DataArray _series_to_vector(const Column& column);
// The same for a part of a column (a batch of its rows) whose whole column
// holds a missing value (`column_has_nulls`, of its elements for lists), so
// that every batch converts to the element type of the whole column.
DataArray _series_to_vector(const Column& part, bool column_has_nulls);

// The element-type name a column reads back as (`_series_to_vector`'s dtype).
std::string _column_dtype_name(const Column& c);
// The same for a column of `type` that holds a missing value or not.
std::string _column_dtype_name(const Column& c, bool column_has_nulls);

// The vector-to-column rule used by the table writers: numeric, boolean and
// timestamp arrays keep their type; object and text arrays become text columns
// (absent and NaN entries missing). One-dimensional arrays only.
Column _vector_to_column(const std::string& name, const DataArray& a);

}  // namespace Quarnel
