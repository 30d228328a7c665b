// The waveform table: one row per waveform, the only place where a waveform's
// identity is written. A row holds the catalogue key and title, the family,
// the generator with its argument rows (name, role, unit, meaning, start
// value), the default signal name, the icon file, the editor's Qt object name
// and preview trace, and the call of the generator by position. Qt-free and
// constexpr, so that the command line, the recipes, the control bar's
// catalogue, the editors' constant tables and the style sheets all read the
// same rows.
//
// A new waveform needs its row here (and its generator and kernel); an own
// editor class only when it has controls of its own. The editor windows of
// rows without one are built from their family's base editor.
#pragma once

#include "synthesis/generate_signal.h"

#include <cstddef>
#include <numbers>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ondrel {

// ---------------------------------------------------------------------------
// Start values shared by the editors' controls and the command line

// The values the editor controls start from, before any saved default is applied.
inline constexpr double START_FS = 48000.0;
inline constexpr double START_N_SAMPLES = 1024.0;
inline constexpr const char* START_FORMAT = "HDF5";
inline constexpr const char* START_SIGNAL_TYPE = "floating_point";

// Counts per volt of the fixed-point controls.
inline constexpr int FIXED_SCALE = 1000;

// Slider scales of the exponential family: t0 in milliseconds, RC in
// microseconds (linear over the positions), the initial sample n0 and the
// numerical base. The editors map their sliders with these, and the start
// values below are the values of the start positions.
inline constexpr double T0_MS_MAX = 1000.0;
inline constexpr int T0_STEPS = 100;
inline constexpr double RC_US_MIN = 10.0;
inline constexpr double RC_US_MAX = 1000000.0;
inline constexpr int RC_STEPS = 1000;
inline constexpr int RC_START_POSITION = 10;  // 10020 µs
inline constexpr int N0_MAX = 1000;
inline constexpr int N0_STEPS = 100;
inline constexpr int BASE_STEPS = 100;
inline constexpr double BASE_MIN = -2.0;
inline constexpr double BASE_MAX = 2.0;
inline constexpr int BASE_START_POSITION = 62;  // 0.5051

constexpr double rc_us_of_position(int position) {
    return RC_US_MIN + position * (RC_US_MAX - RC_US_MIN) / (RC_STEPS - 1);
}
constexpr double base_of_position(int position) {
    return BASE_MIN + position * (BASE_MAX - BASE_MIN) / (BASE_STEPS - 1);
}

// ---------------------------------------------------------------------------
// Argument rows

enum class Family { periodic, non_periodic, white_noise };

// What an argument's value is: a number, one word of a fixed list (the sweep
// law, the modulation), a text (a formula) or a list of numbers (a table of
// points).
enum class ArgumentKind { number, word, text, points };

// What an argument is to the controls and the command line's aliases.
enum class ArgumentRole {
    signal_type,
    amplitude,           // amplitude, or the noise scale factor (--amplitude)
    sampling_frequency,  // --fs
    frequency,           // the frequency control's argument (--frequency)
    dc_level,            // DC level, or the noise mean (--dc)
    n_samples,           // --n
    shape,               // everything else
};

enum class Unit {
    none,                // plain numbers
    hertz,               // "Hz"
    seconds,             // "s"
    samples,             // "samples"
    radians_per_sample,  // "rad/sample"
    volts,               // "V", "counts" in fixed point
    volts_squared,       // "V^2", "counts^2" in fixed point
    degrees,             // "deg"
    radians,             // "rad"
    decibels,            // "dB"
};

// The text of a unit as help texts, recipes and the editors' unit labels show
// it; the volt-based units read in counts in fixed point.
constexpr const char* unit_text(Unit unit, bool fixed_point = false) {
    switch (unit) {
        case Unit::none:
            return "";
        case Unit::hertz:
            return "Hz";
        case Unit::seconds:
            return "s";
        case Unit::samples:
            return "samples";
        case Unit::radians_per_sample:
            return "rad/sample";
        case Unit::volts:
            return fixed_point ? "counts" : "V";
        case Unit::volts_squared:
            return fixed_point ? "counts^2" : "V^2";
        case Unit::degrees:
            return "deg";
        case Unit::radians:
            return "rad";
        case Unit::decibels:
            return "dB";
    }
    return "";
}

// Where an argument starts with untouched controls.
struct StartRule {
    enum Kind {
        none,                  // signal_type: the word, not a number
        constant,              // value
        volts,                 // value volts; value * FIXED_SCALE counts in fixed point
        percent_of_period,     // value % of 1 / frequency, in seconds
        percent_of_nyquist,    // value % of fs / 2, in hertz
        percent_of_n_rounded,  // value % of n_samples, rounded half to even
    };
    Kind kind = none;
    double value = 0.0;
};

