/*
 * Draws a small oscilloscope picture of a waveform with a caption above it. The setters store
 * values in _params and ask for a repaint. paintEvent lays out the caption first, because its
 * height decides where the plot begins, and then asks preview_math for the points. There
 * shape_value gives the bare shape at one step, and trace_points applies amplitude, offset and
 * noise and scales the sum to the plot. Noise is computed from the point's index, with no running
 * state, so equal settings at an equal size give an equal picture.
 */
#include "ondrel/editors/oscilloscope_preview.h"

#include "ondrel/look/appearance.h"
#include "ondrel/look/style.h"
#include "quarnel/text.h"

#include <QFont>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace ondrel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMinimumHeight = 140;
constexpr double kFullScale = 0.38;  // fraction of the height that ±span reaches
constexpr int kGraticuleDarker = 220;
constexpr int kZeroLineDarker = 180;
constexpr int kTextDarker = 140;
constexpr double kTraceWidth = 2.0;
constexpr double kEnvelopeWidth = 1.4;
constexpr int kDiscreteSamples = 48;  // k = 0..48 across the screen
constexpr const char* kFieldGap = "   ";
constexpr double kCaptionInsetX = 8.0;
constexpr double kCaptionInsetTop = 6.0;
constexpr double kCaptionGapBelow = 4.0;  // between the text and the plot

using Quarnel::round_half_even;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Uniform number in (0, 1] from a 32-bit state.
double unit_from_state(std::uint32_t x) {
    // Adding 1 keeps zero out, since the noise draws take a logarithm: state 0 gives 1/4294967296
    // and the largest state gives exactly 1.
    return (static_cast<double>(x) + 1.0) / 4294967296.0;
}

// Relies on unsigned arithmetic wrapping round. As the factor is odd, different inputs give
// different results.
std::uint32_t lcg(std::uint32_t x) {
    return 1664525u * x + 1013904223u;
}

// Scrambles a point index so that neighbouring points get unrelated states
// (an LCG step of consecutive indices alone moves almost linearly with i and
// draws a regular ripple instead of noise).
std::uint32_t mix(std::uint32_t x) {
    // Each step can be undone (a shifted xor, or a product with an odd number), so distinct
    // indices keep distinct states.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The draw depends on nothing but kind, variance and index i, which is what keeps noise still
// between repaints. The second state is derived from the first, so one index yields the two
// numbers a Gaussian draw needs. A negative variance counts as zero.
double noise_value(TraceKind kind, double variance, int i) {
    const std::uint32_t x1 = mix(lcg(static_cast<std::uint32_t>(i)));
    const std::uint32_t x2 = mix(lcg(x1));
    const double u1 = unit_from_state(x1);
    const double u2 = unit_from_state(x2);
    const double var = std::max(variance, 0.0);
    switch (kind) {
        case TraceKind::GaussianNoise: {
            // Box-Muller transform: two uniform numbers give one standard normal value, then
            // scaled by the standard deviation. With the smallest possible u1 the size of z stays
            // below about 6.7.
            const double z = std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) * std::cos(kTwoPi * u2);
            return z * std::sqrt(var);
        }
        case TraceKind::UniformNoise:
            // A uniform value between -a and a has variance a * a / 3, hence the factor 3:
            // variance 1/3 gives the range -1 to 1.
            return (2.0 * u1 - 1.0) * std::sqrt(3.0 * var);
        default: {  // Laplacian
            const double v = 2.0 * u1 - 1.0;
            if (std::fabs(v) < 1e-12) return 0.0;
            // A Laplacian of scale b has variance 2 * b * b. With variance 2, b is 1, and v = 0.5
            // gives -log(0.5), about 0.69. The floor in the logarithm below matters at v = 1,
            // which would otherwise give infinity.
            const double b = std::sqrt(var / 2.0);
            const double sign = v >= 0.0 ? 1.0 : -1.0;
            return -b * sign * std::log(std::max(1.0 - std::fabs(v), 1e-12));
        }
    }
}

// Holds each sample until the next one is nearer, so the sequence shows as a staircase. The part
// of the screen after t0 always carries the same 48 intervals: with t0 = 0.2, u = 0.6 falls on k =
// 24.
double discrete_value(TraceKind kind, const PreviewParams& p, double u) {
    const double t0 = p.t0_frac;
    if (u < t0) return 0.0;
    const double s = std::max(1.0 - t0, 1e-6);
    const double k = round_half_even((u - t0) / s * kDiscreteSamples);
    const double b = p.geom_base;
    double w;
    // A base of zero leaves a single 1 at k = 0, taking zero to the power zero as 1.
    if (b == 0.0) {
        w = k == 0.0 ? 1.0 : 0.0;
    } else {
        // The power is taken of the magnitude and the sign follows from k being odd: base -0.5 at
        // k = 3 gives -0.125.
        w = std::pow(std::fabs(b), k);
        if (b < 0.0 && std::fmod(k, 2.0) != 0.0) w = -w;
        // Bases beyond 1 in magnitude grow fast; 2 reaches the limit at k = 2 and stays there. The
        // limit must come before the sine factor, because infinity times a zero sine would be NaN.
        w = std::clamp(w, -4.0, 4.0);
    }
    // For this kind the frequency field is an angle in radians per sample.
    if (kind == TraceKind::DampedDiscreteSinusoid) w *= std::sin(p.frequency * k);
    return w;
}

