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
#include <memory>
#include <optional>

namespace ondrel::kernels {

struct SineKernel {
    double f, fs, a, dc;
};
struct SquareKernel {
    double f, fs, a, dc;
};
struct TriangleKernel {
    double f, fs, a, dc;
};
struct SawtoothKernel {
    double f, fs, a, dc;
    bool reverse;
};
struct ImpulseTrainKernel {
    double period, a, dc;  // period in samples, fs / f
};
struct PulseTrainKernel {
    double f, fs, duty, a, dc;
};
struct TrapezoidKernel {
    double f, fs, r, g, a, dc;
};
struct SweepKernel {
    double fs, f1, half_rate, a, dc;  // half_rate = 0.5 * k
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
