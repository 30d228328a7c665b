// The signal-file record and the three signal-file writers (HDF5, Parquet,
// MAT-file). The naming and array rules they share with the other writers live
// with their formats: hdf5/variables.h and mat/names.h.
//
// Every writer first computes everything that can fail on the arguments, then
// writes through an AtomicFile (atomic_file.h): a failed write leaves no
// partial file and an earlier file at the output path untouched.
#pragma once

#include "quarnel/atomic_file.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/sample_chunks.h"
#include "quarnel/table.h"
#include "quarnel/values.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quarnel {

// ---------------------------------------------------------------------------
// The record

struct RawSignalFile {
    std::filesystem::path path;  // the raw source file, or the output file when saving
    DataArray signal;            // the samples, one-dimensional
    double fs = 0.0;             // sampling frequency in hertz
    std::string dtype_name;      // "int16" or "float32"
    ValueMap meta;               // free metadata

    // Total number of elements of `signal`.
    [[nodiscard]] std::size_t n_samples() const noexcept { return signal.size(); }
    // 1 / fs; InvalidValue "Sampling frequency fs must be non-zero." when fs is 0.
    [[nodiscard]] double dt() const;
    // n_samples * dt (a product, not a division by fs).
    [[nodiscard]] double T() const;
    // n_samples float64 values, element k = k * dt.
    [[nodiscard]] DataArray time() const;
    // A field or derived value by name ("x"/"signal"/"data", "fs", "dt", "T",
    // "time", "dtype_name"/"type"/"dtype"; all but "T" in any letter case);
    // NameMissing otherwise.
    [[nodiscard]] DataValue get(std::string_view name) const;
};

// A WAV file as a signal record: the samples in their own type (see
// read_wav_data), fs from the header, dtype_name the element type's name, and
// in meta: n_samples, channels, bits_per_sample, format ("pcm" or "float")
// and, when the file carries a comment (such as the recipe of a file this
// program wrote), the text under "comment".
RawSignalFile read_wav_file(const std::filesystem::path& path);

// (element type, canonical name) of a raw-signal sample type given as a word
// ("int", "fixed-point", "f32", ...) or as an element type. InvalidValue for
// an unknown word or an element type other than int16 / float32.
std::pair<DType, std::string> _normalize_raw_signal_dtype(std::string_view dtype);
std::pair<DType, std::string> _normalize_raw_signal_dtype(DType dtype);

// ---------------------------------------------------------------------------
// Writers

struct RawSignalHdf5Options {
    std::optional<std::string> signal_name;  // default: stem of the record's path
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");  // "gzip", or none / "" for none
    int compression_opts = 4;
    std::optional<std::string> recipe;  // stored as the root attribute `recipe` (RECIPE_HDF5_ATTRIBUTE)
    // Also writes what the sampling-frequency pass attaches to a raw-signal
    // file (root attribute sampling_frequency, member variables/fs, "fs" last
    // in variable_names, n_variables counting it), so the file is final as
    // written. A signal whose safe name is "fs" is then refused.
    bool with_sampling_frequency = false;
    WriteProgress progress;  // fraction of the samples written
    // A caller that writes the output through its own AtomicFile (a save of
    // several steps) passes it here: the content goes into it and the caller
    // commits. Otherwise the writer makes and commits its own.
    const AtomicFile* into = nullptr;
};

struct RawSignalParquetOptions {
    std::optional<std::string> signal_name;
    bool overwrite = true;
    std::string engine = "auto";
    std::string compression = "snappy";
    bool index = false;
    std::optional<std::string> recipe;  // stored as key-value metadata `ondrel.recipe` (RECIPE_PARQUET_KEY)
    WriteProgress progress;             // fraction of the rows written
    const AtomicFile* into = nullptr;   // as for HDF5
};

struct RawSignalMatOptions {
    std::optional<std::string> signal_name;
    bool overwrite = true;
    bool do_compression = true;
    WriteProgress progress;            // fraction of the samples written
    const AtomicFile* into = nullptr;  // as for HDF5
};

// A raw-signal record whose samples are handed out chunk by chunk in their
// stored type (see SampleChunks): saving narrows a float64 record this way
// without a narrowed copy of the whole record.
struct RawSignalChunks {
    std::filesystem::path path;  // the file the record stands for (the output itself when saving)
    SampleChunks samples;
    double fs = 0.0;
    std::string dtype_name;  // "int16" or "float32"

    [[nodiscard]] std::size_t n_samples() const noexcept { return samples.size(); }
    // As for RawSignalFile.
    [[nodiscard]] double dt() const;
    [[nodiscard]] double T() const;
};

std::filesystem::path write_raw_signal_to_hdf5(const RawSignalFile& record,
                                               const std::optional<std::filesystem::path>& destination = std::nullopt,
                                               const RawSignalHdf5Options& options = {});