struct ArgumentRow {
    std::string_view name;  // "amplitude"
    ArgumentRole role = ArgumentRole::shape;
    Unit unit = Unit::none;
    StartRule start;
    std::string_view meaning;        // one line for help texts
    std::string_view meaning_fixed;  // the same in fixed point, when it differs
    // Caption of the editor control that sets it, when a waveform's editor
    // names it after the waveform ("Square frequency"); empty otherwise.
    std::string_view caption = {};
    // A time in seconds that gives a constant record at 0 or less and at a
    // whole period or more (callers point this out).
    bool flat_outside_period = false;
    ArgumentKind kind = ArgumentKind::number;
    // The words of a word argument, the first one its start value.
    std::span<const std::string_view> choices = {};
    // The start value of a text or points argument ("0,1,0,-1" for points).
    std::string_view start_text = {};
    // May be left out of a call and of a recipe (recipes written before the
    // argument existed); its start value applies. Only trailing arguments.
    bool optional = false;
};

// ---------------------------------------------------------------------------
// Rows

// The generator call of a row by position: signal_type first, numbers after.
using GeneratorInvoker = SampleArray (*)(const generate_signal&, const GeneratorCall&, const ProgressCallback&);

namespace table_detail {

template <class M>
struct member_arity;
template <class... P>
struct member_arity<SampleArray (generate_signal::*)(P...) const> {
    static constexpr std::size_t value = sizeof...(P) - 1;  // without the progress callback
    using parameters = std::tuple<std::decay_t<P>...>;
};

// Argument i of a call as the generator's parameter type takes it.
template <class P>
P call_argument(const GeneratorCall& a, std::size_t i) {
    if constexpr (std::is_same_v<P, std::string_view>) {
        return a.text(i);
    } else if constexpr (std::is_same_v<P, std::span<const double>>) {
        return a.points(i);
    } else {
        return a.num(i);
    }
}

template <auto Member, std::size_t... I>
SampleArray call_positional(const generate_signal& g, const GeneratorCall& a, const ProgressCallback& p,
                            std::index_sequence<I...>) {
    using Params = typename member_arity<decltype(Member)>::parameters;
    return (g.*Member)(a.type(0), call_argument<std::tuple_element_t<I + 1, Params>>(a, I + 1)..., p);
}

template <auto Member>
SampleArray invoke(const generate_signal& g, const GeneratorCall& a, const ProgressCallback& p) {
    return call_positional<Member>(g, a, p, std::make_index_sequence<member_arity<decltype(Member)>::value - 1>());
}

}  // namespace table_detail

struct GeneratorCallRow {
    GeneratorInvoker call = nullptr;
    std::size_t argument_count = 0;  // signal_type included
};

// The call row of a generator operation of generate_signal.
template <auto Member>
constexpr GeneratorCallRow by_position() {
    return {&table_detail::invoke<Member>, table_detail::member_arity<decltype(Member)>::value};
}

struct Waveform {
    std::string_view key;    // "sine" ... "laplacian"; what the control bar emits
    std::string_view title;  // "Sine wave"; the popup's tooltip
    Family family = Family::periodic;
    std::string_view generator;  // "sine_wave_generator"
    std::span<const ArgumentRow> arguments;
    std::string_view waveform_name;  // default signal name, "sine_wave"
    std::string_view icon_file;      // "sin-wave.png"
    std::string_view object_name;    // the editor window's Qt object name, "SineEditor"
    std::string_view preview_kind;   // the editor preview's trace, "sine"
    GeneratorCallRow invoke;
    // The editor window's title and the title of the error box when opening it
    // fails, where they differ from `title`.
    std::string_view editor_title = {};
    std::string_view open_error_title = {};
    // False for a waveform the command line offers but the windows do not yet
    // (its editor is still to come): the bar, the editors and the style leave it out.
    bool in_windows = true;

