// Stacking the tables of many source files into one, as the table merges do.
//
//   _add_source_columns(table, source)   two new first columns naming the source
//   _stack_tables(tables)                row-wise stacking, union of columns
//   _stacked_record(table, output, ...)  the stacked table as a ParquetDataFile
//
// Column union: the columns of all tables in order of first appearance; rows
// of a table that lacks a column are missing there. Column types combine as
// follows: equal types stay; integers of several types become int64 (uint64
// when every part is unsigned); integers, booleans and reals mixed become
// float64; timestamps stay timestamps when every part is one; any other
// mixture becomes a text column holding each value's printed form. Missing
// values then follow the column-to-vector rule (integer and boolean columns
// with gaps read as float64 with NaN).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/records.h"
#include "quarnel/table.h"

namespace Quarnel {

// Puts "source_name" (the file name on every row) and "source_path" (the path
// text) first. A table that already has a column "source_name" or
// "source_path" gets both as "_merge_source_name" and "_merge_source_path".
// With `as_constants` each holds its value once (a constant column), for
// tables that are stacked right away.
void _add_source_columns(Table& table, const std::filesystem::path& source, bool as_constants = false);

// The tables stacked row-wise in order (the inputs may borrow memory; the
// result owns its values).
[[nodiscard]] Table _stack_tables(const std::vector<Table>& tables);

struct StackedFacts {
    std::size_t n_files = 0;
    std::string source_format;                              // "mat", "hdf5", "parquet"
    std::optional<std::filesystem::path> source_directory;  // absent when none was given
};

// The stacked table as a record: path = the output file, vectors by
// `_series_to_vector`, meta n_rows, n_columns, n_files, source_format,
// source_directory (text, or absent).
[[nodiscard]] ParquetDataFile _stacked_record(Table&& stacked, const std::filesystem::path& output,
                                              const StackedFacts& facts);

}  // namespace Quarnel
