// Raw sample files with a SigMF metadata file beside them, which
// software-radio tools read: NAME.sig (or NAME.raw, NAME.sigmf-data) holds
// the little-endian samples, NAME.sigmf-meta says what they are:
//
//   {"global": {"core:datatype": "ri16_le" | "rf32_le", "core:sample_rate": 48000,
//               "core:version": "1.0.0", "core:dataset": "NAME.sig",
//               "core:extensions": [{"name": "ondrel", "version": "1.0.0", "optional": true}],
//               "ondrel:signal_name": "NAME", "ondrel:recipe": {...}},
//    "captures": [{"core:sample_start": 0}], "annotations": []}
//
// core:dataset names the data file when its name is not NAME.sigmf-data;
// ondrel:recipe is there when the signal has a recipe. With the metadata
// file, a raw file is a signal file: no fs or sample type need be given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quarnel/signal/signal_layouts.h"

namespace Quarnel {

// NAME.sigmf-meta beside a data file NAME.<any suffix>.
[[nodiscard]] std::filesystem::path sigmf_meta_path(const std::filesystem::path& data_file);

// What a metadata file says.
struct SigmfMeta {
    std::filesystem::path data_file;  // the samples: core:dataset, else NAME.sigmf-data, else NAME.sig
    std::string dtype_name;           // "int16" (ri16_le) or "float32" (rf32_le)
    double fs = 0.0;                  // core:sample_rate
    std::optional<std::string> signal_name;
    std::optional<std::string> recipe;  // the recipe as compact JSON text
};

// Reads a metadata file. InvalidValue naming the file for malformed JSON, a
// missing or non-positive core:sample_rate, or a datatype other than ri16_le
// and rf32_le (complex, big-endian and other sample types are not read here).
[[nodiscard]] SigmfMeta read_sigmf_meta(const std::filesystem::path& meta_file);

// The signal of a raw data file that has a metadata file beside it, or of the
// metadata file itself; none when there is no metadata file.
[[nodiscard]] std::optional<SignalFile> read_sigmf_signal_file(const std::filesystem::path& path);

// Writes the samples (int16 or float32) little-endian to `data_file` and the
// metadata file beside it, each through an atomic write (OutputExists for
// either when overwriting is off). Returns the data file.
std::filesystem::path write_sigmf_signal_file(const SignalFile& signal, const std::filesystem::path& data_file,
                                              bool overwrite = true);

}  // namespace Quarnel
