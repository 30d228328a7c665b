// Raw signal files: headerless little-endian int16 or float32 samples
// (typically ".SIG"), read into a RawSignalFile and converted to MAT, HDF5 or
// Parquet with the raw-signal writers.
//
//   read_raw_signal_file(path, fs, {.dtype = "float32"})
//   print_raw_signal_summary(record)
//   convert_raw_signal_file_to_mat / _hdf5 / _parquet(source, destination, fs, {...})
//   convert_raw_signal_directory_to_mat / _hdf5 / _parquet(folder, destination, fs, {...})
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quarnel/conversion.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/values.h"

namespace Quarnel {

// A sampling frequency as the caller gave it: integers print without a
// decimal point ("1000"), reals in their printed form ("1000.0").
struct Frequency {
    double value = 0.0;
    bool integral = false;

    template <class T>
    requires std::is_arithmetic_v<T> Frequency(T v)
        : value(static_cast<double>(v)), integral(std::is_integral_v<T>) {}  // NOLINT implicit

    [[nodiscard]] std::string text() const;
};

// A sample type: a word of the raw-signal alias table ("int16", "fixed-point",
// "float", ...) or an element type.
using RawSampleType = std::variant<std::string, DType>;

struct ReadRawSignalOptions {
    RawSampleType dtype = std::string("int16");
    bool register_vectors = true;            // register in DATA_VECTORS
    std::optional<std::string> store_key{};  // default: the file's stem
};

// Reads a raw file. PathMissing "Raw signal file not found: <path>" when it is
// not a regular file; InvalidValue "fs must be positive, got <fs>"; the
// sample-type messages; InvalidValue "File size (<n> bytes) is not a multiple
// of <dtype> sample size (<k> bytes): <path>". meta: n_samples, n_bytes, dtype,
// fs, dt, T (samples / fs), byteorder. When registering, the entry holds
// signal, then fs, dt and T as zero-dimensional float64 arrays.
[[nodiscard]] RawSignalFile read_raw_signal_file(const std::filesystem::path& path, Frequency fs,
                                                 const ReadRawSignalOptions& options = {});

// File, dtype, samples, fs, dt, T and the signal's shape, type and range.
void print_raw_signal_summary(const RawSignalFile& item, std::ostream& out = std::cout);

// ".sig" from "sig", ".SIG", " SIG "; InvalidValue for an empty text.
[[nodiscard]] std::string _normalize_raw_extension(std::string_view extension);

// A file alone; else the regular files of the folder (at any depth when
// recursive) whose extension, lower-cased, is the normalised extension; each
// file once, sorted. PathMissing for a missing path, PathNotFolder
// "Not a directory: <path>" for anything that is neither file nor folder.
[[nodiscard]] std::vector<std::filesystem::path> _iter_raw_signal_paths(const std::filesystem::path& source,
                                                                        std::string_view extension = "sig",
                                                                        bool recursive = false);

struct RawToMatOptions {
    RawSampleType dtype = std::string("int16");
    std::optional<std::string> signal_name{};  // default: the source stem
    bool overwrite = true;
    bool do_compression = true;
    bool verbose = true;
    bool register_vectors = true;
};

struct RawToHdf5Options {
    RawSampleType dtype = std::string("int16");
    std::optional<std::string> signal_name{};
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");  // none / "" for no compression
    int compression_opts = 4;
    bool verbose = true;
    bool register_vectors = true;
};

struct RawToParquetOptions {
    RawSampleType dtype = std::string("int16");
    std::optional<std::string> signal_name{};
    bool overwrite = true;
    std::string engine = "auto";
    std::string compression = "snappy";
    bool verbose = true;
    bool register_vectors = true;
};

// Single-file converters: the destination is the output file when it carries
// the format's extension, else a folder that receives <stem>.mat/.h5/.parquet.
std::filesystem::path convert_raw_signal_file_to_mat(const std::filesystem::path& raw_file,
                                                     const std::filesystem::path& destination, Frequency fs,
                                                     const RawToMatOptions& options = {},
                                                     std::ostream& out = std::cout);
std::filesystem::path convert_raw_signal_file_to_hdf5(const std::filesystem::path& raw_file,
                                                      const std::filesystem::path& destination, Frequency fs,
                                                      const RawToHdf5Options& options = {},
                                                      std::ostream& out = std::cout);
std::filesystem::path convert_raw_signal_file_to_parquet(const std::filesystem::path& raw_file,
                                                         const std::filesystem::path& destination, Frequency fs,
                                                         const RawToParquetOptions& options = {},
                                                         std::ostream& out = std::cout);

struct RawDirectoryToMatOptions {
    RawSampleType dtype = std::string("int16");
    std::string extension = "sig";
    bool recursive = false;
    bool overwrite = true;
    bool do_compression = true;
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};

struct RawDirectoryToHdf5Options {
    RawSampleType dtype = std::string("int16");
    std::string extension = "sig";
    bool recursive = false;
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};

struct RawDirectoryToParquetOptions {
    RawSampleType dtype = std::string("int16");
    std::string extension = "sig";
    bool recursive = false;
    bool overwrite = true;
    std::string engine = "auto";
    std::string compression = "snappy";
    bool skip_invalid = false;
    bool verbose = true;
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};

// Directory converters: every selected file is read with the same fs and
// dtype (registration off) and written flat into `destination` under its stem,
// which is also the signal's name. Returns the written paths in order.
std::vector<std::filesystem::path> convert_raw_signal_directory_to_mat(const std::filesystem::path& signal_directory,
                                                                       const std::filesystem::path& destination,
                                                                       Frequency fs,
                                                                       const RawDirectoryToMatOptions& options = {},
                                                                       std::ostream& out = std::cout);
std::vector<std::filesystem::path> convert_raw_signal_directory_to_hdf5(const std::filesystem::path& signal_directory,
                                                                        const std::filesystem::path& destination,
                                                                        Frequency fs,
                                                                        const RawDirectoryToHdf5Options& options = {},
                                                                        std::ostream& out = std::cout);
std::vector<std::filesystem::path> convert_raw_signal_directory_to_parquet(
    const std::filesystem::path& signal_directory, const std::filesystem::path& destination, Frequency fs,
    const RawDirectoryToParquetOptions& options = {}, std::ostream& out = std::cout);

}  // namespace Quarnel
