// Quarnel-level Parquet reading and the table writer every Parquet-writing
// operation of the library uses.
//
//   _read_dataframe(path)          the file's table, with the index rules of
//                                  data-frame libraries applied ("pandas" metadata)
//   list_parquet_variables(path)   the column names of that table
//   read_parquet_file(path, ...)   a ParquetDataFile (one vector per column),
//                                  registered in DATA_VECTORS unless told otherwise
//   _write_parquet_table(...)      table -> Parquet file (engine, codec, optional index)
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/json.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

// Reads the whole table. A named index that is not also a column becomes an
// ordinary column placed first; an unnamed timestamp index becomes the first
// column "timestamp" when the table has no such column; any other index is
// dropped. PathMissing / PathIsFolder for bad paths, InvalidValue for damaged
// or unsupported files. With `lists` off, list columns are left out like the
// other nested columns (readers that stack or rewrite flat columns).
[[nodiscard]] parquet::Table _read_dataframe(const std::filesystem::path& path, bool lists = true,
                                             bool widen_float32 = true);

// What _read_dataframe would give, without its values: the columns' names
// and types (no rows), the number of rows and, per column, whether it holds
// a missing value (read from the definition levels alone).
struct DataframeLayout {
    parquet::Table table;
    std::size_t rows = 0;
    std::vector<bool> has_nulls;
};
[[nodiscard]] DataframeLayout _read_dataframe_layout(const std::filesystem::path& path, bool lists = true);

// Column names of _read_dataframe, in order. A folder fails with PathIsFolder
// "Expected a Parquet file, got a directory: <path>".
[[nodiscard]] std::vector<std::string> list_parquet_variables(const std::filesystem::path& path);

struct ReadParquetOptions {
    std::optional<std::vector<std::string>> columns;  // only these, in this order
    std::optional<std::string> store_key;             // default: the file's stem
    bool register_vectors = true;                     // register in DATA_VECTORS
    // 32-bit reals as float32 vectors, as stored (the record's own rule makes
    // them float64); for writers that keep the stored type, such as MAT.
    bool keep_float32 = false;
};

// Reads a Parquet file into a record. With `columns`, a name that is not a
// column fails with NameMissing "Requested columns not in file: [...]. Available: [...]".
// meta: n_rows, n_columns, dtypes (column name -> table column type name).
[[nodiscard]] ParquetDataFile read_parquet_file(const std::filesystem::path& path,
                                                const ReadParquetOptions& options = {});

// dump_record_json of read_parquet_file(path, {columns, no registration}),
// written as the values are read, a batch of rows at a time: the memory
// follows the batch, not the file. Every page is decoded once before
// anything is written, so a damaged file is refused with nothing written.
void dump_parquet_json(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& columns,
                       std::ostream& out);

// print_file_summary of the same record, its statistics gathered batch by
// batch (every column decoded, so a damaged file is refused as by the record).
void print_parquet_summary(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& columns,
                           const FileSummaryOptions& options, std::ostream& out);

struct ParquetTableWriteOptions {
    std::string engine = "auto";                                     // "auto" or "quarnel"
    std::optional<std::string> compression = std::string("snappy");  // none / "" for no compression
    bool index = false;                         // add a RangeIndex column "__index_level_0__" with "pandas" metadata
    bool overwrite = true;                      // off: an existing file is never replaced (OutputExists)
    const AtomicFile* into = nullptr;           // the caller's own atomic write of the output, if any
    std::function<void(double done)> progress;  // after each row group: fraction of rows written
};

// Writes a table as a Parquet file (the file appears complete or not at all).
// An unknown engine or codec name fails with InvalidValue before anything is written.
void _write_parquet_table(const std::filesystem::path& output, const parquet::Table& table,
                          const ParquetTableWriteOptions& options = {});

// _write_parquet_table a part at a time: the file of `schema`'s columns
// (names and types; `optional` says per column whether it may hold missing
// values), to which write_rows adds rows and which finish commits. With
// `index`, the RangeIndex column numbers the rows across the parts. The
// output is the file _write_parquet_table writes of the parts stacked when
// each part but the last holds a whole number of row groups
// (parquet::WriteOptions::row_group_rows).
class ParquetTableStream {
public:
    ParquetTableStream(const std::filesystem::path& output, const parquet::Table& schema,
                       const std::vector<bool>& optional, const ParquetTableWriteOptions& options = {});
    ParquetTableStream(const ParquetTableStream&) = delete;
    ParquetTableStream& operator=(const ParquetTableStream&) = delete;
    ~ParquetTableStream();

    // (With `index`, the index column is added to `rows` for the write and
    // taken off again.)
    void write_rows(parquet::Table& rows);
    void finish();
    [[nodiscard]] std::size_t rows_written() const noexcept { return rows_; }

private:
    std::unique_ptr<parquet::TableStreamWriter> writer_;
    bool index_ = false;
    std::size_t rows_ = 0;
};

}  // namespace Quarnel
