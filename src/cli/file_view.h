// Printed looks into data files for the command line: a summary and a JSON
// dump of every variable.
#pragma once

#include "quarnel/values.h"

#include <filesystem>
#include <iosfwd>
#include <string>

namespace ondrel::cli {

// Prints the library's summary of a data file. Parquet files are read with
// the library's Parquet reader; other formats fail with "not supported yet".
void print_summary(const std::filesystem::path& path, std::ostream& out);

// Prints {"path": ..., "variables": [{"name", "dtype", "shape", "values"}, ...]}
// with NaN and infinities as the strings "NaN", "Infinity", "-Infinity",
// missing values as null, timestamps as integer nanoseconds and texts as strings.
void print_json_dump(const std::filesystem::path& path, std::ostream& out);

// The JSON text of one array's values (a nested list for several dimensions).
std::string json_values(const Quarnel::DataArray& array);
// A JSON string literal.
std::string json_string(std::string_view text);

}  // namespace ondrel::cli