    [[nodiscard]] constexpr std::string_view window_title() const {
        return editor_title.empty() ? title : editor_title;
    }
    [[nodiscard]] constexpr std::string_view error_title() const {
        return open_error_title.empty() ? window_title() : open_error_title;
    }
    // The row of an argument, or nullptr.
    [[nodiscard]] constexpr const ArgumentRow* argument(std::string_view name) const {
        for (const ArgumentRow& a : arguments)
            if (a.name == name) return &a;
        return nullptr;
    }
    // The argument with a role, or nullptr.
    [[nodiscard]] constexpr const ArgumentRow* argument_with(ArgumentRole role) const {
        for (const ArgumentRow& a : arguments)
            if (a.role == role) return &a;
        return nullptr;
    }
    // Names of the amplitude, frequency and DC arguments ("" when absent).
    [[nodiscard]] constexpr std::string_view amplitude_argument() const { return role_name(ArgumentRole::amplitude); }
    [[nodiscard]] constexpr std::string_view frequency_argument() const { return role_name(ArgumentRole::frequency); }
    [[nodiscard]] constexpr std::string_view dc_argument() const { return role_name(ArgumentRole::dc_level); }
    [[nodiscard]] constexpr bool draws_random_numbers() const {
        if (family == Family::white_noise) return true;
        for (const ArgumentRow& a : arguments)  // a formula may call rand() and randn()
            if (a.kind == ArgumentKind::text) return true;
        return false;
    }
    // Arguments a call or a recipe must give (the optional ones at the end may be left out).
    [[nodiscard]] constexpr std::size_t required_arguments() const {
        std::size_t n = 0;
        for (const ArgumentRow& a : arguments) n += a.optional ? 0 : 1;
        return n;
    }

private:
    [[nodiscard]] constexpr std::string_view role_name(ArgumentRole role) const {
        const ArgumentRow* a = argument_with(role);
        return a ? a->name : std::string_view();
    }
};

