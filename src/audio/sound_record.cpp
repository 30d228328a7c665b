#include "audio/sound_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace ondrel::audio {

namespace {

std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

int checked_rate(double fs) {
    if (!std::isfinite(fs) || fs < kRateMin - 0.5 || fs >= kRateMax + 0.5) {
        throw std::invalid_argument("The sampling frequency " + number_text(fs) +
                                    " Hz cannot be played: the sound output takes 1000 to 192000 Hz");
    }
    return static_cast<int>(std::lround(fs));
}

void check_not_empty(std::size_t n) {
    if (n == 0) throw std::invalid_argument("The record holds no samples; there is nothing to play");
}

template <class Int>
void take_counts(SoundRecord& r, std::span<const Int> values) {
    r.fixed_point = true;
    r.counts.resize(values.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = static_cast<double>(values[i]);
        peak = std::max(peak, std::fabs(v));
        const double c = std::clamp(v, -32768.0, 32767.0);
        if (c != v) ++r.clipped_samples;
        r.counts[i] = static_cast<std::int16_t>(c);
    }
    r.peak = peak / kFixedFullScale;
}

template <class Real>
void take_volts(SoundRecord& r, std::span<const Real> values) {
    r.fixed_point = false;
    r.volts.resize(values.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = static_cast<double>(values[i]);
        if (!std::isfinite(v)) {
            throw std::invalid_argument("Sample " + std::to_string(i) + " is " + number_text(v) +
                                        "; a record with values that are not finite cannot be played");
        }
        peak = std::max(peak, std::fabs(v));
        const double c = std::clamp(v, -kFloatFullScale, kFloatFullScale);
        if (c != v) ++r.clipped_samples;
        r.volts[i] = static_cast<float>(c);
    }
    r.peak = peak / kFloatFullScale;
}

}  // namespace

double SoundRecord::peak_dbfs() const {
    if (peak <= 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak);
}

SoundRecord make_sound_record(const SampleArray& samples, double fs) {
    SoundRecord r;
    r.rate = checked_rate(fs);
    check_not_empty(samples.size());
    if (samples.is_integer())
        take_counts(r, samples.integers());
    else
        take_volts(r, samples.floats());
    return r;
}

SoundRecord make_sound_record(const Quarnel::DataArray& samples, double fs) {
    using Quarnel::ElementType;
    SoundRecord r;
    r.rate = checked_rate(fs);
    check_not_empty(samples.size());
    switch (samples.element_type()) {
        case ElementType::Int8:
            take_counts(r, samples.span<std::int8_t>());
            break;
        case ElementType::Int16:
            take_counts(r, samples.span<std::int16_t>());
            break;
        case ElementType::Int32:
            take_counts(r, samples.span<std::int32_t>());
            break;
        case ElementType::Int64:
            take_counts(r, samples.span<std::int64_t>());
            break;
        case ElementType::UInt8:
            take_counts(r, samples.span<std::uint8_t>());
            break;
        case ElementType::UInt16:
            take_counts(r, samples.span<std::uint16_t>());
            break;
        case ElementType::UInt32:
            take_counts(r, samples.span<std::uint32_t>());
            break;
        case ElementType::UInt64:
            take_counts(r, samples.span<std::uint64_t>());
            break;
        case ElementType::Float32:
            take_volts(r, samples.span<float>());
            break;
        case ElementType::Float64:
            take_volts(r, samples.span<double>());
            break;
        default:
            throw std::invalid_argument("A vector of " + samples.dtype().name() +
                                        " elements cannot be played; it needs integer counts or real volts");
    }
    return r;
}

std::string dbfs_text(double peak_fraction) {
    if (!(peak_fraction > 0.0)) return "-inf dBFS";
    char buf[32];
    const double db = 20.0 * std::log10(peak_fraction);
    std::snprintf(buf, sizeof buf, "%+.1f dBFS", std::fabs(db) < 0.05 ? 0.0 : db);
    return buf;
}

std::string clip_warning(const SoundRecord& record) {
    if (record.clipped_samples == 0) return {};
    return "Clipped: " + std::to_string(record.clipped_samples) + " of " + std::to_string(record.frames()) +
           " samples are beyond full scale (peak " + dbfs_text(record.peak) + "); they play at full scale.";
}

std::string scale_text(bool fixed_point) {
    return fixed_point ? "Fixed point plays the counts as 16-bit samples: 32768 counts are full scale."
                       : "Floating point plays volts: 1.0 V is full scale; beyond +-1.0 V the sound clips.";
}

}  // namespace ondrel::audio
