// The twenty-one waveforms by catalogue key, with the generator each editor
// calls and the values its controls start from. Qt-free, so that the
// command line and the windows share one table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondrel {

struct WaveformRecipe {
    std::string_view key;            // "sine" ... "laplacian"
    std::string_view title;          // "Sine wave"
    std::string_view family;         // "periodic", "non_periodic", "white_noise"
    std::string_view generator;      // "sine_wave_generator"
    std::string_view waveform_name;  // default signal name, "sine_wave"
    // The generator's argument that the frequency control sets ("sine_frequency",
    // "digital_frequency", "variance", ...); empty when there is none.
    std::string_view frequency_argument;
    // The amplitude and DC arguments ("amplitude"/"scale_factor", "dc_level"/"sequence_mean").
    std::string_view amplitude_argument;
    std::string_view dc_argument;
};

// All entries in catalogue order (periodic, non-periodic, white noise).
std::span<const WaveformRecipe> waveform_catalogue() noexcept;
// The entry of a key, or nullptr.
const WaveformRecipe* find_waveform(std::string_view key) noexcept;

// The values the editor controls start from, before any saved default is applied.
inline constexpr double START_FS = 48000.0;
inline constexpr double START_N_SAMPLES = 1024.0;
inline constexpr const char* START_FORMAT = "HDF5";
inline constexpr const char* START_SIGNAL_TYPE = "floating_point";

// What a derived start value depends on: the sampling frequency, the sample
// count and the frequency-control value actually used for the call.
struct StartContext {
    double fs = START_FS;
    double n_samples = START_N_SAMPLES;
    double frequency = 1000.0;
    // Fixed point: the amplitude and DC controls of the voltage editors hold
    // counts (1 V = FIXED_SCALE counts), so the amplitude starts at 1000.
    bool fixed_point = false;
};

// Counts per volt of the fixed-point controls.
inline constexpr double FIXED_SCALE = 1000.0;

// The start value of one generator argument of a waveform as an editor's Run
// would pass it with untouched controls (derived values such as a pulse width
// in seconds or a pulse length in samples follow `ctx`). None for
// "signal_type" and for names the generator does not take.
std::optional<double> start_value(const WaveformRecipe& entry, std::string_view argument, const StartContext& ctx = {});

// A short description of a start value for help texts ("1000", "50 % of the
// period", "20.2 % of n_samples, rounded", ...).
std::string start_value_text(const WaveformRecipe& entry, std::string_view argument, bool fixed_point = false);

// The unit of a generator argument as stored in recipes and shown in help
// texts: "Hz", "s", "V", "counts", "samples", "rad/sample", "V^2", ... and
// an empty text for plain numbers (the numerical base, the noise scale
// factor). Voltages are counts in fixed point, except for the noise
// generators, whose controls keep their floating-point meaning.
std::string argument_unit(const WaveformRecipe& entry, std::string_view argument, bool fixed_point = false);

// One line on what an argument means and its valid range, for help texts.
std::string argument_meaning(const WaveformRecipe& entry, std::string_view argument, bool fixed_point = false);

// The entry whose generator is `generator`, or nullptr.
const WaveformRecipe* find_waveform_by_generator(std::string_view generator) noexcept;

}  // namespace ondrel