namespace table_detail {

using R = ArgumentRole;
using S = StartRule;

inline constexpr ArgumentRow kSignalType{"signal_type", R::signal_type, Unit::none, {}, "", ""};
inline constexpr ArgumentRow kFs{"sampling_frequency",
                                 R::sampling_frequency,
                                 Unit::hertz,
                                 {S::constant, START_FS},
                                 "sampling frequency fs in hertz, > 0; stored in the file",
                                 ""};
inline constexpr ArgumentRow kN{"n_samples",
                                R::n_samples,
                                Unit::samples,
                                {S::constant, START_N_SAMPLES},
                                "number of samples N, at least 1 (cut toward zero)",
                                ""};
inline constexpr ArgumentRow kWaveAmplitude{"amplitude",
                                            R::amplitude,
                                            Unit::volts,
                                            {S::volts, 1.0},
                                            "peak amplitude in volts; negative inverts the wave",
                                            "peak amplitude in counts (1 V = 1000 counts); negative inverts the wave"};
inline constexpr ArgumentRow kAmplitude{"amplitude",
                                        R::amplitude,
                                        Unit::volts,
                                        {S::volts, 1.0},
                                        "peak amplitude in volts",
                                        "peak amplitude in counts (1 V = 1000 counts)"};
inline constexpr ArgumentRow kDc{"dc_level",
                                 R::dc_level,
                                 Unit::volts,
                                 {S::volts, 0.0},
                                 "DC level added to every sample, in volts",
                                 "DC level added to every sample, in counts (1 V = 1000 counts)"};

constexpr ArgumentRow wave_frequency(std::string_view name, std::string_view caption) {
    return {name, R::frequency, Unit::hertz, {S::constant, 1000.0}, "waveform frequency f in hertz, 0 < f <= fs/2",
            "",   caption};
}

inline constexpr ArgumentRow kPeriodPercent[] = {
    {"pulse_width",
     R::shape,
     Unit::seconds,
     {S::percent_of_period, 50.0},
     "high time of each period in SECONDS, 0 to 1/f; the editor shows it as a percent of the period "
     "(50 % of 1/1000 Hz is 0.0005 s; 1/f or more gives a flat line at amplitude + DC)",
     "",
     {},
     true},
    {"rise_time",
     R::shape,
     Unit::seconds,
     {S::percent_of_period, 20.0},
     "rise time in SECONDS; rise + fall must be less than the period 1/f (the editor shows percent of the period)",
     ""},
    {"fall_time",
     R::shape,
     Unit::seconds,
     {S::percent_of_period, 20.0},
     "fall time in SECONDS; rise + fall must be less than the period 1/f (the editor shows percent of the period)",
     ""},
};

inline constexpr ArgumentRow kPhase{"phase",
                                    R::shape,
                                    Unit::degrees,
                                    {S::constant, 0.0},
                                    "phase offset in degrees, -180 to 180: sample n sits at the cycle position "
                                    "n f / fs + phase / 360",
                                    "",
                                    "Phase",
                                    false,
                                    ArgumentKind::number,
                                    {},
                                    {},
                                    true};

#define ONDREL_WAVE_ARGS(name, frequency, caption)                                                                    \
    inline constexpr ArgumentRow name[] = {kSignalType, kWaveAmplitude, kFs, wave_frequency(frequency, caption), kDc, \
                                           kN,          kPhase}
ONDREL_WAVE_ARGS(kSineArgs, "sine_frequency", "Sine frequency");
ONDREL_WAVE_ARGS(kSquareArgs, "square_frequency", "Square frequency");
ONDREL_WAVE_ARGS(kTriangleArgs, "triangle_frequency", "Triangle frequency");
ONDREL_WAVE_ARGS(kSawtoothArgs, "sawtooth_frequency", "Sawtooth frequency");
ONDREL_WAVE_ARGS(kReverseSawtoothArgs, "reverse_sawtooth_frequency", "Reverse sawtooth frequency");
ONDREL_WAVE_ARGS(kImpulseTrainArgs, "impulse_frequency", "Impulse frequency");
#undef ONDREL_WAVE_ARGS

inline constexpr ArgumentRow kPulseTrainArgs[] = {
    kSignalType, kWaveAmplitude,    kFs,   wave_frequency("pulse_frequency", "Pulse frequency"), kDc,
    kN,          kPeriodPercent[0], kPhase};
inline constexpr ArgumentRow kTrapezoidalArgs[] = {kSignalType,
                                                   kWaveAmplitude,
                                                   kFs,
                                                   wave_frequency("trapezoidal_frequency", "Trapezoidal frequency"),
                                                   kDc,
                                                   kN,
                                                   kPeriodPercent[1],
                                                   kPeriodPercent[2],
                                                   kPhase};

inline constexpr std::string_view kSweepLaws[] = {"linear", "logarithmic", "quadratic", "hyperbolic"};

inline constexpr ArgumentRow kSweepArgs[] = {
    kSignalType,
    kAmplitude,
    kFs,
    kDc,
    kN,
    {"initial_frequency",
     R::shape,
     Unit::hertz,
     {S::percent_of_nyquist, 20.0},
     "start frequency f1 in hertz, 0 < f1 < final frequency",
     ""},
    {"final_frequency",
     R::shape,
     Unit::hertz,
     {S::percent_of_nyquist, 80.0},
     "end frequency f2 in hertz, f2 < fs/2",
     ""},
    {"method",
     R::shape,
     Unit::none,
     {},
     "frequency law from f1 at t = 0 to f2 at the record's end (t = N/fs): linear, logarithmic, quadratic "
     "or hyperbolic",
     "",
     "Law",
     false,
     ArgumentKind::word,
     kSweepLaws,
     {},
     true},
    {"phase",
     R::shape,
     Unit::degrees,
     {S::constant, 0.0},
     "phase offset in degrees, -180 to 180, added to the sine's argument",
     "",
     "Phase",
     false,
     ArgumentKind::number,
     {},
     {},
     true},
};

inline constexpr ArgumentRow kInitialTime{"initial_time",
                                          R::shape,
                                          Unit::seconds,
                                          {S::constant, 0.0},
                                          "delay before the start in seconds (counted in steps of 2/fs)",
                                          ""};
inline constexpr ArgumentRow kTimeConstant{"time_constant_rc",
                                           R::shape,
                                           Unit::seconds,
                                           {S::constant, rc_us_of_position(RC_START_POSITION) * 1e-6},
                                           "time constant RC in seconds, > 0",
                                           ""};
inline constexpr ArgumentRow kInitialSample{
    "initial_sample", R::shape, Unit::samples, {S::constant, 0.0}, "SAMPLE INDEX where the sequence starts, >= 0", ""};
inline constexpr ArgumentRow kNumericalBase{"numerical_base",
                                            R::shape,
                                            Unit::none,
                                            {S::constant, base_of_position(BASE_START_POSITION)},
                                            "base a of a^n: |a| < 1 decays, a < 0 alternates, |a| > 1 grows",
                                            ""};

inline constexpr ArgumentRow kExponentialArgs[] = {kSignalType, kAmplitude, kFs, kDc, kN, kInitialTime, kTimeConstant};
inline constexpr ArgumentRow kDampedSineArgs[] = {
    kSignalType,
    kAmplitude,
    kFs,
    {"sine_frequency", R::frequency, Unit::hertz, {S::constant, 1000.0}, "sine frequency in hertz, 0 < f <= fs/2", ""},
    kDc,
    kN,
    kInitialTime,
    kTimeConstant};
inline constexpr ArgumentRow kDiscreteExponentialArgs[] = {kSignalType, kAmplitude,     kFs,           kDc,
                                                           kN,          kInitialSample, kNumericalBase};
inline constexpr ArgumentRow kDampedDiscreteArgs[] = {kSignalType,
                                                      kAmplitude,
                                                      kFs,
                                                      {"digital_frequency",
                                                       R::frequency,
                                                       Unit::radians_per_sample,
                                                       {S::constant, std::numbers::pi / 4.0},
                                                       "angular frequency in radians per sample, 0 to pi",
                                                       "",
                                                       "Digital frequency"},
                                                      kDc,
                                                      kN,
                                                      kInitialSample,
                                                      kNumericalBase};

inline constexpr ArgumentRow kLocationArgs[] = {
    kSignalType,
    kAmplitude,
    kFs,
    kDc,
    kN,
    {"location",
     R::shape,
     Unit::samples,
     {S::constant, 0.0},
     "SAMPLE INDEX 0 to N-1 (clamped); the editor shows it as a percent of the record (50 % of 1024 samples is 512)",
     ""},
};
inline constexpr ArgumentRow kPulseArgs[] = {
    kSignalType,
    kAmplitude,
    kFs,
    kDc,
    kN,
    {"start", R::shape, Unit::samples, {S::constant, 0.0}, "SAMPLE INDEX of the first pulse sample, >= 0", ""},
    // the pulse-length slider's start position 20 of 0..99 over 0..100 %
    {"width",
     R::shape,
     Unit::samples,
     {S::percent_of_n_rounded, 20.0 * 100.0 / 99.0},
     "pulse length in samples; the editor shows it as a percent of N",
     ""},
};
inline constexpr ArgumentRow kTrapezoidalPulseArgs[] = {
    kSignalType,
    kAmplitude,
    kFs,
    kDc,
    kN,
    {"location", R::shape, Unit::samples, {S::constant, 0.0}, "SAMPLE INDEX where the rise begins, >= 0", ""},
    {"rise",
     R::shape,
     Unit::samples,
     {S::percent_of_n_rounded, 20.0},
     "rise length in samples; the editor shows it as a percent of N",
     ""},
    {"plateau",
     R::shape,
     Unit::samples,
     {S::percent_of_n_rounded, 20.0},
     "plateau length in samples; the editor shows it as a percent of N",
     ""},
    {"fall",
     R::shape,
     Unit::samples,
     {S::percent_of_n_rounded, 20.0},
     "fall length in samples; the editor shows it as a percent of N",
     ""},
};

inline constexpr ArgumentRow kNoiseArgs[] = {
    kSignalType,
    {"scale_factor",
     R::amplitude,
     Unit::none,
     {S::constant, 1.0},
     "factor applied to the zero-mean base sequence, >= 0",
     ""},
    kFs,
    {"variance",
     R::frequency,
     Unit::volts_squared,
     {S::constant, 1.0},
     "variance of the base sequence, >= 0; output variance = scale_factor^2 * variance",
     "",
     "Variance"},
    {"sequence_mean",
     R::dc_level,
     Unit::volts,
     {S::constant, 0.0},
     "mean added after scaling, in volts",
     "mean added after scaling, in counts"},
    kN,
};

inline constexpr std::string_view kModulations[] = {"am", "fm", "pm"};
inline constexpr std::string_view kModulatingShapes[] = {"sine", "square", "triangle"};

inline constexpr ArgumentRow kModulatedArgs[] = {
    kSignalType,
    {"amplitude",
     R::amplitude,
     Unit::volts,
     {S::volts, 1.0},
     "carrier peak amplitude A in volts",
     "carrier peak amplitude A in counts (1 V = 1000 counts)"},
    kFs,
    {"carrier_frequency",
     R::frequency,
     Unit::hertz,
     {S::constant, 1000.0},
     "carrier frequency fc in hertz, 0 < fc <= fs/2",
     "",
     "Carrier frequency"},
    kDc,
    kN,
    {"modulation",
     R::shape,
     Unit::none,
     {},
     "am: A (1 + depth m) sin(2 pi fc t); fm: A sin(2 pi fc t + 2 pi deviation \u222b m dt); "
     "pm: A sin(2 pi fc t + index m)",
     "",
     "Modulation",
     false,
     ArgumentKind::word,
     kModulations},
    {"modulating_shape",
     R::shape,
     Unit::none,
     {},
     "shape of the modulating signal m (peak 1, m = 0 at t = 0): sine, square or triangle",
     "",
     "Modulating shape",
     false,
     ArgumentKind::word,
     kModulatingShapes},
    {"modulating_frequency",
     R::shape,
     Unit::hertz,
     {S::constant, 100.0},
     "frequency fm of the modulating signal in hertz, 0 < fm <= fs/2",
     "",
     "Modulating frequency"},
    {"depth",
     R::shape,
     Unit::none,
     {S::constant, 0.5},
     "AM depth, >= 0; above 1 the envelope crosses zero (over-modulation)",
     "",
     "Depth"},
    {"deviation",
     R::shape,
     Unit::hertz,
     {S::constant, 200.0},
     "FM peak frequency deviation in hertz, >= 0",
     "",
     "Deviation"},
    {"index",
     R::shape,
     Unit::radians,
     {S::constant, 1.0},
     "PM index (peak phase deviation) in radians, >= 0",
     "",
     "Index"},
};

inline constexpr ArgumentRow kExpressionArgs[] = {
    kSignalType,
    {"amplitude",
     R::amplitude,
     Unit::volts,
     {S::volts, 1.0},
     "factor applied to the formula's value, in volts",
     "factor applied to the formula's value, in counts (1 V = 1000 counts)"},
    kFs,
    kDc,
    kN,
    {"formula",
     R::shape,
     Unit::none,
     {},
     "formula of t (s), n, fs, N: pi e sin cos tan exp log sqrt abs sign floor ceil mod min max clip, "
     "square(x) triangle(x) sawtooth(x) pulse(x,width) of a phase x in radians, rand() randn()",
     "",
     "Formula",
     false,
     ArgumentKind::text,
     {},
     "sin(2*pi*1000*t)"},
};

inline constexpr ArgumentRow kArbitraryArgs[] = {
    kSignalType,
    kWaveAmplitude,
    kFs,
    {"frequency",
     R::frequency,
     Unit::hertz,
     {S::constant, 1000.0},
     "repetition frequency f in hertz, 0 < f <= fs/2",
     "",
     "Frequency"},
    kDc,
    kN,
    {"points",
     R::shape,
     Unit::none,
     {},
     "one period as at least 2 points, equally spaced and repeated with linear interpolation; the table's "
     "peak |value| maps to the amplitude",
     "",
     "Points",
     false,
     ArgumentKind::points,
     {},
     "0,1,0,-1"},
};

using G = generate_signal;
using F = Family;

}  // namespace table_detail

