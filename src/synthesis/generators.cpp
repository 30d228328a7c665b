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

// On Linux one getrandom call fills all eight bytes. Elsewhere, or when that call fails, two draws
// from std::random_device are joined into one 64-bit value.
std::uint64_t fresh_seed() {
    std::uint64_t s = 0;
#if defined(__linux__)
    // getrandom returns the number of bytes written, or -1 on failure, so only a full eight-byte
    // result is accepted. Anything else falls through to std::random_device, and a half-filled
    // seed is never returned.
    if (::getrandom(&s, sizeof s, 0) == static_cast<ssize_t>(sizeof s)) return s;
#endif
    std::random_device rd;
    // The cast has to come before the shift: rd() yields an unsigned int, and shifting a 32-bit
    // value by 32 is undefined. The first factor fills the upper half, and the XOR puts the other
    // draw into the empty lower half.
    s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    return s;
}

namespace {

// Turns the optional seed into the starting state handed to the noise kernels. The test is on
// presence, not on value, so a seed of 0 counts as given and is reproducible. Without a seed,
// every call draws fresh entropy and two calls give different records.
std::uint64_t noise_state(const std::optional<std::uint64_t>& seed) {
    const std::uint64_t s = seed ? *seed : fresh_seed();
    // The constant sets this stream apart from the one in add_noise_at_snr, which XORs a different
    // constant into the same seed. Changing it would change the records that existing seeds
    // reproduce.
    return synth_math::mix64(s ^ 0x6A09E667F3BCC909ull);
}

// The phase offset in degrees as a fraction of a turn in [0, 1).
double phase_turns(double phase) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Both
    // ends are accepted.
    if (!(phase >= -180.0 && phase <= 180.0)) {
        refuse("phase must be between -180 and 180 degrees, got " + Quarnel::format_general(phase));
    }
    // Negative angles are moved up by one whole turn: -90 degrees gives -0.25 and then 0.75, while
    // 90 gives 0.25. Both -180 and 180 end up as 0.5.
    const double turns = phase / 360.0;
    return turns < 0.0 ? turns + 1.0 : turns;
}

}  // namespace

// ===========================================================================
// Periodic generators

SampleArray generate_signal::sine_wave_generator(const SignalType& signal_type, double amplitude,
                                                 double sampling_frequency, double sine_frequency, double dc_level,
                                                 double n_samples, double phase,
                                                 const ProgressCallback& progress_callback) const {
    // The order of the checks decides which message the user sees when several arguments are
    // wrong: the sample count comes first, then the frequencies, the sample type and the phase.
    // The other periodic generators keep the same order, so a new check belongs after these.
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    // The kernel is filled by position, and its members here are all doubles with f before fs.
    // Swapping two of them still compiles but yields a different signal.
    return synthesize(n, integer, progress_callback, SineKernel{f, fs, amplitude, dc_level, p});
}

// Same sequence as the sine, with only the kernel exchanged. The phase reaches the kernel as a
// fraction of a turn, not in degrees.
SampleArray generate_signal::square_wave_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double square_frequency, double dc_level,
                                                   double n_samples, double phase,
                                                   const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, square_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    return synthesize(n, integer, progress_callback, SquareKernel{f, fs, amplitude, dc_level, p});
}

SampleArray generate_signal::triangle_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double triangle_frequency,
                                                     double dc_level, double n_samples, double phase,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, triangle_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    return synthesize(n, integer, progress_callback, TriangleKernel{f, fs, amplitude, dc_level, p});
}

SampleArray generate_signal::sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double sawtooth_frequency,
                                                     double dc_level, double n_samples, double phase,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    // Both sawtooth directions share one kernel. The flag is false here and true in
    // reverse_sawtooth_wave_generator, so a change to SawtoothKernel affects both operations.
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, false, p});
}

SampleArray generate_signal::reverse_sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                             double sampling_frequency,
                                                             double reverse_sawtooth_frequency, double dc_level,
                                                             double n_samples, double phase,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, reverse_sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, true, p});
}

