// The tenth-by-tenth loop and the kernels of the generators.
//
// Floating-point records are written in place; integer records are computed
// block by block into a small cache-resident scratch array and converted from
// there, so no N-sized float64 intermediate is needed.

// No code here reads errno or the floating-point exception flags; without
// them the selects of the inner loops vectorise. No contraction into FMA: the
// record is the same on machines with and without it. These settings reach
// this file only; the validation and the generators around it are compiled
// as usual.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-math-errno", "no-trapping-math", "fp-contract=off")
#endif

#include "synthesis/kernels.h"

#include "synthesis/synthesis_math.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Hot loops are compiled twice on x86-64 Linux: for the baseline and for
// AVX2 (x86-64-v3), chosen once at load time. Both clones do the same IEEE
// operations in the same order (no contraction into FMA), so the records are
// identical on every machine.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define ONDREL_KERNEL __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define ONDREL_KERNEL
#endif

namespace ondrel {

namespace sm = synth_math;
using namespace kernels;

namespace {

// Upper limit on the count passed to a kernel in one call. GaussianLoop sizes its stack buffer
// from this value, so a caller that passes a larger count would make it write past the end.
constexpr int kBlock = 2048;

// Splits n into 10q + r, so the result is q*k + floor(r*k / 10) and the second product is at most
// 90. For n = 25, k = 3 this gives 2*3 + 15/10 = 7, the same as floor(75/10). k = 0 gives 0 and k
// = 10 gives n exactly, so the ten tenths cover the record without loss. Expects n >= 0.
std::int64_t tenth_bound(std::int64_t n, int k) {
    // floor(n * k / 10) without overflow
    return (n / 10) * k + (n % 10) * k / 10;
}

}  // namespace

// Half-open sample range [start, end) of tenth k, for k = 1 .. 10. Neighbouring tenths share a
// bound, so there are no gaps or overlaps: n = 25 starts with [0, 2), then [2, 5). Below ten
// samples some tenths are empty. It works on the n it is given and does not look at the limit set
// by a FirstSamplesScope.
std::pair<std::int64_t, std::int64_t> tenth_range(std::int64_t n, int k) noexcept {
    return {tenth_bound(n, k - 1), tenth_bound(n, k)};
}

namespace {

// Rounds ties to the even neighbour and is shared by run_tenths and round_to_integers, so both
// convert alike. The two buffers must not overlap, as __restrict promises the compiler.
ONDREL_KERNEL void convert_block(const double* __restrict in, int count, std::int32_t* __restrict out) {
    for (int i = 0; i < count; ++i) out[i] = sm::to_int32_half_even(in[i]);
}

// Limit read by run_tenths; an empty value means full length. It is thread-local, so a scope
// opened on one thread does not shorten records made on another.
thread_local std::optional<std::int64_t> t_first_samples;

}  // namespace

// The previous limit is saved in the initialiser list, before the body replaces it, which lets
// scopes nest. A negative count becomes 0, and nullopt lifts an outer limit for the life of this
// scope.
kernels::FirstSamplesScope::FirstSamplesScope(std::optional<std::int64_t> count) noexcept : outer_(t_first_samples) {
    t_first_samples = count ? std::optional<std::int64_t>(std::max<std::int64_t>(*count, 0)) : std::nullopt;
}

// Restores the limit found at construction, so nested scopes must end in reverse order and on the
// thread that opened them.
kernels::FirstSamplesScope::~FirstSamplesScope() {
    t_first_samples = outer_;
}

namespace {

// Validation has passed: allocate the record and fill it tenth by tenth.
// kernel(n0, count, out) writes samples n0 .. n0+count-1 (count <= kBlock).
// Under a FirstSamplesScope only the first samples are made, in tenths of their own.
template <class Kernel>
SampleArray run_tenths(std::int64_t n, bool integer, const ProgressCallback& progress, const Kernel& kernel) {
    // The limit is applied before allocation and before the tenths are formed. With a limit of 100
    // on a million samples, the record holds 100 samples, each tenth is 10 samples, and progress
    // still runs up to 100.
    if (t_first_samples) n = std::min(n, *t_first_samples);
    SampleArray record;
    try {
        // The memory is not cleared, so each kernel has to write all count samples of its block,
        // including those that just hold the offset.
        record = SampleArray::uninitialised(integer ? SampleType::integer : SampleType::floating_point,
                                            static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw SampleAllocationError("not enough memory for a record of " + std::to_string(n) + " samples");
    }
    alignas(64) double scratch[kBlock];
    // Exactly one of the two pointers is set, matching the sample type; the branch in the block
    // loop relies on this.
    double* const floats = integer ? nullptr : static_cast<double*>(record.data());
    std::int32_t* const ints = integer ? static_cast<std::int32_t*>(record.data()) : nullptr;
    for (int k = 1; k <= 10; ++k) {
        const std::int64_t start = tenth_bound(n, k - 1);
        const std::int64_t end = tenth_bound(n, k);
        // Blocks restart at each tenth, so none crosses a tenth's bound and the last one may be
        // short. A tenth of 2500 samples is made as 2048 + 452.
        for (std::int64_t b = start; b < end; b += kBlock) {
            const int count = static_cast<int>(std::min<std::int64_t>(kBlock, end - b));
            if (integer) {
                kernel(b, count, scratch);
                convert_block(scratch, count, ints + b);
            } else {
                kernel(b, count, floats + b);
            }
        }
        // Called once per tenth, even an empty one, so a callback sees 10, 20 .. 100 for every
        // length including 0. It runs between blocks on the synthesising thread, and an exception
        // from it ends the synthesis without a record.
        if (progress) progress(k * 10);
    }
    return record;
}

// ---------------------------------------------------------------------------
// Periodic kernels: phase fraction phi = (n * f / fs) mod 1, then the shape.

ONDREL_INLINE double phase_at(double n, double f, double fs, double p) {
    // Position in the cycle, in turns, for sample n; p is an offset in turns. Multiplying before
    // dividing keeps whole cycles exact while n * f is exact: f = 1000, fs = 8000 gives 0.375 at n
    // = 3 and exactly 0 at n = 8. The sum must not be negative, since frac_nonneg is used.
    return sm::frac_nonneg((n * f) / fs + p);  // + 0.0 leaves the position as it is
}

// The phase is computed afresh from the global index for each sample instead of being accumulated,
// so rounding errors do not build up and neighbouring blocks join without a jump. The other
// periodic loops follow the same pattern: members are copied into locals, then a single loop runs
// with selects in place of branches.
struct SineLoop : SineKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
            out[i] = a_ * sm::sin_turn(phi) + dc_;
        }
    }
};

