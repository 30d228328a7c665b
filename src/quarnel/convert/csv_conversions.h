// CSV tables written as MAT files, HDF5 files in the "variables" convention
// and Parquet tables, and the single-file and directory converters from CSV.
//
//   _csv_to_mat_payload / write_csv_to_mat / convert_csv_file_to_mat / convert_csv_directory_to_mat
//   write_csv_to_hdf5 / convert_csv_file_to_hdf5 / convert_csv_directory_to_hdf5
//   _csv_to_dataframe / write_csv_to_parquet / convert_csv_file_to_parquet / convert_csv_directory_to_parquet
#pragma once

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/conversion.h"
#include "quarnel/records.h"
#include "quarnel/table.h"
#include "quarnel/values.h"

namespace Quarnel {

// How the CSV sources are read (passed to read_csv_file).
struct CsvReading {
    // The three optionals are handed on as they are. Left unset they reach read_csv_file unset,
    // and the choice is made there.
    std::optional<bool> has_header{};
    std::optional<std::string> delimiter{};
    std::optional<std::vector<std::string>> columns{};
    // Not optional, unlike the fields above: the reader gets "utf-8" unless the caller names
    // another encoding.
    std::string encoding = "utf-8";
};

// ---- MAT -------------------------------------------------------------------

// MAT variables in order: one per column (MAT name rule, "_2", "_3", ... for
// names already taken, also by the payload's own variables), `data` (when the
// columns form one matrix), variable_names, mat_variable_names, has_header,
// header, comments, delimiter, n_rows, n_columns, source_name, source_path.
[[nodiscard]] ValueMap _csv_to_mat_payload(const CsvDataFile& item);

// The converters fill this by position as {overwrite, do_compression}. Both are bool, so swapping
// the fields would still compile and exchange their meaning without a warning.
struct CsvMatWrite {
    bool overwrite = true;
    bool do_compression = true;
};
// Without output: the record's path with ".mat"; with output: the CSV-to-MAT destination rule.
std::filesystem::path write_csv_to_mat(const CsvDataFile& item,
                                       const std::optional<std::filesystem::path>& output = std::nullopt,
                                       const CsvMatWrite& options = {});

// Split up by the converter: reading and register_vectors go to the CSV reader, overwrite and
// do_compression to write_csv_to_mat, and verbose only decides about the report.
struct CsvFileToMatOptions {
    CsvReading reading{};
    bool overwrite = true;
    bool do_compression = true;
    bool verbose = true;
    bool register_vectors = true;
};
// Returns the path actually written, which can differ from destination because the CSV-to-MAT rule
// is applied to it. A missing source fails before anything is read.
std::filesystem::path convert_csv_file_to_mat(const std::filesystem::path& csv_file,
                                              const std::filesystem::path& destination,
                                              const CsvFileToMatOptions& options = {}, std::ostream& out = std::cout);

struct CsvDirectoryToMatOptions {
    std::string pattern = "*.csv";
    bool recursive = false;
    CsvReading reading{};
    bool overwrite = true;
    bool do_compression = true;
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
// Files are read with registration off, which is why the options have no register_vectors. A
// folder with no match for pattern throws PathMissing.
std::vector<std::filesystem::path> convert_csv_directory_to_mat(const std::filesystem::path& csv_directory,
                                                                const std::filesystem::path& mat_directory,
                                                                const CsvDirectoryToMatOptions& options = {},
                                                                std::ostream& out = std::cout);

// ---- HDF5 ------------------------------------------------------------------

struct CsvHdf5Write {
    std::optional<std::string> compression = std::string("gzip");  // none / "" for no compression
    // The deflate level, 0 to 9 in HDF5, where higher means smaller and slower. It is evaluated
    // together with compression.
    int compression_opts = 4;
    bool overwrite = true;
};
// Throws InvalidValue for a record without variables. The data goes to a temporary file first, so
// callers see the output name only after a complete write.
std::filesystem::path write_csv_to_hdf5(const CsvDataFile& item,
                                        const std::optional<std::filesystem::path>& output = std::nullopt,
                                        const CsvHdf5Write& options = {});

// The defaults repeat those of CsvHdf5Write and are passed on explicitly, so a changed default
// there has no effect here unless it is changed here too.
struct CsvFileToHdf5Options {
    CsvReading reading{};
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    bool verbose = true;
    // Goes to the CSV reader and has no influence on what is written to the HDF5 file.
    bool register_vectors = true;
};
std::filesystem::path convert_csv_file_to_hdf5(const std::filesystem::path& csv_file,
                                               const std::filesystem::path& destination,
                                               const CsvFileToHdf5Options& options = {}, std::ostream& out = std::cout);

struct CsvDirectoryToHdf5Options {
    std::string pattern = "*.csv";
    bool recursive = false;
    CsvReading reading{};
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
std::vector<std::filesystem::path> convert_csv_directory_to_hdf5(const std::filesystem::path& csv_directory,
                                                                 const std::filesystem::path& hdf5_directory,
                                                                 const CsvDirectoryToHdf5Options& options = {},
                                                                 std::ostream& out = std::cout);

// ---- Parquet ---------------------------------------------------------------

// One column per name, in order, holding the record's vectors.
[[nodiscard]] Table _csv_to_dataframe(const CsvDataFile& item);

struct CsvParquetWrite {
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    bool index = false;
    std::function<void(double done)> progress = {};  // after each row group: fraction of the rows written
};
// Throws InvalidValue for a record without variables. Without output the file is placed beside the
// record's source, with the extension ".parquet".
std::filesystem::path write_csv_to_parquet(const CsvDataFile& item,
                                           const std::optional<std::filesystem::path>& output = std::nullopt,
                                           const CsvParquetWrite& options = {});

struct CsvFileToParquetOptions {
    CsvReading reading{};
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    bool verbose = true;
    bool register_vectors = true;
    std::function<void(double done)> progress;  // fraction of the rows written
};
std::filesystem::path convert_csv_file_to_parquet(const std::filesystem::path& csv_file,
                                                  const std::filesystem::path& destination,
                                                  const CsvFileToParquetOptions& options = {},
                                                  std::ostream& out = std::cout);

struct CsvDirectoryToParquetOptions {
    std::string pattern = "*.csv";
    bool recursive = false;
    CsvReading reading{};
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
// Returns the written paths in the order of selection. If a file fails with skip_invalid off, the
// outputs finished before it remain on disk although no list is returned.
std::vector<std::filesystem::path> convert_csv_directory_to_parquet(const std::filesystem::path& csv_directory,
                                                                    const std::filesystem::path& parquet_directory,
                                                                    const CsvDirectoryToParquetOptions& options = {},
                                                                    std::ostream& out = std::cout);

}  // namespace Quarnel
