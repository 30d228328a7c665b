// Saving a synthesized record: output path, narrowing to int16 / float32,
// the raw-signal writers of Quarnel and the sampling-frequency pass.
//
//   auto path = ondrel::save_signal(samples, "sine_wave", "/data/", "HDF5", 48000.0, "floating_point");
//
// A save either completes or leaves the disk as it was: the file is written
// and completed under a temporary name in the target folder and then renamed
// over the output path, so a failure never leaves a partial file and never
// damages an earlier file of that name.
//
// Failures are Quarnel errors (InvalidValue for refused arguments; the
// HDF5/MAT/Parquet and file-system errors as the components raise them).
#pragma once

#include "quarnel/sample_chunks.h"
#include "quarnel/values.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondrel {

struct SaveOptions {
    // The recipe of the record; saving fills in the stored type, N, fs, the
    // signal name, the format and the time, and stores it as JSON (HDF5 root
    // attribute `recipe`, Parquet key-value entry `ondrel.recipe`, WAV comment;
    // MAT-files carry none).
    std::optional<Recipe> recipe;
    // Off: an existing output is refused with OutputExists "Output already
    // exists: {path}" before anything is written.
    bool overwrite = true;
    // Called from the saving thread with the fraction of the samples written.
    Quarnel::WriteProgress progress;
};

// Writes one record and returns the (absolute) path of the written file; a
// stream destination (is_stream_destination: "-" is standard output) takes
// WAV only and is returned as given.
// The samples are narrowed a chunk at a time while the writer stores them
// (WAV: the narrowed record is gathered first, as its writer takes it whole).
// `file_format`: "HDF5"/"h5", "Parquet"/"pq", "Matlab"/"mat", "WAV" in any
// case. WAV (mono, 16-bit PCM or 32-bit float, fs as the sample rate) needs a
// whole number of hertz.
// `signal_type`: a sample-type word or tag; integer words store int16 clipped
// to -32768..32767, anything else float32.
std::filesystem::path save_signal(const SampleArray& samples, std::string_view signal_name,
                                  std::string_view destination, std::string_view file_format, double sampling_frequency,
                                  const SignalType& signal_type, const SaveOptions& options = {});
std::filesystem::path save_signal(const Quarnel::DataArray& samples, std::string_view signal_name,
                                  std::string_view destination, std::string_view file_format, double sampling_frequency,
                                  const SignalType& signal_type, const SaveOptions& options = {});
std::filesystem::path save_signal(std::span<const double> samples, std::string_view signal_name,
                                  std::string_view destination, std::string_view file_format, double sampling_frequency,
                                  const SignalType& signal_type, const SaveOptions& options = {});

// The output path for a destination (a file path, an existing folder, or a
// folder to create when the text ends with a slash or backslash). Refuses an
// unknown format with "Unsupported target format: 'CSV'" before creating
// anything.
std::filesystem::path _resolve_output_path(std::string_view destination, std::string_view signal_name,
                                           std::string_view file_format);

// Stores fs once more where readers look for it (HDF5: root attributes and
// datasets, variables/fs, variable_names; MAT: variable fs; Parquet: column
// fs). Rewrites MAT and Parquet files through a temporary file.
void _attach_sampling_frequency(const std::filesystem::path& path, std::string_view file_format, double fs_hz,
                                std::string_view signal_name);

// Checks a trimmed signal name for a format before anything is written:
// refuses names that would collide with a parameter stored beside the samples
// ("fs" in every format; "dt", "T" in Parquet; "dt", "T", "n_samples", "dtype",
// "source_name", "source_path" in MAT-files) and, when the name becomes the
// file's stem (`names_the_file`), names that cannot be a file name on common
// file systems (path separators, : * ? " < > |, control characters, device
// names such as CON, more than 200 bytes). InvalidValue with the reason.
void check_signal_name(std::string_view name, std::string_view file_format, bool names_the_file = true);

// Whether a destination is a stream rather than a file or folder: "-"
// (standard output), a path under /dev/, or an existing path that is neither
// a regular file nor a folder (a named pipe, a device). save_signal writes a
// WAV stream to it as it is, without a temporary file and without appending a
// suffix, and returns the destination as given; other formats are refused
// there (they need a file they can seek in).
bool is_stream_destination(std::string_view destination);

// Whether save_signal names the file after the signal for this destination
// (an existing folder, or a text ending with a slash or backslash).
bool _signal_name_is_file_stem(std::string_view destination);

// The canonical format word ("hdf5", "parquet", "matlab", "wav") of a format
// text, or an empty text when it is not one of the seven accepted words.
std::string canonical_format(std::string_view file_format);

}  // namespace ondrel
