// Spectra and measurements of records whose answers are known in closed form.
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace ondrel::analysis;

namespace {

// Sample i is taken at time i / fs from phase zero. f is not held below fs / 2, which the alias
// test relies on.
std::vector<double> tone(double f, double fs, std::size_t n, double amplitude = 1.0, double dc = 0.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = dc + amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / fs);
    return x;
}

std::vector<double> square(double f, double fs, std::size_t n) {
    std::vector<double> x = tone(f, fs, n);
    // Zero counts as positive, so sample 0, where the sine is exactly 0, becomes 1. Every output
    // is therefore 1 or -1, which the exact peak-to-peak check needs.
    for (double& v : x) v = v >= 0.0 ? 1.0 : -1.0;
    return x;
}

// Returns the first match in the order of the vector, or null if none lies within the tolerance.
// The pointer refers into the caller's vector, which must outlive it.
const Peak* peak_near(const std::vector<Peak>& peaks, double f, double tolerance) {
    for (const Peak& p : peaks)
        if (std::abs(p.frequency - f) <= tolerance) return &p;
    return nullptr;
}

}  // namespace

TEST(Spectrum, ToneBetweenBinsReadsAtItsFrequencyAndAmplitude) {
    // 1234.5 Hz falls between bins of every transform length used here.
    for (std::size_t n : {1000u, 4096u, 48000u, 3000000u}) {
        SCOPED_TRACE(n);
        const auto x = tone(1234.5, 48000.0, n, 0.5, 0.25);
        const Spectrum s = amplitude_spectrum(x, 48000.0);
        EXPECT_EQ(s.n_used, std::min<std::size_t>(n, ANALYSIS_SPAN));
        const auto peaks = strongest_peaks(s, 3);
        ASSERT_FALSE(peaks.empty());
        // A twentieth of a bin is far finer than the bin grid, so taking the centre of the nearest
        // bin would not pass for a tone between bins.
        EXPECT_NEAR(peaks[0].frequency, 1234.5, s.bin_hz() * 0.05);
        EXPECT_NEAR(peaks[0].amplitude, 0.5, 0.5 * 0.02);
        const Measurements m = measure(x, 48000.0);
        EXPECT_NEAR(*m.dominant_frequency, 1234.5, s.bin_hz() * 0.05);
        // With n = 1000 the record holds about 25.72 cycles, and the unfinished one shifts the
        // mean by about 0.004, inside the tolerance.
        EXPECT_NEAR(m.mean, 0.25, 0.01);  // a part cycle at the end moves the mean
        ASSERT_TRUE(m.thd.has_value());
        EXPECT_LT(*m.thd, 1e-3);
    }
}

TEST(Spectrum, SquareWaveHasOddHarmonicsFallingAsOneOverK) {
    const double fs = 96000.0, f = 100.0;
    const auto x = square(f, fs, 96000);
    const auto peaks = strongest_peaks(amplitude_spectrum(x, fs), 12);
    const Peak* first = peak_near(peaks, f, 1.0);
    ASSERT_NE(first, nullptr);
    // The fundamental of a square wave of height 1 is 4/pi, about 1.273, so it exceeds the wave's
    // own peak.
    EXPECT_NEAR(first->amplitude, 4.0 / std::numbers::pi, 0.02);
    for (int k : {3, 5, 7, 9}) {
        SCOPED_TRACE(k);
        const Peak* h = peak_near(peaks, f * k, 1.0);
        ASSERT_NE(h, nullptr);
        // The tolerance shrinks with k to stay at 2 % of the expected ratio: for k = 5, 0.2 within
        // 0.004.
        EXPECT_NEAR(h->amplitude / first->amplitude, 1.0 / k, 0.02 / k);
    }
    for (int k : {2, 4, 6}) EXPECT_EQ(peak_near(peaks, f * k, 1.0), nullptr) << k;
    // THD of an ideal square wave over harmonics 3..9: sqrt(sum 1/k²) ≈ 0.4291.
    const Measurements m = measure(x, fs);
    ASSERT_TRUE(m.thd.has_value());
    EXPECT_NEAR(*m.thd, std::sqrt(1.0 / 9 + 1.0 / 25 + 1.0 / 49 + 1.0 / 81), 0.01);
    EXPECT_DOUBLE_EQ(m.peak_to_peak, 2.0);
    EXPECT_NEAR(*m.crest_factor, 1.0, 1e-12);
}

TEST(Spectrum, ToneAboveHalfTheSamplingRateAppearsAtItsAlias) {
    // Sampling folds 30000 Hz to 44100 - 30000 = 14100 Hz.
    const auto x = tone(30000.0, 44100.0, 44100);
    const Measurements m = measure(x, 44100.0);
    EXPECT_NEAR(*m.dominant_frequency, 14100.0, 0.5);
}

// Every harmonic of an impulse train is as strong as the fundamental; the
// fundamental is what a bench counter reads, and THD over harmonics 2..10 is 3.
TEST(Spectrum, ImpulseTrainReadsItsFundamental) {
    std::vector<double> x(48000, 0.0);
    // One impulse every 48 samples at 48000 Hz repeats at 1000 Hz.
    for (std::size_t i = 0; i < x.size(); i += 48) x[i] = 1.0;
    const Measurements m = measure(x, 48000.0);
    ASSERT_TRUE(m.dominant_frequency && m.thd);
    EXPECT_NEAR(*m.dominant_frequency, 1000.0, 0.5);
    // Nine harmonics, each equal to the fundamental, give sqrt(9) = 3.
    EXPECT_NEAR(*m.thd, 3.0, 0.05);
}

TEST(Spectrum, NoiseHasNoClearFundamental) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    std::vector<double> x(200000);
    for (double& v : x) v = normal(rng);
    const Measurements m = measure(x, 48000.0);
    EXPECT_FALSE(m.thd.has_value());
    EXPECT_TRUE(m.dominant_frequency.has_value());
    // The rms of 200000 unit normal samples scatters by about 0.0016, so 0.01 leaves ample room.
    EXPECT_NEAR(m.rms, 1.0, 0.01);
}

TEST(Spectrum, DegenerateRecords) {
    const Measurements empty = measure({}, 48000.0);
    EXPECT_EQ(empty.n, 0u);
    EXPECT_FALSE(empty.crest_factor || empty.dominant_frequency || empty.thd);
    EXPECT_EQ(amplitude_spectrum({}, 48000.0).n_fft, 0u);

    const std::vector<double> flat(1000, 0.0);
    const Measurements zero = measure(flat, 48000.0);
    // An all-zero record has rms 0, so a peak-to-rms ratio would be 0 / 0; the optional stays
    // empty instead.
    EXPECT_FALSE(zero.crest_factor || zero.dominant_frequency || zero.thd);

    std::vector<double> with_nan = tone(100.0, 48000.0, 100);
    // A single NaN must show in the rms, not be skipped.
    with_nan[50] = std::nan("");
    EXPECT_TRUE(std::isnan(measure(with_nan, 48000.0).rms));
}