SampleArray generate_signal::impulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double impulse_frequency,
                                                          double dc_level, double n_samples, double phase,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, impulse_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    // Unlike the other periodic kernels, this one takes its period and phase offset in samples. At
    // fs = 48000 and f = 1000 the period is 48 samples, and a phase of 90 degrees becomes 0.25 *
    // 48 = 12 samples. The period need not be whole: at fs = 44100 it is 44.1.
    return synthesize(n, integer, progress_callback, ImpulseTrainKernel{fs / f, amplitude, dc_level, p * (fs / f)});
}

SampleArray generate_signal::pulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double pulse_frequency,
                                                        double dc_level, double n_samples, double pulse_width,
                                                        double phase, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, pulse_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    // The width arrives in seconds, so the period is needed in seconds as well, both as the upper
    // limit and as the divisor below.
    const double period = 1.0 / f;
    // clamp to [0, T]; a NaN width stays NaN and leaves the pulse low
    const double width = pulse_width < 0.0 ? 0.0 : (pulse_width > period ? period : pulse_width);
    // The kernel works with a fraction of the period. At f = 1000 the period is 0.001 s, so a
    // width of 0.00025 s gives a duty of 0.25. A width of 0.002 s is first cut to the period and
    // gives 1, and a negative width gives 0.
    const double duty = width / period;
    return synthesize(n, integer, progress_callback, PulseTrainKernel{f, fs, duty, amplitude, dc_level, p});
}

SampleArray generate_signal::trapezoidal_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double trapezoidal_frequency,
                                                        double dc_level, double n_samples, double rise_time,
                                                        double fall_time, double phase,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, trapezoidal_frequency);
    const bool integer = integer_samples(signal_type);
    const double p = phase_turns(phase);
    const double period = 1.0 / f;
    // Negative ramp times are raised to 0 instead of being refused, so a rise_time of -1 gives a
    // ramp of no length.
    const double tr = max0(rise_time), tf = max0(fall_time);
    // Equality is refused as well, so some part of the period remains outside the two ramps. At f
    // = 1000, ramps of 0.0004 s and 0.0005 s pass, while two of 0.0005 s fill the whole 0.001 s
    // and are refused.
    if (tr + tf >= period) refuse("rise_time + fall_time must be less than the period T");
    // The ramps are passed as fractions of the period: 0.0002 s at f = 1000 becomes 0.2. This
    // keeps them in the same unit as the phase, which is a fraction of a turn.
    return synthesize(n, integer, progress_callback,
                      TrapezoidKernel{f, fs, tr / period, tf / period, amplitude, dc_level, p});
}

// ===========================================================================
// Non-periodic generators

