// The generators: each checks its arguments in the fixed order (sample
// count, rates, sample type, its own checks), then hands a kernel record to
// the tenth-by-tenth loop.
#include "synthesis/generate_signal.h"

#include "synthesis/kernels.h"
#include "synthesis/synthesis_math.h"
#include "synthesis/validation.h"

#include "quarnel/printing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace ondrel {

using namespace kernels;
using namespace validation;

std::uint64_t fresh_seed() {
    std::uint64_t s = 0;
#if defined(__linux__)
    if (::getrandom(&s, sizeof s, 0) == static_cast<ssize_t>(sizeof s)) return s;
#endif
    std::random_device rd;
    s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    return s;
}

namespace {

std::uint64_t noise_state(const std::optional<std::uint64_t>& seed) {
    const std::uint64_t s = seed ? *seed : fresh_seed();
    return synth_math::mix64(s ^ 0x6A09E667F3BCC909ull);
}

}  // namespace

// ===========================================================================
// Periodic generators

SampleArray generate_signal::sine_wave_generator(const SignalType& signal_type, double amplitude,
                                                 double sampling_frequency, double sine_frequency, double dc_level,
                                                 double n_samples, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, SineKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::square_wave_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double square_frequency, double dc_level,
                                                   double n_samples, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, square_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, SquareKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::triangle_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double triangle_frequency,
                                                     double dc_level, double n_samples,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, triangle_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, TriangleKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double sawtooth_frequency,
                                                     double dc_level, double n_samples,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, false});
}

SampleArray generate_signal::reverse_sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                             double sampling_frequency,
                                                             double reverse_sawtooth_frequency, double dc_level,
                                                             double n_samples,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, reverse_sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, true});
}

SampleArray generate_signal::impulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double impulse_frequency,
                                                          double dc_level, double n_samples,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, impulse_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, ImpulseTrainKernel{fs / f, amplitude, dc_level});
}

SampleArray generate_signal::pulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double pulse_frequency,
                                                        double dc_level, double n_samples, double pulse_width,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, pulse_frequency);
    const bool integer = integer_samples(signal_type);
    const double period = 1.0 / f;
    // clamp to [0, T]; a NaN width stays NaN and leaves the pulse low
    const double width = pulse_width < 0.0 ? 0.0 : (pulse_width > period ? period : pulse_width);
    const double duty = width / period;
    return synthesize(n, integer, progress_callback, PulseTrainKernel{f, fs, duty, amplitude, dc_level});
}

SampleArray generate_signal::trapezoidal_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double trapezoidal_frequency,
                                                        double dc_level, double n_samples, double rise_time,
                                                        double fall_time,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, trapezoidal_frequency);
    const bool integer = integer_samples(signal_type);
    const double period = 1.0 / f;
    const double tr = max0(rise_time), tf = max0(fall_time);
    if (tr + tf >= period) refuse("rise_time + fall_time must be less than the period T");
    return synthesize(n, integer, progress_callback,
                      TrapezoidKernel{f, fs, tr / period, tf / period, amplitude, dc_level});
}

// ===========================================================================
// Non-periodic generators

SampleArray generate_signal::sweep_signal_generator(const SignalType& signal_type, double amplitude,
                                                    double sampling_frequency, double dc_level, double n_samples,
                                                    double initial_frequency, double final_frequency,
                                                    const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const double fs = sampling_frequency, f1 = initial_frequency, f2 = final_frequency;
    require_fs(fs);
    if (!(f1 > 0.0)) refuse("initial_frequency must be greater than 0");
    if (!(f1 < f2)) refuse("initial_frequency must be less than final_frequency");
    if (!(f2 < fs / 2.0))
        refuse("final_frequency must be less than half the sampling frequency (fs/2 = " +
               Quarnel::format_general(fs / 2.0) + " Hz)");
    const bool integer = integer_samples(signal_type);
    const double duration = static_cast<double>(n) / fs;
    const double rate = (f2 - f1) / duration;
    return synthesize(n, integer, progress_callback, SweepKernel{fs, f1, 0.5 * rate, amplitude, dc_level});
}

namespace {

// n0 = trunc(max(0, initial_time) / T), clamped to [0, N-1], T = 2 / fs.
std::int64_t delay_start(double initial_time, double step, std::int64_t n) {
    const double t0 = max0(initial_time);
    return std::clamp<std::int64_t>(truncate_saturating(t0 / step), 0, n - 1);
}

}  // namespace

SampleArray generate_signal::exponential_signal_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double dc_level, double n_samples,
                                                          double initial_time, double time_constant_rc,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    const double step = 2.0 / sampling_frequency;
    const std::int64_t start = delay_start(initial_time, step, n);
    return synthesize(
        n, integer, progress_callback,
        ExponentialKernel{start, step, time_constant_rc, 0.0, sampling_frequency, false, amplitude, dc_level});
}

