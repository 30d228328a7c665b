// Merging many HDF5 or Parquet files into one.
//
//   write_hdf5_files_to_hdf5(paths, output, ...)          layout "table" or "nested"
//   merge_hdf5_directory_to_hdf5(folder, dest, ...)       with report lines
//   write_parquet_files_to_parquet(paths, output, ...)    one stacked table
//   merge_parquet_directory_to_parquet(folder, dest, ...) with report lines
//
// The table layouts stack the sources' rows (stacking.h) and write them in the
// "variables" convention; the nested layout keeps each source under its own
// group. Merges stream: each source is read, appended to the output and let
// go (Parquet a row group at a time; HDF5 tables in two passes, see below),
// so memory holds about one source whatever the number of sources. A merge never takes its own output as a source, and every output is
// written under a temporary name and renamed into place when complete, so a
// failed merge leaves no partial output (nor replaces an earlier one).
//
// The pieces below the merges are shared with the merges of other sources.
#pragma once

#include <hdf5.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/formats.h"
#include "quarnel/records.h"

namespace Quarnel {

// The progress of a merge: `done` of `sources` sources merged, and the
// fraction of the work done (rows written, where they are known).
using MergeProgress = std::function<void(std::size_t done, std::size_t sources, double fraction)>;

struct Hdf5MergeOptions {
    std::optional<std::filesystem::path> source_directory;
    std::optional<std::vector<std::string>> columns;  // table layout: only these variables of each source
    bool add_source_columns = true;
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    std::string layout = "table";  // "table" or "nested" (trimmed, any case)
    // Table layout: a source that is one of the program's signal files (one
    // signal and its one-element fs, signal_layouts.h) gives the columns
    // signal_variable (its name), signal and fs, one row per sample, instead
    // of being refused for its unequal lengths. Ignored with `columns`.
    bool signal_files = false;
    MergeProgress progress;
};
// InvalidValue "layout must be 'table' or 'nested', got '<layout>'";
// InvalidValue "No HDF5 files to write (empty list)."; PathMissing
// "HDF5 file not found: <path>"; OutputExists "Output already exists: <path>".
std::filesystem::path write_hdf5_files_to_hdf5(const std::vector<std::filesystem::path>& paths,
                                               const std::filesystem::path& output,
                                               const Hdf5MergeOptions& options = {});

struct Hdf5DirectoryMergeOptions {
    std::string pattern = "*.h5";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool add_source_columns = true;
    bool overwrite = true;
    bool verbose = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    std::string layout = "table";
    bool signal_files = false;  // as for Hdf5MergeOptions
    MergeProgress progress;
};
// Output: a destination ending in .h5/.hdf5 is the file; otherwise a folder
// that receives all_files_<source folder name>_hdf5.h5.
std::filesystem::path merge_hdf5_directory_to_hdf5(const std::filesystem::path& source_directory,
                                                   const std::filesystem::path& destination,
                                                   const Hdf5DirectoryMergeOptions& options = {},
                                                   std::ostream& out = std::cout);

struct ParquetMergeOptions {
    std::optional<std::vector<std::string>> columns;
    bool add_source_columns = true;
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    bool index = false;
    MergeProgress progress;
};
// InvalidValue "No Parquet files to write (empty list)."; PathMissing
// "Parquet file not found: <path>"; NameMissing
// "Requested columns not in <file name>: [...]. Available: [...]".
std::filesystem::path write_parquet_files_to_parquet(const std::vector<std::filesystem::path>& paths,
                                                     const std::filesystem::path& output,
                                                     const ParquetMergeOptions& options = {});

struct ParquetDirectoryMergeOptions {
    std::string pattern = "*.parquet";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool add_source_columns = true;
    bool overwrite = true;
    bool verbose = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    MergeProgress progress;
};
// Output: a destination ending in .parquet/.pq is the file; otherwise a folder
// that receives all_files_<source folder name>_parquet.parquet.
std::filesystem::path merge_parquet_directory_to_parquet(const std::filesystem::path& source_directory,
                                                         const std::filesystem::path& destination,
                                                         const ParquetDirectoryMergeOptions& options = {},
                                                         std::ostream& out = std::cout);

// ---- shared pieces ---------------------------------------------------------

// "table" or "nested" from the caller's word (trimmed, lower-cased);
// InvalidValue "layout must be 'table' or 'nested', got '<layout>'" otherwise.
[[nodiscard]] std::string _merge_layout(std::string_view layout);

// The paths of a write_..._to_... merge: each through _as_path; an empty list
// fails with InvalidValue `empty_message`.
[[nodiscard]] std::vector<std::filesystem::path> _merge_sources(const std::vector<std::filesystem::path>& paths,
                                                                std::string_view empty_message);

// The output of a merge with its suffix forced to the target format's,
// checked against `overwrite`, its folder created.
[[nodiscard]] std::filesystem::path _merge_output(const std::filesystem::path& output, Format format, bool overwrite);

// Output of a directory merge: a destination with one of the format's own
// suffixes is the file; otherwise the destination is a folder and the output
// is "all_files_" + the source folder's name + `suffix` in it. With `create`,
// the file's folder (or the destination folder) is created.
[[nodiscard]] std::filesystem::path _directory_merge_output(const std::filesystem::path& source_directory,
                                                            const std::filesystem::path& destination, Format format,
                                                            std::string_view suffix, bool create = true);

// Whether a file is the output of an earlier merge: an HDF5 file whose root
// carries the merges' description, n_files and file_names, or a MAT-file
// holding n_files, file_names and source_paths.
[[nodiscard]] bool _is_merge_output(const std::filesystem::path& path);

// The selection without the merge's own output (compared by absolute resolved
// path) and without earlier merge outputs in the output's folder.
[[nodiscard]] std::vector<std::filesystem::path> _without_output(std::vector<std::filesystem::path> selection,
                                                                 const std::filesystem::path& output);

// The root items that complete a table-layout HDF5 merge: description and
// source_format replaced, n_files, source_directory (when given), and the root
// dataset file_names (replaced when present).
void _complete_table_merge(hid_t file, std::string_view description, std::string_view source_format,
                           std::size_t n_files, const std::optional<std::filesystem::path>& source_directory,
                           const std::vector<std::string>& file_names);

// The group names of a nested merge: _safe_h5_name of each stem, "_2", "_3"
// for repeated names.
[[nodiscard]] std::vector<std::string> _nested_group_names(const std::vector<std::filesystem::path>& paths);

// A merge that reads its sources while it writes its output reports a
// source's failure as that source's error, not as a failure to write the
// output: reads go through read(), the writing through write().
class _SourceErrors {
public:
    template <class Read>
    auto read(Read&& r) {
        try {
            return r();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
            throw;
        }
    }
    template <class Write>
    void write(Write&& w) {
        try {
            w();
        } catch (...) {
            if (first_) std::rethrow_exception(first_);
            throw;
        }
    }

private:
    std::exception_ptr first_;
};

// ---- streamed table merges into HDF5 ----------------------------------------
//
// A table merge into HDF5 holds one source at a time: a first pass learns
// each source's columns, rows and missing values, the datasets of the
// stacked columns are then created at their full length, and a second pass
// reads each source again, appends its rows to every column and lets it go.
// The file is the one the stacked table of all sources would give: the
// columns of `_stack_tables`, each as its `_series_to_vector` array.

// One source's table as the merge stacks it, and what its columns borrow.
struct StackedSource {
    Table table;
    std::shared_ptr<const void> keep;
};

// What the first pass keeps of a source: its columns' names and types (no
// rows), its row count, and per column whether it holds a missing value.
struct StackedSourceFacts {
    Table columns;
    std::size_t rows = 0;
    std::vector<bool> nulls;
};
[[nodiscard]] StackedSourceFacts _stacked_source_facts(const Table& table);
// The facts as texts (for a supervised child to send) and back.
[[nodiscard]] std::vector<std::string> _stacked_facts_texts(const StackedSourceFacts& facts);
[[nodiscard]] StackedSourceFacts _stacked_facts_from_texts(const std::vector<std::string>& texts);

struct StreamedTableMerge {
    std::vector<std::filesystem::path> sources;  // n_files and file_names
    std::function<StackedSourceFacts(std::size_t i)> facts;
    std::function<StackedSource(std::size_t i)> read;
    MergeProgress progress;
};

// Writes the merge as a table-layout HDF5 file and completes it (description,
// source_format, n_files, source_directory, file_names). InvalidValue
// "<path> changed while merging" when a source reads otherwise the second time.
std::filesystem::path _write_streamed_hdf5(const StreamedTableMerge& merge, const std::filesystem::path& output,
                                           const Hdf5TableWriteOptions& write, std::string_view description,
                                           std::string_view source_format,
                                           const std::optional<std::filesystem::path>& source_directory);

}  // namespace Quarnel
