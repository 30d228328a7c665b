// The frame every generator shares: tenths and progress calls, sample-type
// words, integer conversion, refusals and their order, calling by name, and
// the sample array itself.
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace ondrel;

// Serves as the exact upper bound of the digital frequency: this value is accepted below, and the
// same value plus 1e-9 is refused.
constexpr double kPi = 3.141592653589793;

// Records every progress call.
struct ProgressLog {
    std::vector<int> calls;
    // The callback holds a pointer to this log, so the log must outlive the call it is passed to
    // and must not be moved meanwhile.
    ProgressCallback callback() {
        return [this](int p) { calls.push_back(p); };
    }
};

// The percentages expected from one complete run. A tenth that holds no samples still reports, so
// the list is the same for a record of one sample.
const std::vector<int> kTenSteps = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// Arguments that every generator accepts, for a record of n samples.
std::vector<GeneratorArg> valid_arguments(std::string_view op, const char* type, double n) {
    // Trailing optional arguments are left out here and below. At 50 Hz the period is 0.02 s, so a
    // pulse width of 0.004 s fits inside it.
    if (op == "pulse_train_wave_generator") return {type, 1.0, 1000.0, 50.0, 0.5, n, 0.004};
    // Rise and fall add up to 0.008 s, under the 0.02 s period; a sum equal to the period would
    // already be refused.
    if (op == "trapezoidal_wave_generator") return {type, 1.0, 1000.0, 50.0, 0.5, n, 0.004, 0.004};
    // The sweep runs from 10 to 200 Hz: the start must lie below the end, and the end strictly
    // below fs/2, here 500 Hz.
    if (op == "sweep_signal_generator") return {type, 1.0, 1000.0, 0.5, n, 10.0, 200.0};
    if (op == "exponential_signal_generator") return {type, 1.0, 1000.0, 0.5, n, 0.002, 0.01};
    if (op == "damped_sine_signal_generator") return {type, 1.0, 1000.0, 50.0, 0.5, n, 0.002, 0.01};
    if (op == "discrete_time_exponential_signal_generator") return {type, 1.0, 1000.0, 0.5, n, 2.0, 0.9};
    // The 0.3 is a digital frequency in radians per sample, which has to lie between 0 and pi, so
    // it is not tied to the sampling rate of 1000.
    if (op == "exponentially_damped_discrete_sinusoid_generator") return {type, 1.0, 1000.0, 0.3, 0.5, n, 2.0, 0.9};
    if (op == "impulse_signal_generator" || op == "step_signal_generator") return {type, 1.0, 1000.0, 0.5, n, 3.0};
    if (op == "rectangular_pulse_signal_generator" || op == "triangle_pulse_signal_generator")
        return {type, 1.0, 1000.0, 0.5, n, 2.0, 6.0};
    if (op == "trapezoidal_pulse_signal_generator") return {type, 1.0, 1000.0, 0.5, n, 1.0, 3.0, 2.0, 3.0};
    // Matching on part of the name covers the five noise generators in the catalogue. Their fourth
    // and fifth values come before the count, so n sits at index 5 here, not at index 4 as in the
    // pulse calls.
    if (op.find("noise") != std::string_view::npos) return {type, 1.0, 1000.0, 1.0, 0.5, n};
    if (op == "modulated_signal_generator")
        return {type, 1.0, 1000.0, 50.0, 0.5, n, "fm", "triangle", 7.0, 0.5, 20.0, 1.0};
    // The formula contains randn(), so comparisons between two records of this generator rely on
    // both being made with the same seed.
    if (op == "expression_signal_generator") return {type, 1.0, 1000.0, 0.5, n, "sin(2*pi*50*t) + 0.1*randn()"};
    if (op == "arbitrary_waveform_generator") return {type, 1.0, 1000.0, 50.0, 0.5, n, std::vector<double>{0, 2, -1}};
    // The fallback fits the plain periodic waveforms. A new catalogue entry with another argument
    // list needs its own branch above, or the tests that walk the catalogue will call it with
    // these values.
    return {type, 1.0, 1000.0, 50.0, 0.5, n};
}

// --- Tenths and progress ----------------------------------------------------