struct SquareLoop : SquareKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, base = static_cast<double>(n0);
        // Both levels are worked out once, in the same a * w + dc form as the other shapes with w
        // = +1 and -1. With f = 1 and fs = 8, samples 0 to 3 are high and 4 to 7 are low.
        const double hi = a * 1.0 + dc, lo = a * -1.0 + dc;
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
            out[i] = phi < 0.5 ? hi : lo;
        }
    }
};

struct TriangleLoop : TriangleKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
            // Both lines are evaluated for each sample and one is selected, which keeps the loop
            // free of branches. The wave starts at -1, crosses 0 at phi = 0.25, peaks at 1 for phi
            // = 0.5 and is back at 0 for phi = 0.75.
            const double up = 4.0 * phi - 1.0, down = 3.0 - 4.0 * phi;
            out[i] = a_ * (phi < 0.5 ? up : down) + dc_;
        }
    }
};

struct SawtoothLoop : SawtoothKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        // The direction is tested outside the loops so that each loop body stays uniform. Forward
        // runs from -1 towards +1, which it does not reach because phi < 1; reverse runs from +1
        // towards -1.
        if (!reverse) {
            for (int i = 0; i < count; ++i) {
                const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
                out[i] = a_ * (2.0 * phi - 1.0) + dc_;
            }
        } else {
            for (int i = 0; i < count; ++i) {
                const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
                out[i] = a_ * (1.0 - 2.0 * phi) + dc_;
            }
        }
    }
};

// Marks the sample nearest to each multiple of the period, which need not be a whole number of
// samples. Here the local p is that period, not a phase offset as in the other periodic loops.
struct ImpulseTrainLoop : ImpulseTrainKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p = period, a_ = a, dc_ = dc, base = static_cast<double>(n0), sh = shift;
        for (int i = 0; i < count; ++i) {
            const double n = (base + static_cast<double>(i)) + sh;
            // m is the multiple of the period closest to n. With a period of 3.3 and no shift, n =
            // 3 is 0.3 from 3.3 and gets the impulse, n = 6 is 0.6 from 6.6 and does not, and n =
            // 7 is 0.4 from 6.6 and does.
            const double m = sm::round_half_even(n / p) * p;
            const double dist = n - m;
            const double w = (dist < 0.5 && dist > -0.5) ? 1.0 : 0.0;
            out[i] = a_ * w + dc_;
        }
    }
};

struct PulseTrainLoop : PulseTrainKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, d = duty, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
            // The low level is dc itself, not dc - a as in SquareLoop. With d = 0.25 and eight
            // samples per cycle, samples 0 and 1 are high.
            out[i] = a_ * (phi < d ? 1.0 : 0.0) + dc_;
        }
    }
};

