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

// The type of a stacked column whose parts have these types (the rules above).
[[nodiscard]] ColumnType _stacked_type(const std::vector<ColumnType>& types);

// ---- stacking a part at a time ---------------------------------------------
//
// For merges larger than memory: the stacked columns are planned from the
// tables' columns alone (names and types), and the rows of each table are
// then appended, a part at a time, in the form a table writer gets them from
// the stacked record (`_stacked_record`, then `_vector_to_column`): integer and
// boolean columns with missing values as float64 with NaN, reals as float64
// with NaN, timestamps with not-a-time marked missing, texts and bytes as text
// columns with missing entries.
//
// Whether a column has missing rows decides its written type, and is known
// for certain only once every row was seen: the plan states what is expected
// (`missing`, `not_a_time`), and the appends report in `seen` what the rows
// hold; a caller whose plan proves wrong corrects it and starts again.

struct StackedColumn {
    std::string name;
    ColumnType stacked = ColumnType::Float64;  // the type of the stacked column
    bool missing = false;                      // some row is missing
    bool not_a_time = false;                   // a present timestamp holds the not-a-time marker

    [[nodiscard]] ColumnType written_type() const;
    // Whether the written column holds missing values (texts and timestamps only).
    [[nodiscard]] bool written_optional() const;
};

// The stacked columns of these tables (their columns' names and types; rows
// are not looked at, and `missing` is left off).
[[nodiscard]] std::vector<StackedColumn> _stacked_columns(const std::vector<const Table*>& tables);

// An empty owned column of the plan's written type.
[[nodiscard]] Column _written_column(const StackedColumn& plan);

// Appends rows [first, first + count) of `part` (nullptr when the table lacks
// the column) to `out` in the plan's written form, and sets `seen.missing` /
// `seen.not_a_time` when the rows hold such values. An integer or boolean
// part with missing values, against a plan that expects none, appends
// nothing. WrongKind for bytes that are no text.
void _append_written_rows(const StackedColumn& plan, const Column* part, std::size_t first, std::size_t count,
                          Column& out, StackedColumn& seen);

}  // namespace Quarnel
