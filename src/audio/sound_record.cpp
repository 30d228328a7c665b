/*
 * Turns a synthesised or file-read vector into the sample form a sound output takes, and puts its
 * level facts into words. A vector from a file is first converted to a SampleArray of counts or
 * volts, and the SampleArray overload then does the checking, measuring and limiting for both
 * sources. Peak and clipped count come from the samples before limiting, so the texts can report
 * an overload that the playable data no longer shows. Bad input raises std::invalid_argument with
 * a message that names the cause.
 */
#include "audio/sound_record.h"

#include "synthesis/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace ondrel::audio {

namespace {

// Ten significant digits without trailing zeros, so 48000 reads 48000 and not 48000.000000 as
// std::to_string gives.
std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

int checked_rate(double fs) {
    // The bounds are the values that round into the range: 999.5 becomes 1000 and is taken,
    // 192000.5 would become 192001 and is refused. A NaN makes both comparisons false, so isfinite
    // has to catch it.
    if (!std::isfinite(fs) || fs < kRateMin - 0.5 || fs >= kRateMax + 0.5) {
        throw std::invalid_argument("The sampling frequency " + number_text(fs) +
                                    " Hz cannot be played: the sound output takes 1000 to 192000 Hz");
    }
    return static_cast<int>(std::lround(fs));
}

// A file's integer vector as the counts of a record (values beyond the int32
// range stay beyond full scale).
template <class Int>
SampleArray as_counts(std::span<const Int> values) {
    SampleArray a = SampleArray::uninitialised(SampleType::integer, values.size());
    auto out = a.integers();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The limit is applied in double because casting an out-of-range double to int32 is
        // undefined. A uint64 of 5000000000 becomes 2147483647, still far over 32767, so it is
        // counted as clipped later.
        out[i] = static_cast<std::int32_t>(std::clamp<double>(static_cast<double>(values[i]), INT32_MIN, INT32_MAX));
    }
    return a;
}

template <class Real>
SampleArray as_volts(std::span<const Real> values) {
    SampleArray a = SampleArray::uninitialised(SampleType::floating_point, values.size());
    std::copy(values.begin(), values.end(), a.floats().begin());
    return a;
}

}  // namespace

double SoundRecord::peak_dbfs() const {
    if (peak <= 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak);
}

SoundRecord make_sound_record(const SampleArray& samples, double fs) {
    SoundRecord r;
    r.rate = checked_rate(fs);
    if (samples.empty()) throw std::invalid_argument("The record holds no samples; there is nothing to play");
    r.fixed_point = samples.is_integer();
    // Full scale and clipping as saving and the level options count them.
    r.peak = peak_magnitude(samples) / full_scale(r.fixed_point);
    r.clipped_samples = clipped_sample_count(samples, r.fixed_point ? ClipRange::int16 : ClipRange::full_scale);
    if (r.fixed_point) {
        const auto in = samples.integers();
        r.counts.resize(in.size());
        // Limiting before narrowing turns 40000 into 32767; a bare cast would wrap it to -25536, a
        // jump to the opposite sign.
        for (std::size_t i = 0; i < in.size(); ++i)
            r.counts[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(in[i], INT16_MIN, INT16_MAX));
    } else {
        const auto in = samples.floats();
        r.volts.resize(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            // std::clamp would hide an infinity as 1.0 and let a NaN through, so both are refused
            // first; the index in the message counts from 0.
            if (!std::isfinite(in[i])) {
                throw std::invalid_argument("Sample " + std::to_string(i) + " is " + number_text(in[i]) +
                                            "; a record with values that are not finite cannot be played");
            }
            r.volts[i] = static_cast<float>(std::clamp(in[i], -1.0, 1.0));
        }
    }
    return r;
}

SoundRecord make_sound_record(const Quarnel::DataArray& samples, double fs) {
    using Quarnel::ElementType;
    switch (samples.element_type()) {
        case ElementType::Int8:
            return make_sound_record(as_counts(samples.span<std::int8_t>()), fs);
        case ElementType::Int16:
            return make_sound_record(as_counts(samples.span<std::int16_t>()), fs);
        case ElementType::Int32:
            return make_sound_record(as_counts(samples.span<std::int32_t>()), fs);
        case ElementType::Int64:
            return make_sound_record(as_counts(samples.span<std::int64_t>()), fs);
        case ElementType::UInt8:
            return make_sound_record(as_counts(samples.span<std::uint8_t>()), fs);
        case ElementType::UInt16:
            return make_sound_record(as_counts(samples.span<std::uint16_t>()), fs);
        case ElementType::UInt32:
            return make_sound_record(as_counts(samples.span<std::uint32_t>()), fs);
        case ElementType::UInt64:
            return make_sound_record(as_counts(samples.span<std::uint64_t>()), fs);
        case ElementType::Float32:
            return make_sound_record(as_volts(samples.span<float>()), fs);
        case ElementType::Float64:
            return make_sound_record(as_volts(samples.span<double>()), fs);
        default:
            throw std::invalid_argument("A vector of " + samples.dtype().name() +
                                        " elements cannot be played; it needs integer counts or real volts");
    }
}

std::string dbfs_text(double peak_fraction) {
    if (!(peak_fraction > 0.0)) return "-inf dBFS";
    char buf[32];
    const double db = 20.0 * std::log10(peak_fraction);
    // Levels that would round to zero are set to 0.0, so -0.03 reads +0.0 dBFS and not -0.0 dBFS.
    // A peak of 0.5 gives -6.0 dBFS.
    std::snprintf(buf, sizeof buf, "%+.1f dBFS", std::fabs(db) < 0.05 ? 0.0 : db);
    return buf;
}

std::string clip_warning(const SoundRecord& record) {
    if (record.clipped_samples == 0) return {};
    return "Clipped: " + std::to_string(record.clipped_samples) + " of " + std::to_string(record.frames()) +
           " samples are beyond full scale (peak " + dbfs_text(record.peak) + "); they play at full scale.";
}

std::string scale_text(bool fixed_point) {
    return fixed_point ? "Fixed point plays the counts as 16-bit samples: 32767 counts are full scale."
                       : "Floating point plays volts: 1.0 V is full scale; beyond +-1.0 V the sound clips.";
}

}  // namespace ondrel::audio
