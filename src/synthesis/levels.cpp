/*
 * Measures the peak of a record in integer or float storage, derives the gain to a target peak
 * from it, and counts out-of-range samples; NaN neither raises the peak nor counts as clipped.
 */
#include "synthesis/levels.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

double full_scale(bool integer_storage) noexcept {
    return integer_storage ? 32767.0 : 1.0;
}

double peak_magnitude(const SampleArray& samples) noexcept {
    double peak = 0.0;
    if (samples.is_integer()) {
        // Widening before fabs keeps the magnitude of INT32_MIN representable.
        for (const std::int32_t v : samples.integers()) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    } else {
        for (const double v : samples.floats())
            if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

double level_gain(const SampleArray& samples, double target_peak) noexcept {
    const double peak = peak_magnitude(samples);
    // Empty, silent or all-NaN records have peak 0; these and infinite peaks yield gain 0 instead
    // of a division.
    if (!(peak > 0.0) || !std::isfinite(peak)) return 0.0;
    return target_peak / peak;
}

std::size_t clipped_sample_count(const SampleArray& samples, ClipRange range) noexcept {
    const double lo = range == ClipRange::int16 ? -32768.0 : -1.0;
    const double hi = range == ClipRange::int16 ? 32767.0 : 1.0;
    std::size_t n = 0;
    if (samples.is_integer()) {
        for (const std::int32_t v : samples.integers()) n += (v < lo || v > hi) ? 1 : 0;
        return n;
    }
    for (double v : samples.floats()) {
        if (std::isnan(v)) continue;
        // So 32767.4 becomes 32767 and fits, while 32767.5 becomes 32768 and counts.
        if (range == ClipRange::int16) v = std::nearbyint(v);  // the narrowing rounds half to even first
        n += (v < lo || v > hi) ? 1 : 0;
    }
    return n;
}

double dbfs_to_fraction(double dbfs) noexcept {
    // Amplitude ratio: -20 gives 0.1.
    return std::pow(10.0, dbfs / 20.0);
}

}  // namespace ondrel