struct TrapezoidLoop : TrapezoidKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p_ = p;
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        const double r_ = r, g_ = g, h = 1.0 - g;
        const bool has_rise = r_ > 0.0, has_fall = g_ > 0.0;
        // rise and fall are computed for every sample, even when not selected. A zero-width edge
        // therefore gets the divisor 1 to avoid dividing by zero, and the has_ flags keep its
        // value from being used.
        const double r_div = has_rise ? r_ : 1.0, g_div = has_fall ? g_ : 1.0;
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_, p_);
            const double rise = phi / r_div;
            const double fall = 1.0 - (phi - h) / g_div;
            double w = 0.0;
            w = (has_rise && phi < r_) ? rise : w;
            w = (r_ <= phi && phi < h) ? 1.0 : w;
            w = (has_fall && phi >= h) ? fall : w;
            out[i] = a_ * w + dc_;
        }
    }
};

// ---------------------------------------------------------------------------
// Non-periodic kernels

// theta / (2 pi) of the laws as the frequency runs from f1 at t = 0 to f2 at
// t = T: linear f1 t + k t^2 / 2; quadratic f1 t + (f2 - f1) t^3 / (3 T^2);
// logarithmic f1 T / ln(f2/f1) ((f2/f1)^(t/T) - 1); hyperbolic
// -s f1 ln(1 - t/s) with s = f2 T / (f2 - f1).
struct SweepLoop : SweepKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double fs_ = fs, f1_ = f1, hk = half_rate, a_ = a, dc_ = dc, p_ = p;
        const double base = static_cast<double>(n0);
        // The linear law has a loop of its own, without the switch and library calls of the
        // general one. hk is half the sweep rate, the k / 2 of the formula above.
        if (law == SweepLaw::linear) {
            for (int i = 0; i < count; ++i) {
                const double t = (base + static_cast<double>(i)) / fs_;
                const double turns = f1_ * t + hk * t * t + p_;
                out[i] = a_ * sm::sin_turn(sm::frac_nonneg(turns)) + dc_;
            }
            return;
        }
        const double T = duration, f2_ = f2;
        for (int i = 0; i < count; ++i) {
            const double t = (base + static_cast<double>(i)) / fs_;
            double turns = 0.0;
            switch (law) {
                case SweepLaw::quadratic:
                    turns = f1_ * t + (f2_ - f1_) / (T * T) * (t * t * t) / 3.0;
                    break;
                case SweepLaw::logarithmic: {
                    // f1 and f2 must be positive and differ, since lr = 0 would divide by zero in
                    // the next line. Going from 100 to 200 Hz in 1 s ends at 100 / 0.693 * (2 -
                    // 1), about 144.3 turns.
                    const double lr = std::log(f2_ / f1_);
                    // expm1 keeps precision near t = 0, where subtracting 1 from a power close to
                    // 1 would cancel most digits. log1p serves the hyperbolic law in the same way.
                    turns = f1_ * T / lr * std::expm1(t / T * lr);
                    break;
                }
                case SweepLaw::hyperbolic: {
                    // Time at which the hyperbolic frequency would become infinite; it lies
                    // outside [0, T]. For 100 to 200 Hz in 1 s it is 2 s, and the sweep ends at -2
                    // * 100 * ln(0.5), about 138.6 turns. A falling sweep makes it negative, and
                    // the two signs cancel so that turns stays non-negative. f1 and f2 must
                    // differ.
                    const double sing = f2_ * T / (f2_ - f1_);
                    turns = -sing * f1_ * std::log1p(-t / sing);
                    break;
                }
                // Already handled by the loop above; the case keeps the switch complete over the
                // laws.
                case SweepLaw::linear:
                    break;
            }
            out[i] = a_ * sm::sin_turn(sm::frac_nonneg(turns + p_)) + dc_;
        }
    }
};

// The modulating signal m (peak 1, m(0) = 0) at the position u in [0, 1) of
// its cycle, and its integral over u from 0 (for FM).
ONDREL_INLINE double modulating(ModulatingShape shape, double u) {
    // Sine and triangle start from 0, while square is at 1 from u = 0. The triangle pieces meet at
    // their joints: both sides give 1 at u = 0.25 and -1 at u = 0.75.
    switch (shape) {
        case ModulatingShape::sine:
            return sm::sin_turn(u);
        case ModulatingShape::square:
            return u < 0.5 ? 1.0 : -1.0;
        case ModulatingShape::triangle:
            return u < 0.25 ? 4.0 * u : (u < 0.75 ? 2.0 - 4.0 * u : 4.0 * u - 4.0);
    }
    return 0.0;
}
// The integral is never negative and returns to 0 at the end of the cycle, because each shape has
// zero mean. FM can therefore use the position within the current cycle alone, with no carry from
// earlier cycles, and reduce its phase with frac_nonneg.
ONDREL_INLINE double modulating_integral(ModulatingShape shape, double u) {
    switch (shape) {
        case ModulatingShape::sine: {  // (1 - cos(2 pi u)) / (2 pi)
            // The cosine is taken as a sine a quarter turn ahead, wrapped back into [0, 1): u =
            // 0.75 gives v = 1.0, which becomes 0, and cos(270 degrees) = 0.
            const double v = u + 0.25;
            return (1.0 - sm::sin_turn(v >= 1.0 ? v - 1.0 : v)) / sm::kTwoPi;
        }
        case ModulatingShape::square:
            return u < 0.5 ? u : 1.0 - u;
        case ModulatingShape::triangle:
            // The constants make the pieces continuous: both sides give 0.125 at u = 0.25 and at u
            // = 0.75, and the maximum is 0.25 at u = 0.5.
            return u < 0.25 ? 2.0 * u * u : (u < 0.75 ? 2.0 * u - 2.0 * u * u - 0.25 : 2.0 * (1.0 - u) * (1.0 - u));
    }
    return 0.0;
}

