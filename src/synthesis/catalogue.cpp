/*
 * Holds the fixed table of waveforms and answers questions about one row and one argument name:
 * which value an editor control starts from, its text form, its unit and its meaning. Callers
 * first find a row by key or by generator name, then pass that row back with an argument name. The
 * text form of a start value is built from the numeric lookup plus the unit lookup, so these three
 * have to agree on names. Rows name their own amplitude, DC and frequency arguments, which lets
 * the same tests serve voltage waveforms and noise. The state is constant, so calls may come in
 * whatever order.
 */
#include "synthesis/catalogue.h"

#include "quarnel/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ondrel {

namespace {

// Rows are filled by position in the field order of WaveformRecipe, and each field is a
// string_view, so two swapped strings would still compile. An empty sixth string means the
// waveform has no single frequency control; for noise that slot names the variance. The table is
// static, so pointers and spans into it stay valid for the whole run.
constexpr WaveformRecipe kWaveforms[] = {
    {"sine", "Sine wave", "periodic", "sine_wave_generator", "sine_wave", "sine_frequency", "amplitude", "dc_level"},
    {"square", "Square wave", "periodic", "square_wave_generator", "square_wave", "square_frequency", "amplitude",
     "dc_level"},
    {"triangle", "Triangle wave", "periodic", "triangle_wave_generator", "triangle_wave", "triangle_frequency",
     "amplitude", "dc_level"},
    {"sawtooth", "Sawtooth wave", "periodic", "sawtooth_wave_generator", "sawtooth_wave", "sawtooth_frequency",
     "amplitude", "dc_level"},
    {"reverse_sawtooth", "Reverse sawtooth wave", "periodic", "reverse_sawtooth_wave_generator",
     "reverse_sawtooth_wave", "reverse_sawtooth_frequency", "amplitude", "dc_level"},
    {"impulse_train", "Impulse train wave", "periodic", "impulse_train_wave_generator", "impulse_train_wave",
     "impulse_frequency", "amplitude", "dc_level"},
    {"pulse_train", "Pulse train wave", "periodic", "pulse_train_wave_generator", "pulse_train_wave", "pulse_frequency",
     "amplitude", "dc_level"},
    {"trapezoidal", "Trapezoidal wave", "periodic", "trapezoidal_wave_generator", "trapezoidal_wave",
     "trapezoidal_frequency", "amplitude", "dc_level"},
    {"sweep", "Sweep signal", "non_periodic", "sweep_signal_generator", "sweep_signal", "", "amplitude", "dc_level"},
    {"exponential", "Exponential signal", "non_periodic", "exponential_signal_generator", "exponential_signal", "",
     "amplitude", "dc_level"},
    {"damped_sine", "Damped sine signal", "non_periodic", "damped_sine_signal_generator", "damped_sine_signal",
     "sine_frequency", "amplitude", "dc_level"},
    {"discrete_time_exponential", "Discrete-time exponential", "non_periodic",
     "discrete_time_exponential_signal_generator", "discrete_time_exponential", "", "amplitude", "dc_level"},
    {"exponentially_damped_discrete_sinusoid", "Exponentially damped discrete sinusoid", "non_periodic",
     "exponentially_damped_discrete_sinusoid_generator", "exponentially_damped_discrete_sinusoid", "digital_frequency",
     "amplitude", "dc_level"},
    {"impulse", "Impulse signal", "non_periodic", "impulse_signal_generator", "impulse_signal", "", "amplitude",
     "dc_level"},
    {"step", "Step signal", "non_periodic", "step_signal_generator", "step_signal", "", "amplitude", "dc_level"},
    {"rectangular_pulse", "Rectangular pulse signal", "non_periodic", "rectangular_pulse_signal_generator",
     "rectangular_pulse_signal", "", "amplitude", "dc_level"},
    {"triangle_pulse", "Triangle pulse signal", "non_periodic", "triangle_pulse_signal_generator",
     "triangle_pulse_signal", "", "amplitude", "dc_level"},
    {"trapezoidal_pulse", "Trapezoidal pulse signal", "non_periodic", "trapezoidal_pulse_signal_generator",
     "trapezoidal_pulse_signal", "", "amplitude", "dc_level"},
    {"gaussian", "Gaussian distribution white noise", "white_noise", "gaussian_white_noise_generator",
     "gaussian_white_noise", "variance", "scale_factor", "sequence_mean"},
    {"uniform", "Uniform distribution white noise", "white_noise", "uniform_white_noise_generator",
     "uniform_white_noise", "variance", "scale_factor", "sequence_mean"},
    {"laplacian", "Laplacian distribution white noise", "white_noise", "laplacian_white_noise_generator",
     "laplacian_white_noise", "variance", "scale_factor", "sequence_mean"},
};

// Slider positions the editors start from and how they map to values.
constexpr double kSweepStartPercent[2] = {20.0, 80.0};                       // of the Nyquist frequency
// The slider rises linearly from 10 microseconds in 999 steps of 999990/999, about 1001
// microseconds. Position 10 therefore gives about 10020 microseconds, or 0.01002 s.
constexpr double kRcStartSeconds = (10.0 + 10.0 * 999990.0 / 999.0) * 1e-6;  // RC slider position 10
// The 99 steps cover -2 to 2, so position 62 gives -2 + 2.50505, about 0.505: a decaying sequence
// without alternating sign.
constexpr double kBaseStart = -2.0 + 62.0 * 4.0 / 99.0;                      // numerical-base slider position 62
// This comes to about 20.2 percent, the figure quoted by start_value_text, which has to be edited
// along with it.
constexpr double kPulseLengthPercent = 20.0 * 100.0 / 99.0;                  // pulse-length slider position 20
constexpr double kEdgePercent = 20.0;                                        // rise / fall sliders at position 4
constexpr double kPlateauPercent = 20.0;                                     // plateau dial start
constexpr double kPulseWidthPercent = 50.0;                                  // pulse-width slider position 10

// The floor on the frequency keeps a zero or negative value from dividing by zero; such input
// yields a period of 1e12 seconds.
double period_of(double frequency) {
    return 1.0 / std::max(frequency, 1e-12);
}

}  // namespace

