// Columnar table API of the Parquet codec.
//
// A Table is a list of named, typed columns of equal length. Values are kept
// in a typed std::vector per column; missing values are marked in an optional
// validity mask (1 = present, 0 = missing). A column may also borrow caller-
// owned memory for writing, so that large sample buffers are written without a
// copy. Errors are Quarnel::InvalidValue (bad arguments, damaged or hostile
// files, and features the codec does not support: nested or encrypted files,
// unknown codecs or encodings), Quarnel::NameMissing (a requested column is not
// in the file) and Quarnel::PathMissing / PathIsFolder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Quarnel::parquet {

// Reading maps the file's annotations to these types: integer annotations to
// the matching signed/unsigned type (bare INT32 / INT64 to Int32 / Int64),
// FLOAT / DOUBLE to Float32 / Float64, UTF-8 text (STRING, ENUM, JSON) to
// String, other byte arrays and fixed-length byte arrays (UUID, INTERVAL ...) to
// Binary, TIMESTAMP (any unit), DATE and legacy INT96 to TimestampNs, TIME to
// Int64 nanoseconds since midnight, DECIMAL to Float64 and FLOAT16 to Float32.
// Timestamps beyond the nanosecond range are refused.
//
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

    // Borrowed fixed-width values (writing only): `borrowed` points at
    // `borrowed_length` elements of the C++ type matching `type`; the memory must
    // stay valid until write_parquet_table returns.
    const void* borrowed = nullptr;
    std::size_t borrowed_length = 0;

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

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool has_nulls() const noexcept;
    [[nodiscard]] bool is_null(std::size_t row) const noexcept { return !valid.empty() && valid[row] == 0; }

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

    [[nodiscard]] std::size_t num_rows() const noexcept { return columns.empty() ? 0 : columns.front().size(); }
    [[nodiscard]] const Column* find(std::string_view name) const noexcept;
    [[nodiscard]] const std::string* metadata(std::string_view key) const noexcept;
};

// The engine names accepted by the writing operations: "auto" and ENGINE_NAME.
inline constexpr const char* ENGINE_NAME = "quarnel";

struct WriteOptions {
    // "snappy" (default), "gzip", "zstd", "lz4_raw", "brotli", or "none" /
    // "uncompressed" / "" for no compression; any letter case.
    std::string compression = "snappy";
    int compression_level = -1;             // codec default when negative
    std::string engine = "auto";            // "auto" or ENGINE_NAME
    std::size_t row_group_rows = 1u << 20;  // rows per row group (at most)
    std::size_t page_bytes = 1u << 20;      // target uncompressed bytes per data page
    bool dictionary_text = true;            // dictionary-encode text columns when it pays off
    bool statistics = true;                 // column-chunk min/max/null_count
};

// Checks an engine name ("auto" or ENGINE_NAME); anything else is InvalidValue.
void check_engine(std::string_view engine);

// Writes `table` as a Parquet file. All columns must have the same length. The
// file is written under a temporary name beside `path` and renamed into place,
// so a failure never leaves a partial file under `path`.
void write_parquet_table(const std::filesystem::path& path, const Table& table, const WriteOptions& options = {});

// Encodes `table` into Parquet bytes in memory.
std::vector<uint8_t> write_parquet_buffer(const Table& table, const WriteOptions& options = {});

struct ReadOptions {
    // Column names to read, in the wanted order; empty = every column in file order.
    std::vector<std::string> columns;
    // Read FLOAT (and FLOAT16) columns as Float64 instead of Float32, converting
    // while decoding (saves a pass when the caller wants 64-bit reals anyway).
    bool widen_float32 = false;
};

// Reads a whole flat Parquet file. Nested or repeated columns, encrypted files
// and unknown codecs or encodings are refused with a message naming the column
// or feature; damaged files fail with InvalidValue.
Table read_parquet_table(const std::filesystem::path& path, const ReadOptions& options = {});

// Same, from bytes in memory (the bytes are not retained).
Table read_parquet_buffer(const uint8_t* data, std::size_t size, const ReadOptions& options = {});

// Column names of a Parquet file in file order (reads only the footer).
std::vector<std::string> read_parquet_column_names(const std::filesystem::path& path);

}  // namespace Quarnel::parquet