// All rows in catalogue order (periodic, non-periodic, white noise); the order
// of the popups' buttons and of the main window's editors.
inline constexpr Waveform WAVEFORMS[] = {
    // clang-format off
    {"sine", "Sine wave", table_detail::F::periodic, "sine_wave_generator", table_detail::kSineArgs,
     "sine_wave", "sin-wave.png", "SineEditor", "sine",
     by_position<&table_detail::G::sine_wave_generator>()},
    {"square", "Square wave", table_detail::F::periodic, "square_wave_generator", table_detail::kSquareArgs,
     "square_wave", "square-wave.png", "SquareEditor", "square",
     by_position<&table_detail::G::square_wave_generator>()},
    {"triangle", "Triangle wave", table_detail::F::periodic, "triangle_wave_generator", table_detail::kTriangleArgs,
     "triangle_wave", "triangle-wave.png", "TriangleEditor", "triangle",
     by_position<&table_detail::G::triangle_wave_generator>()},
    {"sawtooth", "Sawtooth wave", table_detail::F::periodic, "sawtooth_wave_generator", table_detail::kSawtoothArgs,
     "sawtooth_wave", "sawtooth-wave.png", "SawtoothEditor", "sawtooth",
     by_position<&table_detail::G::sawtooth_wave_generator>()},
    {"reverse_sawtooth", "Reverse sawtooth wave", table_detail::F::periodic, "reverse_sawtooth_wave_generator",
     table_detail::kReverseSawtoothArgs,
     "reverse_sawtooth_wave", "reverse-sawtooth-wave.png", "ReverseSawtoothEditor", "reverse_sawtooth",
     by_position<&table_detail::G::reverse_sawtooth_wave_generator>()},
    {"impulse_train", "Impulse train wave", table_detail::F::periodic, "impulse_train_wave_generator",
     table_detail::kImpulseTrainArgs,
     "impulse_train_wave", "impulse-train.png", "ImpulseTrainEditor", "impulse_train",
     by_position<&table_detail::G::impulse_train_wave_generator>(), {}, "Impulse train"},
    {"pulse_train", "Pulse train wave", table_detail::F::periodic, "pulse_train_wave_generator",
     table_detail::kPulseTrainArgs,
     "pulse_train_wave", "pulse-train.png", "PulseTrainEditor", "pulse_train",
     by_position<&table_detail::G::pulse_train_wave_generator>(), {}, "Pulse train"},
    {"trapezoidal", "Trapezoidal wave", table_detail::F::periodic, "trapezoidal_wave_generator",
     table_detail::kTrapezoidalArgs,
     "trapezoidal_wave", "trapezoidal-wave.png", "TrapezoidalEditor", "trapezoidal",
     by_position<&table_detail::G::trapezoidal_wave_generator>()},
    {"modulated", "Modulated signal", table_detail::F::periodic, "modulated_signal_generator",
     table_detail::kModulatedArgs,
     "modulated_signal", "modulated-signal.png", "ModulatedEditor", "modulated",
     by_position<&table_detail::G::modulated_signal_generator>()},
    {"arbitrary", "Arbitrary waveform", table_detail::F::periodic, "arbitrary_waveform_generator",
     table_detail::kArbitraryArgs,
     "arbitrary_waveform", "arbitrary-waveform.png", "ArbitraryEditor", "arbitrary",
     by_position<&table_detail::G::arbitrary_waveform_generator>()},

    {"sweep", "Sweep signal", table_detail::F::non_periodic, "sweep_signal_generator", table_detail::kSweepArgs,
     "sweep_signal", "sweep-signal.png", "SweepEditor", "sweep",
     by_position<&table_detail::G::sweep_signal_generator>()},
    {"exponential", "Exponential signal", table_detail::F::non_periodic, "exponential_signal_generator",
     table_detail::kExponentialArgs,
     "exponential_signal", "exponential.png", "ExponentialEditor", "exponential",
     by_position<&table_detail::G::exponential_signal_generator>()},
    {"damped_sine", "Damped sine signal", table_detail::F::non_periodic, "damped_sine_signal_generator",
     table_detail::kDampedSineArgs,
     "damped_sine_signal", "sine-wave-multiplied-by-an-exponential.png", "DampedSineEditor", "damped_sine",
     by_position<&table_detail::G::damped_sine_signal_generator>()},
    {"discrete_time_exponential", "Discrete-time exponential", table_detail::F::non_periodic,
     "discrete_time_exponential_signal_generator", table_detail::kDiscreteExponentialArgs,
     "discrete_time_exponential", "negative-alpha-discrete-sequence.png", "DiscreteTimeExponentialEditor",
     "discrete_exponential",
     by_position<&table_detail::G::discrete_time_exponential_signal_generator>()},
    {"exponentially_damped_discrete_sinusoid", "Exponentially damped discrete sinusoid",
     table_detail::F::non_periodic, "exponentially_damped_discrete_sinusoid_generator",
     table_detail::kDampedDiscreteArgs,
     "exponentially_damped_discrete_sinusoid", "exponentially-damped-discrete-sinusoid.png",
     "ExponentiallyDampedDiscreteSinusoidEditor", "damped_discrete_sinusoid",
     by_position<&table_detail::G::exponentially_damped_discrete_sinusoid_generator>(),
     "Exponentially damped discrete-time sinusoid"},
    {"impulse", "Impulse signal", table_detail::F::non_periodic, "impulse_signal_generator",
     table_detail::kLocationArgs,
     "impulse_signal", "impulso.png", "ImpulseEditor", "impulse",
     by_position<&table_detail::G::impulse_signal_generator>()},
    {"step", "Step signal", table_detail::F::non_periodic, "step_signal_generator", table_detail::kLocationArgs,
     "step_signal", "step.png", "StepEditor", "step",
     by_position<&table_detail::G::step_signal_generator>()},
    {"rectangular_pulse", "Rectangular pulse signal", table_detail::F::non_periodic,
     "rectangular_pulse_signal_generator", table_detail::kPulseArgs,
     "rectangular_pulse_signal", "rectangular-pulse.png", "RectangularPulseEditor", "rectangular_pulse",
     by_position<&table_detail::G::rectangular_pulse_signal_generator>()},
    {"triangle_pulse", "Triangle pulse signal", table_detail::F::non_periodic, "triangle_pulse_signal_generator",
     table_detail::kPulseArgs,
     "triangle_pulse_signal", "triangle-pulse.png", "TrianglePulseEditor", "triangle_pulse",
     by_position<&table_detail::G::triangle_pulse_signal_generator>()},
    {"trapezoidal_pulse", "Trapezoidal pulse signal", table_detail::F::non_periodic,
     "trapezoidal_pulse_signal_generator", table_detail::kTrapezoidalPulseArgs,
     "trapezoidal_pulse_signal", "trapezoidal-pulse.png", "TrapezoidalPulseEditor", "trapezoidal_pulse",
     by_position<&table_detail::G::trapezoidal_pulse_signal_generator>()},
    {"expression", "Expression signal", table_detail::F::non_periodic, "expression_signal_generator",
     table_detail::kExpressionArgs,
     "expression_signal", "expression-signal.png", "ExpressionEditor", "expression",
     by_position<&table_detail::G::expression_signal_generator>()},

    {"gaussian", "Gaussian distribution white noise", table_detail::F::white_noise,
     "gaussian_white_noise_generator", table_detail::kNoiseArgs,
     "gaussian_white_noise", "gaussian-distribution-white-noise.png", "GaussianNoiseEditor", "gaussian_noise",
     by_position<&table_detail::G::gaussian_white_noise_generator>()},
    {"uniform", "Uniform distribution white noise", table_detail::F::white_noise,
     "uniform_white_noise_generator", table_detail::kNoiseArgs,
     "uniform_white_noise", "uniform-distribution-white-noise.png", "UniformNoiseEditor", "uniform_noise",
     by_position<&table_detail::G::uniform_white_noise_generator>()},
    {"laplacian", "Laplacian distribution white noise", table_detail::F::white_noise,
     "laplacian_white_noise_generator", table_detail::kNoiseArgs,
     "laplacian_white_noise", "laplace-distribution-white-noise.png", "LaplacianNoiseEditor", "laplacian_noise",
     by_position<&table_detail::G::laplacian_white_noise_generator>()},
    {"pink", "Pink noise", table_detail::F::white_noise, "pink_noise_generator", table_detail::kNoiseArgs,
     "pink_noise", "pink-noise.png", "PinkNoiseEditor", "pink_noise",
     by_position<&table_detail::G::pink_noise_generator>()},
    {"brown", "Brown noise", table_detail::F::white_noise, "brown_noise_generator", table_detail::kNoiseArgs,
     "brown_noise", "brown-noise.png", "BrownNoiseEditor", "brown_noise",
     by_position<&table_detail::G::brown_noise_generator>()},
    // clang-format on
};