// The modulating signal of the sketch (peak 1, 0 at x = 0) at x cycles, and
// its integral over x from 0, in the generator's shapes.
double sketch_modulating(ModulationSketch::Shape shape, double x) {
    const double u = x - std::floor(x);
    switch (shape) {
        case ModulationSketch::Shape::square:
            return u < 0.5 ? 1.0 : -1.0;
        case ModulationSketch::Shape::triangle:
            return u < 0.25 ? 4.0 * u : (u < 0.75 ? 2.0 - 4.0 * u : 4.0 * u - 4.0);
        case ModulationSketch::Shape::sine:
            break;
    }
    return std::sin(kTwoPi * u);
}

// The shapes average zero over a cycle, so whole cycles add nothing and the fraction u is enough.
// The pieces meet at their ends: the triangle's integral is 0.125 at both u = 0.25 and u = 0.75,
// with its peak of 0.25 between them at u = 0.5.
double sketch_modulating_integral(ModulationSketch::Shape shape, double x) {
    const double u = x - std::floor(x);
    switch (shape) {
        case ModulationSketch::Shape::square:
            return u < 0.5 ? u : 1.0 - u;
        case ModulationSketch::Shape::triangle:
            return u < 0.25 ? 2.0 * u * u : (u < 0.75 ? 2.0 * u - 2.0 * u * u - 0.25 : 2.0 * (1.0 - u) * (1.0 - u));
        case ModulationSketch::Shape::sine:
            break;
    }
    return (1.0 - std::cos(kTwoPi * u)) / kTwoPi;
}

double modulated_value(const PreviewParams& p, double u) {
    const preview_math::ModulationCycles cycles = preview_math::modulation_cycles(p);
    const ModulationSketch& m = p.modulation;
    const double x = cycles.modulating * u;  // modulating cycles
    const double c = cycles.carrier * u;     // carrier turns
    switch (m.kind) {
        case ModulationSketch::Kind::fm: {
            // turns = c + (deviation / fc) (carrier / modulating cycles) M(x): deviation / fm
            // at the true ratio, the same relative deviation where the carrier is drawn slower
            const double relative = m.deviation / std::max(p.frequency, 1e-9);
            // With carrier 1000, modulating frequency 100 and deviation 50, the cycles are 20 and
            // 2, so the swing is 0.05 * 20 / 2 = 0.5, which equals 50 / 100.
            const double swing = relative * cycles.carrier / cycles.modulating;
            return std::sin(kTwoPi * (c + swing * sketch_modulating_integral(m.shape, x)));
        }
        case ModulationSketch::Kind::pm:
            // The index is already in radians, so it is added outside the factor kTwoPi.
            return std::sin(kTwoPi * c + m.index * sketch_modulating(m.shape, x));
        case ModulationSketch::Kind::am:
            break;
    }
    // Above a depth of 1 the first factor goes below zero for part of the cycle, which turns the
    // carrier over there.
    return (1.0 + m.depth * sketch_modulating(m.shape, x)) * std::sin(kTwoPi * c);
}

// Four significant digits, with an exponent from 10000 up: 1000 stays 1000, while 12345.6 becomes
// 1.235e+04.
QString format_g4(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return QString::fromLatin1(buf);
}

}  // namespace

// A word that is not matched exactly, including an empty one, means the linear law.
SweepShape sweep_shape_from_text(const QString& word) {
    if (word == QLatin1String("logarithmic")) return SweepShape::logarithmic;
    if (word == QLatin1String("quadratic")) return SweepShape::quadratic;
    if (word == QLatin1String("hyperbolic")) return SweepShape::hyperbolic;
    return SweepShape::linear;
}