struct ModulatedLoop : ModulatedKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double base = static_cast<double>(n0);
        // Integrating deviation * m over time and substituting u = fm * t leaves the factor 1 /
        // fm. A deviation of 50 Hz at fm = 10 Hz gives 5; with a sine, whose integral peaks at 1 /
        // pi, the phase swings by up to 1.59 turns.
        const double ratio = deviation / fm;  // FM: turns of phase per unit of the integral
        for (int i = 0; i < count; ++i) {
            const double n = base + static_cast<double>(i);
            const double c = sm::frac_nonneg((n * fc) / fs);
            const double u = sm::frac_nonneg((n * fm) / fs);
            double v = 0.0;
            switch (modulation) {
                case Modulation::am:
                    // The envelope is not normalised: a depth of 0.5 makes it run between 0.5 and
                    // 1.5 times the amplitude.
                    v = (1.0 + depth * modulating(shape, u)) * sm::sin_turn(c);
                    break;
                case Modulation::fm:
                    v = sm::sin_turn(sm::frac_nonneg(c + ratio * modulating_integral(shape, u)));
                    break;
                case Modulation::pm:
                    // index is in radians, hence the division by 2 pi to get turns. The modulating
                    // signal goes negative here, so the sum can too, and frac_any is needed
                    // instead of frac_nonneg.
                    v = sm::sin_turn(sm::frac_any(c + index * modulating(shape, u) / sm::kTwoPi));
                    break;
            }
            out[i] = a * v + dc;
        }
    }
};

// Linear interpolation in a table of one cycle. The table must hold m + 1 entries, because the
// last segment reads t[m]. With m = 4, a position of 0.4 gives x = 1.6, so k = 1, w = 0.6 and the
// result lies 60 % of the way from t[1] to t[2].
struct ArbitraryLoop : ArbitraryKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double base = static_cast<double>(n0), mm = static_cast<double>(m);
        const double* __restrict t = table.get();
        for (int i = 0; i < count; ++i) {
            const double x = sm::frac_nonneg(((base + static_cast<double>(i)) * f) / fs) * mm;
            std::int64_t k = static_cast<std::int64_t>(x);
            // Keeps t[k + 1] inside the table should x reach m; w is then 1 and the result is
            // t[m].
            k = k >= m ? m - 1 : k;
            const double w = x - static_cast<double>(k);
            out[i] = scale * (t[k] + w * (t[k + 1] - t[k])) + dc;
        }
    }
};

struct PrecomputedLoop : PrecomputedKernel {
    void operator()(std::int64_t n0, int count, double* __restrict out) const {
        // values is indexed by global sample number, so it must cover the whole record, not just
        // one block.
        const double* __restrict v = values.get() + n0;
        for (int i = 0; i < count; ++i) out[i] = scale * (sigma * v[i]) + mean;
    }
};

// Passes each block to the callable held by the kernel. For integer records out is the scratch
// array and not the record, so the callable must rely on n0 for its position and not on the
// address.
struct BlockLoop : BlockKernel {
    void operator()(std::int64_t n0, int count, double* __restrict out) const { write(n0, count, out); }
};

// Writes dc over the part of the block before global index `from` and returns
// the offset in the block where `from` starts (0..count).
ONDREL_INLINE int dc_before(std::int64_t n0, int count, std::int64_t from, double dc, double* __restrict out) {
    // Clamping in 64 bits first makes the cast to int fit for any distance. With n0 = 2048, count
    // = 2048 and from = 3000 the lead is 952; a start before the block gives 0, one after it gives
    // count.
    const std::int64_t lead64 = std::clamp<std::int64_t>(from - n0, 0, count);
    const int lead = static_cast<int>(lead64);
    for (int i = 0; i < lead; ++i) out[i] = dc;
    return lead;
}

