// Sample values of the periodic and non-periodic generators: the edge rules,
// and agreement with the textbook formulas evaluated with the C library.
#include "synthesis/generate_signal.h"
#include "synthesis/synthesis_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace ondrel;

// Runs the generators of generate_signal on short records with hand-worked samples and on long
// ones, comparing them with formulas evaluated through the C library's sin, exp and pow. The
// synth_math functions are measured directly against the same library. floats copies a result into
// plain doubles and expect_near_all compares it with a list, where a tolerance of 0 asks for
// equality. Several tables hold only the unit shape w of a signal, and the expected sample is then
// amplitude * w + DC.
constexpr double kPi = 3.141592653589793;

// The samples are copied, so the result stays valid after the SampleArray is gone, which is often
// a temporary in the calling expression.
std::vector<double> floats(const SampleArray& s) {
    const auto v = s.floats();
    return {v.begin(), v.end()};
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    // A size mismatch ends this helper before the loop could index past the shorter vector; the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " sample " << i;
}

// --- Element-wise math against the C library -----------------------------------

TEST(Math, SineOfPhaseMatchesTheLibrary) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double worst = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        // The first thousand phases form an even grid that includes 0, 0.25, 0.5 and 0.75; the
        // rest are random. A phase of 1 is a full turn.
        const double phi = i < 1000 ? i / 1000.0 : u(rng);
        worst = std::max(worst, std::fabs(synth_math::sin_turn(phi) - std::sin(2.0 * kPi * phi)));
    }
    EXPECT_LT(worst, 1e-15);
    // The quarter turns must be exact, which std::sin cannot offer: 2 * kPi * 0.5 is not quite pi,
    // so its sine is about 1e-16 instead of 0.
    EXPECT_EQ(synth_math::sin_turn(0.0), 0.0);
    EXPECT_EQ(synth_math::sin_turn(0.25), 1.0);
    EXPECT_EQ(synth_math::sin_turn(0.5), 0.0);
    EXPECT_EQ(synth_math::sin_turn(0.75), -1.0);
}

TEST(Math, SineOfRadiansExpLogSqrtMatchTheLibrary) {
    std::mt19937_64 rng(2);
    double worst_sin = 0, worst_exp = 0, worst_log = 0, worst_sqrt = 0;
    for (int i = 0; i < 500'000; ++i) {
        // Even rounds reach 4e8 radians, tens of millions of turns, and odd rounds stay within
        // 400, so both heavy and light range reduction are covered.
        const double theta = std::uniform_real_distribution<double>(-4e8, 4e8)(rng) * (i % 2 ? 1e-6 : 1.0);
        worst_sin = std::max(worst_sin, std::fabs(synth_math::sin_rad(theta) - std::sin(theta)));
        // The range spans nearly all inputs with a finite, non-zero result: exp(-745) is the
        // smallest subnormal, and exp(709) is close to the largest double.
        const double x = std::uniform_real_distribution<double>(-745.0, 709.0)(rng);
        const double e = std::exp(x);
        // Relative error means little near the subnormal range, where doubles lose digits, so tiny
        // results are left out here and get a check of their own below.
        if (e > 1e-300) worst_exp = std::max(worst_exp, std::fabs(synth_math::exp_fast(x) - e) / e);
        // The mantissa in [0.5, 1) and a shift of 0 to 59 binary places spread v from 2^-60 up to
        // just under 1.
        const double v = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng), -(i % 60));
        // Near v = 1 the logarithm goes to 0 and a relative error would blow up, so the error
        // counts as absolute while |log v| is below 1 and as relative above that.
        worst_log = std::max(worst_log,
                             std::fabs(synth_math::log_pos(v) - std::log(v)) / std::max(1.0, std::fabs(std::log(v))));
        const double w = std::uniform_real_distribution<double>(0.0, 80.0)(rng);
        worst_sqrt =
            std::max(worst_sqrt, std::fabs(synth_math::sqrt_nonneg(w) - std::sqrt(w)) / std::max(1e-300, std::sqrt(w)));
    }
    EXPECT_LT(worst_sin, 2e-15);
    EXPECT_LT(worst_exp, 1e-15);
    EXPECT_LT(worst_log, 1e-15);
    EXPECT_LT(worst_sqrt, 4.5e-16);
    EXPECT_EQ(synth_math::exp_fast(0.0), 1.0);
    EXPECT_EQ(synth_math::exp_fast(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(synth_math::exp_fast(1000.0), std::numeric_limits<double>::infinity());
    EXPECT_GT(synth_math::exp_fast(-744.0), 0.0);  // subnormal results survive
    EXPECT_TRUE(std::isnan(synth_math::exp_fast(std::nan(""))));
    EXPECT_EQ(synth_math::sqrt_nonneg(0.0), 0.0);
    EXPECT_EQ(synth_math::log_pos(1.0), 0.0);
}

// --- Periodic waves -----------------------------------------------------------------

TEST(Periodic, SineAgreesWithTheTextbookFormula) {
    const generate_signal gen;
    const double fs = 48000, f = 1234.5678, a = 3.7, dc = -0.25;
    const int n = 200'000;
    const auto s = floats(gen.sine_wave_generator("float", a, fs, f, dc, n));
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        // i * f / fs counts turns, about 5144 at the end of the record. Taking the fraction before
        // calling std::sin keeps its argument below 2 pi, where rounding is small.
        const double x = static_cast<double>(i) * f / fs;
        const double phi = std::fmod(x, 1.0);
        worst = std::max(worst, std::fabs(s[static_cast<std::size_t>(i)] - (a * std::sin(2 * kPi * phi) + dc)));
    }
    EXPECT_LT(worst, 1e-15 * a + 1e-16);
}

