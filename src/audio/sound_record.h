// A record made ready for the sound card: the samples in the form the output
// takes them, the rate, and the level facts the editors and the command line
// show beside Play.
//
// Two sample types, two scales (synthesis/levels.h, as saving counts them):
//   fixed point    the record's integer counts as 16-bit samples: 32767 counts
//                  are full scale (counts beyond -32768..32767 clip, as a saved
//                  int16 file clips them);
//   floating point the record's values in volts, 1.0 V being full scale; a
//                  value beyond +-1.0 plays clipped to +-1.0.
//
//   SoundRecord r = ondrel::audio::make_sound_record(samples, 48000.0);
//   if (r.clipped_samples) warn(level_text(r));
#pragma once

#include "quarnel/values.h"
#include "synthesis/generate_signal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::audio {

// The lowest and highest rate the output is asked for, in hertz.
inline constexpr int kRateMin = 1000;
inline constexpr int kRateMax = 192000;

struct SoundRecord {
    bool fixed_point = false;
    int rate = 48000;                  // samples per second sent to the output
    std::vector<std::int16_t> counts;  // fixed point
    std::vector<float> volts;          // floating point, already limited to +-1.0
    double peak = 0.0;                 // largest |sample| before clipping, as a fraction of full scale
    std::size_t clipped_samples = 0;   // samples beyond full scale (played clipped)

    [[nodiscard]] std::size_t frames() const noexcept { return fixed_point ? counts.size() : volts.size(); }
    [[nodiscard]] std::size_t bytes_per_frame() const noexcept { return fixed_point ? 2 : 4; }
    [[nodiscard]] const void* data() const noexcept {
        return fixed_point ? static_cast<const void*>(counts.data()) : static_cast<const void*>(volts.data());
    }
    [[nodiscard]] double seconds() const noexcept { return static_cast<double>(frames()) / rate; }
    // The peak in dBFS (20 log10 peak); -infinity for a silent record.
    [[nodiscard]] double peak_dbfs() const;
};

// The record of a synthesis at sampling frequency fs. Refuses (std::invalid_argument,
// a message naming the value) an empty record, an fs that is not finite or
// outside 1000..192000 Hz, and a floating-point sample that is not finite.
// A non-integer fs is rounded to the nearest hertz.
[[nodiscard]] SoundRecord make_sound_record(const SampleArray& samples, double fs);
// The same for a vector read from a file: integer elements are counts (fixed
// point), real elements are volts (floating point). Booleans, complex numbers,
// texts and other kinds are refused.
[[nodiscard]] SoundRecord make_sound_record(const Quarnel::DataArray& samples, double fs);

// "-6.0 dBFS" (one decimal), "-inf dBFS" for silence.
[[nodiscard]] std::string dbfs_text(double peak_fraction);
// The clip warning: "Clipped: 12 of 48000 samples are beyond full scale
// (peak +3.5 dBFS); they play at full scale." Empty when nothing clips.
[[nodiscard]] std::string clip_warning(const SoundRecord& record);
// What full scale means for the record's sample type, one sentence.
[[nodiscard]] std::string scale_text(bool fixed_point);

}  // namespace ondrel::audio