SampleArray generate_signal::sweep_signal_generator(const SignalType& signal_type, double amplitude,
                                                    double sampling_frequency, double dc_level, double n_samples,
                                                    double initial_frequency, double final_frequency,
                                                    std::string_view method, double phase,
                                                    const ProgressCallback& progress_callback) const {
    // The sweep has two frequencies with limits of their own, so it calls require_fs and makes its
    // own comparisons instead of using _require_fs_and_freq.
    const std::int64_t n = sample_count(n_samples);
    const double fs = sampling_frequency, f1 = initial_frequency, f2 = final_frequency;
    require_fs(fs);
    // The three comparisons are negated so that a NaN frequency is refused. Together they enforce
    // 0 < f1 < f2 < fs/2, all strict: equal frequencies and downward sweeps are refused, and at fs
    // = 48000 a final frequency of exactly 24000 is too high.
    if (!(f1 > 0.0)) refuse("initial_frequency must be greater than 0");
    if (!(f1 < f2)) refuse("initial_frequency must be less than final_frequency");
    if (!(f2 < fs / 2.0))
        refuse("final_frequency must be less than half the sampling frequency (fs/2 = " +
               Quarnel::format_general(fs / 2.0) + " Hz)");
    const bool integer = integer_samples(signal_type);
    // The default covers "linear", which matches no assignment below; the last branch exists only
    // to refuse unknown words. Matching is exact, so "Linear" is refused. A new law needs its own
    // branch before that last one.
    SweepLaw law = SweepLaw::linear;
    if (method == "logarithmic") {
        law = SweepLaw::logarithmic;
    } else if (method == "quadratic") {
        law = SweepLaw::quadratic;
    } else if (method == "hyperbolic") {
        law = SweepLaw::hyperbolic;
    } else if (method != "linear") {
        refuse("method must be linear, logarithmic, quadratic or hyperbolic, got " + Quarnel::quote(method));
    }
    const double p = phase_turns(phase);
    // The sweep is spread over the whole record: 48000 samples at fs = 48000 last 1 s. The
    // duration divides the frequency span in the next step, so it must not be 0.
    const double duration = static_cast<double>(n) / fs;
    // The rate is in Hz per second. The phase of a linear sweep, in cycles, is f1 * t + (rate / 2)
    // * t^2, which is why the kernel is given half of it. From 100 to 1100 Hz in 1 s, the rate is
    // 1000 and the kernel gets 500.
    const double rate = (f2 - f1) / duration;
    return synthesize(n, integer, progress_callback,
                      SweepKernel{fs, f1, 0.5 * rate, amplitude, dc_level, law, f2, duration, p});
}

namespace {

// n0 = trunc(max(0, initial_time) / T), clamped to [0, N-1], T = 2 / fs.
std::int64_t delay_start(double initial_time, double step, std::int64_t n) {
    // A negative delay counts as none, so the signal then starts at sample 0.
    const double t0 = max0(initial_time);
    // With fs = 1000 the step is 0.002 s, so a delay of 0.005 s gives 2.5 and start index 2. In a
    // record of 10 samples a delay of 1 s gives 500 and is clamped to 9, the last index.
    // std::clamp needs its lower bound not to exceed the upper one, so n must be at least 1.
    return std::clamp<std::int64_t>(truncate_saturating(t0 / step), 0, n - 1);
}

}  // namespace

// Shares ExponentialKernel with the damped sine. Here the flag is false and the frequency 0.0,
// because there is no oscillation to describe.
SampleArray generate_signal::exponential_signal_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double dc_level, double n_samples,
                                                          double initial_time, double time_constant_rc,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // The negated test refuses NaN along with zero and negative time constants. It runs after the
    // sample type check, so a wrong type is reported first.
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    const double step = 2.0 / sampling_frequency;
    // The start index and the kernel must be given the same step; with different ones, the delay
    // and the decay would be measured on different time scales.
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
    // Here the sine frequency has to be checked together with fs, whereas the plain exponential
    // above has no frequency and needs require_fs alone.
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    const double step = 2.0 / fs;
    const std::int64_t start = delay_start(initial_time, step, n);
    // The same kernel as the plain exponential, now with the checked frequency and the flag set to
    // true.
    return synthesize(n, integer, progress_callback,
                      ExponentialKernel{start, step, time_constant_rc, f, fs, true, amplitude, dc_level});
}

namespace {

// A negative index is refused here, not pulled to 0 as delay_start and clamp_index do. There is no
// upper limit either, so the result may lie at or beyond the end of the record.
std::int64_t initial_sample_index(double initial_sample) {
    const std::int64_t n0 = index_argument(initial_sample, "initial_sample");
    if (n0 < 0) refuse("initial_sample must be 0 or greater");
    return n0;
}

}  // namespace