TraceKind trace_kind_from_text(const QString& kind) {
    static const QHash<QString, TraceKind> table = {
        {QStringLiteral("sine"), TraceKind::Sine},
        {QStringLiteral("square"), TraceKind::Square},
        {QStringLiteral("triangle"), TraceKind::Triangle},
        {QStringLiteral("sawtooth"), TraceKind::Sawtooth},
        {QStringLiteral("reverse_sawtooth"), TraceKind::ReverseSawtooth},
        {QStringLiteral("impulse_train"), TraceKind::ImpulseTrain},
        {QStringLiteral("pulse_train"), TraceKind::PulseTrain},
        {QStringLiteral("trapezoidal"), TraceKind::Trapezoidal},
        {QStringLiteral("sweep"), TraceKind::Sweep},
        {QStringLiteral("exponential"), TraceKind::Exponential},
        {QStringLiteral("damped_sine"), TraceKind::DampedSine},
        {QStringLiteral("discrete_exponential"), TraceKind::DiscreteExponential},
        {QStringLiteral("damped_discrete_sinusoid"), TraceKind::DampedDiscreteSinusoid},
        {QStringLiteral("impulse"), TraceKind::Impulse},
        {QStringLiteral("step"), TraceKind::Step},
        {QStringLiteral("rectangular_pulse"), TraceKind::RectangularPulse},
        {QStringLiteral("triangle_pulse"), TraceKind::TrianglePulse},
        {QStringLiteral("trapezoidal_pulse"), TraceKind::TrapezoidalPulse},
        {QStringLiteral("gaussian_noise"), TraceKind::GaussianNoise},
        {QStringLiteral("uniform_noise"), TraceKind::UniformNoise},
        {QStringLiteral("laplacian_noise"), TraceKind::LaplacianNoise},
        {QStringLiteral("pink_noise"), TraceKind::PinkNoise},
        {QStringLiteral("brown_noise"), TraceKind::BrownNoise},
        {QStringLiteral("modulated"), TraceKind::Modulated},
        {QStringLiteral("arbitrary"), TraceKind::Arbitrary},
        {QStringLiteral("expression"), TraceKind::Expression},
    };
    // An unknown word falls back to the sine without any report, so a new kind needs a row here as
    // well as a case in shape_value.
    return table.value(kind, TraceKind::Sine);
}

