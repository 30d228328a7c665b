// Printed looks into data files for the command line: names, a summary, the
// summary's facts as JSON and a JSON dump of the record. Every look but the
// names reads the file once through the library's opener.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/open/opened_file.h"

namespace ondrel::cli {

// Reading options of list / summary / dump / measure: the library's options
// for opening a file (quarnel/open/opened_file.h).
using ReadingOptions = Quarnel::OpenOptions;

// The format of a file by its extension (Quarnel::reader_format_of_extension,
// the one rule); "" when the extension names none. Folders are searched for
// files of these extensions only.
[[nodiscard]] std::string format_of_extension(const std::filesystem::path& path);

// The format a --from word names ("pq" parquet, "h5" hdf5, "matlab" mat,
// "tsv"/"txt"/"psv" csv, and the format names themselves), "" for none.
[[nodiscard]] std::string format_of_word(std::string_view word);

// The format of one file: `from` when given ("" when it names none), else its
// extension; a file whose extension names no format is read as delimited text.
[[nodiscard]] std::string file_format(const std::filesystem::path& path, const std::optional<std::string>& from);

// Opens a file once with the reader of its format, after the command line's
// own checks of the reading options (--fs and --dtype for raw files only,
// a raw file needs --fs): usage mistakes throw UsageError.
[[nodiscard]] Quarnel::OpenedFile open_file(const std::filesystem::path& path, const ReadingOptions& options);

// Prints the names of a data file's variables (or quantities), one per line.
void print_list(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

// Prints the library's summary of a data file.
void print_summary(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

// Prints the facts of the summary as one line of JSON:
//   {"path": P, "format": F, "variables": [{"name": N, facts...}, ...], "fs": x}
// (facts as value_json.h's write_facts; "fs" when the file holds one;
// "n_rows" for tables).
void print_summary_json(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

// Prints the record as one JSON document (the library's record dump: NaN and
// infinities as "NaN", "Infinity", "-Infinity", missing values as null,
// timestamps as integer nanoseconds).
void print_json_dump(const std::filesystem::path& path, std::ostream& out, const ReadingOptions& options = {});

}  // namespace ondrel::cli