namespace table_detail {

// Every row's argument rows match its generator's parameters, and keys,
// generators and object names are unique.
constexpr bool rows_are_consistent() {
    for (std::size_t i = 0; i < std::size(WAVEFORMS); ++i) {
        const Waveform& w = WAVEFORMS[i];
        if (w.invoke.argument_count != w.arguments.size()) return false;
        if (w.arguments.empty() || w.arguments[0].role != ArgumentRole::signal_type) return false;
        bool optional_seen = false;  // optional arguments only at the end
        for (const ArgumentRow& a : w.arguments) {
            if (optional_seen && !a.optional) return false;
            optional_seen = optional_seen || a.optional;
            if (a.kind == ArgumentKind::word && a.choices.empty()) return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const Waveform& o = WAVEFORMS[j];
            if (o.key == w.key || o.generator == w.generator || o.object_name == w.object_name) return false;
        }
    }
    return true;
}
static_assert(rows_are_consistent(), "a waveform row disagrees with its generator or repeats another row");

}  // namespace table_detail

// All rows in catalogue order.
constexpr std::span<const Waveform> waveform_catalogue() noexcept {
    return WAVEFORMS;
}
// The rows of one family, in catalogue order.
std::vector<const Waveform*> waveforms_of(Family family);

// The row of a key, or nullptr.
constexpr const Waveform* find_waveform(std::string_view key) noexcept {
    for (const Waveform& w : WAVEFORMS)
        if (w.key == key) return &w;
    return nullptr;
}
// The row whose generator is `generator`, or nullptr.
constexpr const Waveform* find_waveform_by_generator(std::string_view generator) noexcept {
    for (const Waveform& w : WAVEFORMS)
        if (w.generator == generator) return &w;
    return nullptr;
}
// The row of a key that must exist (a compile-time error otherwise).
consteval const Waveform& waveform_row(std::string_view key) {
    const Waveform* w = find_waveform(key);
    if (w == nullptr) throw "no waveform row with this key";
    return *w;
}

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

