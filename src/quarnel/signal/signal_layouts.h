// The signal files of the program as files to read again: one signal, its
// sampling frequency and, where the format holds them, its name and recipe.
//
// Each reader recognises exactly the layout the program writes in that format
// (signal_file.h, and save_signal) and answers "none" for any other file, so a
// caller can try it before treating the file as a table:
//
//   HDF5     root attribute source_format "raw_signal"; variable_names holds the
//            signal's name, then "fs" (or the name alone); fs from the root
//   Parquet  the columns NAME, fs, dt, T, fs the same on every row
//   MAT      the eight variables NAME, fs, dt, T, n_samples, dtype,
//            source_name, source_path
//   WAV      any mono 16-bit PCM or 32-bit float file
//
// write_signal_file writes the layout the program saves a synthesized record
// in (HDF5 with the sampling-frequency items, Parquet, MAT, WAV), through one
// atomic write.
#pragma once

#include "quarnel/atomic_file.h"
#include "quarnel/formats.h"
#include "quarnel/sample_chunks.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/wire.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Quarnel {

struct SignalFile {
    // path: the file read; signal: the samples in their stored type (int16 or
    // float32), one-dimensional; fs; dtype_name "int16" or "float32".
    RawSignalFile record;
    std::string name;                   // the signal's name
    std::optional<std::string> recipe;  // the recipe JSON text, when the file carries one
    Format format = Format::Hdf5;       // the layout it was read from
};

namespace wire {
// A signal file (or none) between a supervised reader and its parent; the
// path does not travel (the parent knows what it asked for).
void put(Writer& w, const std::optional<SignalFile>& v);
void get(Reader& r, std::optional<SignalFile>& v);
}  // namespace wire

// Whether a text is a recipe this program wrote: a JSON object holding the
// member "ondrel_recipe".
[[nodiscard]] bool is_recipe_text(std::string_view text);

// A recipe (or any JSON text) on one line: the same members and values,
// without line breaks, so it fits a comment line.
[[nodiscard]] std::string compact_json(std::string_view text);

// The readers: none when the file is not in the program's layout of that
// format; the format's own errors for a file that cannot be read.
[[nodiscard]] std::optional<SignalFile> read_hdf5_signal_file(const std::filesystem::path& path);
[[nodiscard]] std::optional<SignalFile> read_parquet_signal_file(const std::filesystem::path& path);
[[nodiscard]] std::optional<SignalFile> read_mat_signal_file(const std::filesystem::path& path);
// Every WAV file is a signal; InvalidValue for one this program cannot store
// as a signal file (several channels, 8-, 24- or 32-bit integer, 64-bit float).
[[nodiscard]] SignalFile read_wav_signal_file(const std::filesystem::path& path);

// The samples must be int16 or float32: InvalidValue naming `what` otherwise.
void check_signal_samples(const DataArray& samples, std::string_view what);

struct SignalFileWriteOptions {
    bool overwrite = true;
    // HDF5: "gzip" or none; Parquet: the codec name or none.
    std::optional<std::string> hdf5_compression = std::string("gzip");
    int hdf5_level = 4;
    std::string parquet_compression = "snappy";
    WriteProgress progress;
    const AtomicFile* into = nullptr;  // the caller's own atomic write of `output`, committed by the caller
};

// Writes the record at `output` (used as given) in the program's layout of
// `format` (Hdf5, Parquet, Mat or Wav): the writer, then the
// sampling-frequency pass, renamed into place once. The layouts' source_name
// and source_path name `output` itself. The recipe goes where the format
// keeps one (HDF5 attribute, Parquet metadata, WAV comment; MAT has no place).
void write_signal_file(const RawSignalChunks& record, const std::string& name, const std::optional<std::string>& recipe,
                       Format format, const std::filesystem::path& output, const SignalFileWriteOptions& options = {});

}  // namespace Quarnel
