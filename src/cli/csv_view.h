// The command line's look into CSV files: list, summary and dump with the CSV
// reading options.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

// Whether a file is read as a CSV table: its format is "csv" when given by
// --from, else every extension other than those of the binary formats
// (.parquet .pq .h5 .hdf5 .mat .sig .raw).
[[nodiscard]] bool is_csv_file(const std::filesystem::path& path, const std::vector<std::string>& options);

// Runs `list` (names, one per line), `summary` (print_csv_summary) or `dump`
// (the record as JSON) when the FILE among `args` is a CSV file, and returns
// false without doing anything otherwise (or for --help). Options, before or
// after FILE:
//   --delimiter D       a text, "\t" for a tab, "\s+" for runs of blanks, auto
//   --header yes|no|auto
//   --encoding E
//   --columns a,b       comma-separated; given more than once, each value is one name
//   --from csv
// Options take their value as the next word or after "=". Usage errors throw
// std::invalid_argument; reading failures are the library's errors.
[[nodiscard]] bool run_csv_command(std::string_view command, const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondrel::cli
