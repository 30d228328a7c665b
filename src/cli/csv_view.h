// The command line's look into CSV files: list, summary and dump.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string_view>

#include "quarnel/csv/csv_read.h"

namespace ondrel::cli {

// Prints the CSV file's column names (`list`, one per line), its summary
// (`summary`, print_csv_summary, from the facts gathered while the file is
// read) or its record as JSON (`dump`).
void csv_view(std::string_view command, const std::filesystem::path& file, const Quarnel::ReadCsvOptions& read,
              std::ostream& out);
// The summary's facts as one line of JSON (write_table_facts), gathered while
// the file is read.
void csv_summary_json(const std::filesystem::path& file, const Quarnel::ReadCsvOptions& read, std::ostream& out);

}  // namespace ondrel::cli