TEST(Tenths, BoundsForFifteenAndOneSample) {
    // Tenth k is the half-open range from floor(n*(k-1)/10) to floor(n*k/10). For n = 15 and k = 4
    // that is floor(4.5) = 4 up to floor(6) = 6, so the lengths alternate between one and two
    // samples.
    const std::vector<std::pair<std::int64_t, std::int64_t>> fifteen = {{0, 1}, {1, 3},  {3, 4},   {4, 6},   {6, 7},
                                                                        {7, 9}, {9, 10}, {10, 12}, {12, 13}, {13, 15}};
    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(tenth_range(15, k), fifteen[static_cast<std::size_t>(k - 1)]) << "k=" << k;
        const auto one = tenth_range(1, k);
        EXPECT_EQ(one.first, k == 10 ? 0 : 0);
        EXPECT_EQ(one.second, k == 10 ? 1 : 0) << "only the last tenth holds the one sample";
    }
    // large counts: no overflow, tenths differ by at most one sample
    const std::int64_t big = 9'000'000'000'000'000'003;
    std::int64_t covered = 0;
    for (int k = 1; k <= 10; ++k) {
        const auto [s, e] = tenth_range(big, k);
        // Each tenth must start where the previous one ended. Together with the final comparison
        // against big, this rules out gaps, overlaps and lost samples.
        EXPECT_EQ(s, covered);
        EXPECT_LE(e - s - big / 10, 1);
        covered = e;
    }
    EXPECT_EQ(covered, big);
}

TEST(Tenths, EveryGeneratorCallsBackTenTimesForOneAndFifteenSamples) {
    const generate_signal gen(std::uint64_t{7});
    for (const auto& info : generator_catalogue()) {
        // The count is a double and is truncated, so 2.9 gives two samples. With counts below ten
        // some tenths are empty, and the ten progress calls must come all the same.
        for (const double n : {1.0, 15.0, 2.9}) {
            ProgressLog log;
            const SampleArray s = gen.call_generator(info.name, valid_arguments(info.name, "float", n), log.callback());
            EXPECT_EQ(s.size(), static_cast<std::size_t>(n)) << info.name;
            EXPECT_EQ(log.calls, kTenSteps) << info.name << " N=" << n;
        }
    }
}

TEST(Tenths, ResultDoesNotDependOnTheSplit) {
    // The samples of a record are functions of their global index: a longer
    // record starts with the shorter one.
    const generate_signal gen(std::uint64_t{99});
    for (const auto& info : generator_catalogue()) {
        // the sweep's rate and the coloured noises' spectrum (fs/N .. fs/2) depend on N
        if (info.name == "sweep_signal_generator" || info.name == "pink_noise_generator" ||
            info.name == "brown_noise_generator")
            continue;
        // Both records come from the same generator object, so a call must not advance any random
        // state that the next one sees. The split differs as well: the first tenth ends at sample
        // 1 for 15 samples and at sample 3 for 37, and the values still have to be exactly equal.
        const SampleArray s15 = gen.call_generator(info.name, valid_arguments(info.name, "float", 15));
        const SampleArray s37 = gen.call_generator(info.name, valid_arguments(info.name, "float", 37));
        for (std::size_t i = 0; i < 15; ++i)
            EXPECT_EQ(s15.floats()[i], s37.floats()[i]) << info.name << " sample " << i;
    }
}

// --- Sample types -------------------------------------------------------------

TEST(SampleTypes, WordsAndTags) {
    // Two separate flags, because the answers are not opposites: a word such as "double" is
    // neither integer nor floating, and that is the state in which a generator refuses the type.
    struct Case {
        SignalType type;
        bool integer;
        bool floating;
    };
    const std::vector<Case> cases = {
        {"int", true, false},
        {"integer", true, false},
        {"fixed_point", true, false},
        {"fixed", true, false},
        {"  Fixed-Point ", true, false},
        {"\tINT\n", true, false},
        {"float", false, true},
        {"floating_point", false, true},
        {"floating", false, true},
        {" FLOAT ", false, true},
        {"Floating-Point", false, true},
        {SampleType::integer, true, false},
        {SampleType::floating_point, false, true},
        {"fixed point", false, false},
        {"double", false, false},
        {"", false, false},
        {"int32", false, false},
        {"float64", false, false},
        {SignalType::number(1.0), false, false},
    };
    // Blanks around the word, letter case and a hyphen in place of the underscore are forgiven. A
    // blank inside the word is not, so "fixed point" matches neither group, and a number is no
    // type at all.
    for (const auto& c : cases) {
        EXPECT_EQ(generate_signal::_wants_integer(c.type), c.integer) << c.type.repr();
        EXPECT_EQ(generate_signal::_wants_float(c.type), c.floating) << c.type.repr();
    }
}

TEST(SampleTypes, ResultElementType) {
    const generate_signal gen;
    const SampleArray i = gen.sine_wave_generator("Fixed-Point", 1000.0, 1000.0, 10.0, 0.0, 20);
    EXPECT_EQ(i.type(), SampleType::integer);
    EXPECT_EQ(i.element_size(), 4u);
    const SampleArray f = gen.sine_wave_generator(SampleType::floating_point, 1.0, 1000.0, 10.0, 0.0, 20);
    EXPECT_EQ(f.type(), SampleType::floating_point);
    // The floating type is stored as 8-byte doubles although its word is "float"; integer records
    // use 4-byte elements.
    EXPECT_EQ(f.element_size(), 8u);
}

