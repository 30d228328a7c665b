// Conversions between Parquet tables and HDF5 files of the "variables"
// convention, one file at a time or a folder at a time.
//
//   load_parquet_files(source, ...)                  records of every selected file
//   write_parquet_to_hdf5(record, output, ...)       table record -> HDF5 file
//   parquet_to_hdf5(path, output, ...)               read + write
//   convert_parquet_file_to_hdf5(file, folder, ...)  with report lines
//   parquet_files_to_hdf5(source, ...)               every selected file, silently
//   convert_parquet_directory_to_hdf5(folder, dest)  directory shape, with report lines
//   _datafile_to_dataframe(record)                   table record -> column table
//   write_hdf5_to_parquet(record, output, ...)       table record -> Parquet file
//   convert_hdf5_file_to_parquet(file, dest, ...)    with report lines
//   convert_hdf5_directory_to_parquet(folder, dest)  directory shape, with report lines
//
// Every single output file is written under a temporary name beside it and
// renamed into place, so a failure never leaves a half-written output.
#pragma once

#include <hdf5.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/conversion.h"
#include "quarnel/records.h"
#include "quarnel/table.h"

namespace Quarnel {

// HDF5 writing options shared by every operation that writes the table layout.
struct Hdf5TableWriteOptions {
    std::optional<std::string> compression = std::string("gzip");  // "gzip" (deflate), or none / "" for none
    int compression_opts = 4;                                      // deflate level 0..9
    bool overwrite = true;
};

// Parquet writing options shared by every operation that writes a table as Parquet.
struct ParquetWriteOptions {
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");  // none / "" for no compression
    bool index = false;
    std::function<void(double done)> progress;  // after each row group: fraction of the rows written
};

struct LoadParquetOptions {
    std::string pattern = "*.parquet";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool register_vectors = true;
};
// PathMissing "No Parquet files matching '<pattern>' under <source>" when nothing is selected.
[[nodiscard]] std::vector<ParquetDataFile> load_parquet_files(const std::filesystem::path& source,
                                                              const LoadParquetOptions& options = {});

// The deflate level of an HDF5 compression choice (none for no compression);
// InvalidValue for another filter name or a level outside 0..9.
[[nodiscard]] std::optional<int> _hdf5_deflate_level(const std::optional<std::string>& compression, int level);

// The table record as an HDF5 file: root attributes description,
// source_format "parquet", source_path, source_name, n_samples, n_variables;
// the group `variables` with one member per name (safe names, "_2", "_3" for
// collisions); the root dataset `variable_names`. Output: the given path or
// the record's path with ".h5"; a foreign extension becomes ".h5".
// InvalidValue "No variables to write from <path>" for an empty record.
std::filesystem::path write_parquet_to_hdf5(const ParquetDataFile& item,
                                            const std::optional<std::filesystem::path>& output = std::nullopt,
                                            const Hdf5TableWriteOptions& options = {});

// The same, with `finish(file)` run on the open file before it is closed and
// renamed into place (merges add their own root items there). The output path
// is used as given (its extension already checked by the caller).
std::filesystem::path _write_table_hdf5(const ParquetDataFile& item, const std::filesystem::path& output,
                                        const Hdf5TableWriteOptions& options,
                                        const std::function<void(hid_t file)>& finish);

// The same file written from the columns of a table, each column as its
// `_series_to_vector` array would be written (the source attributes name the
// output itself). Owned text columns go to the file without being turned into
// arrays; the table's columns are used up.
std::filesystem::path _write_table_columns_hdf5(Table&& table, const std::filesystem::path& output,
                                                const Hdf5TableWriteOptions& options,
                                                const std::function<void(hid_t file)>& finish);

// The table-layout file itself: root attributes as write_parquet_to_hdf5
// writes them for a record of `source` with `n_samples` rows, and the members
// written by `members(variables group, link names)` (the link names follow
// `variable_names`), then `finish(file)`.
std::filesystem::path _write_table_members_hdf5(
    const std::filesystem::path& source, const std::vector<std::string>& variable_names, std::size_t n_samples,
    const std::filesystem::path& output, bool overwrite,
    const std::function<void(hid_t group, const std::vector<std::string>& links)>& members,
    const std::function<void(hid_t file)>& finish);

struct ParquetToHdf5Options {
    std::optional<std::vector<std::string>> columns;
    bool register_vectors = true;
    Hdf5TableWriteOptions write;
};
std::filesystem::path parquet_to_hdf5(const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& output = std::nullopt,
                                      const ParquetToHdf5Options& options = {});

struct ConvertParquetToHdf5Options {
    std::optional<std::vector<std::string>> columns;
    bool overwrite = true;
    bool verbose = true;
    bool register_vectors = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
};
// The output is <hdf5_directory>/<stem>.h5 (the destination is always a folder).
// PathMissing "Parquet file not found: <path>"; InvalidValue
// "Expected a Parquet file, got: <path>" for an extension other than .pq/.parquet.
std::filesystem::path convert_parquet_file_to_hdf5(const std::filesystem::path& parquet_file,
                                                   const std::filesystem::path& hdf5_directory,
                                                   const ConvertParquetToHdf5Options& options = {},
                                                   std::ostream& out = std::cout);

struct ParquetFilesToHdf5Options {
    std::string pattern = "*.parquet";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::filesystem::path> output_dir;  // default: beside each source
    bool register_vectors = false;
    Hdf5TableWriteOptions write;
};
std::vector<std::filesystem::path> parquet_files_to_hdf5(const std::filesystem::path& source,
                                                         const ParquetFilesToHdf5Options& options = {});

struct ParquetDirectoryToHdf5Options {
    std::string pattern = "*.parquet";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool overwrite = true;
    bool verbose = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
// Every failure reaches the caller (there is no skipping here).
std::vector<std::filesystem::path> convert_parquet_directory_to_hdf5(const std::filesystem::path& parquet_directory,
                                                                     const std::filesystem::path& hdf5_directory,
                                                                     const ParquetDirectoryToHdf5Options& options = {},
                                                                     std::ostream& out = std::cout);

// One column per name, in variable_names order, each the flattened vector.
// The columns borrow the record's arrays: keep the record alive while the table
// is used. InvalidValue "No variables to write from <path>"; InvalidValue
// "Variables have unequal lengths in <path>: {...}. Parquet requires equal-length columns."
[[nodiscard]] Table _datafile_to_dataframe(const ParquetDataFile& item);

// Output: without one, the record's path with ".parquet"; with one, the
// HDF5-to-Parquet destination rule; a foreign extension becomes ".parquet".
std::filesystem::path write_hdf5_to_parquet(const ParquetDataFile& item,
                                            const std::optional<std::filesystem::path>& output = std::nullopt,
                                            const ParquetWriteOptions& options = {});

struct ConvertHdf5ToParquetOptions {
    std::optional<std::vector<std::string>> columns;
    bool overwrite = true;
    bool verbose = true;
    bool register_vectors = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    std::function<void(double done)> progress;  // fraction of the rows written
};
// PathMissing "HDF5 file not found: <path>"; InvalidValue
// "Expected an HDF5 file (.h5/.hdf5), got: <path>".
std::filesystem::path convert_hdf5_file_to_parquet(const std::filesystem::path& hdf5_file,
                                                   const std::filesystem::path& destination,
                                                   const ConvertHdf5ToParquetOptions& options = {},
                                                   std::ostream& out = std::cout);

struct Hdf5DirectoryToParquetOptions {
    std::string pattern = "*.h5";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool overwrite = true;
    bool skip_invalid = false;
    bool verbose = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
std::vector<std::filesystem::path> convert_hdf5_directory_to_parquet(const std::filesystem::path& hdf5_directory,
                                                                     const std::filesystem::path& parquet_directory,
                                                                     const Hdf5DirectoryToParquetOptions& options = {},
                                                                     std::ostream& out = std::cout);

}  // namespace Quarnel
