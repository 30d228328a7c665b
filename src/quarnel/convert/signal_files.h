// Every signal file to every format: the program's signal files (HDF5,
// Parquet, MAT, WAV, CSV, raw samples with a SigMF metadata file) read as one
// signal with its fs, name and recipe, and written in the layout the program
// writes in the target format. Samples keep their stored type (int16 or
// float32), bit for bit.
//
//   std::optional<SignalFile> s = read_signal_file(path, Format::Hdf5);
//   convert_signal_file(*s, "out/", Format::Mat, {}, std::cout);
//
// The CSV layout of a signal: one leading comment line holding the recipe
// (or, for a signal without one, {"dtype": ..., "n_samples": ..., "fs": ...,
// "signal_name": ...}) as one-line JSON, then the header NAME,fs,dt,T and one
// row per sample, as the Parquet layout. The comment's "dtype" says the
// stored type, so a CSV file read back gives the same samples.
//
// Besides, for tables: write_table_to_mat (one MAT variable per column) and
// signal_of_table (one column of a table as a signal, for WAV and raw output).
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "quarnel/formats.h"
#include "quarnel/records.h"
#include "quarnel/signal/signal_layouts.h"

namespace Quarnel {

// The CSV layout's reader: none when the file does not begin with the
// comment line of that layout; InvalidValue when it does but the samples do
// not fit the stated type.
[[nodiscard]] std::optional<SignalFile> read_csv_signal_file(const std::filesystem::path& path);

// Writes the CSV layout at `output` (used as given).
void write_signal_csv(const SignalFile& signal, const std::filesystem::path& output, bool overwrite = true);

// The file as a signal file of its format (`format`: the source kind), or none
// when it is not in the program's layout of that format (raw files: when no
// SigMF metadata file is beside them).
[[nodiscard]] std::optional<SignalFile> read_signal_file(const std::filesystem::path& path, Format format);

struct SignalConversionOptions {
    bool overwrite = true;
    bool verbose = true;
    std::optional<std::string> signal_name;  // a new name for the signal
    SignalFileWriteOptions write;            // compression choices and progress (overwrite is taken from above)
};

// Writes the signal in the layout of `target` (any format) at
// resolve_destination(source, destination, target) and returns that path; raw
// output is NAME.sig with NAME.sigmf-meta beside it. When verbose, prints
//   Source <kind> signal file : <source>
//   Destination <kind> file   : <output>
//   then signal, dtype, samples, fs and recipe lines.
std::filesystem::path convert_signal_file(const SignalFile& signal, const std::filesystem::path& destination,
                                          Format target, const SignalConversionOptions& options = {},
                                          std::ostream& out = std::cout);

// A table as a MAT file: one variable per column, named by the MAT name rule
// ("_2", "_3" for repeated names); numbers as N×1 columns of their type, texts
// as N×1 cell arrays of character rows, booleans as logical, timestamps as
// int64 nanoseconds.
std::filesystem::path write_table_to_mat(const ParquetDataFile& item, const std::filesystem::path& output,
                                         bool overwrite = true, bool do_compression = true);

// One column of a table as a signal: `signal` when given, else the one numeric
// column other than fs, dt, T, n_samples and time; fs from the column "fs"
// (every row the same) or, when the table has none, `fs`. int16 and float32
// samples stay as they are, float64 ones become float32. InvalidValue with a
// clear message otherwise (no fs, several candidates, a given fs that differs
// from the table's).
[[nodiscard]] SignalFile signal_of_table(const ParquetDataFile& item, const std::optional<std::string>& signal,
                                         std::optional<double> fs);

}  // namespace Quarnel
