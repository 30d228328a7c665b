// The tenth-by-tenth loop and the per-sample kernels of the generators.
// Internal to the synthesis library.
//
// A generator validates its arguments, fills one of the kernel records below
// and hands it to synthesize(), which allocates the record uninitialised and
// fills it tenth by tenth, reporting 10, 20, ..., 100 after each tenth. A
// tenth is computed in blocks by a small kernel whose inner loop is
// straight-line code on doubles, so the compiler vectorises it. Only
// kernels.cpp is compiled with the relaxed floating-point settings those
// loops need.
#pragma once

#include "synthesis/generate_signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::kernels {

// The periodic kernels take the phase offset p as a fraction of a turn in
// [0, 1): the cycle position of sample n is (n f / fs + p) mod 1.
struct SineKernel {
    double f, fs, a, dc, p;
};
struct SquareKernel {
    double f, fs, a, dc, p;
};
struct TriangleKernel {
    double f, fs, a, dc, p;
};
struct SawtoothKernel {
    double f, fs, a, dc;
    bool reverse;
    double p;
};
struct ImpulseTrainKernel {
    double period, a, dc;  // period in samples, fs / f
    double shift;          // p * period, in samples
};
struct PulseTrainKernel {
    double f, fs, duty, a, dc, p;
};
struct TrapezoidKernel {
    double f, fs, r, g, a, dc, p;
};
enum class SweepLaw { linear, logarithmic, quadratic, hyperbolic };
struct SweepKernel {
    double fs, f1, half_rate, a, dc;  // half_rate = 0.5 * k
    SweepLaw law;
    double f2, duration;  // the other laws: f2 at t = duration
    double p;             // phase offset in turns, [0, 1)
};
enum class Modulation { am, fm, pm };
enum class ModulatingShape { sine, square, triangle };
struct ModulatedKernel {
    double fc, fm, fs, a, dc;
    Modulation modulation;
    ModulatingShape shape;
    double depth;      // AM
    double deviation;  // FM, in hertz
    double index;      // PM, in radians
};
struct ArbitraryKernel {
    double f, fs, scale, dc;                // scale = amplitude / peak of the table
    std::shared_ptr<const double[]> table;  // m + 1 values, the first repeated at the end
    std::int64_t m;
};
// A sequence computed before the loop (coloured noise), scaled on the way out.
struct PrecomputedKernel {
    std::shared_ptr<const double[]> values;  // n values
    double sigma, scale, mean;
};
// Any block writer: write(n0, count, out) fills samples n0 .. n0+count-1.
struct BlockKernel {
    std::function<void(std::int64_t, int, double*)> write;
};
struct ExponentialKernel {
    std::int64_t start;  // n0
    double step, rc;     // T = 2 / fs, time constant
    double sine_f, fs;   // damped sine only
    bool damped_sine;
    double a, dc;
};
struct GeometricKernel {
    std::int64_t start;                     // n0 (not clamped)
    std::shared_ptr<const double[]> table;  // table[r] = sign * |a|^r
    double abs_base;
    double omega;  // digital frequency; sinusoid only
    bool sinusoid;
    double a, dc;
};
struct PlacedKernel {
    enum class Shape { impulse, step, rectangle, triangle, trapezoid } shape;
    std::int64_t n0, len;              // impulse/step: n0; pulses: start and width
    std::int64_t rise, plateau, fall;  // trapezoid
    double a, dc;
};
struct GaussianKernel {
    std::uint64_t state;
    double sigma, scale, mean;
};
struct UniformKernel {
    std::uint64_t state;
    double half_width, scale, mean;
};
struct LaplaceKernel {
    std::uint64_t state;
    double b, scale, mean;
};

// The geometric factors |a|^r (sign alternating for a < 0) of one block of the
// discrete-time generators, r = 0 .. 2047.
std::shared_ptr<const double[]> power_table(double base);

SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SineKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SquareKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const TriangleKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SawtoothKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress,
                       const ImpulseTrainKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const PulseTrainKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const TrapezoidKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SweepKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const ExponentialKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const GeometricKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const PlacedKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const GaussianKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const UniformKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const LaplaceKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const ModulatedKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const ArbitraryKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const PrecomputedKernel& kernel);
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const BlockKernel& kernel);

// Gaussian noise of n samples with a power spectral density proportional to
// 1 / f^exponent (1: pink, 2: brown) over fs/n .. fs/2, with zero mean and
// unit variance over the n samples. The Gaussian draws of `state` give the
// spectrum's random coefficients; an inverse FFT of a length of the form
// 2^a 3^b 5^c at least n makes the record, of which the first n samples are
// kept.
std::shared_ptr<const double[]> coloured_noise(std::int64_t n, std::uint64_t state, double exponent);

// Adds white Gaussian noise of standard deviation sigma from `state` to the
// n floats of `values`.
void add_gaussian_noise(double* values, std::int64_t n, std::uint64_t state, double sigma);

// The mean of the squares of n values.
double mean_power(const double* values, std::int64_t n);

// Rounds n floats half to even into 32-bit integers.
void round_to_integers(const double* values, std::int64_t n, std::int32_t* out);

// While one of these lives, the records made on its thread hold only their
// first `count` samples: the samples a record of the full length has at those
// places (every kernel computes sample n from n alone), so a view of a long
// record costs what its view costs. Scopes nest; none: whole records.
class FirstSamplesScope {
public:
    explicit FirstSamplesScope(std::optional<std::int64_t> count) noexcept;
    ~FirstSamplesScope();
    FirstSamplesScope(const FirstSamplesScope&) = delete;
    FirstSamplesScope& operator=(const FirstSamplesScope&) = delete;

private:
    std::optional<std::int64_t> outer_;
};

}  // namespace ondrel::kernels
