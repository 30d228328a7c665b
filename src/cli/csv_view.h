// The command line's look into CSV files: the column names and the record as JSON.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "quarnel/csv/csv_read.h"

namespace ondrel::cli {

// Prints the CSV file's column names (`list`), one per line.
void csv_list(const std::filesystem::path& file, const Quarnel::ReadCsvOptions& read, std::ostream& out);
// Prints the record as JSON (`dump`): the table dump followed by the CSV fields.
void csv_dump(const Quarnel::CsvDataFile& record, std::ostream& out);

}  // namespace ondrel::cli