struct ExponentialLoop : ExponentialKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const int lead = dc_before(n0, count, start, dc, out);
        const double T = step, rc_ = rc, a_ = a, dc_ = dc, f = sine_f, fs_ = fs;
        // For a block wholly before start this is not a valid distance, but m is then 0 and the
        // loops below do not run. At start itself d = 0 and the envelope is 1.
        const double base = static_cast<double>(n0 + lead - start);  // d of the first computed sample
        double* const o = out + lead;
        const int m = count - lead;
        if (!damped_sine) {
            for (int i = 0; i < m; ++i) {
                const double d = base + static_cast<double>(i);
                o[i] = a_ * sm::exp_fast(-(T * d) / rc_) + dc_;
            }
        } else {
            for (int i = 0; i < m; ++i) {
                const double d = base + static_cast<double>(i);
                const double env = sm::exp_fast(-(T * d) / rc_);
                // The sine phase counts from start, not from sample 0, so the damped sine begins
                // at zero wherever it is placed.
                const double s = sm::sin_turn(sm::frac_nonneg((f * d) / fs_));
                o[i] = a_ * (env * s) + dc_;
            }
        }
    }
};

// Geometric factor g[d] = a^d (sign alternating for a < 0, 0^0 = 1), as the
// product of two correctly rounded powers: a^(q*B) * a^r with d = q*B + r.
constexpr int kPowTable = 2048;  // even, so the sign lives in the table alone

struct GeometricLoop : GeometricKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const int lead = dc_before(n0, count, start, dc, out);
        const double a_ = a, dc_ = dc, w = omega;
        const double* __restrict tab = table.get();
        int i = lead;
        // Each pass stops at the end of the table, so q, and with it the large power, is constant
        // within a run and std::pow is called once per run. With start = 0, n0 = 2000 and 100
        // samples, the runs are 48 samples with q = 0 and 52 with q = 1.
        while (i < count) {
            const std::int64_t d0 = n0 + i - start;
            const std::int64_t q = d0 / kPowTable;
            const int r0 = static_cast<int>(d0 % kPowTable);
            const int run = std::min(count - i, kPowTable - r0);
            // The magnitude is enough here because q * kPowTable is even; the sign comes from the
            // table. abs_base must belong to the same base the table was built from.
            const double big = std::pow(abs_base, static_cast<double>(q * kPowTable));
            double* const o = out + i;
            const double* const t = tab + r0;
            if (!sinusoid) {
                for (int j = 0; j < run; ++j) o[j] = a_ * (big * t[j]) + dc_;
            } else {
                const double dbase = static_cast<double>(d0);
                for (int j = 0; j < run; ++j) {
                    const double theta = w * (dbase + static_cast<double>(j));
                    o[j] = a_ * ((big * t[j]) * sm::sin_rad(theta)) + dc_;
                }
                // For a non-negative omega the upper end of the run has the largest angle. If it
                // passes the limit, the whole run is written again with std::sin; keeping this in
                // a second loop leaves library calls out of the usual one.
                if (w * (dbase + run) >= 4.0e8) {  // beyond the reduction's exact range
                    for (int j = 0; j < run; ++j) {
                        const double theta = w * (dbase + static_cast<double>(j));
                        o[j] = a_ * ((big * t[j]) * std::sin(theta)) + dc_;
                    }
                }
            }
            i += run;
        }
    }
};

}  // namespace

// Builds the table of signed powers that GeometricLoop reads for exponents 0 to kPowTable - 1. A
// base of -0.5 gives 1, -0.5, 0.25, -0.125 and so on; a base of 0 gives 1 followed by zeros, since
// std::pow(0, 0) is 1.
std::shared_ptr<const double[]> kernels::power_table(double base) {
    std::shared_ptr<double[]> t(new double[kPowTable]);
    const double ab = std::fabs(base);
    for (int r = 0; r < kPowTable; ++r) {
        const double p = std::pow(ab, static_cast<double>(r));
        t[r] = (base < 0.0 && (r & 1)) ? -p : p;
    }
    return t;
}