TEST(SampleTypes, PrintedForms) {
    // The forms follow Python's repr: single quotes unless the text itself contains one, escaped
    // backslashes and newlines, and whole numbers with a trailing .0. Refusal messages quote the
    // rejected type in this form, so a change here changes those texts too.
    EXPECT_EQ(SignalType("double").repr(), "'double'");
    EXPECT_EQ(SignalType("it's").repr(), "\"it's\"");
    EXPECT_EQ(SignalType("a\\b\n").repr(), "'a\\\\b\\n'");
    EXPECT_EQ(SignalType::number(3).repr(), "3.0");
    EXPECT_EQ(SignalType::number(0.25).repr(), "0.25");
    // Whole values switch to exponent form at 1e16; 123456 below stays in plain digits.
    EXPECT_EQ(SignalType::number(1e16).repr(), "1e+16");
    EXPECT_EQ(SignalType::number(-1.5e-7).repr(), "-1.5e-07");
    EXPECT_EQ(SignalType::number(123456.0).repr(), "123456.0");
    EXPECT_EQ(normalise_sample_type_word("  Fixed-Point \r\n"), "fixed_point");
}

// --- Integer conversion ---------------------------------------------------------

TEST(IntegerSamples, RoundHalfToEvenAndSaturate) {
    // A square wave of amplitude 0 is the constant DC level.
    const generate_signal gen;
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Rounding happens before the
    // range is applied: 2147483647.6 rounds to 2147483648, one past the maximum, and is held at
    // 2147483647. Infinities saturate and NaN becomes 0, since converting any of these directly to
    // an integer is undefined in C++.
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999999999999996, 2},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {2147483647.4, 2147483647},
        {2147483647.6, 2147483647},
        {-2147483648.6, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min()},
        {std::nan(""), 0},
    };
    for (const auto& [dc, expected] : cases) {
        // Three samples are enough, since with amplitude 0 both halves of the square wave reduce
        // to the DC level and each sample must convert alike.
        const SampleArray s = gen.square_wave_generator("int", 0.0, 1000.0, 100.0, dc, 3);
        for (const std::int32_t v : s.integers()) EXPECT_EQ(v, expected) << "dc=" << dc;
    }
}

TEST(IntegerSamples, EqualTheRoundedFloatRecord) {
    const generate_signal gen(std::uint64_t{5});
    for (const auto& info : generator_catalogue()) {
        // The two records differ only in the type word. With one seeded generator the noise values
        // agree as well, so any difference found below comes from the conversion.
        auto fargs = valid_arguments(info.name, "float", 5000);
        auto iargs = valid_arguments(info.name, "int", 5000);
        // Index 1 is the amplitude or the scale factor in each argument list built above; a list
        // with another order would break this assignment.
        fargs[1] = iargs[1] = 1000.0;  // amplitude / scale: values worth rounding
        const SampleArray f = gen.call_generator(info.name, fargs);
        const SampleArray i = gen.call_generator(info.name, iargs);
        ASSERT_EQ(i.size(), f.size());
        // nearbyint rounds ties to even under the default rounding mode, which matches the
        // generators' rule. The cast does not saturate, so the arguments must keep the values
        // within the 32-bit range.
        for (std::size_t k = 0; k < f.size(); ++k)
            ASSERT_EQ(i.integers()[k], static_cast<std::int32_t>(std::nearbyint(f.floats()[k])))
                << info.name << " sample " << k;
    }
}

// --- Refusals -------------------------------------------------------------------

struct Refusal {
    const char* what;
    // The progress callback is passed through so that the test can check that it was not called
    // before the refusal.
    std::function<SampleArray(const generate_signal&, const ProgressCallback&)> call;
    std::string message;
};

