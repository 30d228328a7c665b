#include "analysis/spectrum.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace ondrel::analysis {

namespace {

// Bins on either side of a peak that a Hann main lobe covers, in bins of the
// record's own length; zero padding widens it in transform bins.
constexpr double kLobeBins = 2.0;
// The Hann window's equivalent noise bandwidth, in bins of the record's length.
constexpr double kHannNoiseBandwidth = 1.5;
// A fundamental is "clear" when its lobe stands this far above the median
// bin and this far above the bins just outside its lobe.
constexpr double kClearAboveFloorDb = 30.0;
constexpr double kClearAboveShouldersDb = 20.0;
constexpr int kMaxHarmonic = 10;
// Peaks within this fraction of the strongest count as equally strong (the
// interpolation's own error is a fraction of a percent).
constexpr double kEqualPeak = 0.01;

std::size_t transform_length(std::size_t n) {
    std::size_t n_fft = 2;
    while (n_fft < n) n_fft <<= 1;
    return n_fft;
}

double db_of(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -300.0;
}

// Where the true peak lies between bins, from the log amplitudes around a
// local maximum (a Hann lobe is close to a parabola in dB): offset in bins
// in (-0.5, 0.5) and the scalloping-corrected amplitude.
std::pair<double, double> interpolate_peak(const Spectrum& s, std::size_t k) {
    if (k == 0 || k + 1 >= s.amplitude.size()) return {0.0, s.amplitude[k]};
    const double a = s.amplitude[k - 1], b = s.amplitude[k], c = s.amplitude[k + 1];
    if (a <= 0.0 || b <= 0.0 || c <= 0.0) return {0.0, b};
    const double la = std::log(a), lb = std::log(b), lc = std::log(c);
    const double denom = la - 2.0 * lb + lc;
    if (denom >= 0.0) return {0.0, b};
    const double delta = std::clamp(0.5 * (la - lc) / denom, -0.5, 0.5);
    return {delta, std::exp(lb - 0.25 * (la - lc) * delta)};
}

// How many transform bins one record bin spans (the zero-padding factor).
double padding(const Spectrum& s) {
    return static_cast<double>(s.n_fft) / static_cast<double>(s.n_used);
}

std::size_t lobe_half_width(const Spectrum& s) {
    return static_cast<std::size_t>(std::ceil(kLobeBins * padding(s)));
}

// The mean square of the sinusoid whose lobe is centred on bin `centre`: a
// tone of amplitude A puts A² times the window's noise bandwidth into the
// amplitude-squared sum over its lobe, and its mean square is A²/2.
double lobe_power(const Spectrum& s, std::size_t centre) {
    const std::size_t lobe = lobe_half_width(s);
    const std::size_t lo = centre > lobe ? centre - lobe : 1;
    const std::size_t hi = std::min(centre + lobe, s.amplitude.size() - 1);
    double sum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k) sum += s.amplitude[k] * s.amplitude[k];
    return sum / (kHannNoiseBandwidth * padding(s)) / 2.0;
}

bool is_local_max(const std::vector<double>& a, std::size_t k) {
    return k > 0 && k + 1 < a.size() && a[k] >= a[k - 1] && a[k] > a[k + 1];
}

}  // namespace

double Spectrum::level_db(std::size_t bin) const {
    return db_of(amplitude.at(bin));
}

Spectrum amplitude_spectrum(std::span<const double> samples, double fs, std::size_t span) {
    Spectrum s;
    s.fs = fs;
    const std::size_t n = std::min(samples.size(), std::max<std::size_t>(span, 2));
    if (n == 0) return s;
    s.n_used = n;
    s.n_fft = transform_length(n);
    // Periodic Hann window over the samples used; the rest is zero padding.
    std::vector<double> frame(s.n_fft, 0.0);
    double window_sum = 0.0;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = n > 1 ? 0.5 - 0.5 * std::cos(step * static_cast<double>(i)) : 1.0;
        frame[i] = w * samples[i];
        window_sum += w;
    }
    const std::size_t half = s.n_fft / 2;
    std::vector<std::complex<double>> bins(half);
    kissfft<double>(half, false).transform_real(frame.data(), bins.data());
    s.amplitude.resize(half + 1);
    const double scale = 2.0 / window_sum;
    s.amplitude[0] = std::abs(bins[0].real()) / window_sum;
    s.amplitude[half] = std::abs(bins[0].imag()) / window_sum;
    for (std::size_t k = 1; k < half; ++k) s.amplitude[k] = std::abs(bins[k]) * scale;
    return s;
}