SampleArray generate_signal::damped_sine_signal_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double sine_frequency,
                                                          double dc_level, double n_samples, double initial_time,
                                                          double time_constant_rc,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    const double step = 2.0 / fs;
    const std::int64_t start = delay_start(initial_time, step, n);
    return synthesize(n, integer, progress_callback,
                      ExponentialKernel{start, step, time_constant_rc, f, fs, true, amplitude, dc_level});
}

namespace {

std::int64_t initial_sample_index(double initial_sample) {
    const std::int64_t n0 = index_argument(initial_sample, "initial_sample");
    if (n0 < 0) refuse("initial_sample must be 0 or greater");
    return n0;
}

}  // namespace

SampleArray generate_signal::discrete_time_exponential_signal_generator(
    const SignalType& signal_type, double amplitude, double sampling_frequency, double dc_level, double n_samples,
    double initial_sample, double numerical_base, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    return synthesize(
        n, integer, progress_callback,
        GeometricKernel{n0, power_table(numerical_base), std::fabs(numerical_base), 0.0, false, amplitude, dc_level});
}

SampleArray generate_signal::exponentially_damped_discrete_sinusoid_generator(
    const SignalType& signal_type, double amplitude, double sampling_frequency, double digital_frequency,
    double dc_level, double n_samples, double initial_sample, double numerical_base,
    const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    constexpr double pi = 3.141592653589793;
    if (!(digital_frequency >= 0.0 && digital_frequency <= pi))
        refuse("digital_frequency must be between 0 and \xCF\x80 rad/sample");
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    return synthesize(n, integer, progress_callback,
                      GeometricKernel{n0, power_table(numerical_base), std::fabs(numerical_base), digital_frequency,
                                      true, amplitude, dc_level});
}

namespace {

std::int64_t clamp_index(double v, const char* name, std::int64_t lo, std::int64_t hi) {
    return std::clamp<std::int64_t>(index_argument(v, name), lo, hi);
}

}  // namespace

SampleArray generate_signal::impulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                      double sampling_frequency, double dc_level, double n_samples,
                                                      double location,
                                                      const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    PlacedKernel k{
        PlacedKernel::Shape::impulse, clamp_index(location, "location", 0, n - 1), 0, 0, 0, 0, amplitude, dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::step_signal_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double dc_level, double n_samples,
                                                   double location, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    PlacedKernel k{
        PlacedKernel::Shape::step, clamp_index(location, "location", 0, n - 1), 0, 0, 0, 0, amplitude, dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::rectangular_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                                double sampling_frequency, double dc_level,
                                                                double n_samples, double start, double width,
                                                                const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // values past the record behave like N
    PlacedKernel k{PlacedKernel::Shape::rectangle,
                   std::min(nonneg_index(start), n),
                   std::min(nonneg_index(width), n),
                   0,
                   0,
                   0,
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::triangle_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                             double sampling_frequency, double dc_level,
                                                             double n_samples, double start, double width,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // The width sets the slope, so it is kept as given (only the start may be
    // clamped to N without changing any sample inside the record).
    PlacedKernel k{PlacedKernel::Shape::triangle,
                   std::min(nonneg_index(start), n),
                   nonneg_index(width),
                   0,
                   0,
                   0,
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::trapezoidal_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                                double sampling_frequency, double dc_level,
                                                                double n_samples, double location, double rise,
                                                                double plateau, double fall,
                                                                const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // the lengths set the slopes, so they are kept as given
    PlacedKernel k{PlacedKernel::Shape::trapezoid,
                   std::min(nonneg_index(location), n),
                   0,
                   nonneg_index(rise),
                   nonneg_index(plateau),
                   nonneg_index(fall),
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

// ===========================================================================
// White noise

SampleArray generate_signal::gaussian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                            double sampling_frequency, double variance,
                                                            double sequence_mean, double n_samples,
                                                            const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    const double sigma = std::sqrt(variance);
    return synthesize(n, integer, progress_callback,
                      GaussianKernel{noise_state(seed_), sigma, scale_factor, sequence_mean});
}

SampleArray generate_signal::uniform_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                           double sampling_frequency, double variance,
                                                           double sequence_mean, double n_samples,
                                                           const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    const double h = std::sqrt(3.0 * variance);
    return synthesize(n, integer, progress_callback, UniformKernel{noise_state(seed_), h, scale_factor, sequence_mean});
}

SampleArray generate_signal::laplacian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                             double sampling_frequency, double variance,
                                                             double sequence_mean, double n_samples,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    const double b = std::sqrt(variance / 2.0);
    return synthesize(n, integer, progress_callback, LaplaceKernel{noise_state(seed_), b, scale_factor, sequence_mean});
}

}  // namespace ondrel