// Several rows carry more than one bad argument, and the expected message names the check that has
// to win. The rows fix the order: count, sampling frequency, limits on the waveform or digital
// frequency, type word, and last the checks on times, time constants and initial samples. Noise
// differs in that scale and variance come before the type.
std::vector<Refusal> refusals() {
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    // Limits inside messages are printed with up to six significant digits: 1001 / 2 appears as
    // 500.5, 1000 / 2 as 500, and 2469135.8 / 2 = 1234567.9 as 1.23457e+06. The comparison is
    // exact, so a change of number format fails these rows.
    return {
        {"count below 1 after truncation",
         [](auto& g, auto& p) { return g.sine_wave_generator("float", 1, 1000, 10, 0, 0.9, 0, p); },
         "n_samples must be at least 1"},
        {"count is checked before fs and type",
         [](auto& g, auto& p) { return g.square_wave_generator("double", 1, 0, 10, 0, -3, 0, p); },
         "n_samples must be at least 1"},
        {"NaN count",
         [](auto& g, auto& p) { return g.sine_wave_generator("float", 1, 1000, 10, 0, std::nan(""), 0, p); },
         "n_samples must be at least 1"},
        {"fs zero", [](auto& g, auto& p) { return g.triangle_wave_generator("double", 1, 0, 10, 0, 5, 0, p); },
         "sampling_frequency must be greater than 0"},
        {"fs NaN", [](auto& g, auto& p) { return g.sine_wave_generator("float", 1, std::nan(""), 10, 0, 5, 0, p); },
         "sampling_frequency must be greater than 0"},
        {"f zero", [](auto& g, auto& p) { return g.sawtooth_wave_generator("double", 1, 1000, 0, 0, 5, 0, p); },
         "waveform frequency must be greater than 0"},
        {"f above fs/2, fs = 1001",
         [](auto& g, auto& p) { return g.sine_wave_generator("double", 1, 1001, 500.6, 0, 5, 0, p); },
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 500.5 Hz)"},
        {"f above fs/2, fs = 1000",
         [](auto& g, auto& p) { return g.impulse_train_wave_generator("float", 1, 1000, 501, 0, 5, 0, p); },
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 500 Hz)"},
        {"f above fs/2, fs = 3",
         [](auto& g, auto& p) { return g.reverse_sawtooth_wave_generator("float", 1, 3, 2, 0, 5, 0, p); },
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 1.5 Hz)"},
        {"f above fs/2, six digits",
         [](auto& g, auto& p) { return g.pulse_train_wave_generator("float", 1, 2469135.8, 2e6, 0, 5, 0.1, 0, p); },
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 1.23457e+06 Hz)"},
        {"type word", [](auto& g, auto& p) { return g.sine_wave_generator("double", 1, 1000, 10, 0, 5, 0, p); },
         "signal_type must be int or float, got 'double'"},
        {"type with a blank",
         [](auto& g, auto& p) { return g.sine_wave_generator("fixed point", 1, 1000, 10, 0, 5, 0, p); },
         "signal_type must be int or float, got 'fixed point'"},
        {"trapezoid rise + fall = T",
         [](auto& g, auto& p) { return g.trapezoidal_wave_generator("float", 1, 1000, 10, 0, 5, 0.05, 0.05, 0, p); },
         "rise_time + fall_time must be less than the period T"},
        {"trapezoid: type before the time check",
         [](auto& g, auto& p) { return g.trapezoidal_wave_generator("dbl", 1, 1000, 10, 0, 5, 0.05, 0.05, 0, p); },
         "signal_type must be int or float, got 'dbl'"},
        {"sweep f1 zero",
         [](auto& g, auto& p) { return g.sweep_signal_generator("dbl", 1, 2000, 0, 5, 0, 1000, "linear", 0, p); },
         "initial_frequency must be greater than 0"},
        {"sweep f1 = f2",
         [](auto& g, auto& p) { return g.sweep_signal_generator("dbl", 1, 2000, 0, 5, 100, 100, "linear", 0, p); },
         "initial_frequency must be less than final_frequency"},
        {"sweep f2 = fs/2 (strict bound, before the type)",
         [](auto& g, auto& p) { return g.sweep_signal_generator("dbl", 1, 2000, 0, 5, 100, 1000, "linear", 0, p); },
         "final_frequency must be less than half the sampling frequency (fs/2 = 1000 Hz)"},
        {"sweep type",
         [](auto& g, auto& p) { return g.sweep_signal_generator("dbl", 1, 2000, 0, 5, 100, 999, "linear", 0, p); },
         "signal_type must be int or float, got 'dbl'"},
        {"exponential fs",
         [](auto& g, auto& p) { return g.exponential_signal_generator("float", 1, -1, 0, 5, 0, 0, p); },
         "sampling_frequency must be greater than 0"},
        {"exponential type before rc",
         [](auto& g, auto& p) { return g.exponential_signal_generator("x", 1, 1000, 0, 5, 0, 0, p); },
         "signal_type must be int or float, got 'x'"},
        {"exponential rc",
         [](auto& g, auto& p) { return g.exponential_signal_generator("float", 1, 1000, 0, 5, 0, 0, p); },
         "time_constant_rc must be greater than 0 seconds"},
        {"damped sine frequency",
         [](auto& g, auto& p) { return g.damped_sine_signal_generator("x", 1, 1000, 600, 0, 5, 0, 1, p); },
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 500 Hz)"},
        {"damped sine rc",
         [](auto& g, auto& p) { return g.damped_sine_signal_generator("int", 1, 1000, 500, 0, 5, 0, -1, p); },
         "time_constant_rc must be greater than 0 seconds"},
        {"discrete exponential initial sample",
         [](auto& g, auto& p) {
             // The type is valid here, so the check of the initial sample is reached. The next row
             // keeps the -1 but spoils the type, and the type message wins.
             return g.discrete_time_exponential_signal_generator("int", 1, 1000, 0, 5, -1, 0.5, p);
         },
         "initial_sample must be 0 or greater"},
        {"discrete exponential type before initial sample",
         [](auto& g, auto& p) { return g.discrete_time_exponential_signal_generator("i", 1, 1000, 0, 5, -1, 0.5, p); },
         "signal_type must be int or float, got 'i'"},
        {"damped discrete sinusoid omega above pi (before the type)",
         [](auto& g, auto& p) {
             // The bound has no tolerance: 1e-9 above pi is refused. The type "i" is bad too,
             // which shows that the range is checked first. The message spells pi as its two UTF-8
             // bytes, so it does not depend on the encoding of the source.
             return g.exponentially_damped_discrete_sinusoid_generator("i", 1, 1000, kPi + 1e-9, 0, 5, 0, 1, p);
         },
         "digital_frequency must be between 0 and \xCF\x80 rad/sample"},
        {"damped discrete sinusoid omega below 0",
         [](auto& g, auto& p) {
             return g.exponentially_damped_discrete_sinusoid_generator("int", 1, 1000, -0.1, 0, 5, 0, 1, p);
         },
         "digital_frequency must be between 0 and \xCF\x80 rad/sample"},
        {"damped discrete sinusoid fs first",
         [](auto& g, auto& p) {
             // Both the sampling frequency and the digital frequency are out of range, and the
             // sampling frequency must be the one reported.
             return g.exponentially_damped_discrete_sinusoid_generator("int", 1, 0, -0.1, 0, 5, 0, 1, p);
         },
         "sampling_frequency must be greater than 0"},
        {"damped discrete sinusoid initial sample",
         [](auto& g, auto& p) {
             // A digital frequency of 1 passes although fs is only 10, leaving the initial sample
             // as the sole fault. It is -2 because a value between -1 and 0 would truncate to 0
             // and be accepted.
             return g.exponentially_damped_discrete_sinusoid_generator("int", 1, 10, 1, 0, 5, -2, 1, p);
         },
         "initial_sample must be 0 or greater"},
        {"impulse fs", [](auto& g, auto& p) { return g.impulse_signal_generator("x", 1, 0, 0, 5, 0, p); },
         "sampling_frequency must be greater than 0"},
        {"step type", [](auto& g, auto& p) { return g.step_signal_generator("x", 1, 10, 0, 5, 0, p); },
         "signal_type must be int or float, got 'x'"},
        {"rectangular pulse type",
         [](auto& g, auto& p) { return g.rectangular_pulse_signal_generator("", 1, 10, 0, 5, 0, 1, p); },
         "signal_type must be int or float, got ''"},
        {"triangle pulse fs",
         [](auto& g, auto& p) { return g.triangle_pulse_signal_generator("int", 1, -5, 0, 5, 0, 1, p); },
         "sampling_frequency must be greater than 0"},
        {"trapezoidal pulse type",
         [](auto& g, auto& p) { return g.trapezoidal_pulse_signal_generator("y", 1, 10, 0, 5, 0, 1, 1, 1, p); },
         "signal_type must be int or float, got 'y'"},
        {"location NaN",
         [](auto& g, auto& p) { return g.impulse_signal_generator("int", 1, 10, 0, 5, std::nan(""), p); },
         "location must be a number, got nan"},
        {"noise fs", [](auto& g, auto& p) { return g.gaussian_white_noise_generator("x", -1, 0, -1, 0, 5, p); },
         "sampling_frequency must be greater than 0"},
        {"noise scale before variance",
         [](auto& g, auto& p) { return g.uniform_white_noise_generator("x", -1, 10, -1, 0, 5, p); },
         "scale_factor must be 0 or greater"},
        {"noise variance before type",
         [](auto& g, auto& p) { return g.laplacian_white_noise_generator("x", 0, 10, -1, 0, 5, p); },
         "variance must be 0 or greater"},
        {"noise type", [](auto& g, auto& p) { return g.gaussian_white_noise_generator("x", 0, 10, 0, 0, 5, p); },
         "signal_type must be int or float, got 'x'"},
    };
}