namespace preview_math {

// Brings the numbers into the ranges that the shape code divides by and compares with. Amplitude,
// frequency, offset and base pass unchanged. The members not among the arguments keep their
// defaults, so set_params has to carry them over.
PreviewParams cleaned(double amplitude, double frequency, double fs, double dc, double duty, double rise, double fall,
                      double f1, double f2, double t0_frac, double decay, double geom_base) {
    PreviewParams p;
    p.amplitude = amplitude;
    p.frequency = frequency;
    p.fs = std::max(fs, 1.0);
    p.dc = dc;
    p.duty = clamp01(duty);
    p.rise = clamp01(rise);
    p.fall = clamp01(fall);
    p.f1 = std::max(0.0, f1);
    // Must follow the line that sets p.f1, since the end frequency is raised to the limited start
    // frequency.
    p.f2 = std::max(p.f1, f2);
    p.t0_frac = clamp01(t0_frac);
    p.decay = std::max(0.0, decay);
    p.geom_base = geom_base;
    const double edges = p.rise + p.fall;
    if (edges >= 1.0) {
        // Shrinks both edges in proportion so that a little flat top remains and the ramps cannot
        // overlap: 0.6 and 0.9 add to 1.5, the scale is 0.66, and they become 0.396 and 0.594.
        const double scale = 0.99 / std::max(edges, 1e-12);
        p.rise *= scale;
        p.fall *= scale;
    }
    return p;
}

// The signal value that is drawn at kFullScale of the plot height. It is at least 1, so the scale
// never divides by zero and small signals look small instead of filling the screen.
double value_span(TraceKind kind, const PreviewParams& p) {
    const double amp = std::fabs(p.amplitude);
    const double dc = std::fabs(p.dc);
    // For the noise kinds the frequency field carries the variance. Their span covers a few
    // standard deviations, not the largest draw; amplitude 2, variance 1 and offset 0.5 give 2 * 3
    // * 1 + 0.5 = 6.5 for Gaussian noise.
    const double var = std::max(p.frequency, 0.0);
    switch (kind) {
        case TraceKind::GaussianNoise:
            return std::max(1.0, amp * 3.0 * std::max(std::sqrt(var), 0.2) + dc);
        case TraceKind::UniformNoise:
            return std::max(1.0, amp * std::max(std::sqrt(3.0 * var), 0.2) + dc);
        case TraceKind::LaplacianNoise:
            return std::max(1.0, amp * 4.0 * std::max(std::sqrt(var), 0.2) + dc);
        case TraceKind::PinkNoise:
        case TraceKind::BrownNoise:
            return std::max(1.0, amp * 3.0 * std::max(std::sqrt(var), 0.2) + dc);
        case TraceKind::Modulated: {  // AM lifts the envelope to (1 + depth) A
            const bool am = p.modulation.kind == ModulationSketch::Kind::am;
            const double peak = am ? 1.0 + std::max(p.modulation.depth, 0.0) : 1.0;
            return std::max(1.0, amp * peak + dc);
        }
        case TraceKind::Expression: {
            // Without a table the start formula is drawn, whose peak is 1; with one, the largest
            // magnitude in it counts.
            double peak = p.table.empty() ? 1.0 : 0.0;
            for (const double w : p.table) peak = std::max(peak, std::fabs(w));
            return std::max(1.0, amp * peak + dc);
        }
        default:
            return std::max(1.0, amp + dc);
    }
}

namespace {

// Cycles of a sweep from f1 to f2 over `span` seconds at the fraction u of
// it, by its law (the integral of the instantaneous frequency).
double sweep_cycles(SweepShape law, double f1, double f2, double span, double u) {
    // The logarithmic and hyperbolic laws need f1 above zero and f2 different from f1, or they
    // divide by zero. shape_value makes sure of both before calling.
    const double t = u * span;
    switch (law) {
        case SweepShape::logarithmic: {
            const double r = std::log(f2 / f1);
            return f1 * span / r * (std::exp(r * u) - 1.0);
        }
        case SweepShape::quadratic:
            return f1 * t + (f2 - f1) * t * u / 3.0 * u;
        case SweepShape::hyperbolic:
            // Here the period, not the frequency, changes evenly over the span. At u = 1 the
            // argument of log1p is f1 / f2 - 1, which stays above -1 for positive frequencies.
            return f1 * f2 * span / (f1 - f2) * std::log1p((f1 - f2) * u / f2);
        case SweepShape::linear:
            break;
    }
    return f1 * t + 0.5 * (f2 - f1) * u * t;
}

}  // namespace

// Gives the shape before amplitude and offset, at step i of steps, where steps must not be zero.
// Periodic kinds go by t, which spans three cycles over the screen; single events go by u, the
// fraction of the screen; noise goes by the index i itself.
double shape_value(TraceKind kind, const PreviewParams& p, int i, int steps) {
    const double u = static_cast<double>(i) / steps;
    // The phase moves the cycle position of the periodic kinds.
    const double t = 3.0 * u + p.phase / 360.0;
    // Subtracting the floor keeps the fraction from going below zero even for a negative phase: t
    // = -0.25 gives 0.75.
    const double frac = t - std::floor(t);
    const double t0 = p.t0_frac;
    switch (kind) {
        case TraceKind::Square:
            return frac < 0.5 ? 1.0 : -1.0;
        case TraceKind::Triangle:
            return frac < 0.5 ? 4.0 * frac - 1.0 : 3.0 - 4.0 * frac;
        case TraceKind::Sawtooth:
            return 2.0 * frac - 1.0;
        case TraceKind::ReverseSawtooth:
            return 1.0 - 2.0 * frac;
        case TraceKind::ImpulseTrain:
            // The two conditions are the halves of one pulse centred on the cycle boundary, 0.08
            // of a cycle wide.
            return (frac < 0.04 || frac > 0.96) ? 1.0 : 0.0;
        case TraceKind::PulseTrain:
            return frac < p.duty ? 1.0 : 0.0;
        case TraceKind::Trapezoidal: {
            // With rise and fall both 0.2 the top lasts until e = 0.8; a fraction of 0.1 gives 0.5
            // on the way up and 0.9 gives 0.5 on the way down.
            const double r = p.rise, f = p.fall, e = 1.0 - f;
            if (frac < r && r > 0.0) return frac / r;
            if (frac < e) return 1.0;
            if (f > 0.0) return 1.0 - (frac - e) / f;
            return 0.0;
        }
        case TraceKind::Sweep: {
            // The two floors keep f1 positive and f2 at least 1 above it, as the sweep laws
            // require.
            const double f1 = std::max(p.f1, 1.0);
            const double f2 = std::max(p.f2, f1 + 1.0);
            // The span is chosen for eight cycles at the mean frequency: from 100 to 300 it is 8 /
            // 200 = 0.04 seconds. The linear law then shows exactly eight, the others a different
            // number.
            const double span_t = 8.0 / ((f1 + f2) / 2.0);
            return std::sin(kTwoPi * (sweep_cycles(p.sweep_law, f1, f2, span_t, u) + p.phase / 360.0));
        }
        case TraceKind::Exponential:
            // The decay counts per screen width, not per second: a decay of 5 falls to about 0.37
            // after a fifth of the screen.
            return u < t0 ? 0.0 : std::exp(-p.decay * (u - t0));
        case TraceKind::DampedSine: {
            if (u < t0) return 0.0;
            // Six periods are fitted into whatever remains after t0, so a later start squeezes
            // them. The floor avoids a division by zero at t0 = 1.
            const double s = std::max(1.0 - t0, 1e-6);
            return std::exp(-p.decay * (u - t0)) * std::sin(kTwoPi * 6.0 * (u - t0) / s);
        }
        case TraceKind::DiscreteExponential:
        case TraceKind::DampedDiscreteSinusoid:
            return discrete_value(kind, p, u);
        case TraceKind::Impulse:
            // Compares step numbers, since u seldom equals t0 exactly. One single step gets the 1:
            // t0 = 0.25 of 400 steps is step 100.
            return static_cast<double>(i) == round_half_even(t0 * steps) ? 1.0 : 0.0;
        case TraceKind::Step:
            return u < t0 ? 0.0 : 1.0;
        case TraceKind::RectangularPulse:
            return (t0 <= u && u < t0 + p.duty) ? 1.0 : 0.0;
        case TraceKind::TrianglePulse: {
            if (p.duty <= 0.0) return 0.0;
            const double q = (u - t0) / p.duty;
            if (q < 0.0 || q >= 1.0) return 0.0;
            return q < 0.5 ? 2.0 * q : 2.0 * (1.0 - q);
        }
        case TraceKind::TrapezoidalPulse: {
            // Rise, top and fall follow each other as fractions of the screen. Their sum may pass
            // the right edge, in which case the end of the pulse is not seen.
            const double a = t0, r = p.rise, pl = p.duty, f = p.fall;
            if (u < a) return 0.0;
            if (r > 0.0 && u < a + r) return (u - a) / r;
            if (u < a + r + pl) return 1.0;
            if (f > 0.0 && u < a + r + pl + f) return 1.0 - (u - a - r - pl) / f;
            return 0.0;
        }
        case TraceKind::GaussianNoise:
        case TraceKind::UniformNoise:
        case TraceKind::LaplacianNoise:
            return noise_value(kind, p.frequency, i);
        case TraceKind::PinkNoise:
        case TraceKind::BrownNoise: {
            // Gaussian draws through a one-pole low-pass of unit variance: a sketch of the
            // slower wander of coloured noise (brown slower than pink)
            const double pole = kind == TraceKind::PinkNoise ? 0.8 : 0.97;
            // Makes the squared weights add up to 1: a pole of 0.8 gives a gain of 0.6.
            const double gain = std::sqrt(1.0 - pole * pole);
            double y = 0.0, w = 1.0;
            // Sums backwards from point i instead of keeping a filter state, so a point does not
            // depend on which were computed before it. The weight limit ends the sum after about
            // 42 draws for pink and about 303 for brown; near the left edge it ends earlier, at
            // index 0.
            for (int j = i; j >= 0 && w > 1e-4; --j, w *= pole)
                y += w * gain * noise_value(TraceKind::GaussianNoise, p.frequency, j);
            return y;
        }
        case TraceKind::Modulated:
            return modulated_value(p, u);
        case TraceKind::Arbitrary: {  // the period joined by lines, the last point back to the first
            static const std::vector<double> start = {0.0, 1.0, 0.0, -1.0};  // the start table
            // Lines need two points, so a shorter table is replaced by the start table.
            const std::vector<double>& pts = p.table.size() >= 2 ? p.table : start;
            const std::size_t m = pts.size();
            const double x = frac * static_cast<double>(m);
            // The limit guards the index in case the product rounds up to m. In the start table a
            // fraction of 0.375 gives x = 1.5 and k = 1, halfway from 1 to 0, so 0.5.
            const std::size_t k = std::min(m - 1, static_cast<std::size_t>(x));
            return pts[k] + (x - static_cast<double>(k)) * (pts[(k + 1) % m] - pts[k]);
        }
        case TraceKind::Expression: {
            if (p.table.empty()) return std::sin(kTwoPi * 2.0 * t);  // the start formula, two periods per third
            // The table is stretched once over the whole screen and does not wrap: at u = 1 the
            // last value is its own neighbour. The phase has no effect on this path.
            const double x = u * static_cast<double>(p.table.size() - 1);
            const std::size_t k = std::min(p.table.size() - 1, static_cast<std::size_t>(x));
            const double next = k + 1 < p.table.size() ? p.table[k + 1] : p.table[k];
            return p.table[k] + (x - static_cast<double>(k)) * (next - p.table[k]);
        }
        case TraceKind::Sine:
            break;
    }
    return std::sin(kTwoPi * t);
}

// Decides how many cycles fit legibly on the screen. Normally two modulating cycles are shown with
// the carrier in true ratio: 1000 over 100 gives 20 and 2. A carrier below three cycles is raised
// to three and the modulating count follows, so 100 over 200 gives 3 and 6. A carrier above 30 is
// drawn with 30, which gives up the true ratio.
ModulationCycles modulation_cycles(const PreviewParams& p) {
    constexpr double kMostCycles = 30.0, kFewestCarrierCycles = 3.0;
    const double fc = std::max(p.frequency, 1e-9);
    const double fm = std::max(p.modulation.modulating_frequency, 1e-9);
    ModulationCycles cycles{2.0 * fc / fm, 2.0};
    if (cycles.carrier < kFewestCarrierCycles) {
        cycles.carrier = kFewestCarrierCycles;
        cycles.modulating = std::min(kMostCycles, kFewestCarrierCycles * fm / fc);
    }
    cycles.carrier = std::min(cycles.carrier, kMostCycles);
    return cycles;
}

// Frequency and phase modulation leave the carrier's peak alone, hence the constant 1. For AM the
// magnitude is taken because a depth above 1 makes the factor negative.
double envelope_value(const PreviewParams& p, int i, int steps) {
    const ModulationSketch& m = p.modulation;
    if (m.kind != ModulationSketch::Kind::am) return 1.0;
    const double u = static_cast<double>(i) / steps;
    return std::fabs(1.0 + m.depth * sketch_modulating(m.shape, modulation_cycles(p).modulating * u));
}

// Other kinds get empty lines, which paintEvent takes as the sign to draw no envelope.
EnvelopeLines envelope_lines(TraceKind kind, const PreviewParams& p, const QRectF& screen) {
    EnvelopeLines lines;
    if (kind != TraceKind::Modulated) return lines;
    const double mid = screen.center().y();
    const double px = kFullScale * screen.height() / value_span(kind, p);
    const int steps = trace_steps(screen.width());
    lines.upper.reserve(static_cast<std::size_t>(steps) + 1);
    lines.lower.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double x = screen.left() + screen.width() * i / steps;
        const double e = p.amplitude * envelope_value(p, i, steps);
        lines.upper.emplace_back(x, mid - (e + p.dc) * px);
        lines.lower.emplace_back(x, mid - (-e + p.dc) * px);
    }
    return lines;
}

