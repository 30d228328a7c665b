// Levels of a synthesized record against the full scale of the stored type:
// 32767 counts for int16 samples, 1.0 for float samples (the full scale of a
// float WAV). Used to ask for a record at a level and to count the samples
// that storing clips.
//
//   double k = level_gain(samples, 0.9 * full_scale(true));  // scale amplitude and DC by k
//   std::size_t n = clipped_sample_count(samples, ClipRange::int16);
#pragma once

#include "synthesis/generate_signal.h"

#include <cstddef>

namespace ondrel {

// Full scale of a stored record: 32767 (int16) or 1.0 (float).
[[nodiscard]] double full_scale(bool integer_storage) noexcept;

// The largest magnitude of the samples (NaN samples are left out); 0 for an
// empty or silent record.
[[nodiscard]] double peak_magnitude(const SampleArray& samples) noexcept;

// The factor that brings the record's peak to `target_peak`; 0 when the
// record is silent (no factor can).
[[nodiscard]] double level_gain(const SampleArray& samples, double target_peak) noexcept;

enum class ClipRange {
    int16,       // narrowing to int16: rounded (half to even) beyond -32768..32767
    full_scale,  // a float WAV: beyond -1.0..1.0 (kept as they are, but players clip them)
};

// How many samples fall outside the range.
[[nodiscard]] std::size_t clipped_sample_count(const SampleArray& samples, ClipRange range) noexcept;

// A level in dBFS as a fraction of full scale (-6 dBFS is about 0.5).
[[nodiscard]] double dbfs_to_fraction(double dbfs) noexcept;

}  // namespace ondrel