TEST(Refusals, MessagesInOrderWithoutProgress) {
    const generate_signal gen;
    for (const auto& r : refusals()) {
        // A fresh log per row, so that a progress call is charged to the row that made it.
        ProgressLog log;
        try {
            (void)r.call(gen, log.callback());
            // ADD_FAILURE records the failure without leaving the function, so the remaining rows
            // still run.
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const GeneratorError& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.what;
        }
        // An empty log means that the arguments were refused before the first tenth was reported.
        EXPECT_TRUE(log.calls.empty()) << r.what;
    }
}

TEST(Refusals, AcceptedEdges) {
    const generate_signal gen;
    // f equal to fs/2, ω equal to π, initial_sample -0.5 (truncates to 0), variance 0
    EXPECT_NO_THROW((void)gen.sine_wave_generator("float", 1, 1000, 500, 0, 4));
    EXPECT_NO_THROW((void)gen.damped_sine_signal_generator("float", 1, 1000, 500, 0, 4, 0, 1));
    // The counterpart of the refused pi + 1e-9: the upper bound itself belongs to the range.
    EXPECT_NO_THROW((void)gen.exponentially_damped_discrete_sinusoid_generator("float", 1, 10, kPi, 0, 4, 0, 1));
    EXPECT_NO_THROW((void)gen.discrete_time_exponential_signal_generator("float", 1, 10, 0, 4, -0.5, 2));
    // Zero is allowed for the scale factor as well as for the variance; only negative values are
    // refused.
    EXPECT_NO_THROW((void)gen.gaussian_white_noise_generator("float", 0, 10, 0, 0, 4));
    // For the sweep the bound at fs/2 = 1000 Hz is strict, so the end frequency stays just below
    // it, while the sine above may sit exactly on its limit.
    EXPECT_NO_THROW((void)gen.sweep_signal_generator("float", 1, 2000, 0, 4, 100, 999.999));
}