// The noise is set against the mean power of the drawn points, offset included. A power of 0.5 at
// 20 dB leaves 0.005, so sigma is about 0.071. Zero means that no noise is added.
double added_noise_sigma(TraceKind kind, const PreviewParams& p, int steps) {
    if (!p.snr_db || steps < 1) return 0.0;
    double power = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double v = p.amplitude * shape_value(kind, p, i, steps) + p.dc;
        power += v * v;
    }
    power /= steps + 1;
    return std::sqrt(power / std::pow(10.0, *p.snr_db / 10.0));
}

int trace_steps(double screen_width) {
    // The lower limit keeps the divisions by steps valid when the widget is very narrow or has no
    // width yet.
    return std::max(40, static_cast<int>(screen_width));
}

std::vector<QPointF> trace_points(TraceKind kind, const PreviewParams& p, const QRectF& screen) {
    const double mid = screen.center().y();
    const int steps = trace_steps(screen.width());
    // Added noise: the same draws on every repaint, not those of a noise kind's trace.
    const double sigma = added_noise_sigma(kind, p, steps);
    // Two sigma of extra room shrink the trace a little when noise is added. Without noise, a span
    // of 1 on a plot 200 high gives 76 pixels per unit.
    const double px = kFullScale * screen.height() / (value_span(kind, p) + 2.0 * sigma);
    constexpr int kNoiseDraws = 1 << 20;
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double x = screen.left() + screen.width() * i / steps;
        const double w = shape_value(kind, p, i, steps);
        const double noise = sigma > 0.0 ? sigma * noise_value(TraceKind::GaussianNoise, 1.0, kNoiseDraws + i) : 0.0;
        // Screen y grows downwards, so the value is subtracted from the middle.
        points.emplace_back(x, mid - (p.amplitude * w + p.dc + noise) * px);
    }
    return points;
}

