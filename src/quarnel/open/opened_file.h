// Any data file opened once: its record as the format's reader returns it, the
// library's printed summary of that record, and its numeric series as doubles
// with the sampling frequency the file gives. The one place that tells
// formats apart for a reader of "some file": the command line's summary,
// dump and measure and the program's file viewer all open files here.
//
//   Quarnel::OpenedFile f = Quarnel::open_data_file("take.h5");
//   f.print_summary(std::cout);                      // what `ondrel-cli summary` prints
//   for (const Quarnel::Series& s : f.series()) ...  // name, length, element type
//   std::vector<double> x = f.values(f.default_series());
//   std::optional<double> fs = f.fs();
#pragma once

#include "quarnel/records.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/values.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Quarnel {

// The format keys of the readers ("parquet", "hdf5", "mat", "csv", "raw", "wav"):
//   .parquet .pq parquet   .h5 .hdf5 .nc .nc4 hdf5   .mat mat   .sig .raw raw   .wav wav
//   .csv .tsv .txt .psv .dat csv (delimited text)
// The key of a file's extension, "" when it names none.
[[nodiscard]] std::string reader_format_of_extension(const std::filesystem::path& path);
// The key a format word names ("pq", "h5", "matlab", "tsv", the keys themselves), "" for none.
[[nodiscard]] std::string reader_format_of_word(std::string_view word);
// The reader of one file: `from` when given ("" when it names none), else the
// extension's; a file whose extension names no format is read as delimited text.
[[nodiscard]] std::string reader_format(const std::filesystem::path& path, const std::optional<std::string>& from);

struct OpenOptions {
    std::optional<std::string> from;                  // format word overriding the extension
    std::optional<std::vector<std::string>> columns;  // tables: only these columns
    bool quantities = false;                          // HDF5: the any-layout reader even for table files
    std::optional<std::vector<std::string>> names;    // HDF5 any-layout reader: only these
    std::optional<double> fs;                         // raw sample files: their sampling frequency
    std::optional<std::string> dtype;                 // raw sample files: int16 (default) or float32
    // CSV input.
    std::optional<bool> has_header;
    std::optional<std::string> delimiter;
    std::string encoding = "utf-8";
};

// One numeric vector of a file: a one-dimensional array, or a two-dimensional
// one with a single row or column, of a numeric or boolean element type.
struct Series {
    std::string name;  // the variable, column or dataset path
    std::size_t length = 0;
    std::string dtype;      // element-type name
    bool integer = false;   // integer or boolean elements
};

using OpenedRecord = std::variant<ParquetDataFile, CsvDataFile, Hdf5Contents, MatFile, RawSignalFile>;

struct OpenedFile {
    std::filesystem::path path;
    std::string format;  // reader_format's key
    OpenedRecord record;

    // The library's summary of the record (print_file_summary,
    // print_csv_summary, print_hdf5_quantities, print_mat_summary,
    // print_raw_signal_summary with the file's comment).
    void print_summary(std::ostream& out) const;
    [[nodiscard]] std::string summary() const;

    // The numeric series, in the record's order.
    [[nodiscard]] std::vector<Series> series() const;
    // The series a viewer shows first: the longest one that is not a time
    // base or a stored parameter (fs, dt, T, time, t); "" when there is none.
    [[nodiscard]] std::string default_series() const;
    // The array of a series; NameMissing naming the file's series otherwise.
    [[nodiscard]] const DataArray& array(std::string_view name) const;
    // The elements of a series as doubles (booleans 0 and 1, complex numbers
    // their real part).
    [[nodiscard]] std::vector<double> values(std::string_view name) const;

    // The sampling frequency the file states: the signal record's fs, else a
    // positive number stored under "fs" (a scalar, a one-element array or the
    // first element of a column), else the HDF5 root attribute
    // sampling_frequency; none when it states none.
    [[nodiscard]] std::optional<double> fs() const;
};

// Reads `path` once with the reader of its format (no registration).
// The readers' errors reach the caller unchanged; InvalidValue when a raw
// sample file is given without fs.
[[nodiscard]] OpenedFile open_data_file(const std::filesystem::path& path, const OpenOptions& options = {});

// How a caller reads files: open_data_file, or a replacement that reads the
// same way elsewhere (for example in a supervised child process).
using FileOpener = std::function<OpenedFile(const std::filesystem::path&, const OpenOptions&)>;

}  // namespace Quarnel
