// Mono WAV files: 16-bit PCM for int16 samples, 32-bit IEEE float for float32
// samples, fs as the sample rate, and an optional comment (the LIST/INFO/ICMT
// entry) that carries free text such as a recipe.
//
//   Quarnel::write_wav("/data/tone.wav", samples, 48000.0, {.comment = recipe_json});
//   std::optional<std::string> c = Quarnel::read_wav_comment("/data/tone.wav");
#pragma once

#include "quarnel/atomic_file.h"
#include "quarnel/values.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace Quarnel {

struct WavOptions {
    std::optional<std::string> comment;  // stored as LIST/INFO/ICMT when present
    bool overwrite = true;
    const AtomicFile* into = nullptr;  // the caller's own atomic write of `path` (atomic_file.h), if any
};

// Writes `samples` (one-dimensional int16 or float32) as a mono WAV file and
// returns the path. The file is written through an AtomicFile. Refused with InvalidValue before anything is written:
// another element type, an fs that is not a whole number of hertz from 1 to 4294967295 (the header stores it as a
// 32-bit integer), a record too long for the 32-bit sizes of the format; OutputExists when the file exists and
// overwriting is off.
std::filesystem::path write_wav(const std::filesystem::path& path, const DataArray& samples, double fs,
                                const WavOptions& options = {});

// The same WAV bytes written to a stream (standard output, a pipe, a device)
// as they are made: no temporary file, nothing to rename; `overwrite` does
// not apply.
void write_wav(std::ostream& out, const DataArray& samples, double fs, const WavOptions& options = {});

// The comment of a WAV file in memory, or none when it has none. InvalidValue
// when the bytes are not a RIFF/WAVE file or a chunk runs past the end.
std::optional<std::string> wav_comment(std::span<const std::uint8_t> bytes);

// The same for a file on disk; reads only the chunk headers and the comment.
std::optional<std::string> read_wav_comment(const std::filesystem::path& path);

// What a WAV header says: the format tag (1 PCM, 3 IEEE float), channels,
// sample rate, bits per sample and the size of the data chunk.
struct WavInfo {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t data_bytes = 0;
    std::optional<std::string> comment;
    std::uint16_t sub_format = 0;  // WAVE_FORMAT_EXTENSIBLE: the format tag of its sub-format GUID
};
WavInfo read_wav_info(const std::filesystem::path& path);

// The samples of a WAV file in their own type (8-bit PCM uint8, 16-bit int16,
// 24- and 32-bit int32, 32-bit float float32, 64-bit float float64; several
// channels give shape (frames, channels)) and the header they were read
// with. InvalidValue for other encodings (compressed WAV) and for damaged
// files, naming the file. (read_wav_file in signal/ makes a signal record of it.)
struct WavData {
    DataArray samples;
    WavInfo info;
    std::uint16_t encoding = 0;  // the format tag, or the sub-format's for WAVE_FORMAT_EXTENSIBLE
};
WavData read_wav_data(const std::filesystem::path& path);

}  // namespace Quarnel