// --- Calling by name --------------------------------------------------------------

TEST(CallByName, CatalogueNamesAndArgumentCounts) {
    // The order of the rows counts, because entries are compared by index. The numbers include
    // optional trailing arguments: the sine has seven, though the calls in these tests often pass
    // six.
    const std::vector<std::pair<std::string_view, std::size_t>> expected = {
        {"sine_wave_generator", 7},
        {"square_wave_generator", 7},
        {"triangle_wave_generator", 7},
        {"sawtooth_wave_generator", 7},
        {"reverse_sawtooth_wave_generator", 7},
        {"impulse_train_wave_generator", 7},
        {"pulse_train_wave_generator", 8},
        {"trapezoidal_wave_generator", 9},
        {"modulated_signal_generator", 12},
        {"arbitrary_waveform_generator", 7},
        {"sweep_signal_generator", 9},
        {"exponential_signal_generator", 7},
        {"damped_sine_signal_generator", 8},
        {"discrete_time_exponential_signal_generator", 7},
        {"exponentially_damped_discrete_sinusoid_generator", 8},
        {"impulse_signal_generator", 6},
        {"step_signal_generator", 6},
        {"rectangular_pulse_signal_generator", 7},
        {"triangle_pulse_signal_generator", 7},
        {"trapezoidal_pulse_signal_generator", 9},
        {"expression_signal_generator", 6},
        {"gaussian_white_noise_generator", 6},
        {"uniform_white_noise_generator", 6},
        {"laplacian_white_noise_generator", 6},
        {"pink_noise_generator", 6},
        {"brown_noise_generator", 6},
    };
    const auto catalogue = generator_catalogue();
    // A fatal check, because the loop indexes both lists up to the expected size.
    ASSERT_EQ(catalogue.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(catalogue[i].name, expected[i].first);
        EXPECT_EQ(catalogue[i].argument_names.size(), expected[i].second) << expected[i].first;
        EXPECT_EQ(catalogue[i].argument_names.front(), "signal_type");
        // This compares addresses, not contents: find_generator must return a pointer into the
        // same storage that generator_catalogue exposes, not to a copy.
        EXPECT_EQ(find_generator(expected[i].first), &catalogue[i]);
    }
    const auto trap = generator_argument_names("trapezoidal_pulse_signal_generator");
    EXPECT_EQ(std::vector<std::string_view>(trap.begin(), trap.end()),
              (std::vector<std::string_view>{"signal_type", "amplitude", "sampling_frequency", "dc_level", "n_samples",
                                             "location", "rise", "plateau", "fall"}));
    // Noise generators take a scale factor where the others take an amplitude, and variance and
    // mean where others have frequency and DC level. Positional calls depend on these places.
    const auto noise = generator_argument_names("laplacian_white_noise_generator");
    EXPECT_EQ(noise[1], "scale_factor");
    EXPECT_EQ(noise[3], "variance");
    EXPECT_EQ(noise[4], "sequence_mean");
    EXPECT_EQ(generator_argument_names("pulse_train_wave_generator")[6], "pulse_width");
}