namespace {

// a + b for non-negative values, saturating.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    // Compares against max - b so that the test itself cannot overflow.
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// Piecewise signals placed by index. Start positions are clamped into [0, N];
// lengths are kept as given (they set slopes) and added with saturation.
struct PlacedLoop : PlacedKernel {
    // The block start is called b here because n0 is the kernel's own member, the index where the
    // shape begins.
    ONDREL_KERNEL void operator()(std::int64_t b, int count, double* __restrict out) const {
        const double a_ = a, dc_ = dc, high = a * 1.0 + dc;
        const std::int64_t e = b + count;
        // fills [lo, hi) of global indices (clipped to the block) with a value
        auto fill = [&](std::int64_t lo, std::int64_t hi, double v) {
            lo = std::max(lo, b);
            hi = std::min(hi, e);
            for (std::int64_t n = lo; n < hi; ++n) out[n - b] = v;
        };
        // The whole block gets the offset first and the shape is then written over it, so samples
        // outside the shape need no separate handling.
        fill(b, e, dc_);
        switch (shape) {
            case Shape::impulse:
                fill(n0, n0 + 1, high);
                break;
            case Shape::step:
                fill(n0, e, high);
                break;
            case Shape::rectangle:
                fill(n0, n0 + len, high);
                break;
            case Shape::triangle: {
                // The general formula would give the single sample u = 0 and so weight 0; it is
                // set to the peak instead. A length of 0 leaves just the offset.
                if (len == 1) {
                    fill(n0, n0 + 1, high);
                } else if (len >= 2) {
                    const std::int64_t lo = std::max(n0, b);
                    // The smaller of e and n0 + len, compared by subtraction so that a huge len
                    // does not overflow the sum.
                    const std::int64_t hi = len > e - n0 ? e : n0 + len;
                    const double L = static_cast<double>(len);
                    const double d0 = static_cast<double>(lo - n0);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) {
                        const double u = (d0 + static_cast<double>(j)) / L;
                        // For len = 4 the weights are 0, 0.5, 1, 0.5: the first sample sits at the
                        // offset, and the return to 0 would fall on n0 + len, just past the shape.
                        const double w = u < 0.5 ? 2.0 * u : 2.0 * (1.0 - u);
                        o[j] = a_ * w + dc_;
                    }
                }
                break;
            }
            case Shape::trapezoid: {
                // First index of the plateau, first of the fall, and end of the shape. With n0 =
                // 10, rise 4, plateau 3 and fall 2 they are 14, 17 and 19: the rise gives 0, 0.25,
                // 0.5, 0.75, samples 14 to 16 are high, and the fall gives 1 and 0.5.
                const std::int64_t nh = sat_add(n0, rise), nd = sat_add(nh, plateau), ne = sat_add(nd, fall);
                if (rise > 0) {
                    const std::int64_t lo = std::max(n0, b), hi = std::min(nh, e);
                    const double R = static_cast<double>(rise);
                    const double d0 = static_cast<double>(lo - n0);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) o[j] = a_ * ((d0 + static_cast<double>(j)) / R) + dc_;
                }
                fill(nh, nd, high);
                if (fall > 0) {
                    // nd may have saturated: keep the block pointer below inside the block.
                    const std::int64_t lo = std::min(std::max(nd, b), e), hi = std::min(ne, e);
                    // The divisor is the full fall length, even when the record ends earlier, so a
                    // fall that is cut off keeps its slope.
                    const double F = static_cast<double>(fall);
                    const double d0 = static_cast<double>(lo - nd);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) o[j] = a_ * (1.0 - (d0 + static_cast<double>(j)) / F) + dc_;
                }
                break;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Noise kernels: draws from one counter-based stream; sample n uses draw n
// (uniform, Laplace) or the pair of draws 2*(n/2), 2*(n/2)+1 (Gaussian,
// Box-Muller: even samples take the cosine, odd ones the sine).

struct GaussianLoop : GaussianKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        // Box-Muller pairs j covering the block: samples 2j (cosine) and 2j+1 (sine)
        alignas(64) double z[kBlock + 2];
        const std::uint64_t st = state;
        const std::uint64_t j0 = static_cast<std::uint64_t>(n0) >> 1;
        // Index of the last sample's pair minus that of the first, plus one; count must be at
        // least 1. For n0 = 5 and count = 4 the pairs are 2, 3 and 4, so z holds samples 4 to 9.
        const int pairs =
            static_cast<int>(((static_cast<std::uint64_t>(n0) + static_cast<std::uint64_t>(count) - 1) >> 1) - j0) + 1;
        for (int p = 0; p < pairs; ++p) {
            const std::uint64_t j = j0 + static_cast<std::uint64_t>(p);
            // u1 lies in (0, 1], which keeps the logarithm finite and the value under the root
            // non-negative.
            const double u1 = sm::unit_open_closed(sm::draw(st, 2 * j));
            const double u2 = sm::unit_closed_open(sm::draw(st, 2 * j + 1));
            const double radius = sm::sqrt_nonneg(-2.0 * sm::log_pos(u1));
            const double shifted = u2 + 0.25;  // cos(2 pi u2) = sin(2 pi (u2 + 1/4))
            const double cos_turn = shifted >= 1.0 ? shifted - 1.0 : shifted;
            z[2 * p] = radius * sm::sin_turn(cos_turn);
            z[2 * p + 1] = radius * sm::sin_turn(u2);
        }
        // Skips the cosine value of the first pair when the block starts on an odd sample. Draws
        // depend on the sample index alone, so the noise does not change with how the record is
        // cut into blocks.
        const double* const zb = z + (static_cast<std::uint64_t>(n0) & 1);
        const double sg = sigma, s = scale, mu = mean;
        for (int i = 0; i < count; ++i) out[i] = s * (sg * zb[i]) + mu;
    }
};