// The start value of one generator argument of a waveform as an editor's Run
// would pass it with untouched controls (derived values such as a pulse width
// in seconds or a pulse length in samples follow `ctx`). None for
// "signal_type" and for names the generator does not take.
std::optional<double> start_value(const Waveform& entry, std::string_view argument, const StartContext& ctx = {});

// The start value of a word, text or points argument as text ("linear",
// "sin(2*pi*1000*t)", "0,1,0,-1"); none for numbers and unknown names.
std::optional<std::string> start_text(const Waveform& entry, std::string_view argument);

// The points of a table given as text: numbers separated by commas, blanks
// or line breaks ("0,1,0.5,-1"). GeneratorError naming the first item that is
// not a number.
std::vector<double> parse_points(std::string_view text);

// The shortest text of a table of points that reads back to the same numbers.
std::string points_text(std::span<const double> points);

// The generator call of a Run with untouched controls: the sample-type word,
// then every argument's start value (numbers, words, texts and points).
std::vector<GeneratorArg> start_arguments(const Waveform& entry, std::string_view signal_type,
                                          const StartContext& ctx = {});

// A short description of a start value for help texts ("1000", "50 % of the
// period", "20.2 % of n_samples, rounded", ...).
std::string start_value_text(const Waveform& entry, std::string_view argument, bool fixed_point = false);

// The unit of a generator argument as stored in recipes and shown in help
// texts: "Hz", "s", "V", "counts", "samples", "rad/sample", "V^2", ... and
// an empty text for plain numbers (the numerical base, the noise scale
// factor). Voltages are counts in fixed point.
std::string argument_unit(const Waveform& entry, std::string_view argument, bool fixed_point = false);

// One line on what an argument means and its valid range, for help texts.
std::string argument_meaning(const Waveform& entry, std::string_view argument, bool fixed_point = false);

}  // namespace ondrel
