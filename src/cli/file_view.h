// Printed looks into data files for the command line: names, a summary and a
// JSON dump of the record.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

// Reading options of list / summary / dump.
struct ReadingOptions {
    std::optional<std::string> from;                  // format word overriding the extension
    std::optional<std::vector<std::string>> columns;  // --columns
    bool quantities = false;                          // --quantities (HDF5 any-layout reader)
    std::optional<std::vector<std::string>> names;    // --names (HDF5 any-layout selection)
    std::optional<double> fs;                         // --fs (raw sample files: the sampling frequency)
    std::optional<std::string> dtype;                 // --dtype (raw sample files: int16 or float32)
};

// The format of a file: "parquet" (.parquet .pq), "hdf5" (.h5 .hdf5, and the
// netCDF-4 names .nc .nc4), "mat" (.mat), "raw" (.sig .raw), "wav" (.wav),
// else "csv"; `from` overrides the guess.
[[nodiscard]] std::string file_format(const std::filesystem::path& path, const std::optional<std::string>& from);

// Prints the names of a data file's variables (or quantities), one per line.
void print_list(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

// Prints the library's summary of a data file.
void print_summary(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

// Prints the record as one JSON document (the library's record dump: NaN and
// infinities as "NaN", "Infinity", "-Infinity", missing values as null,
// timestamps as integer nanoseconds).
void print_json_dump(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

}  // namespace ondrel::cli