TEST(CallByName, SameRecordAsTheDirectCall) {
    const generate_signal gen;
    const SampleArray direct = gen.pulse_train_wave_generator("fixed_point", 100, 1000, 50, 3, 64, 0.005);
    // Numbers may arrive as text, with blanks around them, or as integers; after conversion the
    // record must equal the one from the direct call sample by sample.
    const SampleArray named =
        gen.call_generator("pulse_train_wave_generator", {"fixed_point", 100, "1000", " 50 ", 3.0, 64, 0.005});
    ASSERT_EQ(named.size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(named.integers()[i], direct.integers()[i]);
    // texts beyond the range of doubles read as a float conversion reads them
    const std::vector<std::pair<const char*, double>> texts = {
        {"-1e999", -std::numeric_limits<double>::infinity()},
        {"+1E+400", std::numeric_limits<double>::infinity()},
        {"1e-999", 0.0},
        {" 0.5e1 ", 5.0},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         0.0}};
    for (const auto& [text, value] : texts) {
        // With a DC level of 0 and the step at location 0, the single sample equals the amplitude,
        // so it shows what the text was read as. Overflow gives a signed infinity and underflow
        // gives 0, and neither is an error; the long decimal is simply too small for a double.
        const SampleArray s = gen.call_generator("step_signal_generator", {"float", text, 10, 0, 1, 0});
        EXPECT_EQ(s.floats()[0], value) << text;
    }
    // a type tag in the signal_type position
    EXPECT_TRUE(gen.call_generator("step_signal_generator", {SampleType::integer, 1, 10, 0, 5, 2}).is_integer());
}

TEST(CallByName, Errors) {
    const generate_signal gen;
    try {
        (void)gen.call_generator("cosine_wave_generator", {"float", 1, 1000, 10, 0, 5});
        ADD_FAILURE();
    } catch (const UnknownGenerator& e) {
        EXPECT_EQ(std::string(e.what()), "unknown generator operation 'cosine_wave_generator'");
    }
    // Looking up argument names throws for an unknown name, whereas find_generator returns null.
    // Names are matched with their case, so the upper-case form is not found.
    EXPECT_THROW((void)generator_argument_names("save_signal"), UnknownGenerator);
    EXPECT_EQ(find_generator("SINE_WAVE_GENERATOR"), nullptr);
    // Five values are one short of the required six. The message lists the argument names in call
    // order, so renaming or moving one in the catalogue changes this text.
    try {
        (void)gen.call_generator("step_signal_generator", {"float", 1, 10, 0, 5});
        ADD_FAILURE();
    } catch (const GeneratorError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "step_signal_generator takes 6 arguments (signal_type, amplitude, sampling_frequency, "
                  "dc_level, n_samples, location), got 5");
    }
    // The sampling frequency is text that is not a number, so the call fails in the conversion,
    // before the generator's own range checks could report anything.
    try {
        (void)gen.call_generator("sine_wave_generator", {"float", 1, "fast", 10, 0, 5});
        ADD_FAILURE();
    } catch (const GeneratorError& e) {
        EXPECT_EQ(std::string(e.what()), "could not convert string to float: 'fast'");
    }
    try {  // the first text that is not a number is the one reported
        (void)gen.call_generator("sine_wave_generator", {"float", 1, "10 Hz", "x", 0, "5"});
        ADD_FAILURE();
    } catch (const GeneratorError& e) {
        EXPECT_EQ(std::string(e.what()), "could not convert string to float: '10 Hz'");
    }
    // The tag is a valid sample type but stands in the amplitude's place, so the message names the
    // argument instead of quoting a text.
    try {
        (void)gen.call_generator("sine_wave_generator", {"float", SampleType::integer, 1000, 10, 0, 5});
        ADD_FAILURE();
    } catch (const GeneratorError& e) {
        EXPECT_EQ(std::string(e.what()), "amplitude must be a number, got a sample type");
    }
    // A number in the type position is not a conversion error. It goes on to the generator's type
    // check, which prints the 3 as 3.0 because numbers are held as doubles.
    try {
        (void)gen.call_generator("sine_wave_generator", {3, 1, 1000, 10, 0, 5});
        ADD_FAILURE();
    } catch (const GeneratorError& e) {
        EXPECT_EQ(std::string(e.what()), "signal_type must be int or float, got 3.0");
    }
}

// --- Sample arrays -----------------------------------------------------------------