// Time is counted in samples: fs is checked like everywhere else, but it is not passed to the
// kernel and does not influence the sample values.
SampleArray generate_signal::discrete_time_exponential_signal_generator(
    const SignalType& signal_type, double amplitude, double sampling_frequency, double dc_level, double n_samples,
    double initial_sample, double numerical_base, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    // The base is passed as a table of its powers and as its magnitude, so a negative base keeps
    // its sign only through the table. The 0.0 and false switch off the sinusoid, which
    // exponentially_damped_discrete_sinusoid_generator turns on in the same kernel.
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
    // Both ends of the range are allowed and NaN is refused. The literal above is the double
    // nearest to pi, so a caller passing pi in double precision is accepted at the upper end.
    if (!(digital_frequency >= 0.0 && digital_frequency <= pi))
        refuse("digital_frequency must be between 0 and \xCF\x80 rad/sample");
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    return synthesize(n, integer, progress_callback,
                      GeometricKernel{n0, power_table(numerical_base), std::fabs(numerical_base), digital_frequency,
                                      true, amplitude, dc_level});
}

namespace {

// Pulls an index outside the range to the nearer end instead of refusing it: with bounds 0 and 99,
// 250 becomes 99 and -5 becomes 0. The name is passed on for the conversion's error message. The
// bounds must satisfy lo <= hi, so callers using n - 1 need n to be at least 1.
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
    // The placed shapes share one kernel, whose integers are, in order, position, width, rise,
    // plateau and fall. Only the position matters for an impulse, so the others are 0. Clamping to
    // n - 1 keeps the impulse inside the record wherever the user puts it.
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
    // As for the impulse, the position is clamped to the last index, so a location beyond the
    // record still falls on a sample.
    PlacedKernel k{
        PlacedKernel::Shape::step, clamp_index(location, "location", 0, n - 1), 0, 0, 0, 0, amplitude, dc_level};
    return synthesize(n, integer, progress_callback, k);
}

// The start may be as large as N, not N - 1 as for the impulse and the step. With N = 100 a start
// of 250 becomes 100, one past the last index, so the pulse is not pulled back into the record.
// Capping both values also keeps start + width at or below 2N.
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

// The width is left uncapped because its slope depends on it: with N = 100 and a width of 400,
// cutting the width to 100 would make the edges four times as steep, changing the samples inside
// the record.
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

// The width slot is 0 here, since the extent comes from rise, plateau and fall. The brace list is
// evaluated left to right, so location is converted first and fall last.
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
    // The sampling frequency is checked for consistency with the other generators, but white noise
    // does not depend on it and the kernel does not receive it.
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    // The kernel needs the standard deviation, so a variance of 4 gives 2. check_noise has to run
    // before this, since the root of a negative number is NaN.
    const double sigma = std::sqrt(variance);
    // The state is drawn only after the checks, so a refused call consumes no system entropy.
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
    // A uniform distribution on [-h, h] has variance h^2 / 3, hence h = sqrt(3 * variance). A
    // variance of 3 gives h = 3.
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
    // A Laplace distribution with scale b has variance 2 * b^2, hence b = sqrt(variance / 2). A
    // variance of 8 gives b = 2.
    const double b = std::sqrt(variance / 2.0);
    return synthesize(n, integer, progress_callback, LaplaceKernel{noise_state(seed_), b, scale_factor, sequence_mean});
}

}  // namespace ondrel

