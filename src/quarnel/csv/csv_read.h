// CSV inspection and reading of the Quarnel library.
//
//   _guess_csv_delimiter(sample)        ",", ";", tab, "|" by count, else "\s+"
//   _csv_token_is_numeric(token)        a real number, also with a decimal comma
//   _split_csv_line(line, delimiter)    trimmed fields, quotes not special
//   _csv_row_looks_like_header(fields)  some field is not a number
//   _inspect_csv_file(path, ...)        comments, delimiter, header decision
//   _read_csv_dataframe(path, ...)      the parsed table and the inspection
//   list_csv_variables / list_csv_header
//   read_csv_file(path, ...)            a CsvDataFile, registered in DATA_VECTORS
//   get_csv_variable(name, source)      registry lookup for CSV records
//   summarize_csv_file(path, ...)       the summary's facts, gathered while parsing
//   print_csv_summary(summary, ...)     the printed summary
//   load_csv_files(source, ...)         every CSV file of a folder
//
// The table rules (quotes, comments, missing tokens, column types) are listed
// in csv_core.h. Tables come from memory-mapped files, never read twice into
// memory; the column names and the summary read the file in pieces and keep
// no values.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/table.h"
#include "quarnel/values.h"

namespace Quarnel {

// The delimiter text that means "runs of blanks and tabs".
inline constexpr std::string_view CSV_WHITESPACE_DELIMITER = "\\s+";

// How a CSV file is read. Absent `has_header` and absent or "auto" `delimiter`
// are decided by the inspection. Encodings: utf-8 (default), latin-1, cp1252,
// ascii, utf-16, utf-16-le, utf-16-be; undecodable bytes become U+FFFD.
struct CsvFormatOptions {
    std::optional<bool> has_header{};
    std::optional<std::string> delimiter{};
    std::string encoding = "utf-8";
};

struct CsvInspection {
    std::vector<std::string> comments;  // leading comment lines, without "#", trimmed
    std::string delimiter;              // the delimiter used ("\s+": runs of blanks and tabs)
    bool has_header = false;
    std::optional<std::vector<std::string>> header{};  // first-row fields (after a parse: the column names)
    std::size_t n_content_lines = 0;
    // Added by _read_csv_dataframe.
    std::optional<std::size_t> n_rows{};
    std::optional<std::size_t> n_columns{};
    OrderedMap<std::string> dtypes{};  // column name -> "int64", "float64", "bool" or "object"
};

[[nodiscard]] std::string _guess_csv_delimiter(std::string_view sample);
[[nodiscard]] bool _csv_token_is_numeric(std::string_view token);
[[nodiscard]] std::vector<std::string> _split_csv_line(std::string_view line, std::string_view delimiter);
[[nodiscard]] bool _csv_row_looks_like_header(const std::vector<std::string>& fields);

// PathMissing "Path not found: ..." / PathIsFolder "Expected a CSV file, got a
// directory: ..."; InvalidValue "Empty CSV file: ..." / "No CSV content rows
// found in: ..."; InvalidValue "Unknown encoding: '...'".
[[nodiscard]] CsvInspection _inspect_csv_file(const std::filesystem::path& path, const CsvFormatOptions& options = {});

struct CsvFrame {
    Table table;
    CsvInspection inspection;
};

// The table of the file. With `columns`, NameMissing "Requested columns not in
// file: [...]. Available: [...]" for names that are not columns; only the
// requested columns remain, in the requested order (a repeated name once).
// Parse errors (a row with too many fields, an unterminated quote) are InvalidValue.
[[nodiscard]] CsvFrame _read_csv_dataframe(const std::filesystem::path& path, const CsvFormatOptions& options = {},
                                           const std::optional<std::vector<std::string>>& columns = std::nullopt);

// The column names of _read_csv_dataframe (with `columns`, those kept, or its
// NameMissing), from the first rows only: a fault further down the file is
// not seen.
[[nodiscard]] std::vector<std::string> list_csv_variables(
    const std::filesystem::path& path, const CsvFormatOptions& options = {},
    const std::optional<std::vector<std::string>>& columns = std::nullopt);
// The trimmed first-row fields when the file has a header row (not de-duplicated).
[[nodiscard]] std::optional<std::vector<std::string>> list_csv_header(const std::filesystem::path& path,
                                                                      const CsvFormatOptions& options = {});

struct ReadCsvOptions {
    std::optional<bool> has_header{};
    std::optional<std::string> delimiter{};
    std::optional<std::vector<std::string>> columns{};
    std::string encoding = "utf-8";
    std::optional<std::string> store_key{};  // default: the file's stem
    bool register_vectors = true;
};

// meta: n_rows, n_columns, dtypes, delimiter, has_header, n_comments.
[[nodiscard]] CsvDataFile read_csv_file(const std::filesystem::path& path, const ReadCsvOptions& options = {});

// Registry lookups with the empty-registry message
// "No CSV data in memory. Call read_csv_file(...) first.".
[[nodiscard]] DataValue get_csv_variable(std::string_view name);
[[nodiscard]] DataValue get_csv_variable(std::string_view name, const std::string& store_key);
[[nodiscard]] DataValue get_csv_variable(std::string_view name, const char* store_key);
[[nodiscard]] DataValue get_csv_variable(std::string_view name, const CsvDataFile& source);

// What the summary says of one column of read_csv_file's record.
struct CsvColumnSummary {
    std::string name;
    std::string dtype;  // the record's array's dtype: int64, float64, bool, object
    std::size_t size = 0;
    bool numeric = false;  // int64 or float64
    ArrayStats stats;      // numeric: array_stats(array, true)
    // numeric, summarize_csv_file: the non-NaN values' range as write_facts
    // takes it, and the first value.
    std::optional<NumberRange> range{};
    std::optional<double> first{};
};

struct CsvSummary {
    std::filesystem::path path;
    std::size_t n_samples = 0;
    std::string delimiter;
    bool has_header = false;
    std::optional<std::vector<std::string>> header{};  // the column names, with a header row
    std::vector<std::string> comments;
    std::vector<CsvColumnSummary> columns;  // the record's variables, in order
};

// The summary of read_csv_file(path, options)'s record, gathered while the
// file is read in pieces: memory follows the longest row and the number of
// columns, not the number of rows. The same errors as read_csv_file.
[[nodiscard]] CsvSummary summarize_csv_file(const std::filesystem::path& path, const ReadCsvOptions& options = {});
// The summary of a record in memory.
[[nodiscard]] CsvSummary summarize_csv_record(const CsvDataFile& item);

struct CsvSummaryOptions {
    bool include_stats = true;
    std::optional<std::size_t> max_names{};
    std::size_t max_comment_chars = 160;
};

void print_csv_summary(const CsvSummary& summary, const CsvSummaryOptions& options = {}, std::ostream& out = std::cout);
void print_csv_summary(const CsvDataFile& item, const CsvSummaryOptions& options = {}, std::ostream& out = std::cout);

struct LoadCsvOptions {
    std::string pattern = "*.csv";
    bool recursive = false;
    std::optional<bool> has_header{};
    std::optional<std::string> delimiter{};
    std::optional<std::vector<std::string>> columns{};
    std::string encoding = "utf-8";
    bool register_vectors = true;
};

// PathMissing "No CSV files matching '*.csv' under <source>" when nothing matches.
[[nodiscard]] std::vector<CsvDataFile> load_csv_files(const std::filesystem::path& source,
                                                      const LoadCsvOptions& options = {});

}  // namespace Quarnel
