// Printed looks into data files for the command line: names, a summary, the
// summary's facts as JSON and a JSON dump of the record; and the rule that
// tells a file's format from its extension.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/csv/csv_read.h"
#include "quarnel/open/opened_file.h"
#include "quarnel/signal/signal_file.h"

namespace ondrel::cli {

// Reading options of list / summary / dump.
struct ReadingOptions {
    std::optional<std::string> from;                  // format word overriding the extension
    std::optional<std::vector<std::string>> columns;  // --columns
    bool quantities = false;                          // --quantities (HDF5 any-layout reader)
    std::optional<std::vector<std::string>> names;    // --names (HDF5 any-layout selection)
    std::optional<double> fs;                         // --fs (raw sample files: the sampling frequency)
    std::optional<std::string> dtype;                 // --dtype (raw sample files: int16 or float32)
    // CSV input: --header, --delimiter, --encoding.
    std::optional<bool> has_header;
    std::optional<std::string> delimiter;
    std::string encoding = "utf-8";

    [[nodiscard]] Quarnel::ReadCsvOptions csv() const;
    // The same options for the library's opener (quarnel/open/opened_file.h).
    [[nodiscard]] Quarnel::OpenOptions open() const;
};

class CommandLine;

// The reading options every command that reads data files offers (--from,
// --columns, --quantities, --names, --header, --delimiter, --encoding,
// --dtype), bound to `options`; apply() completes `options` after parsing.
class ReadingOptionSet {
public:
    ReadingOptionSet(CommandLine& line, ReadingOptions& options);
    void apply();

private:
    ReadingOptions& options_;
    std::optional<std::string> encoding_;
    std::optional<std::vector<std::string>> names_;
};

// The format of a file by its extension (Quarnel::reader_format_of_extension,
// the one rule); "" when the extension names none of them. Folders are
// searched for files of these extensions only.
[[nodiscard]] std::string format_of_extension(const std::filesystem::path& path);

// The format a --from word names ("pq" parquet, "h5" hdf5, "matlab" mat,
// "tsv"/"txt"/"psv" csv, and the format names themselves), "" for none.
[[nodiscard]] std::string format_of_word(std::string_view word);

// The format of one file: `from` when given ("" when it names none), else its
// extension; a file whose extension names no format is read as delimited text.
[[nodiscard]] std::string file_format(const std::filesystem::path& path, const std::optional<std::string>& from);

// Whether a format is one of the signal files read as a signal record (raw, wav).
[[nodiscard]] bool is_signal_format(const std::string& format);
// A raw sample file (the caller gives fs and the sample type) or a WAV file as
// a signal record; usage errors for a raw file without --fs, or --fs and
// --dtype given for a WAV file.
[[nodiscard]] Quarnel::RawSignalFile read_signal(const std::filesystem::path& path, const std::string& format,
                                                 const ReadingOptions& options);
// --fs and --dtype describe raw sample files only (usage error otherwise).
void refuse_signal_options(const std::string& format, const ReadingOptions& options);
// The value of --fs as typed (48000, 48k); none when it was not given.
[[nodiscard]] std::optional<double> raw_fs_value(const std::optional<std::string>& text);

// Opens a file once with the library's opener, after the command line's own
// checks of the reading options (those of read_signal for raw and WAV files,
// refuse_signal_options for the others). measure reads files through it.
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