TEST(SampleArrayStorage, TypedViewsMoveAndRelease) {
    const std::vector<double> values = {1.5, -2.0, 3.25};
    SampleArray a = SampleArray::from_floats(values);
    EXPECT_TRUE(a.is_float());
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.value(2), 3.25);
    // A view of the wrong element type throws instead of reinterpreting the bytes; the integer
    // array below is checked the other way round.
    EXPECT_THROW((void)a.integers(), std::logic_error);
    // Remembering the address lets the test prove that move and release pass on the same block and
    // do not copy the samples.
    const void* storage = a.data();
    SampleArray b = std::move(a);
    EXPECT_EQ(b.data(), storage) << "moving hands the storage on";
    SampleBuffer buf = b.release();
    EXPECT_EQ(buf.data(), storage) << "releasing hands the storage on";
    // At least, not exactly: the buffer may be larger than the samples it holds. That is why the
    // element count has to be given again when an array is rebuilt from it.
    EXPECT_GE(buf.size_bytes(), 3 * sizeof(double));
    EXPECT_TRUE(b.empty());
    const SampleArray c(SampleType::floating_point, std::move(buf), 3);
    EXPECT_EQ(c.floats()[0], 1.5);

    const std::vector<std::int32_t> ints = {7, -8};
    const SampleArray d = SampleArray::from_integers(ints);
    EXPECT_EQ(d.integers()[1], -8);
    // value() returns a double whatever the element type, so callers that do not care about the
    // type need no typed view.
    EXPECT_EQ(d.value(0), 7.0);
    EXPECT_THROW((void)d.floats(), std::logic_error);
    // Storage starts on a 64-byte boundary; the large record in the next test must keep the same
    // alignment.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.data()) % 64, 0u);
}

TEST(SampleArrayStorage, LargeRecordsAreWhole) {
    // Past the size where storage comes from the system in huge-page-aligned blocks.
    const generate_signal gen;
    const std::size_t n = 3'000'001;
    // The step sits at the last index, so only that sample becomes -1 + 2 = 1 and the rest stay at
    // -1. A tail that was left unwritten or cut off would show. At 8 bytes each the samples take
    // 24,000,008 bytes.
    const SampleArray s = gen.step_signal_generator("float", 2.0, 1000, -1.0, static_cast<double>(n), n - 1);
    ASSERT_EQ(s.size(), n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()) % 64, 0u);
    // ASSERT stops at the first wrong sample; EXPECT could print millions of failures.
    for (std::size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(s.floats()[i], -1.0) << i;
    EXPECT_EQ(s.floats()[n - 1], 1.0);
}

TEST(SampleArrayStorage, ImpossibleRecordIsAClearError) {
    const generate_signal gen;
    ProgressLog log;
    // 1e300 passes the lower limit on the count but is far beyond any 64-bit size. It must end as
    // a failed allocation, not as a wrapped, smaller count, and before any progress is reported.
    EXPECT_THROW((void)gen.step_signal_generator("float", 1, 10, 0, 1e300, 0, log.callback()), std::bad_alloc);
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace

// A formula that cannot be read: where, what was found there and why, and the
// generator refuses with exactly that account, before any progress call.
TEST(Formula, ProblemsNameTheirPlaceAndAreWhatTheGeneratorRefusesWith) {
    // Positions count bytes from 0. In the first formula foo starts at byte 9. The second is 10
    // bytes long, so position 10 is its end and the token is the bracket that was expected there.
    // A formula of blanks has no place to point at, hence npos.
    const struct {
        const char* formula;
        std::size_t position;  // byte offset
        const char* token;
    } cases[] = {
        {"sin(2*pi*foo*t)", 9, "foo"},
        {"sin(2*pi*t", 10, ")"},
        {"2*t +", 5, ""},
        {" \t ", std::string::npos, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        // The rate and the count are passed along because formulas may use fs and N, as the last
        // readable example does.
        const std::optional<FormulaProblem> problem = formula_problem(c.formula, 48000.0, 1024.0);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->position, c.position);
        EXPECT_EQ(problem->token, c.token);
        EXPECT_FALSE(problem->reason.empty());
        ProgressLog log;
        try {
            (void)generate_signal().expression_signal_generator("float", 1.0, 48000.0, 0.0, 1024, c.formula,
                                                                log.callback());
            ADD_FAILURE() << "accepted";
        } catch (const GeneratorError& e) {
            // The check and the generator must give the same text, so a caller can test a formula
            // beforehand and show the message that a run would produce.
            EXPECT_EQ(std::string(e.what()), problem->message);
        }
        EXPECT_TRUE(log.calls.empty());
    }
    // Readable formulas, a result that is not finite included (found per sample).
    for (const char* ok : {"sin(2*pi*1000*t)", "clip(randn(), -1, 1) + rand()", "1/(n - 5)", "pulse(2*pi*t*fs/N, 0.5)"})
        EXPECT_FALSE(formula_problem(ok, 48000.0, 1024.0)) << ok;
}