QStringList caption_fields(const PreviewParams& p, const CaptionUnits& units) {
    auto with_unit = [](const QString& number, const QString& unit) {
        return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
    };
    QStringList fields = {with_unit(format_g4(p.frequency), units.frequency),
                          with_unit(QStringLiteral("fs=") + format_g4(p.fs), QStringLiteral("Hz")),
                          with_unit(QStringLiteral("DC=") + format_g4(p.dc), units.dc)};
    if (p.snr_db) fields << QStringLiteral("SNR=") + format_g4(*p.snr_db) + QStringLiteral(" dB");
    return fields;
}

QString caption(const PreviewParams& p, const CaptionUnits& units) {
    return caption_fields(p, units).join(QLatin1String(kFieldGap));
}

// Fills lines greedily with whole fields. The first narrow_lines lines have only the narrow width;
// later ones use the full width. A field wider than its line is still placed, never cut.
CaptionLayout lay_out_caption(const QStringList& fields, const QFont& font, double width, double narrow_width,
                              int narrow_lines) {
    CaptionLayout layout{font, {}};
    const QFontMetricsF metrics(font);
    for (const QString& field : fields) {
        if (!layout.lines.isEmpty()) {
            const QString joined = layout.lines.back() + QLatin1String(kFieldGap) + field;
            // The line being extended has index size - 1, so it is a narrow one while size does
            // not exceed narrow_lines.
            const double room = layout.lines.size() <= narrow_lines ? std::min(width, narrow_width) : width;
            if (metrics.horizontalAdvance(joined) <= room) {
                layout.lines.back() = joined;
                continue;
            }
        }
        // A field too wide for the room beside the corner starts below it.
        while (layout.lines.size() < narrow_lines && metrics.horizontalAdvance(field) > std::min(width, narrow_width))
            layout.lines << QString();
        layout.lines << field;
    }
    return layout;
}

