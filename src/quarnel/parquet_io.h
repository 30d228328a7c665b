// Quarnel-level Parquet reading and the table writer every Parquet-writing
// operation of the library uses.
//
//   _read_dataframe(path)          the file's table, with the index rules of
//                                  data-frame libraries applied ("pandas" metadata)
//   list_parquet_variables(path)   the column names of that table
//   read_parquet_file(path, ...)   a ParquetDataFile (one vector per column),
//                                  registered in DATA_VECTORS unless told otherwise
//   _series_to_vector(column)      the column-to-vector rule of tables
//   _vector_to_column(name, array) a flattened array as a table column
//   _write_parquet_table(...)      table -> Parquet file (engine, codec, optional index)
//   dump_record_json(record)       {"path": ..., "variables": [...]} as JSON text
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/parquet/table.h"
#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

// Reads the whole table. A named index that is not also a column becomes an
// ordinary column placed first; an unnamed timestamp index becomes the first
// column "timestamp" when the table has no such column; any other index is
// dropped. PathMissing / PathIsFolder for bad paths, InvalidValue for damaged
// or unsupported files.
[[nodiscard]] parquet::Table _read_dataframe(const std::filesystem::path& path);

// Column names of _read_dataframe, in order. A folder fails with PathIsFolder
// "Expected a Parquet file, got a directory: <path>".
[[nodiscard]] std::vector<std::string> list_parquet_variables(const std::filesystem::path& path);

struct ReadParquetOptions {
    std::optional<std::vector<std::string>> columns;  // only these, in this order
    std::optional<std::string> store_key;             // default: the file's stem
    bool register_vectors = true;                     // register in DATA_VECTORS
};

// Reads a Parquet file into a record. With `columns`, a name that is not a
// column fails with NameMissing "Requested columns not in file: [...]. Available: [...]".
// meta: n_rows, n_columns, dtypes (column name -> table column type name).
[[nodiscard]] ParquetDataFile read_parquet_file(const std::filesystem::path& path,
                                                const ReadParquetOptions& options = {});

// The table-column type name of a column as data-frame libraries report it:
// integers with missing entries read as "float64", booleans with missing
// entries as "object", texts as "object", timestamps as "datetime64[ns]".
[[nodiscard]] std::string _column_dtype_name(const parquet::Column& column);

// Column -> vector (the values are moved out of the column where possible):
//   timestamp                              -> datetime64[ns], missing -> NaT
//   integer / boolean, no missing entries  -> its own element type
//   integer / boolean with missing entries -> float64, missing -> NaN
//   real                                   -> float64, missing -> NaN
//   text / bytes                           -> object (texts; missing -> absent;
//                                             bytes that are not UTF-8 -> uint8 arrays)
[[nodiscard]] DataArray _series_to_vector(parquet::Column&& column);
[[nodiscard]] DataArray _series_to_vector(const parquet::Column& column);

// A flattened array as a table column. Numeric, boolean and timestamp arrays
// are borrowed (the array must outlive the write); fixed-width texts become
// text columns; generic arrays of texts (absent / NaN = missing) become text
// columns, of numbers and booleans become float64 columns. Complex numbers and
// other mixtures fail with WrongKind.
[[nodiscard]] parquet::Column _vector_to_column(const std::string& name, const DataArray& array);

struct ParquetTableWriteOptions {
    std::string engine = "auto";                                     // "auto" or "quarnel"
    std::optional<std::string> compression = std::string("snappy");  // none / "" for no compression
    bool index = false;  // add a RangeIndex column "__index_level_0__" with "pandas" metadata
};

// Writes a table as a Parquet file (the file appears complete or not at all).
// An unknown engine or codec name fails with InvalidValue before anything is written.
void _write_parquet_table(const std::filesystem::path& output, const parquet::Table& table,
                          const ParquetTableWriteOptions& options = {});

// The record as JSON: {"path": "...", "variables": [{"name": ..., "dtype": ...,
// "shape": [...], "values": [...]}, ...]} in variable order, values row-major;
// NaN and infinities as "NaN", "Infinity", "-Infinity"; absent values and NaT
// as null; timestamps as integer nanoseconds since 1970; texts as strings.
[[nodiscard]] std::string dump_record_json(const ParquetDataFile& record);
void dump_record_json(const ParquetDataFile& record, std::ostream& out);

}  // namespace Quarnel
