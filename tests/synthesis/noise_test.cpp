// White noise: distributions and their parameters, degenerate cases, fresh
// seeding per call and reproducible records with an explicit seed.
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace ondrel;

// Operation names as call_generator expects them. A generator added here joins the degenerate,
// seeding and correlation tests; the moments and hash tests keep tables of their own.
constexpr std::string_view kNoise[] = {"gaussian_white_noise_generator", "uniform_white_noise_generator",
                                       "laplacian_white_noise_generator"};

struct Moments {
    double mean = 0, variance = 0, abs_dev = 0, within_one_sigma = 0;
};

// The mean must be complete before deviations are summed, and the variance before samples within
// one sigma can be counted. Sums are divided by n, not n - 1, and an empty span would give NaN. A
// constant record has sd 0 and counts no sample, as the comparison is strict.
Moments moments(std::span<const double> x) {
    Moments m;
    for (const double v : x) m.mean += v;
    m.mean /= static_cast<double>(x.size());
    for (const double v : x) {
        m.variance += (v - m.mean) * (v - m.mean);
        m.abs_dev += std::fabs(v - m.mean);
    }
    m.variance /= static_cast<double>(x.size());
    m.abs_dev /= static_cast<double>(x.size());
    const double sd = std::sqrt(m.variance);
    for (const double v : x) m.within_one_sigma += std::fabs(v - m.mean) < sd ? 1 : 0;
    m.within_one_sigma /= static_cast<double>(x.size());
    return m;
}

TEST(Noise, MomentsOfLongRecords) {
    // scale 1.5, variance 0.8, mean -2: output variance 1.8
    const generate_signal gen;
    const double n = 1'000'000, scale = 1.5, variance = 0.8, mean = -2.0;
    // Scale multiplies the amplitude, so it enters the variance squared: 1.5 * 1.5 * 0.8 = 1.8,
    // and sd is about 1.342.
    const double sd = scale * std::sqrt(variance);
    // Mean and variance are alike for all three generators, so these two ratios are what tells the
    // distributions apart: about 0.798 and 0.683 for Gaussian, 0.866 and 0.577 for uniform, 0.707
    // and 0.757 for Laplacian.
    struct Expect {
        std::string_view op;
        double abs_dev_over_sd;   // E|x - mean| / sd
        double within_one_sigma;  // P(|x - mean| < sd)
    };
    const Expect cases[] = {
        {"gaussian_white_noise_generator", std::sqrt(2 / 3.141592653589793), 0.682689},
        {"uniform_white_noise_generator", std::sqrt(3.0) / 2, 1 / std::sqrt(3.0)},
        {"laplacian_white_noise_generator", 1 / std::sqrt(2.0), 1 - std::exp(-std::sqrt(2.0))},
    };
    for (const auto& c : cases) {
        const SampleArray s = gen.call_generator(c.op, {"float", scale, 1000, variance, mean, n});
        const Moments m = moments(s.floats());
        // The generator is unseeded, so each run sees new data and the bounds need slack. Five
        // standard errors of the mean are 5 * 1.342 / 1000, about 0.0067.
        EXPECT_NEAR(m.mean, mean, 5 * sd / std::sqrt(n)) << c.op;
        EXPECT_NEAR(m.variance, sd * sd, 0.015 * sd * sd) << c.op;
        EXPECT_NEAR(m.abs_dev / sd, c.abs_dev_over_sd, 0.005) << c.op;
        EXPECT_NEAR(m.within_one_sigma, c.within_one_sigma, 0.003) << c.op;
    }
}

