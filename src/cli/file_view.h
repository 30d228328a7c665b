// Printed looks into data files for the command line: a summary and a JSON
// dump of every variable.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace ondrel::cli {

// Prints the library's summary of a data file. Parquet files are read with
// the library's Parquet reader; other formats fail with "not supported yet".
void print_summary(const std::filesystem::path& path, std::ostream& out);

// Prints {"path": ..., "variables": [{"name", "dtype", "shape", "values"}, ...]}
// (the library's record dump: NaN and infinities as "NaN", "Infinity",
// "-Infinity", missing values as null, timestamps as integer nanoseconds).
void print_json_dump(const std::filesystem::path& path, std::ostream& out);

}  // namespace ondrel::cli