namespace ondrel {

namespace {

// Common body of the pink and brown generators, which differ only in the exponent. The whole noise
// sequence is computed first and synthesize then reads it through PrecomputedKernel, so extra
// memory is needed beside the record, and progress is not reported while the sequence is being
// computed.
SampleArray coloured(const generate_signal& g, const std::optional<std::uint64_t>& seed, const SignalType& signal_type,
                     double scale_factor, double sampling_frequency, double variance, double sequence_mean,
                     double n_samples, double exponent, const ProgressCallback& progress) {
    (void)g;
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    // Declared outside the try block so that the sequence is still available for the synthesize
    // call below.
    std::shared_ptr<const double[]> values;
    try {
        values = coloured_noise(n, noise_state(seed), exponent);
    } catch (const std::bad_alloc&) {
        // Replaces the bare allocation failure with one whose message names the sample count.
        // SampleAllocationError derives from std::bad_alloc, so handlers for the base class still
        // catch it.
        throw SampleAllocationError("not enough memory for a record of " + std::to_string(n) + " samples");
    }
    // The variance enters here, through its square root, and plays no part in computing the
    // sequence itself.
    return synthesize(n, integer, progress,
                      PrecomputedKernel{values, std::sqrt(variance), scale_factor, sequence_mean});
}

}  // namespace

SampleArray generate_signal::pink_noise_generator(const SignalType& signal_type, double scale_factor,
                                                  double sampling_frequency, double variance, double sequence_mean,
                                                  double n_samples, const ProgressCallback& progress_callback) const {
    // With exponent 1 the power falls as 1/f, so ten times the frequency means 10 * log10(10) = 10
    // dB less.
    return coloured(*this, seed_, signal_type, scale_factor, sampling_frequency, variance, sequence_mean, n_samples,
                    1.0, progress_callback);
}

SampleArray generate_signal::brown_noise_generator(const SignalType& signal_type, double scale_factor,
                                                   double sampling_frequency, double variance, double sequence_mean,
                                                   double n_samples, const ProgressCallback& progress_callback) const {
    // With exponent 2 the power falls as 1/f^2, which is 10 * log10(100) = 20 dB per decade.
    return coloured(*this, seed_, signal_type, scale_factor, sampling_frequency, variance, sequence_mean, n_samples,
                    2.0, progress_callback);
}

// ===========================================================================
// Modulated signal and arbitrary waveform

SampleArray generate_signal::modulated_signal_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double carrier_frequency,
                                                        double dc_level, double n_samples, std::string_view modulation,
                                                        std::string_view modulating_shape, double modulating_frequency,
                                                        double depth, double deviation, double index,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, fc] = _require_fs_and_freq(sampling_frequency, carrier_frequency);
    const bool integer = integer_samples(signal_type);
    // The default stands for "am"; the last branch only refuses unknown words. The words are
    // matched exactly, in lower case.
    Modulation kind = Modulation::am;
    if (modulation == "fm") {
        kind = Modulation::fm;
    } else if (modulation == "pm") {
        kind = Modulation::pm;
    } else if (modulation != "am") {
        refuse("modulation must be am, fm or pm, got " + Quarnel::quote(modulation));
    }
    // Same pattern as above with "sine" as the default. The modulation word is checked first, so
    // it is the one reported when both are wrong.
    ModulatingShape shape = ModulatingShape::sine;
    if (modulating_shape == "square") {
        shape = ModulatingShape::square;
    } else if (modulating_shape == "triangle") {
        shape = ModulatingShape::triangle;
    } else if (modulating_shape != "sine") {
        refuse("modulating_shape must be sine, square or triangle, got " + Quarnel::quote(modulating_shape));
    }
    // Exactly fs/2 is accepted here, unlike the final frequency of a sweep: at fs = 48000, 24000
    // passes. NaN and 0 are refused.
    if (!(modulating_frequency > 0.0 && modulating_frequency <= fs / 2.0)) {
        refuse("modulating_frequency must be greater than 0 and at most half the sampling frequency (fs/2 = " +
               Quarnel::format_general(fs / 2.0) + " Hz)");
    }
    // All three parameters are checked whatever the modulation kind, so an "am" call with a
    // negative index is refused as well. The comparison rejects negative values and NaN, and
    // isfinite rejects infinity. There is no upper limit, so a depth of 1.5 passes.
    if (!(depth >= 0.0 && std::isfinite(depth))) refuse("depth must be 0 or greater");
    if (!(deviation >= 0.0 && std::isfinite(deviation))) refuse("deviation must be 0 Hz or greater");
    if (!(index >= 0.0 && std::isfinite(index))) refuse("index must be 0 rad or greater");
    return synthesize(
        n, integer, progress_callback,
        ModulatedKernel{fc, modulating_frequency, fs, amplitude, dc_level, kind, shape, depth, deviation, index});
}