struct UniformLoop : UniformKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double s = scale, mu = mean, h = half_width;
        if (h == 0.0) {  // nothing to draw
            const double v = s * 0.0 + mu;
            for (int i = 0; i < count; ++i) out[i] = v;
            return;
        }
        const std::uint64_t st = state;
        const std::uint64_t base = static_cast<std::uint64_t>(n0);
        for (int i = 0; i < count; ++i) {
            const double u = sm::unit_closed_open(sm::draw(st, base + static_cast<std::uint64_t>(i)));
            out[i] = s * (h * (2.0 * u - 1.0)) + mu;  // [-h, h)
        }
    }
};

struct LaplaceLoop : LaplaceKernel {
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double s = scale, mu = mean, b_ = b;
        if (b_ == 0.0) {
            const double v = s * 0.0 + mu;
            for (int i = 0; i < count; ++i) out[i] = v;
            return;
        }
        const std::uint64_t st = state;
        const std::uint64_t base = static_cast<std::uint64_t>(n0);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t r = sm::draw(st, base + static_cast<std::uint64_t>(i));
            // exponential magnitude from the top 52 bits, sign from the lowest bit
            const double e = -sm::log_pos(sm::unit_open_closed(r));
            const double signed_e = sm::double_of(sm::bits_of(e) ^ (r << 63));
            out[i] = s * (b_ * signed_e) + mu;
        }
    }
};

}  // namespace