// Inner lines only: three across and seven down make the 4 x 8 divisions. The middle one across
// lies where paintEvent then draws the zero line.
std::vector<QLineF> graticule(const QRectF& plot) {
    std::vector<QLineF> lines;
    for (int k = 1; k <= 3; ++k) {
        const double y = plot.top() + plot.height() * k / 4.0;
        lines.emplace_back(plot.left(), y, plot.right(), y);
    }
    for (int k = 1; k <= 7; ++k) {
        const double x = plot.left() + plot.width() * k / 8.0;
        lines.emplace_back(x, plot.top(), x, plot.bottom());
    }
    return lines;
}

}  // namespace preview_math

QColor OscilloscopePreview::caption_colour() {
    // The trace colour darkened, kept legible on the screen in every preset.
    return parse_color(style_token(QStringLiteral("scope_caption")));
}

QFont OscilloscopePreview::caption_font() {
    QFont font(get_appearance().mono_font);
    font.setPointSizeF(ui_font(9).pointSizeF());
    return font;
}

preview_math::CaptionLayout OscilloscopePreview::caption_layout() const {
    const double width = screen_rect().width() - 2.0 * kCaptionInsetX;
    const QFont font = caption_font();
    // Lines that start above the covered corner's bottom end before the corner.
    const double spacing = QFontMetricsF(font).lineSpacing();
    // The text starts below the screen's top by the inset, so only the rest of the corner's height
    // counts. A corner 30 high with lines of 15 leaves 24, and 1.6 rounds up to two narrow lines.
    const double covered_below_inset = _covered_corner.height() - kCaptionInsetTop;
    const int narrow_lines =
        _covered_corner.isEmpty() || covered_below_inset <= 0.0 ? 0 : int(std::ceil(covered_below_inset / spacing));
    const double narrow_width = width - _covered_corner.width();
    return preview_math::lay_out_caption(preview_math::caption_fields(_params, _units), font, width, narrow_width,
                                         narrow_lines);
}

// An unchanged size asks for no repaint. A changed one can alter the number of caption lines and
// thereby the height of the plot.
void OscilloscopePreview::set_covered_corner(const QSizeF& corner) {
    if (corner == _covered_corner) return;
    _covered_corner = corner;
    update();
}

void OscilloscopePreview::set_caption_units(const QString& frequency, const QString& dc) {
    _units = {frequency, dc};
    update();
}

