// Parquet codec: reading and writing whole flat files into the column table
// (quarnel/table.h). Errors are Quarnel::InvalidValue (bad arguments, damaged or
// hostile files, and features the codec does not support: nested or encrypted
// files, unknown codecs or encodings), Quarnel::NameMissing (a requested column
// is not in the file) and Quarnel::PathMissing / PathIsFolder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/table.h"

namespace Quarnel {
class AtomicFile;
}

namespace Quarnel::parquet {

// Reading maps the file's annotations to these types: integer annotations to
// the matching signed/unsigned type (bare INT32 / INT64 to Int32 / Int64),
// FLOAT / DOUBLE to Float32 / Float64, UTF-8 text (STRING, ENUM, JSON) to
// String, other byte arrays and fixed-length byte arrays (UUID, INTERVAL ...) to
// Binary, TIMESTAMP (any unit), DATE and legacy INT96 to TimestampNs, TIME to
// Int64 nanoseconds since midnight, DECIMAL to Float64 and FLOAT16 to Float32.
// Timestamps beyond the nanosecond range are refused.
using Quarnel::Column;
using Quarnel::column_type_name;
using Quarnel::ColumnType;
using Quarnel::ColumnValues;
using Quarnel::Table;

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
    // Called after each row group with the fraction of rows written.
    std::function<void(double done)> progress;
    // Off: the commit never replaces a file (OutputExists when one appeared).
    bool overwrite = true;
    // The caller's own AtomicFile of `path`: the table is written into it and
    // the caller commits (see atomic_file.h).
    const Quarnel::AtomicFile* into = nullptr;
};

// Writes `target` as `source` with the column `name` replaced by a constant
// float64 column of `value` (appended last when there is none), copying every
// other column chunk byte for byte. Only for flat, Snappy-compressed files of
// this writer without a data-frame index; returns false, having written
// nothing, for any other file.
bool replace_with_constant_column(const std::filesystem::path& source, const std::filesystem::path& target,
                                  const std::string& name, double value, const WriteOptions& options = {});

// Checks an engine name ("auto" or ENGINE_NAME); anything else is InvalidValue.
void check_engine(std::string_view engine);

// Writes `table` as a Parquet file. All columns must have the same length. The
// file is written through an AtomicFile, so a failure never leaves a partial
// file under `path`.
void write_parquet_table(const std::filesystem::path& path, const Table& table, const WriteOptions& options = {});

// A Parquet file written row group by row group, so that a table larger than
// memory can be written a part at a time. `schema` names the columns (their
// names and types; its rows are ignored) and `optional` says, per column,
// whether it may hold missing values (the file declares it once for all rows).
// Each write_rows adds the rows of a table of the same columns, in row groups
// of at most `row_group_rows`; finish writes the footer and commits the file
// (through an AtomicFile of its own unless `options.into` is given). A writer
// destroyed unfinished leaves nothing behind. `progress` is not called.
class TableStreamWriter {
public:
    TableStreamWriter(const std::filesystem::path& path, const Table& schema, const std::vector<bool>& optional,
                      const WriteOptions& options = {});
    TableStreamWriter(const TableStreamWriter&) = delete;
    TableStreamWriter& operator=(const TableStreamWriter&) = delete;
    ~TableStreamWriter();

    // InvalidValue when the columns differ from the schema's or a column
    // declared without missing values has one.
    void write_rows(const Table& rows);
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Encodes `table` into Parquet bytes in memory.
std::vector<uint8_t> write_parquet_buffer(const Table& table, const WriteOptions& options = {});

struct ReadOptions {
    // Column names to read, in the wanted order; empty = every column in file order.
    std::vector<std::string> columns;
    // Read FLOAT (and FLOAT16) columns as Float64 instead of Float32, converting
    // while decoding (saves a pass when the caller wants 64-bit reals anyway).
    bool widen_float32 = false;
    // Most bytes the decoded values may take; a file that needs more is refused
    // ("Parquet file too large to read: ...") before they are allocated.
    // 0: the process-wide budget (read_budget()).
    uint64_t memory_budget = 0;
    // Read lists of values (a LIST of numbers, texts, ... or a repeated value)
    // as list columns (Column::list_offsets); otherwise they are left out
    // like the other nested columns.
    bool lists = true;
};

// The process-wide read budget: set_read_budget(bytes), or by default a
// quarter of the physical memory (set_read_budget(0) restores the default).
uint64_t default_read_budget();
uint64_t read_budget();
void set_read_budget(uint64_t bytes);
// Refuses, with both sizes named, values that need more than `budget` bytes.
void check_read_budget(uint64_t bytes, uint64_t budget);

// Reads a whole Parquet file. Nested or repeated columns are left out of a
// read of every column (named in Table::skipped) and refused, by name, when
// asked for; encrypted files and unknown codecs or encodings are refused with
// a message naming the column or feature; damaged files fail with InvalidValue.
Table read_parquet_table(const std::filesystem::path& path, const ReadOptions& options = {});

// Same, from bytes in memory (the bytes are not retained).
Table read_parquet_buffer(const uint8_t* data, std::size_t size, const ReadOptions& options = {});

// Reads a file a column at a time, in batches of rows, for readers whose
// memory must follow what they hand on (printing, dumping) rather than the
// file's rows: the footer and schema are read and checked once, as by
// read_parquet_table (same columns, order, types and refusals), and a
// batch holds at most one page's decoded values beside its rows.
class ColumnScanner {
public:
    explicit ColumnScanner(const std::filesystem::path& path, const ReadOptions& options = {});
    ~ColumnScanner();
    ColumnScanner(const ColumnScanner&) = delete;
    ColumnScanner& operator=(const ColumnScanner&) = delete;

    // The columns read_parquet_table returns, without rows (list columns
    // with list_offsets {0}), with the key-value metadata and skipped columns.
    [[nodiscard]] const Table& layout() const;
    [[nodiscard]] std::size_t num_rows() const;
    // Whether column i of layout() holds a missing value (for a list column:
    // a missing element); reads the definition levels only.
    [[nodiscard]] bool has_nulls(std::size_t i);
    // Hands the rows of column i to fn in order, at most batch_rows at a time,
    // each batch a column of layout()'s type (and list form).
    void scan(std::size_t i, std::size_t batch_rows, const std::function<void(const Column&)>& fn);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Column names of a Parquet file in file order (reads only the footer).
std::vector<std::string> read_parquet_column_names(const std::filesystem::path& path);

}  // namespace Quarnel::parquet