std::vector<Peak> strongest_peaks(const Spectrum& spectrum, std::size_t count) {
    std::vector<std::size_t> maxima;
    const auto& a = spectrum.amplitude;
    if (a.empty()) return {};
    const std::size_t lobe = lobe_half_width(spectrum);
    for (std::size_t k = lobe + 1; k + 1 < a.size(); ++k)
        if (is_local_max(a, k) && a[k] > 0.0) maxima.push_back(k);
    std::sort(maxima.begin(), maxima.end(), [&](std::size_t x, std::size_t y) { return a[x] > a[y]; });
    std::vector<std::size_t> chosen;
    for (std::size_t k : maxima) {
        if (chosen.size() == count) break;
        const bool near = std::any_of(chosen.begin(), chosen.end(),
                                      [&](std::size_t c) { return (c > k ? c - k : k - c) <= 2 * lobe; });
        if (!near) chosen.push_back(k);
    }
    std::vector<Peak> peaks;
    for (std::size_t k : chosen) {
        const auto [delta, amplitude] = interpolate_peak(spectrum, k);
        peaks.push_back({spectrum.frequency_of(static_cast<double>(k) + delta), amplitude, db_of(amplitude)});
    }
    return peaks;
}

Measurements measure(std::span<const double> samples, double fs, std::size_t span) {
    Measurements m;
    m.n = samples.size();
    m.fs = fs;
    if (samples.empty()) return m;
    double lo = samples[0], hi = samples[0], sum = 0.0, sum_sq = 0.0;
    bool has_nan = false;
    for (double x : samples) {
        has_nan |= std::isnan(x);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        sum += x;
        sum_sq += x * x;
    }
    const double count = static_cast<double>(samples.size());
    if (has_nan) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        m.min = m.max = m.mean = m.rms = m.peak_to_peak = nan;
        return m;
    }
    m.min = lo;
    m.max = hi;
    m.mean = sum / count;
    m.rms = std::sqrt(sum_sq / count);
    m.peak_to_peak = hi - lo;
    if (m.rms > 0.0) m.crest_factor = std::max(std::abs(lo), std::abs(hi)) / m.rms;

    if (samples.size() < 8 || !(fs > 0.0)) return m;
    const Spectrum s = amplitude_spectrum(samples, fs, span);
    const auto& a = s.amplitude;
    // The strongest bin outside the DC lobe; the mean's leakage is not a tone.
    const std::size_t lobe = lobe_half_width(s);
    std::size_t top = 0;
    for (std::size_t k = lobe + 1; k + 1 < a.size(); ++k)
        if (a[k] > (top ? a[top] : 0.0)) top = k;
    if (top == 0) return m;
    // Equal peaks (an impulse train's harmonics) count from the lowest one;
    // peaks between bins are compared at their interpolated amplitude.
    const double strongest = interpolate_peak(s, top).second;
    for (std::size_t k = lobe + 1; k < top; ++k) {
        if (is_local_max(a, k) && interpolate_peak(s, k).second >= strongest * (1.0 - kEqualPeak)) {
            top = k;
            break;
        }
    }
    const auto [delta, amplitude] = interpolate_peak(s, top);
    (void)amplitude;
    const double f0 = s.frequency_of(static_cast<double>(top) + delta);
    m.dominant_frequency = f0;

    // A clear fundamental: a lobe well above the noise floor and its shoulders.
    std::vector<double> sorted(a.begin() + 1, a.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double floor_db = db_of(sorted[sorted.size() / 2]);
    const double top_db = db_of(a[top]);
    const std::size_t left = top > lobe + 1 ? top - lobe - 1 : 0;
    const std::size_t right = std::min(top + lobe + 1, a.size() - 1);
    const bool clear = top_db - floor_db >= kClearAboveFloorDb && top_db - db_of(a[left]) >= kClearAboveShouldersDb &&
                       top_db - db_of(a[right]) >= kClearAboveShouldersDb;
    if (!clear) return m;
    const double fundamental = lobe_power(s, top);
    double harmonics = 0.0;
    const double bin = s.bin_hz();
    for (int h = 2; h <= kMaxHarmonic; ++h) {
        const double f = f0 * h;
        if (f >= fs / 2.0) break;
        // The harmonic's own maximum within half a lobe of where it should be.
        const auto guess = static_cast<std::size_t>(std::llround(f / bin));
        if (guess + lobe >= a.size()) break;
        const std::size_t reach = std::max<std::size_t>(1, lobe / 2);
        std::size_t best = guess;
        for (std::size_t k = guess > reach ? guess - reach : 1; k <= guess + reach; ++k)
            if (a[k] > a[best]) best = k;
        harmonics += lobe_power(s, best);
    }
    m.thd = std::sqrt(harmonics / fundamental);
    return m;
}

}  // namespace ondrel::analysis