std::span<const WaveformRecipe> waveform_catalogue() noexcept {
    return kWaveforms;
}

// Linear search with an exact, case-sensitive match. The result points into the static table, so
// the caller must not free it.
const WaveformRecipe* find_waveform(std::string_view key) noexcept {
    for (const auto& e : kWaveforms) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

// Works as a chain of name tests where the first match wins. Names tied to the row come first,
// then names that need a certain waveform key, then names whose start does not depend on the row.
// Values derived from a period or a record length use ctx, so the caller has to fill it with the
// numbers of the actual call.
std::optional<double> start_value(const WaveformRecipe& e, std::string_view a, const StartContext& ctx) {
    const bool noise = e.family == "white_noise";
    if (a == "sampling_frequency") return START_FS;
    if (a == "n_samples") return START_N_SAMPLES;
    // A voltage starts at 1 V, which is 1000 counts in fixed point. The noise scale factor is a
    // plain multiplier, so it starts at 1 in both modes.
    if (a == e.amplitude_argument) return ctx.fixed_point && !noise ? FIXED_SCALE : 1.0;
    if (a == e.dc_argument) return 0.0;
    // The emptiness test keeps an empty argument name from matching rows that have no frequency
    // control.
    if (!e.frequency_argument.empty() && a == e.frequency_argument) {
        // For noise the frequency slot holds the variance, so this test has to come before the
        // 1000 Hz default.
        if (noise) return 1.0;
        // A quarter of pi per sample completes one cycle in 8 samples.
        if (a == "digital_frequency") return std::numbers::pi / 4.0;
        return 1000.0;
    }
    // At 1000 Hz this gives 0.5 * 0.001 = 0.0005 s.
    if (e.key == "pulse_train" && a == "pulse_width") return kPulseWidthPercent / 100.0 * period_of(ctx.frequency);
    if (e.key == "trapezoidal" && (a == "rise_time" || a == "fall_time")) {
        // At 1000 Hz each edge takes 0.2 * 0.001 = 0.0002 s.
        return kEdgePercent / 100.0 * period_of(ctx.frequency);
    }
    if (e.key == "sweep" && (a == "initial_frequency" || a == "final_frequency")) {
        // With fs at 48000 the limit is 24000 Hz, so the sweep starts at 4800 Hz and ends at 19200
        // Hz.
        double nyquist = ctx.fs / 2.0;
        return kSweepStartPercent[a == "initial_frequency" ? 0 : 1] / 100.0 * nyquist;
    }
    if (a == "initial_time") return 0.0;
    if (a == "time_constant_rc") return kRcStartSeconds;
    if (a == "initial_sample") return 0.0;
    if (a == "numerical_base") return kBaseStart;
    if (a == "location") return 0.0;
    if (a == "start") return 0.0;
    // For 1024 samples the product is about 206.87, which rounds to 207 whole samples.
    if (a == "width") return Quarnel::round_half_even(kPulseLengthPercent / 100.0 * ctx.n_samples);
    // For 1024 samples 204.8 rounds to 205.
    if (a == "rise" || a == "fall") return Quarnel::round_half_even(kEdgePercent / 100.0 * ctx.n_samples);
    if (a == "plateau") return Quarnel::round_half_even(kPlateauPercent / 100.0 * ctx.n_samples);
    // The signal_type argument ends up here because its start is a word and not a number.
    return std::nullopt;
}

// Maps the generator name back to its row, with the same exact match and pointer lifetime as
// find_waveform.
const WaveformRecipe* find_waveform_by_generator(std::string_view generator) noexcept {
    for (const auto& e : kWaveforms) {
        if (e.generator == generator) return &e;
    }
    return nullptr;
}

// Start values that scale with the period, fs or the record length are described in words, since a
// number would hold for the default context alone. The rest are computed by start_value and
// printed with their unit, for example "48000 Hz" or, for a fixed-point sine amplitude, "1000
// counts".
std::string start_value_text(const WaveformRecipe& e, std::string_view a, bool fixed_point) {
    if (a == "signal_type") return fixed_point ? "fixed_point" : START_SIGNAL_TYPE;
    // These percentages are typed by hand and repeat the constants at the top, so both places must
    // change together.
    if (e.key == "pulse_train" && a == "pulse_width") return "50 % of the period, in seconds";
    if (e.key == "trapezoidal" && (a == "rise_time" || a == "fall_time")) return "20 % of the period, in seconds";
    if (e.key == "sweep" && a == "initial_frequency") return "20 % of fs/2, in Hz";
    if (e.key == "sweep" && a == "final_frequency") return "80 % of fs/2, in Hz";
    if (a == "width") return "20.2 % of n_samples, rounded";
    if (a == "rise" || a == "fall" || a == "plateau") return "20 % of n_samples, rounded";
    StartContext ctx;
    ctx.fixed_point = fixed_point;
    std::optional<double> v = start_value(e, a, ctx);
    if (!v) return "-";
    char buf[64];
    // Ten significant digits without trailing zeros: 48000 prints as "48000" and a quarter of pi
    // as "0.7853981634". Such output stays far below 64 characters.
    std::snprintf(buf, sizeof buf, "%.10g", *v);
    std::string text = buf;
    // The space is added together with the unit, so plain numbers get no trailing blank.
    if (std::string unit = argument_unit(e, a, fixed_point); !unit.empty()) text += " " + unit;
    return text;
}

// The order of the tests decides the result. The digital frequency has to be caught before the
// general "_frequency" suffix, which would label it Hz, and the noise names before the amplitude
// and DC test, which would give the scale factor a voltage unit.
std::string argument_unit(const WaveformRecipe& e, std::string_view a, bool fixed_point) {
    const bool noise = e.family == "white_noise";
    const char* volts = fixed_point ? "counts" : "V";
    if (a == "sampling_frequency") return "Hz";
    if (a == "n_samples") return "samples";
    if (a == "digital_frequency") return "rad/sample";
    if (noise) {
        if (a == "scale_factor") return "";
        if (a == "variance") return fixed_point ? "counts^2" : "V^2";
        if (a == "sequence_mean") return volts;
    }
    if (a == e.amplitude_argument || a == e.dc_argument) return volts;
    if (a.ends_with("_frequency")) return "Hz";
    if (a == "pulse_width" || a == "rise_time" || a == "fall_time" || a == "initial_time" || a == "time_constant_rc") {
        return "s";
    }
    if (a == "initial_sample" || a == "location" || a == "start" || a == "width" || a == "rise" || a == "plateau" ||
        a == "fall") {
        return "samples";
    }
    // The numerical base ends up here, as a plain number without a unit.
    return "";
}

// Uses the same order idea as argument_unit: noise names are settled before the amplitude and DC
// tests, and special frequencies before the row's general frequency argument.
std::string argument_meaning(const WaveformRecipe& e, std::string_view a, bool fixed_point) {
    const bool noise = e.family == "white_noise";
    const std::string volts = fixed_point ? "counts (1 V = 1000 counts)" : "volts";
    if (a == "sampling_frequency") return "sampling frequency fs in hertz, > 0; stored in the file";
    if (a == "n_samples") return "number of samples N, at least 1 (cut toward zero)";
    if (noise) {
        if (a == "scale_factor") return "factor applied to the zero-mean base sequence, >= 0";
        if (a == "variance") return "variance of the base sequence, >= 0; output variance = scale_factor^2 * variance";
        if (a == "sequence_mean")
            return std::string("mean added after scaling, in ") + (fixed_point ? "counts" : "volts");
    }
    if (a == e.amplitude_argument) {
        return "peak amplitude in " + volts + (e.family == "periodic" ? "; negative inverts the wave" : "");
    }
    if (a == e.dc_argument) return "DC level added to every sample, in " + volts;
    if (a == "digital_frequency") return "angular frequency in radians per sample, 0 to pi";
    if (a == "initial_frequency") return "start frequency f1 in hertz, 0 < f1 < final frequency";
    if (a == "final_frequency") return "end frequency f2 in hertz, f2 < fs/2";
    // Among non-periodic rows this applies to the damped sine; periodic sines fall through to the
    // next test.
    if (a == "sine_frequency" && e.family == "non_periodic") return "sine frequency in hertz, 0 < f <= fs/2";
    if (a == e.frequency_argument) return "waveform frequency f in hertz, 0 < f <= fs/2";
    if (a == "pulse_width") {
        return "high time of each period in SECONDS, 0 to 1/f; the editor shows it as a percent of the period "
               "(50 % of 1/1000 Hz is 0.0005 s; 1/f or more gives a flat line at amplitude + DC)";
    }
    if (a == "rise_time" || a == "fall_time") {
        return std::string(a == "rise_time" ? "rise" : "fall") +
               " time in SECONDS; rise + fall must be less than the period 1/f (the editor shows percent of the "
               "period)";
    }
    if (a == "initial_time") return "delay before the start in seconds (counted in steps of 2/fs)";
    if (a == "time_constant_rc") return "time constant RC in seconds, > 0";
    if (a == "initial_sample") return "SAMPLE INDEX where the sequence starts, >= 0";
    if (a == "numerical_base") return "base a of a^n: |a| < 1 decays, a < 0 alternates, |a| > 1 grows";
    // The trapezoidal pulse needs its own text because its location marks the start of a rise.
    // Impulse and step share the clamped wording below.
    if (a == "location" && e.key == "trapezoidal_pulse") return "SAMPLE INDEX where the rise begins, >= 0";
    if (a == "location") {
        return "SAMPLE INDEX 0 to N-1 (clamped); the editor shows it as a percent of the record "
               "(50 % of 1024 samples is 512)";
    }
    if (a == "start") return "SAMPLE INDEX of the first pulse sample, >= 0";
    if (a == "width") return "pulse length in samples; the editor shows it as a percent of N";
    if (a == "rise" || a == "plateau" || a == "fall") {
        return std::string(a) + " length in samples; the editor shows it as a percent of N";
    }
    return "";
}

}  // namespace ondrel