TEST(Noise, UniformBoundsAndLaplaceScale) {
    const generate_signal gen;
    // variance 3, scale 1: [-3, 3) around the mean
    const SampleArray u = gen.uniform_white_noise_generator("float", 1, 1000, 3, 10, 200'000);
    const auto [lo, hi] = std::minmax_element(u.floats().begin(), u.floats().end());
    // The lower bound is inclusive and the upper one exclusive.
    EXPECT_GE(*lo, 7.0);
    EXPECT_LT(*hi, 13.0);
    // The range must also be filled. Among 200,000 samples over a width of 6, missing a 0.01 strip
    // at one edge has a chance of about exp(-333).
    EXPECT_LT(*lo, 7.01);
    EXPECT_GT(*hi, 12.99);
    // variance 2: Laplace scale 1, so E|x| = 1
    const SampleArray l = gen.laplacian_white_noise_generator("float", 1, 1000, 2, 0, 400'000);
    // A Laplace variance is twice the squared scale, so variance 2 means scale 1. The tolerance is
    // about six standard errors at 400,000 samples.
    EXPECT_NEAR(moments(l.floats()).abs_dev, 1.0, 0.01);
}

TEST(Noise, ZeroVarianceOrScaleGivesTheMean) {
    const generate_signal gen;
    for (const auto op : kNoise) {
        // Either factor alone removes the noise. Scale 0 must leave the mean at 2.5, which shows
        // that scale applies to the noise and not to the offset.
        for (const auto& [scale, variance] : {std::pair{1.0, 0.0}, std::pair{0.0, 4.0}}) {
            const SampleArray f = gen.call_generator(op, {"float", scale, 1000, variance, 2.5, 100});
            for (const double v : f.floats()) ASSERT_EQ(v, 2.5) << op;
            const SampleArray i = gen.call_generator(op, {"int", scale, 1000, variance, 2.5, 100});
            for (const std::int32_t v : i.integers()) ASSERT_EQ(v, 2) << op << ": ties to even";
        }
    }
}

TEST(Noise, FreshRecordPerCallUnlessSeeded) {
    const generate_signal fresh;
    for (const auto op : kNoise) {
        const SampleArray a = fresh.call_generator(op, {"float", 1, 1000, 1, 0, 1000});
        const SampleArray b = fresh.call_generator(op, {"float", 1, 1000, 1, 0, 1000});
        // Unseeded calls on one object must differ from each other, not just calls on separate
        // objects.
        EXPECT_FALSE(std::equal(a.floats().begin(), a.floats().end(), b.floats().begin())) << op;
    }

    generate_signal seeded(std::uint64_t{2024});
    ASSERT_EQ(seeded.seed(), std::optional<std::uint64_t>(2024));
    for (const auto op : kNoise) {
        // With a seed, each call starts the stream again instead of continuing it, so a and b
        // match although they come from the same object.
        const SampleArray a = seeded.call_generator(op, {"float", 1, 1000, 1, 0, 5000});
        const SampleArray b = seeded.call_generator(op, {"float", 1, 1000, 1, 0, 5000});
        EXPECT_TRUE(std::equal(a.floats().begin(), a.floats().end(), b.floats().begin())) << op;
        // the same stream whatever the length and split into tenths
        const SampleArray c = seeded.call_generator(op, {"float", 1, 1000, 1, 0, 17});
        // The comparison runs over the shorter record: its 17 samples must equal the first 17 of
        // the 5000.
        EXPECT_TRUE(std::equal(c.floats().begin(), c.floats().end(), a.floats().begin())) << op;
        // another seed, another record
        const SampleArray d = generate_signal(std::uint64_t{2025}).call_generator(op, {"float", 1, 1000, 1, 0, 5000});
        EXPECT_FALSE(std::equal(a.floats().begin(), a.floats().end(), d.floats().begin())) << op;
    }
    // Clearing the seed brings back fresh records on an object that was reproducible until now.
    seeded.set_seed(std::nullopt);
    const SampleArray x = seeded.gaussian_white_noise_generator("float", 1, 1000, 1, 0, 100);
    const SampleArray y = seeded.gaussian_white_noise_generator("float", 1, 1000, 1, 0, 100);
    EXPECT_FALSE(std::equal(x.floats().begin(), x.floats().end(), y.floats().begin()));
}

TEST(Noise, NeighbouringSamplesAreUncorrelated) {
    // Box-Muller pairs and the counter-based stream must not leave lag correlation.
    const generate_signal gen(std::uint64_t{11});
    for (const auto op : kNoise) {
        const SampleArray s = gen.call_generator(op, {"float", 1, 1000, 1, 0, 400'000});
        const auto x = s.floats();
        for (const std::size_t lag : {1u, 2u, 3u}) {
            // Mean 0 and variance 1 let the average lagged product stand for the correlation
            // itself, with no normalising.
            double c = 0;
            // Starting at lag keeps i - lag from wrapping below zero.
            for (std::size_t i = lag; i < x.size(); ++i) c += x[i] * x[i - lag];
            c /= static_cast<double>(x.size() - lag);
            // For independent samples the standard error is about 1/sqrt(n), so the limit of five
            // is about 0.0079. The fixed seed makes the outcome repeatable.
            EXPECT_NEAR(c, 0.0, 5 / std::sqrt(static_cast<double>(x.size()))) << op << " lag " << lag;
        }
    }
}

}  // namespace

namespace {

// Condenses a record's raw bytes, in memory order, into one number, so a single changed bit shows
// up, even the sign of a zero. The arithmetic must stay unsigned to wrap modulo 2^64. Changing
// either constant would invalidate every expected hash below.
std::uint64_t fnv1a(const ondrel::SampleArray& s) {
    std::uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size() * s.element_size(); ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A seeded record is the same on every machine: the generators below use only
// the library's own element-wise math (no C library functions), and the
// vectorised variants do the same IEEE operations in the same order.
TEST(Determinism, SeededRecordsAreBitIdenticalEverywhere) {
    using namespace ondrel;
    struct Case {
        const char* op;
        const char* type;
        std::uint64_t hash;
    };
    // These hashes pin exact output. They change with the seed, an argument, the sample count or
    // the order of floating-point operations, even where the signal would look the same.
    const Case cases[] = {
        {"sine_wave_generator", "float", 0x8f2191684a367a36ull},
        {"sine_wave_generator", "int", 0xd42f124772dfce36ull},
        {"sweep_signal_generator", "float", 0x7172b93ef7e577c9ull},
        {"sweep_signal_generator", "int", 0x41e9a95569a576a5ull},
        {"damped_sine_signal_generator", "float", 0x0d07026ab164e089ull},
        {"damped_sine_signal_generator", "int", 0x06c41ca79745e461ull},
        {"gaussian_white_noise_generator", "float", 0xe0909a98d1a613d1ull},
        {"gaussian_white_noise_generator", "int", 0xfc72ed142f7c1ce0ull},
        {"uniform_white_noise_generator", "float", 0x0c2bcc7c6575fca9ull},
        {"uniform_white_noise_generator", "int", 0x546fea6a45e4dba1ull},
        {"laplacian_white_noise_generator", "float", 0x807f19baccd9c02full},
        {"laplacian_white_noise_generator", "int", 0x41a1a58c1dd9f1e8ull},
    };
    const generate_signal g(std::uint64_t{2024});
    for (const auto& c : cases) {
        const std::string_view op(c.op);
        // As a string_view, == compares the text; on the plain pointers it would compare
        // addresses.
        std::vector<GeneratorArg> a;
        // Argument lists differ in length and order, so each kind builds its own; the sweep, for
        // one, puts the count before its last two values. The final branch serves the sine, and a
        // new operation without a branch would get the sine's list. The count 4099 is 4096 + 3,
        // which leaves vectorised loops a remainder to handle.
        if (op == "sweep_signal_generator")
            a = {c.type, 1000.0, 48000.0, 0.1, 4099, 20.0, 20000.0};
        else if (op == "damped_sine_signal_generator")
            a = {c.type, 1000.0, 48000.0, 1234.5678, 0.1, 4099, 0.001, 0.02};
        else if (op.find("noise") != std::string_view::npos)
            a = {c.type, 1000.0, 48000.0, 0.5, 0.1, 4099};
        else
            a = {c.type, 1000.0, 48000.0, 1234.5678, 0.1, 4099};
        EXPECT_EQ(fnv1a(g.call_generator(op, a)), c.hash) << c.op << " " << c.type;
    }
}

}  // namespace