TEST(Periodic, QuarterAndHalfSamplingFrequency) {
    const generate_signal gen;
    expect_near_all(floats(gen.sine_wave_generator("float", 1, 1000, 250, 0, 8)), {0, 1, 0, -1, 0, 1, 0, -1}, 1e-15,
                    "sine fs/4");
    for (const double v : floats(gen.sine_wave_generator("float", 2, 1000, 500, 0.5, 9)))
        EXPECT_NEAR(v, 0.5, 1e-15) << "sine fs/2 samples sin(0) and sin(pi) only";
    // The phases alternate between 0 and 0.5, and phase 0.5 already belongs to the low half: 2 * 1
    // + 0.5 = 2.5, then 2 * -1 + 0.5 = -1.5.
    expect_near_all(floats(gen.square_wave_generator("float", 2, 1000, 500, 0.5, 5)), {2.5, -1.5, 2.5, -1.5, 2.5}, 0,
                    "square fs/2");
}

TEST(Periodic, ShapesOverOnePeriodOfEightSamples) {
    // fs / f = 8: phases 0, 1/8, ..., 7/8, exactly representable.
    const generate_signal gen;
    const double fs = 8000, f = 1000, a = 2, dc = 1;
    struct Case {
        const char* op;
        std::vector<double> shape;  // w over one period
    };
    // The triangle starts at its minimum and peaks at phase 0.5. The sawtooth climbs from -1 and
    // ends at 0.75, since phase 1 is already the next period.
    const std::vector<Case> cases = {
        {"square_wave_generator", {1, 1, 1, 1, -1, -1, -1, -1}},
        {"triangle_wave_generator", {-1, -0.5, 0, 0.5, 1, 0.5, 0, -0.5}},
        {"sawtooth_wave_generator", {-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75}},
        {"reverse_sawtooth_wave_generator", {1, 0.75, 0.5, 0.25, 0, -0.25, -0.5, -0.75}},
        {"impulse_train_wave_generator", {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Sixteen samples cover two periods, so the wrap to the next one is checked too. With a =
        // 2 and dc = 1, triangle sample 1 is 2 * -0.5 + 1 = 0.
        const auto s = floats(gen.call_generator(c.op, {"float", a, fs, f, dc, 16}));
        for (std::size_t i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(s[i], a * c.shape[i % 8] + dc) << c.op << " " << i;
    }
}

TEST(Periodic, ImpulseTrainPeriods) {
    const generate_signal gen;
    // Collects the indices of the samples equal to 1 and requires 0 everywhere else, so a scaled
    // or smeared impulse fails.
    auto impulses = [&](double f) {
        std::vector<int> at;
        const auto s = floats(gen.impulse_train_wave_generator("float", 1, 1000, f, 0, 21));
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == 1.0)
                at.push_back(static_cast<int>(i));
            else
                EXPECT_EQ(s[i], 0.0);
        return at;
    };
    // At 400 Hz and fs = 1000 the starts are 0, 2.5, 5, 7.5 and so on. Those at 2.5 and 7.5 lie
    // halfway between two samples and give no impulse, instead of being rounded to one side.
    EXPECT_EQ(impulses(400), (std::vector<int>{0, 5, 10, 15, 20})) << "P = 2.5: starts midway mark nothing";
    EXPECT_EQ(impulses(250), (std::vector<int>{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(impulses(500), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
    // P = 3.2: the nearest sample to each start 3.2 k
    EXPECT_EQ(impulses(312.5), (std::vector<int>{0, 3, 6, 10, 13, 16, 19}));
}

TEST(Periodic, PulseTrainWidths) {
    const generate_signal gen;
    const double fs = 8000, f = 1000, T = 1.0 / f;
    struct Case {
        double width;
        std::vector<double> w;
    };
    // A sample is high while its time lies before the end of the pulse. 0.25 T ends exactly at
    // sample 2 and leaves samples 0 and 1; 0.3 T ends at 2.4 and takes in sample 2 as well. Widths
    // of zero or less give no pulse, and those of a full period or more never drop.
    const std::vector<Case> cases = {
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0}},     {-1.0, {0, 0, 0, 0, 0, 0, 0, 0}}, {0.25 * T, {1, 1, 0, 0, 0, 0, 0, 0}},
        {0.3 * T, {1, 1, 1, 0, 0, 0, 0, 0}}, {T, {1, 1, 1, 1, 1, 1, 1, 1}},    {5 * T, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto s = floats(gen.pulse_train_wave_generator("float", 3, fs, f, -1, 16, c.width));
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(s[i], 3 * c.w[i % 8] - 1) << c.width << " " << i;
    }
}

TEST(Periodic, TrapezoidSegments) {
    const generate_signal gen;
    const double fs = 8000, f = 1000, T = 1.0 / f;
    struct Case {
        double rise, fall;
        std::vector<double> w;
    };
    // A rise of 0.25 T covers two samples, 0 and 0.5, before the top. The fall takes up the end of
    // the period, so it starts at sample 6, still 1, and reaches 0.5 at sample 7. A zero or
    // negative time leaves its ramp out.
    const std::vector<Case> cases = {
        {0.25 * T, 0.25 * T, {0, 0.5, 1, 1, 1, 1, 1, 0.5}},
        {0.5 * T, 0.0, {0, 0.25, 0.5, 0.75, 1, 1, 1, 1}},
        {0.0, 0.5 * T, {1, 1, 1, 1, 1, 0.75, 0.5, 0.25}},
        {0.0, 0.0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {-1.0, -1.0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto s = floats(gen.trapezoidal_wave_generator("float", 1, fs, f, 0, 8, c.rise, c.fall));
        expect_near_all(s, c.w, 1e-15, "trapezoid");
    }
}

// --- Non-periodic signals ------------------------------------------------------------

TEST(Sweep, SingleSampleAndTextbookFormula) {
    const generate_signal gen;
    // The sweep starts at phase 0, so a record of one sample is just the DC level.
    expect_near_all(floats(gen.sweep_signal_generator("float", 4, 48000, 1.5, 1, 20, 20000)), {1.5}, 0, "N = 1");
    const double fs = 48000, f1 = 20, f2 = 20000, a = 0.8, dc = 0.1;
    const int n = 100'000;
    const auto s = floats(gen.sweep_signal_generator("float", a, fs, dc, n, f1, f2));
    // k is the change of frequency per second over the record's length n / fs, about 9590 Hz per
    // second here.
    const double k = (f2 - f1) / (n / fs);
    for (int i = 0; i < n; ++i) {
        const double t = i / fs;
        // The phase is the integral of the frequency f1 + k * t, hence the factor 0.5. Using the
        // current frequency times t instead would sweep twice as fast.
        const double theta = 2 * kPi * (f1 * t + 0.5 * k * t * t);
        // both evaluations round the phase; allow for the rounding of theta
        const double tol = a * (1e-15 + 4 * std::numeric_limits<double>::epsilon() * theta);
        // Because the tolerance grows with theta, it is about 1e-15 at the start and 9e-11 at the
        // end, where theta reaches roughly 131,000 radians.
        ASSERT_NEAR(s[static_cast<std::size_t>(i)], a * std::sin(theta) + dc, tol) << i;
    }
    EXPECT_EQ(s[0], dc);
}

TEST(Exponential, DelayAndDecay) {
    const generate_signal gen;
    // With T = 0.002 and RC = 0.002 the envelope shrinks by a factor of exp(-1) per sample, so the
    // expected values are plain powers of e.
    const double e = std::exp(-1.0);
    // fs = 1000, t0 = 0.01, RC = 0.002: T = 2/fs = 0.002, n0 = 5
    expect_near_all(floats(gen.exponential_signal_generator("float", 2, 1000, 0.5, 8, 0.01, 0.002)),
                    {0.5, 0.5, 0.5, 0.5, 0.5, 2.5, 2 * e + 0.5, 2 * e * e + 0.5}, 1e-15, "delayed");
    expect_near_all(floats(gen.exponential_signal_generator("float", 1, 1000, 0, 3, -5, 0.002)), {1, e, e * e}, 1e-16,
                    "negative delay counts as 0");
    // The start is held at the last sample, index 3, so even an enormous delay leaves one sample
    // at full amplitude.
    expect_near_all(floats(gen.exponential_signal_generator("float", 1, 1000, 0, 4, 1e9, 0.002)), {0, 0, 0, 1}, 0,
                    "delay beyond the record");
    expect_near_all(floats(gen.exponential_signal_generator("float", 1, 1000, 0, 2, std::nan(""), 0.002)), {1, e},
                    1e-16, "NaN delay counts as 0");
}

TEST(Exponential, LongRecordsAgreeWithTheLibrary) {
    const generate_signal gen;
    const double fs = 1000, rc = 0.37, f = 123.4, t0 = 0.05, a = 1.5, dc = 0.2;
    const int n = 20'000;
    const auto ex = floats(gen.exponential_signal_generator("float", a, fs, dc, n, t0, rc));
    const auto ds = floats(gen.damped_sine_signal_generator("float", a, fs, f, dc, n, t0, rc));
    const double T = 2 / fs;
    // The cast drops the fraction; 0.05 / 0.002 gives a start at sample 25.
    const auto n0 = static_cast<int>(t0 / T);
    for (int i = 0; i < n; ++i) {
        const double d = i - n0;
        const double env = i < n0 ? 0.0 : std::exp(-(T * d) / rc);
        // The sine advances by 1 / fs per sample, while the envelope above uses T = 2 / fs. A
        // change to one must not be carried over to the other.
        const double theta = 2 * kPi * f * d / fs;
        const double sine = i < n0 ? 0.0 : std::sin(theta);
        ASSERT_NEAR(ex[static_cast<std::size_t>(i)], i < n0 ? dc : a * env + dc, 1e-15) << i;
        // the library's argument carries the rounding of theta
        const double tol = a * env * 4 * std::numeric_limits<double>::epsilon() * std::fabs(theta) + 1e-15;
        ASSERT_NEAR(ds[static_cast<std::size_t>(i)], i < n0 ? dc : a * env * sine + dc, tol) << i;
    }
    EXPECT_EQ(ds[static_cast<std::size_t>(n0)], dc) << "the damped sine starts at phase 0";
}

TEST(Geometric, BasesFromTheCatalogue) {
    const generate_signal gen;
    struct Case {
        double base;
        std::vector<double> w;
    };
    // Negative bases alternate in sign from sample to sample. Base 0 still gives 1 at the start,
    // as its zeroth power, and 0 after that.
    const std::vector<Case> cases = {
        {0.5, {1, 0.5, 0.25, 0.125, 0.0625}},
        {-0.5, {1, -0.5, 0.25, -0.125, 0.0625}},
        {0.0, {1, 0, 0, 0, 0}},
        {1.0, {1, 1, 1, 1, 1}},
        {-2.0, {1, -2, 4, -8, 16}},
    };
    for (const auto& c : cases) {
        expect_near_all(floats(gen.discrete_time_exponential_signal_generator("float", 1, 10, 0, 5, 0, c.base)), c.w, 0,
                        "base");
    }
    // initial_sample 2.7 counts as 2; -0.5 as 0; beyond the record leaves DC
    expect_near_all(floats(gen.discrete_time_exponential_signal_generator("float", 2, 10, 1, 5, 2.7, 0.5)),
                    {1, 1, 3, 2, 1.5}, 0, "n0 = 2");
    expect_near_all(floats(gen.discrete_time_exponential_signal_generator("float", 1, 10, 0, 3, -0.5, 0.5)),
                    {1, 0.5, 0.25}, 0, "n0 = -0.5");
    expect_near_all(floats(gen.discrete_time_exponential_signal_generator("float", 1, 10, 7, 3, 3, 0.5)), {7, 7, 7}, 0,
                    "n0 = N");
    expect_near_all(floats(gen.exponentially_damped_discrete_sinusoid_generator("float", 1, 10, kPi / 2, 0, 8, 0, 1)),
                    {0, 1, 0, -1, 0, 1, 0, -1}, 1e-15, "omega = pi/2, base 1");
    // At n0 = 1 the sine is 0, which leaves DC. One sample later it is 1 and the power is -0.5,
    // giving 5 - 0.5 = 4.5; after that sin(pi) brings it back to 5.
    expect_near_all(
        floats(gen.exponentially_damped_discrete_sinusoid_generator("float", 1, 10, kPi / 2, 5, 4, 1, -0.5)),
        {5, 5, 4.5, 5}, 1e-15, "DC at n0, first departure at n0 + 1");
}

TEST(Geometric, LongRecordsAgreeWithTheLibrary) {
    // Past several blocks of the power table; growing and decaying bases.
    const generate_signal gen;
    const int n = 20'000;
    for (const double base : {0.9995, -0.9995, 1.0003, -1.02, 0.3}) {
        const auto g = floats(gen.discrete_time_exponential_signal_generator("float", 1, 10, 0, n, 3, base));
        const auto s = floats(gen.exponentially_damped_discrete_sinusoid_generator("float", 1, 10, 2.5, 0, n, 3, base));
        // The comparison starts at sample 3, the initial sample passed to both generators, so that
        // d begins at 0.
        for (int i = 3; i < n; ++i) {
            const double d = i - 3;
            // The power is taken of the absolute base, and the sign is set separately from whether
            // the distance is odd.
            double want = std::pow(std::fabs(base), d);
            if (base < 0 && (i - 3) % 2 == 1) want = -want;
            const double got = g[static_cast<std::size_t>(i)];
            if (std::isinf(want)) {
                ASSERT_EQ(got, want) << base << " " << i;
                continue;
            }
            // The relative part covers growing and slowly decaying bases. The added 1e-300 is for
            // 0.3, whose powers underflow after about 600 samples, where a relative bound would
            // shrink to nothing.
            ASSERT_NEAR(got, want, 1e-15 * std::fabs(want) + 1e-300) << base << " " << i;
            // 2.5 * d is exact for these distances, so std::sin receives an unrounded argument.
            // The bound below is relative to the power and not to the product, because the sine
            // itself can come close to zero.
            const double sw = want * std::sin(2.5 * d);
            ASSERT_NEAR(s[static_cast<std::size_t>(i)], sw, 1e-14 * std::fabs(want) + 1e-300) << base << " " << i;
        }
    }
}

TEST(Placed, ImpulseAndStepClampTheirLocation) {
    const generate_signal gen;
    struct Case {
        const char* op;
        double location;
        std::vector<double> w;
    };
    // The fraction is cut off, so 2.9 means sample 2 and -0.5 means sample 0. Locations outside
    // the record move to the nearest end: 10, 99 and even 1e300, which fits no integer type, land
    // on sample 4, and -3 lands on sample 0.
    const std::vector<Case> cases = {
        {"impulse_signal_generator", 2.9, {0, 0, 1, 0, 0}},  {"impulse_signal_generator", 10.0, {0, 0, 0, 0, 1}},
        {"impulse_signal_generator", -3.0, {1, 0, 0, 0, 0}}, {"impulse_signal_generator", 1e300, {0, 0, 0, 0, 1}},
        {"step_signal_generator", 3.0, {0, 0, 0, 1, 1}},     {"step_signal_generator", 99.0, {0, 0, 0, 0, 1}},
        {"step_signal_generator", -0.5, {1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        // call_generator takes the arguments by position: type, amplitude 2, sampling frequency
        // 10, DC -1, five samples and then the location.
        const auto s = floats(gen.call_generator(c.op, {"float", 2, 10, -1, 5, c.location}));
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s[i], 2 * c.w[i] - 1) << c.op << " " << c.location << " " << i;
    }
}

TEST(Placed, PulseShapes) {
    const generate_signal gen;
    struct Case {
        const char* op;
        std::vector<GeneratorArg> shape;  // after n_samples
        std::vector<double> w;            // N = 8
    };
    // Pulses are cut at the end of the record. The triangle peaks half a width after its start, so
    // width 4 from sample 1 reaches 1 at sample 3, while width 5 from 0 peaks at 2.5, between two
    // samples of 0.8; width 1 is a single full sample. A trapezoid's rise of 2 gives 0 and 0.5,
    // then the plateau, and its fall starts at 1 again. A NaN location or length counts as 0.
    const std::vector<Case> cases = {
        {"rectangular_pulse_signal_generator", {2, 3}, {0, 0, 1, 1, 1, 0, 0, 0}},
        {"rectangular_pulse_signal_generator", {2, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"rectangular_pulse_signal_generator", {6, 10}, {0, 0, 0, 0, 0, 0, 1, 1}},
        {"rectangular_pulse_signal_generator", {-2, 3.9}, {1, 1, 1, 0, 0, 0, 0, 0}},
        {"rectangular_pulse_signal_generator", {8, 3}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {1, 4}, {0, 0, 0.5, 1, 0.5, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {0, 3}, {0, 2.0 / 3, 2.0 / 3, 0, 0, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {0, 5}, {0, 0.4, 0.8, 0.8, 0.4, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {3, 1}, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {3, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {4, 8}, {0, 0, 0, 0, 0, 0.25, 0.5, 0.75}},
        {"trapezoidal_pulse_signal_generator", {1, 2, 2, 2}, {0, 0, 0.5, 1, 1, 1, 0.5, 0}},
        {"trapezoidal_pulse_signal_generator", {0, 0, 0, 3}, {1, 2.0 / 3, 1.0 / 3, 0, 0, 0, 0, 0}},
        {"trapezoidal_pulse_signal_generator", {0, 4, 0, 0}, {0, 0.25, 0.5, 0.75, 0, 0, 0, 0}},
        {"trapezoidal_pulse_signal_generator", {5, 2, 1e300, 2}, {0, 0, 0, 0, 0, 0, 0.5, 1}},
        {"rectangular_pulse_signal_generator", {"nan", 2}, {1, 1, 0, 0, 0, 0, 0, 0}},
        {"triangle_pulse_signal_generator", {1, "nan"}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"trapezoidal_pulse_signal_generator", {"nan", "nan", 1, 1}, {1, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The first five arguments are common to the three pulse generators; the shape values
        // follow in each one's own order. With amplitude 2 and DC 1 the samples run from 1 to 3.
        std::vector<GeneratorArg> args = {"float", 2, 10, 1, 8};
        args.insert(args.end(), c.shape.begin(), c.shape.end());
        const auto s = floats(gen.call_generator(c.op, args));
        for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(s[i], 2 * c.w[i] + 1, 1e-15) << c.op << " " << i;
    }
    // The catalogue's trapezoid: location 2, rise 4, plateau 2, fall 4, A = 1, DC = 0.
    expect_near_all(floats(gen.trapezoidal_pulse_signal_generator("float", 1, 10, 0, 13, 2, 4, 2, 4)),
                    {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 0.75, 0.5, 0.25, 0}, 0, "trapezoidal pulse");
    // Where the shape is 0 the sample is exactly DC, even for an infinite amplitude.
    const auto inf = std::numeric_limits<double>::infinity();
    // Computing amplitude * shape + DC would give infinity * 0, which is NaN, outside the pulse.
    // Those samples have to be set to DC without the multiplication; only sample 1 is inside.
    const auto r = floats(gen.rectangular_pulse_signal_generator("float", inf, 10, 0.25, 4, 1, 1));
    EXPECT_EQ(r[0], 0.25);
    EXPECT_EQ(r[1], inf);
}

}  // namespace
