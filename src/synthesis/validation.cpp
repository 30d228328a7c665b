// Validation: the sample-type words, the shared checks and their messages.
#include "synthesis/validation.h"

#include "quarnel/printing.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace ondrel {

std::string normalise_sample_type_word(std::string_view word) {
    std::string s = Quarnel::lower(Quarnel::trim(word));
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

std::optional<SampleType> SignalType::tag() const noexcept {
    if (const auto* t = std::get_if<SampleType>(&value_)) return *t;
    return std::nullopt;
}

std::string SignalType::repr() const {
    if (const auto* w = std::get_if<std::string>(&value_)) return Quarnel::quote(*w);
    if (const auto* t = std::get_if<SampleType>(&value_))
        return *t == SampleType::integer ? "<class 'int'>" : "<class 'float'>";
    return Quarnel::format_real(std::get<double>(value_));
}

namespace validation {

void refuse(std::string message) {
    throw GeneratorError(std::move(message));
}

// Truncation toward zero, saturating at the 64-bit range; NaN gives 0 (callers
// that must refuse NaN check for it first).
std::int64_t truncate_saturating(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int64_t sample_count(double n_samples) {
    const std::int64_t n = truncate_saturating(n_samples);  // NaN: 0, refused below
    if (n < 1) refuse("n_samples must be at least 1");
    return n;
}

void require_fs(double fs) {
    if (!(fs > 0.0)) refuse("sampling_frequency must be greater than 0");
}

// The sample-type check: true for integer samples, false for floating point.
bool integer_samples(const SignalType& signal_type) {
    if (generate_signal::_wants_integer(signal_type)) return true;
    if (generate_signal::_wants_float(signal_type)) return false;
    refuse("signal_type must be int or float, got " + signal_type.repr());
}

// A sample index or length given as a number, truncated toward zero.
std::int64_t index_argument(double v, const char* name) {
    if (std::isnan(v)) refuse(std::string(name) + " must be a number, got nan");
    return truncate_saturating(v);
}

double max0(double v) {
    return v > 0.0 ? v : 0.0;
}

// max(0, v) truncated toward zero: a start or length (NaN counts as 0, as the
// maximum with 0 keeps 0 when the comparison fails).
std::int64_t nonneg_index(double v) {
    return truncate_saturating(max0(v));
}

void check_noise(double scale_factor, double variance) {
    if (!(scale_factor >= 0.0)) refuse("scale_factor must be 0 or greater");
    if (!(variance >= 0.0)) refuse("variance must be 0 or greater");
}

}  // namespace validation

bool generate_signal::_wants_integer(const SignalType& signal_type) {
    if (const auto tag = signal_type.tag()) return *tag == SampleType::integer;
    if (const auto* word = signal_type.word()) {
        const std::string w = normalise_sample_type_word(*word);
        return w == "int" || w == "integer" || w == "fixed_point" || w == "fixed";
    }
    return false;
}

bool generate_signal::_wants_float(const SignalType& signal_type) {
    if (const auto tag = signal_type.tag()) return *tag == SampleType::floating_point;
    if (const auto* word = signal_type.word()) {
        const std::string w = normalise_sample_type_word(*word);
        return w == "float" || w == "floating_point" || w == "floating";
    }
    return false;
}

std::pair<double, double> generate_signal::_require_fs_and_freq(double sampling_frequency, double waveform_frequency) {
    const double fs = sampling_frequency;
    const double f = waveform_frequency;
    validation::require_fs(fs);
    if (!(f > 0.0)) validation::refuse("waveform frequency must be greater than 0");
    if (!(f <= fs / 2.0))
        validation::refuse("waveform frequency must be at most half the sampling frequency (fmax = fs/2 = " +
                           Quarnel::format_general(fs / 2.0) + " Hz)");
    return {fs, f};
}

}  // namespace ondrel
