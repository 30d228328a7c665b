// Exports for the tools people already use: any table record as CSV, and a
// record holding one signal and its sampling frequency as a mono WAV file.
//
// CSV: a header row, one line per row, fields separated by commas and quoted
// as RFC 4180 says (a field holding a comma, a double quote, a line break or
// leading/trailing blanks is enclosed in double quotes, inner quotes doubled),
// lines ended by CR LF, UTF-8 without a byte-order mark. Numbers use "." and
// their shortest round-trip text; booleans True/False; timestamps ISO 8601
// (2020-01-02T03:04:05.000000000); missing values and NaN are empty fields.
//
// WAV: int16 samples as 16-bit PCM, float32 and float64 samples as 32-bit IEEE
// float; fs must be a whole number of hertz.
#pragma once

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/conversion.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/records.h"
#include "quarnel/table.h"

namespace Quarnel {

// One CSV field as written (quoted when needed).
[[nodiscard]] std::string _csv_field(std::string_view text);

// Writes a table as CSV through an AtomicFile (never replacing a file without
// `overwrite`); each comment line, when there are any, comes first as "# " + line.
void _write_csv_table(const std::filesystem::path& output, const Table& table, bool overwrite = true,
                      const std::vector<std::string>& comments = {});

struct CsvExportOptions {
    bool overwrite = true;
};

// Output: the given path when it ends in ".csv" (any case), else a folder that
// receives <stem>.csv; without one, the record's path with ".csv". A raw signal
// is written in the CSV layout of a signal (signal_files.h), named after the
// file's stem.
std::filesystem::path write_table_to_csv(const ParquetDataFile& item,
                                         const std::optional<std::filesystem::path>& output = std::nullopt,
                                         const CsvExportOptions& options = {});
std::filesystem::path write_raw_signal_to_csv(const RawSignalFile& item,
                                              const std::optional<std::filesystem::path>& output = std::nullopt,
                                              const CsvExportOptions& options = {});

// The signal and fs of a record for WAV export: the variable `signal` when
// given, else the one numeric variable other than fs, dt, T, n_samples and
// time; fs from the variable "fs" (its first element; every element must
// agree) or, when the record has none, `fs`. InvalidValue with a clear message
// otherwise (also for a given fs that differs from the record's).
struct SignalAndRate {
    DataArray signal;
    double fs = 0.0;
    std::string name;
};
[[nodiscard]] SignalAndRate _signal_for_wav(const ParquetDataFile& item,
                                            const std::optional<std::string>& signal = std::nullopt,
                                            std::optional<double> fs = std::nullopt);

struct WavExportOptions {
    bool overwrite = true;
    std::optional<std::string> signal;  // which variable, when a record holds several
    std::optional<double> fs;           // for a record without a variable "fs"
};

// Output as for CSV with ".wav". Returns the written path.
std::filesystem::path write_record_to_wav(const ParquetDataFile& item,
                                          const std::optional<std::filesystem::path>& output = std::nullopt,
                                          const WavExportOptions& options = {});
std::filesystem::path write_raw_signal_to_wav(const RawSignalFile& item,
                                              const std::optional<std::filesystem::path>& output = std::nullopt,
                                              const WavExportOptions& options = {});

// ---- converters with report lines ----------------------------------------

// How a source kind is read for export: its name in report lines ("Parquet",
// "HDF5", "raw signal"), the not-found message prefix, and the reader.
struct ExportSource {
    std::string kind_name;
    std::string not_found_prefix;
    std::function<ParquetDataFile(const std::filesystem::path&)> read_table;  // table sources
    std::function<RawSignalFile(const std::filesystem::path&)> read_raw;      // raw signal files
};

struct ExportOptions {
    bool overwrite = true;
    bool verbose = true;
    bool skip_invalid = false;          // directories
    std::optional<std::string> signal;  // WAV and raw: which variable
    std::optional<double> fs;           // WAV and raw: fs of a record without a variable "fs"
    bool do_compression = true;         // MAT
    FileRoute first_route;              // the caller's own conversion of some files (conversion.h)
};

// target: "csv", "wav", "mat" (a table, one variable per column) or "raw" (one
// column as NAME.sig with its SigMF metadata file, see raw/sigmf.h). Single file: the destination rule above; prints
//   Source <kind> file ... : <source>
//   Destination <CSV|WAV> file: <output>
//   then "  variables : n", "  samples   : n" (CSV, MAT) or "  signal    : name", "  samples   : n",
//   "  fs        : f Hz" (WAV, raw).
std::filesystem::path export_file(const ExportSource& source, const std::filesystem::path& file,
                                  const std::optional<std::filesystem::path>& destination, const std::string& target,
                                  const ExportOptions& options = {}, std::ostream& out = std::cout);

// The directory shape over `selection` (every output flat in `destination`).
std::vector<std::filesystem::path> export_directory(
    const ExportSource& source, const std::filesystem::path& folder, const std::filesystem::path& destination,
    const std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)>& selection,
    const std::string& parameter_name, const std::string& no_files_message, const std::string& target,
    const ExportOptions& options = {}, std::ostream& out = std::cout);

}  // namespace Quarnel
