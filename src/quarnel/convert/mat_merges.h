// Merging MAT files: into one MAT file of per-file structures, or into one
// HDF5 file, either as one stacked table ("table") or with each file under
// its own group ("nested").
//
//   _combined_mat_payload / write_combined_mat_file / merge_mat_directory_to_mat
//   _mat_array_column_names / _prepare_mat_frame_for_merge
//   _write_mat_files_table_combined / _write_mat_files_nested
//   write_mat_files_to_hdf5 / merge_mat_directory_to_hdf5
//
// Outputs are built under a temporary name and renamed into place when
// complete, so a merge that fails part-way leaves no partial output. The
// folder merges read each file when it is merged and let it go (the table
// layout reads it twice: once for its columns, once for its rows).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/convert/merges.h"
#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

// ---- MAT into MAT ----------------------------------------------------------

// One structure per file (named after the stem by the MAT name rule, "_2",
// "_3" for repeated names), then n_files, file_names, source_paths and, when
// given, source_directory.
[[nodiscard]] ValueMap _combined_mat_payload(const std::vector<MatFile>& files,
                                             const std::optional<std::filesystem::path>& source_directory);

struct CombinedMatOptions {
    std::optional<std::filesystem::path> source_directory{};
    bool overwrite = true;
    bool do_compression = true;
};
// InvalidValue "No .mat files to combine (empty list)."; a destination that is
// not a .mat file is a folder that receives "combined.mat".
std::filesystem::path write_combined_mat_file(const std::vector<MatFile>& files, const std::filesystem::path& output,
                                              const CombinedMatOptions& options = {});

struct MatDirectoryToMatOptions {
    std::string pattern = "*.mat";
    bool recursive = false;
    bool overwrite = true;
    bool do_compression = true;
    bool verbose = true;
    MergeProgress progress;
};
// Output: a .mat destination is the file; otherwise a folder that receives
// all_files_<source folder name>_mat.mat. An earlier output is never a source.
std::filesystem::path merge_mat_directory_to_mat(const std::filesystem::path& source_directory,
                                                 const std::filesystem::path& destination,
                                                 const MatDirectoryToMatOptions& options = {},
                                                 std::ostream& out = std::cout);

// ---- MAT into HDF5 ---------------------------------------------------------

// The column names of every variable that is neither a structure nor a scalar
// (variables whose columns cannot be formed give none).
[[nodiscard]] std::vector<std::string> _mat_array_column_names(const MatFile& item);

// A file's columns prepared for stacking: when exactly one of its columns
// comes from an array, "signal_variable" (that column's name on every row) is
// put first and the column is renamed "signal".
[[nodiscard]] ArrayMap _prepare_mat_frame_for_merge(ArrayMap columns, const MatFile& item);

struct MatHdf5MergeOptions {
    std::optional<std::filesystem::path> source_directory{};
    bool add_source_columns = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    bool overwrite = true;
    std::string layout = "table";  // "table" or "nested" (trimmed, any case)
    MergeProgress progress;
    // Table layout: how the second pass gets source i again (default: the
    // source of the first pass).
    std::function<std::shared_ptr<const MatFile>(std::size_t i)> reread;
};

std::filesystem::path _write_mat_files_table_combined(const std::vector<MatFile>& files,
                                                      const std::filesystem::path& output,
                                                      const MatHdf5MergeOptions& options);
std::filesystem::path _write_mat_files_nested(const std::vector<MatFile>& files, const std::filesystem::path& output,
                                              const MatHdf5MergeOptions& options);

// InvalidValue "layout must be 'table' or 'nested', got '...'"; InvalidValue
// "No .mat files to write (empty list)."; the output's extension is forced to ".h5".
std::filesystem::path write_mat_files_to_hdf5(const std::vector<MatFile>& files, const std::filesystem::path& output,
                                              const MatHdf5MergeOptions& options = {});

struct MatDirectoryToHdf5Options {
    std::string pattern = "*.mat";
    bool recursive = false;
    bool add_source_columns = true;
    bool overwrite = true;
    bool verbose = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    std::string layout = "table";
    MergeProgress progress;
};
// Output: a .h5/.hdf5 destination is the file; otherwise a folder that
// receives all_files_<source folder name>_mat.h5.
std::filesystem::path merge_mat_directory_to_hdf5(const std::filesystem::path& source_directory,
                                                  const std::filesystem::path& destination,
                                                  const MatDirectoryToHdf5Options& options = {},
                                                  std::ostream& out = std::cout);

}  // namespace Quarnel
