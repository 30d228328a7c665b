// The magnitude spectrum of a record and the facts a bench instrument shows
// beside it: level, RMS, peak-to-peak, crest factor, dominant frequency and
// total harmonic distortion. Qt-free; the editors' views, the file viewer and
// `ondrel-cli measure` all read their numbers from here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace ondrel::analysis {

// At most this many samples (from the start of the record) enter one
// transform; longer records are measured in the time domain in full and in
// the frequency domain over their first ANALYSIS_SPAN samples.
inline constexpr std::size_t ANALYSIS_SPAN = std::size_t{1} << 20;

// One-sided amplitude spectrum of the Hann-windowed record, zero-padded to a
// power of two. Levels are amplitudes in the record's units: a sine of
// amplitude A between bins reads close to A, centred on a bin exactly A.
struct Spectrum {
    double fs = 0.0;
    std::size_t n_fft = 0;          // transform length (a power of two)
    std::size_t n_used = 0;         // samples of the record that entered it
    std::vector<double> amplitude;  // bins 0 .. n_fft/2

    double bin_hz() const { return n_fft ? fs / static_cast<double>(n_fft) : 0.0; }
    double frequency_of(double bin) const { return bin * bin_hz(); }
    // 20 log10 of a bin's amplitude, floored at -300 dB for silent bins.
    double level_db(std::size_t bin) const;
};

// An empty record gives an empty spectrum (n_fft 0).
Spectrum amplitude_spectrum(std::span<const double> samples, double fs, std::size_t span = ANALYSIS_SPAN);

struct Peak {
    double frequency = 0.0;  // Hz, interpolated between bins
    double amplitude = 0.0;  // record units, corrected for the window's scalloping
    double level_db = 0.0;   // 20 log10(amplitude)
};

// The strongest local maxima outside the DC lobe, strongest first, at least
// four bins apart (the Hann main lobe), at most `count` of them.
std::vector<Peak> strongest_peaks(const Spectrum& spectrum, std::size_t count);

struct Measurements {
    std::size_t n = 0;
    double fs = 0.0;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    double peak_to_peak = 0.0;
    std::optional<double> crest_factor;        // peak magnitude over RMS; none for an all-zero record
    // Hz, the strongest peak (of equally strong ones the lowest); none when
    // the record has no AC content.
    std::optional<double> dominant_frequency;
    // RMS of harmonics 2..10 below fs/2 over the fundamental's, as a ratio;
    // none when the record has no clear fundamental.
    std::optional<double> thd;
};

// Time-domain facts over the whole record, frequency-domain ones over its
// first `span` samples. NaN samples make every fact NaN (they are not skipped).
Measurements measure(std::span<const double> samples, double fs, std::size_t span = ANALYSIS_SPAN);

}  // namespace ondrel::analysis