std::filesystem::path write_raw_signal_to_parquet(
    const RawSignalFile& record, const std::optional<std::filesystem::path>& destination = std::nullopt,
    const RawSignalParquetOptions& options = {});
std::filesystem::path write_raw_signal_to_mat(const RawSignalFile& record,
                                              const std::optional<std::filesystem::path>& destination = std::nullopt,
                                              const RawSignalMatOptions& options = {});

// The same layouts from a chunked record: plain numbers only (WrongKind
// otherwise); only the chunks being written exist at a time.
std::filesystem::path write_raw_signal_to_hdf5(const RawSignalChunks& record,
                                               const std::optional<std::filesystem::path>& destination,
                                               const RawSignalHdf5Options& options = {});
std::filesystem::path write_raw_signal_to_parquet(const RawSignalChunks& record,
                                                  const std::optional<std::filesystem::path>& destination,
                                                  const RawSignalParquetOptions& options = {});
std::filesystem::path write_raw_signal_to_mat(const RawSignalChunks& record,
                                              const std::optional<std::filesystem::path>& destination,
                                              const RawSignalMatOptions& options = {});

std::filesystem::path _resolve_raw_signal_hdf5_destination(const std::filesystem::path& source,
                                                           const std::filesystem::path& destination);
std::filesystem::path _resolve_raw_signal_parquet_destination(const std::filesystem::path& source,
                                                              const std::filesystem::path& destination);
std::filesystem::path _resolve_raw_signal_mat_destination(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination);

// The four-column table written to Parquet: the signal (name verbatim), fs, dt
// and T. The descriptive attributes ride along as key-value metadata. The
// signal column borrows the record's samples; keep the record alive while the
// table is used.
Table _raw_signal_to_dataframe(const RawSignalFile& record,
                               const std::optional<std::string>& signal_name = std::nullopt);

// Whether a signal name would be stored under the name of one of the layout's
// own parameters: HDF5 ("hdf5") fs; Parquet ("parquet") fs, dt, T; MAT
// ("matlab") fs, dt, T, n_samples, dtype, source_name, source_path (after the
// format's name rules).
bool _raw_signal_name_is_reserved(std::string_view name, std::string_view format);

// ---------------------------------------------------------------------------
// The sampling-frequency pass on a file a writer has produced

// HDF5: root attributes `fs` and `sampling_frequency`, root dataset `fs`,
// member `variables/fs`, and `variable_names` holding the signal name first
// and "fs".
void _attach_fs_to_hdf5(const std::filesystem::path& path, double fs, const std::string& signal_name);
// MAT: the variable `fs` as a 1x1 double (the file is rewritten only when it
// does not already hold exactly that value).
void _attach_fs_to_mat(const std::filesystem::path& path, double fs);
// Parquet: the column `fs` holding the value on every row (the file is
// rewritten only when it does not already hold it).
void _attach_fs_to_parquet(const std::filesystem::path& path, double fs);

// What a raw-signal writer has just put into a file, as far as the
// sampling-frequency pass is concerned. The writer knows it, so the pass
// need not read the file to find out.
struct WrittenSignalFile {
    std::string format;  // "hdf5", "parquet" or "matlab"
    double fs = 0.0;     // the value stored as fs (attributes, datasets, variable, column)
    // HDF5: the entries of variable_names, and whether the writer also wrote
    // what the pass attaches (RawSignalHdf5Options::with_sampling_frequency).
    std::vector<std::string> variable_names;
    bool sampling_frequency_attached = false;
};

// The items the sampling-frequency pass changes in such a file.
struct SamplingFrequencyChanges {
    bool hdf5_attributes = false;    // root attributes fs and sampling_frequency
    bool hdf5_root_dataset = false;  // root dataset fs
    bool hdf5_member = false;        // variables/fs
    // variable_names rewritten as this list, and n_variables set to its length
    std::optional<std::vector<std::string>> hdf5_variable_names;
    bool mat_variable = false;    // the variable fs
    bool parquet_column = false;  // the column fs
    [[nodiscard]] bool empty() const noexcept {
        return !hdf5_attributes && !hdf5_root_dataset && !hdf5_member && !hdf5_variable_names && !mat_variable &&
               !parquet_column;
    }
};

// The pass as a function of what was written (no file is touched): nothing
// when the writer already stored fs (bit for bit) everywhere the pass would.
SamplingFrequencyChanges _sampling_frequency_changes(const WrittenSignalFile& written, double fs,
                                                     std::string_view signal_name);
// Makes exactly those changes to the file at `path`; opens nothing when there
// are none.
void _apply_sampling_frequency_changes(const std::filesystem::path& path, const SamplingFrequencyChanges& changes,
                                       double fs);

}  // namespace Quarnel
