// The checks every generator makes before any sample exists, shared by the
// generators and the call by name. Internal to the synthesis library.
#pragma once

#include "synthesis/generate_signal.h"

#include <cstdint>
#include <string>

namespace ondrel::validation {

// Throws GeneratorError with the user-visible message.
[[noreturn]] void refuse(std::string message);

// Truncation toward zero, saturating at the 64-bit range; NaN gives 0 (callers
// that must refuse NaN check for it first).
std::int64_t truncate_saturating(double v);
// n_samples cut toward zero; "n_samples must be at least 1" below 1.
std::int64_t sample_count(double n_samples);
// "sampling_frequency must be greater than 0".
void require_fs(double fs);
// The sample-type check: true for integer samples, false for floating point.
bool integer_samples(const SignalType& signal_type);
// A sample index or length given as a number, truncated toward zero.
std::int64_t index_argument(double v, const char* name);
double max0(double v);
// max(0, v) truncated toward zero: a start or length (NaN counts as 0, as the
// maximum with 0 keeps 0 when the comparison fails).
std::int64_t nonneg_index(double v);
// The noise generators' scale factor and variance, both at least 0.
void check_noise(double scale_factor, double variance);

}  // namespace ondrel::validation
