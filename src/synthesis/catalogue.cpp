#include "synthesis/catalogue.h"

#include "quarnel/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ondrel {

namespace {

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
constexpr double kRcStartSeconds = (10.0 + 10.0 * 999990.0 / 999.0) * 1e-6;  // RC slider position 10
constexpr double kBaseStart = -2.0 + 62.0 * 4.0 / 99.0;                      // numerical-base slider position 62
constexpr double kPulseLengthPercent = 20.0 * 100.0 / 99.0;                  // pulse-length slider position 20
constexpr double kEdgePercent = 20.0;                                        // rise / fall sliders at position 4
constexpr double kPlateauPercent = 20.0;                                     // plateau dial start
constexpr double kPulseWidthPercent = 50.0;                                  // pulse-width slider position 10

double period_of(double frequency) {
    return 1.0 / std::max(frequency, 1e-12);
}

}  // namespace

std::span<const WaveformRecipe> waveform_catalogue() noexcept {
    return kWaveforms;
}

const WaveformRecipe* find_waveform(std::string_view key) noexcept {
    for (const auto& e : kWaveforms) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

std::optional<double> start_value(const WaveformRecipe& e, std::string_view a, const StartContext& ctx) {
    const bool noise = e.family == "white_noise";
    if (a == "sampling_frequency") return START_FS;
    if (a == "n_samples") return START_N_SAMPLES;
    if (a == e.amplitude_argument) return 1.0;
    if (a == e.dc_argument) return 0.0;
    if (!e.frequency_argument.empty() && a == e.frequency_argument) {
        if (noise) return 1.0;
        if (a == "digital_frequency") return std::numbers::pi / 4.0;
        return 1000.0;
    }
    if (e.key == "pulse_train" && a == "pulse_width") return kPulseWidthPercent / 100.0 * period_of(ctx.frequency);
    if (e.key == "trapezoidal" && (a == "rise_time" || a == "fall_time")) {
        return kEdgePercent / 100.0 * period_of(ctx.frequency);
    }
    if (e.key == "sweep" && (a == "initial_frequency" || a == "final_frequency")) {
        double nyquist = ctx.fs / 2.0;
        return kSweepStartPercent[a == "initial_frequency" ? 0 : 1] / 100.0 * nyquist;
    }
    if (a == "initial_time") return 0.0;
    if (a == "time_constant_rc") return kRcStartSeconds;
    if (a == "initial_sample") return 0.0;
    if (a == "numerical_base") return kBaseStart;
    if (a == "location") return 0.0;
    if (a == "start") return 0.0;
    if (a == "width") return Quarnel::round_half_even(kPulseLengthPercent / 100.0 * ctx.n_samples);
    if (a == "rise" || a == "fall") return Quarnel::round_half_even(kEdgePercent / 100.0 * ctx.n_samples);
    if (a == "plateau") return Quarnel::round_half_even(kPlateauPercent / 100.0 * ctx.n_samples);
    return std::nullopt;
}

std::string start_value_text(const WaveformRecipe& e, std::string_view a) {
    if (a == "signal_type") return START_SIGNAL_TYPE;
    if (e.key == "pulse_train" && a == "pulse_width") return "50 % of the period, in seconds";
    if (e.key == "trapezoidal" && (a == "rise_time" || a == "fall_time")) return "20 % of the period, in seconds";
    if (e.key == "sweep" && a == "initial_frequency") return "20 % of fs/2, in Hz";
    if (e.key == "sweep" && a == "final_frequency") return "80 % of fs/2, in Hz";
    if (a == "width") return "20.2 % of n_samples, rounded";
    if (a == "rise" || a == "fall" || a == "plateau") return "20 % of n_samples, rounded";
    std::optional<double> v = start_value(e, a);
    if (!v) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", *v);
    return buf;
}

}  // namespace ondrel