namespace kernels {

// Entry point for validated parameters. The overloads differ in the kernel type, which selects the
// loop; the loop struct takes the parameters over as its base and adds the operator that
// run_tenths calls.
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SineKernel& kernel) {
    return run_tenths(n, integer, progress, SineLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SquareKernel& kernel) {
    return run_tenths(n, integer, progress, SquareLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const TriangleKernel& kernel) {
    return run_tenths(n, integer, progress, TriangleLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SawtoothKernel& kernel) {
    return run_tenths(n, integer, progress, SawtoothLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress,
                       const ImpulseTrainKernel& kernel) {
    return run_tenths(n, integer, progress, ImpulseTrainLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const PulseTrainKernel& kernel) {
    return run_tenths(n, integer, progress, PulseTrainLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const TrapezoidKernel& kernel) {
    return run_tenths(n, integer, progress, TrapezoidLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const SweepKernel& kernel) {
    return run_tenths(n, integer, progress, SweepLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress,
                       const ExponentialKernel& kernel) {
    return run_tenths(n, integer, progress, ExponentialLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const GeometricKernel& kernel) {
    return run_tenths(n, integer, progress, GeometricLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const PlacedKernel& kernel) {
    return run_tenths(n, integer, progress, PlacedLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const GaussianKernel& kernel) {
    return run_tenths(n, integer, progress, GaussianLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const UniformKernel& kernel) {
    return run_tenths(n, integer, progress, UniformLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const LaplaceKernel& kernel) {
    return run_tenths(n, integer, progress, LaplaceLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const ModulatedKernel& kernel) {
    return run_tenths(n, integer, progress, ModulatedLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const ArbitraryKernel& kernel) {
    return run_tenths(n, integer, progress, ArbitraryLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress,
                       const PrecomputedKernel& kernel) {
    return run_tenths(n, integer, progress, PrecomputedLoop{kernel});
}
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const BlockKernel& kernel) {
    return run_tenths(n, integer, progress, BlockLoop{kernel});
}

namespace {

// The smallest length of the form 2^a 3^b 5^c that is at least n.
std::int64_t smooth_length(std::int64_t n) {
    // Tries each product of powers of 2 and 3 below the best length so far and multiplies it by 5
    // until it reaches n; larger products cannot improve the result. For n = 17 the first
    // candidates give 25, then 2 * 9 = 18 wins. Such lengths suit kissfft, which has dedicated
    // steps for factors 2, 3 and 5.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t p2 = 1; p2 < best; p2 *= 2) {
        for (std::int64_t p3 = p2; p3 < best; p3 *= 3) {
            std::int64_t p5 = p3;
            while (p5 < n) p5 *= 5;
            best = std::min(best, p5);
            // Leaves before the next multiplication by 3 could overflow; the check on p2 does the
            // same for doubling.
            if (p3 > std::numeric_limits<std::int64_t>::max() / 3) break;
        }
        if (p2 > std::numeric_limits<std::int64_t>::max() / 2) break;
    }
    return best;
}

}  // namespace

// Shapes white Gaussian bins in the frequency domain, transforms them to a real signal of length m
// >= n, keeps the first n samples and normalises those. Power falls as f^(-exponent): with
// exponent 2, bin 4 has a quarter of the amplitude of bin 1.
std::shared_ptr<const double[]> coloured_noise(std::int64_t n, std::uint64_t state, double exponent) {
    const std::int64_t m = smooth_length(std::max<std::int64_t>(n, 16));
    const std::int64_t half = m / 2;
    // two standard Gaussian draws (real and imaginary part) per bin 0 .. m/2
    const std::int64_t draws = 2 * (half + 1);
    std::unique_ptr<double[]> z(new double[static_cast<std::size_t>(draws)]);
    const GaussianLoop gauss{GaussianKernel{state, 1.0, 1.0, 0.0}};
    // The index b doubles as the draw position, so bin k finds its two values at 2k and 2k + 1.
    // The pair of bin 0 is drawn but not used, which keeps this mapping simple.
    for (std::int64_t b = 0; b < draws; b += kBlock) {
        gauss(b, static_cast<int>(std::min<std::int64_t>(kBlock, draws - b)), z.get() + b);
    }
    using cpx = std::complex<double>;
    std::vector<cpx> spectrum(static_cast<std::size_t>(m)), signal(static_cast<std::size_t>(m));
    // bin k lies at k fs / m; its amplitude follows f^(-exponent/2), DC is 0
    for (std::int64_t k = 1; k <= half; ++k) {
        const double gain = std::pow(static_cast<double>(k), -exponent / 2.0);
        cpx c(z[static_cast<std::size_t>(2 * k)] * gain, z[static_cast<std::size_t>(2 * k + 1)] * gain);
        // A real bin has one Gaussian part instead of two, so sqrt(2) restores the mean power of
        // the others. This occurs for even m alone; k and m - k are then the same slot, and both
        // writes below store the same value.
        if (2 * k == m) c = cpx(c.real() * std::sqrt(2.0), 0.0);  // the Nyquist bin is real
        spectrum[static_cast<std::size_t>(k)] = c;
        // Mirroring the conjugate makes the inverse transform real, which is why just the real
        // parts are read afterwards.
        spectrum[static_cast<std::size_t>(m - k)] = std::conj(c);
    }
    // true selects the inverse transform. kissfft does not divide by m, but the normalisation
    // below removes any overall factor.
    kissfft<double> fft(static_cast<std::size_t>(m), true);
    fft.transform(spectrum.data(), signal.data());
    spectrum = {};
    // zero mean and unit variance over the n samples kept
    std::shared_ptr<double[]> out(new double[static_cast<std::size_t>(std::max<std::int64_t>(n, 1))]);
    double sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i) sum += signal[static_cast<std::size_t>(i)].real();
    // Taken over the n samples kept: the zero DC bin gives zero mean over all m samples, not over
    // a shorter part.
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double d = signal[static_cast<std::size_t>(i)].real() - mean;
        out[i] = d;
        squares += d * d;
    }
    const double sd = std::sqrt(squares / static_cast<double>(n));
    // With n = 1 the sample equals its mean, so sd is 0 and the value stays 0 instead of becoming
    // 0 / 0.
    if (sd > 0.0) {
        for (std::int64_t i = 0; i < n; ++i) out[i] /= sd;
    }
    return out;
}

// Adds noise in place, a block at a time, so no buffer of length n is needed. The sequence is the
// one synthesize gives for a GaussianKernel with the same state and sigma, scale 1 and mean 0.
void add_gaussian_noise(double* values, std::int64_t n, std::uint64_t state, double sigma) {
    const GaussianLoop gauss{GaussianKernel{state, sigma, 1.0, 0.0}};
    alignas(64) double noise[kBlock];
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const int count = static_cast<int>(std::min<std::int64_t>(kBlock, n - b));
        gauss(b, count, noise);
        for (int i = 0; i < count; ++i) values[b + i] += noise[i];
    }
}

// Mean of the squares, with any offset included: {3, 4} gives 25 / 2 = 12.5. An empty record gives
// 0.
double mean_power(const double* values, std::int64_t n) {
    // block sums keep the rounding error small for long records
    double total = 0.0;
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const std::int64_t e = std::min<std::int64_t>(n, b + kBlock);
        double part = 0.0;
        for (std::int64_t i = b; i < e; ++i) part += values[i] * values[i];
        total += part;
    }
    return n > 0 ? total / static_cast<double>(n) : 0.0;
}

// Rounds as run_tenths does for integer records: 2.5 becomes 2 and 3.5 becomes 4. values and out
// must not overlap.
void round_to_integers(const double* values, std::int64_t n, std::int32_t* out) {
    for (std::int64_t b = 0; b < n; b += kBlock) {
        convert_block(values + b, static_cast<int>(std::min<std::int64_t>(kBlock, n - b)), out + b);
    }
}

}  // namespace kernels

}  // namespace ondrel