OscilloscopePreview::OscilloscopePreview(const QString& kind, QWidget* parent)
    : QWidget(parent), _kind_text(kind), _kind(trace_kind_from_text(kind)) {
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Replaces _params as a whole, so the members set by the other setters are saved first and put
// back after. A new member outside cleaned() needs the same treatment, or each call here would
// reset it.
void OscilloscopePreview::set_params(double amplitude, double frequency, double fs, double dc, double duty, double rise,
                                     double fall, double f1, double f2, double t0_frac, double decay,
                                     double geom_base) {
    const ModulationSketch modulation = _params.modulation;
    // Moved out and back to avoid copying the table.
    std::vector<double> table = std::move(_params.table);
    const double phase = _params.phase;
    const SweepShape sweep_law = _params.sweep_law;
    const std::optional<double> snr_db = _params.snr_db;
    _params = preview_math::cleaned(amplitude, frequency, fs, dc, duty, rise, fall, f1, f2, t0_frac, decay, geom_base);
    _params.modulation = modulation;
    _params.table = std::move(table);
    _params.phase = phase;
    _params.sweep_law = sweep_law;
    _params.snr_db = snr_db;
    update();
}

void OscilloscopePreview::set_additions(double phase_degrees, SweepShape sweep_law, std::optional<double> snr_db) {
    _params.phase = phase_degrees;
    _params.sweep_law = sweep_law;
    _params.snr_db = snr_db;
    update();
}

void OscilloscopePreview::set_modulation(const ModulationSketch& modulation) {
    _params.modulation = modulation;
    update();
}

void OscilloscopePreview::set_table(std::vector<double> table) {
    _params.table = std::move(table);
    update();
}

QRectF OscilloscopePreview::screen_rect() const {
    return QRectF(rect().adjusted(1, 1, -1, -1));
}

QRectF OscilloscopePreview::caption_rect() const {
    const QRectF screen = screen_rect();
    const preview_math::CaptionLayout layout = caption_layout();
    const double height = QFontMetricsF(layout.font).lineSpacing() * double(layout.lines.size());
    return QRectF(screen.left() + kCaptionInsetX, screen.top() + kCaptionInsetTop,
                  screen.width() - 2.0 * kCaptionInsetX, height);
}

QRectF OscilloscopePreview::caption_band() const {
    const QRectF screen = screen_rect();
    // Limited to the screen, so in a low widget the plot shrinks to zero height rather than a
    // negative one.
    const double bottom = std::min(screen.bottom(), caption_rect().bottom() + kCaptionGapBelow);
    return QRectF(screen.left(), screen.top(), screen.width(), bottom - screen.top());
}

// The plot begins exactly where the caption band ends, so a caption that wraps onto more lines
// lowers the trace, the graticule and the zero line together.
QRectF OscilloscopePreview::plot_rect() const {
    const QRectF screen = screen_rect();
    return QRectF(screen.left(), caption_band().bottom(), screen.width(), screen.bottom() - caption_band().bottom());
}

std::vector<QPointF> OscilloscopePreview::trace_points() const {
    return preview_math::trace_points(_kind, _params, plot_rect());
}

preview_math::EnvelopeLines OscilloscopePreview::envelope_lines() const {
    return preview_math::envelope_lines(_kind, _params, plot_rect());
}

// Later drawing covers earlier: background, graticule, zero line, trace, envelope, caption.
// Colours are fetched on each paint, so a new appearance shows at the next one.
void OscilloscopePreview::paintEvent(QPaintEvent*) {
    const Appearance look = get_appearance();
    const QColor bg(look.color(QStringLiteral("readout_bg")));
    const QColor fg(look.color(QStringLiteral("readout_text")));
    const QRectF screen = screen_rect();
    const QRectF plot = plot_rect();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(screen, bg);

    // Graticule of the plot: 4 x 8 divisions, no border line, none through the caption.
    painter.setPen(QPen(fg.darker(kGraticuleDarker), 1.0));
    for (const QLineF& line : preview_math::graticule(plot)) painter.drawLine(line);

    const std::vector<QPointF> points = trace_points();

    // Zero line.
    const double mid = plot.center().y();
    QPen zero_pen(fg.darker(kZeroLineDarker), 1.0);
    zero_pen.setStyle(Qt::DashLine);
    painter.setPen(zero_pen);
    painter.drawLine(QPointF(plot.left(), mid), QPointF(plot.right(), mid));

    // Trace, one segment per pixel column, kept out of the caption's band.
    painter.save();
    // Draws beyond the assumed span would otherwise run into the caption. The clip has to be
    // lifted by restore() before the caption is drawn, as that lies outside the plot.
    painter.setClipRect(plot);
    painter.setPen(QPen(fg, kTraceWidth));
    for (std::size_t i = 1; i < points.size(); ++i) painter.drawLine(points[i - 1], points[i]);
    // The envelope of a modulated carrier, dashed over the trace.
    const preview_math::EnvelopeLines envelope = envelope_lines();
    if (!envelope.upper.empty()) {
        QPen envelope_pen(caption_colour(), kEnvelopeWidth);
        envelope_pen.setStyle(Qt::DashLine);
        painter.setPen(envelope_pen);
        painter.drawPolyline(envelope.upper.data(), static_cast<int>(envelope.upper.size()));
        painter.drawPolyline(envelope.lower.data(), static_cast<int>(envelope.lower.size()));
    }
    painter.restore();

    // Caption in its band, whole fields on as many lines as the width needs.
    const preview_math::CaptionLayout layout = caption_layout();
    painter.setPen(caption_colour());
    painter.setFont(layout.font);
    // Blank lines from the layout are kept by the join and push the text below the covered corner.
    painter.drawText(caption_rect(), Qt::AlignLeft | Qt::AlignTop, layout.lines.join(QLatin1Char('\n')));
}

}  // namespace ondrel