SampleArray generate_signal::arbitrary_waveform_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double frequency, double dc_level,
                                                          double n_samples, std::span<const double> points,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, frequency);
    const bool integer = integer_samples(signal_type);
    // Linear interpolation needs two distinct entries to run between, so a single point is not
    // enough.
    if (points.size() < 2) {
        refuse("points must hold at least 2 values, got " + std::to_string(points.size()));
    }
    double peak = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // This has to come before the maximum below: std::max(peak, NaN) returns peak, so a NaN
        // would otherwise go unnoticed. The message counts from 1, so index 0 is reported as value
        // 1.
        if (!std::isfinite(points[i])) {
            refuse("points: value " + std::to_string(i + 1) + " is not a finite number");
        }
        // The magnitude counts, so the points -4 and 2 give a peak of 4.
        peak = std::max(peak, std::fabs(points[i]));
    }
    // The peak divides the amplitude below, so a table of zeros has to be refused first.
    if (peak == 0.0) refuse("points are all 0; the table has no peak to scale to the amplitude");
    const std::size_t m = points.size();
    // The points are copied because the span only borrows the caller's data, while the kernel gets
    // a table with its own lifetime. The extra element holds the wrap-around point.
    std::shared_ptr<double[]> table(new double[m + 1]);
    std::copy(points.begin(), points.end(), table.get());
    // Repeating the first point at the end lets interpolation run from the last point into the
    // next period without a special case. The points 0, 1, 0, -1 are stored as 0, 1, 0, -1, 0.
    table[static_cast<std::ptrdiff_t>(m)] = points[0];
    // The factor amplitude / peak is computed once: amplitude 1 and peak 4 give 0.25, so -4
    // becomes -1 and 2 becomes 0.5. The length passed is m, the number of points in one period,
    // without the repeated one.
    return synthesize(n, integer, progress_callback,
                      ArbitraryKernel{f, fs, amplitude / peak, dc_level, table, static_cast<std::int64_t>(m)});
}

// ===========================================================================
// Signal plus noise

SampleArray generate_signal::add_noise_at_snr(SampleArray clean, double snr_db, std::uint64_t seed, bool integer) {
    if (!std::isfinite(snr_db))
        refuse("snr must be a finite number of decibels, got " + Quarnel::format_general(snr_db));
    // The record is taken by value, so the noise can be added in place. floats() throws
    // std::logic_error for an integer record, which is why the input must be floating point even
    // when integers are wanted.
    std::span<double> x = clean.floats();
    const auto n = static_cast<std::int64_t>(x.size());
    // The power has to be measured before the noise is added, or the noise would count as signal.
    const double power = mean_power(x.data(), n);
    // Without signal power there is no noise level that gives the requested ratio. The negated
    // test also stops a NaN power.
    if (!(power > 0.0)) refuse("the record is silent (every sample is 0); an SNR needs signal power");
    // From snr_db = 10 * log10(power / sigma^2). A sine of amplitude 1 over whole periods has
    // power 0.5; at 20 dB the noise variance is 0.5 / 100 = 0.005 and sigma is about 0.0707.
    const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0));
    // The constant differs from the one in noise_state, so with the same seed the added noise
    // starts from another state than the noise generators.
    add_gaussian_noise(x.data(), n, synth_math::mix64(seed ^ 0xBB67AE8584CAA73Bull), sigma);
    if (!integer) return clean;
    // A second array is needed because integer samples take 4 bytes and floats 8. Rounding comes
    // last so that noise smaller than one step can still affect the result.
    SampleArray out = SampleArray::uninitialised(SampleType::integer, x.size());
    // x still points into the storage of clean, so clean must not be moved or released before
    // this.
    round_to_integers(x.data(), n, out.integers().data());
    return out;
}

}  // namespace ondrel
