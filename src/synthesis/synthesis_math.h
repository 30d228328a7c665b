// Element-wise math for the generators' inner loops.
//
// Every function here is branch-free straight-line code on doubles (selects,
// not jumps), so that a loop calling it over a block of samples is vectorised
// by the compiler with the baseline instruction set. Integer parts, floors and
// exponents are obtained with the usual floating-point "magic number" tricks,
// which are exact in round-to-nearest mode for the ranges stated.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define ONDREL_INLINE inline __attribute__((always_inline))
#else
#define ONDREL_INLINE inline
#endif

namespace ondrel::synth_math {

inline constexpr double kTwoPow52 = 4503599627370496.0;    // 2^52
inline constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52
inline constexpr double kTwoPi = 6.283185307179586476925286766559;
inline constexpr double kInvTwoPi = 0.15915494309189533576888376337251;

ONDREL_INLINE std::uint64_t bits_of(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
ONDREL_INLINE double double_of(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Nearest integer, ties to even, for |x| < 2^51 (exact).
ONDREL_INLINE double round_half_even(double x) {
    return (x + kRoundMagic) - kRoundMagic;
}

// floor(x) for 0 <= x; values at or above 2^52 are already integers. NaN stays NaN.
ONDREL_INLINE double floor_nonneg(double x) {
    double r = (x + kTwoPow52) - kTwoPow52;  // nearest integer for x < 2^52
    r = r > x ? r - 1.0 : r;
    return x < kTwoPow52 ? r : x;
}

// x - floor(x) for x >= 0: the fraction in [0, 1), computed exactly.
ONDREL_INLINE double frac_nonneg(double x) {
    return x - floor_nonneg(x);
}

// x mod 1 into [0, 1) for any finite x (exact).
ONDREL_INLINE double frac_any(double x) {
    const double ax = x < 0.0 ? -x : x;
    double f = ax - floor_nonneg(ax);  // fraction of |x|
    f = (x < 0.0 && f > 0.0) ? 1.0 - f : f;
    return f;
}

// sin(x) for |x| <= pi/2 (a little beyond is fine): Taylor series to x^21,
// truncation error below 2e-18.
ONDREL_INLINE double sin_core(double x) {
    const double x2 = x * x;
    double p = -1.9572941063391261e-20;   // -1/21!
    p = p * x2 + 8.2206352466243295e-18;  //  1/19!
    p = p * x2 - 2.8114572543455206e-15;  // -1/17!
    p = p * x2 + 7.6471637318198164e-13;  //  1/15!
    p = p * x2 - 1.6059043836821613e-10;  // -1/13!
    p = p * x2 + 2.5052108385441720e-08;  //  1/11!
    p = p * x2 - 2.7557319223985893e-06;  // -1/9!
    p = p * x2 + 1.9841269841269841e-04;  //  1/7!
    p = p * x2 - 8.3333333333333333e-03;  // -1/5!
    p = p * x2 + 1.6666666666666667e-01;  //  1/3!
    return x - (x * x2) * p;
}

// sin(2*pi*phi) for a phase fraction phi in [0, 1). The phase is folded
// exactly onto [-1/4, 1/4] of a turn before the polynomial.
ONDREL_INLINE double sin_turn(double phi) {
    double y = phi >= 0.5 ? phi - 1.0 : phi;  // [-1/2, 1/2)
    y = y > 0.25 ? 0.5 - y : y;
    y = y < -0.25 ? -0.5 - y : y;  // [-1/4, 1/4]
    return sin_core(y * kTwoPi);
}

// sin(theta) for theta in radians, |theta| < 2^26 * 2 pi; reduced modulo 2 pi
// with a three-part constant, so the result is that of the rounded argument.
ONDREL_INLINE double sin_rad(double theta) {
    // 2 pi split in three parts; the first two have 27 significant bits so that
    // k * part is exact for |k| < 2^26.
    constexpr double c1 = 6.283185303211212;      // 27 significant bits
    constexpr double c2 = 3.968374295837407e-09;  // 27 significant bits
    constexpr double c3 = 2.2884754904439327e-17;
    constexpr double pi_hi = 3.141592653589793116;    // nearest double to pi
    constexpr double pi_lo = 1.2246467991473532e-16;  // pi - pi_hi
    const double k = round_half_even(theta * kInvTwoPi);
    double r = ((theta - k * c1) - k * c2) - k * c3;  // about [-pi, pi]
    r = r > 0.5 * pi_hi ? (pi_hi - r) + pi_lo : r;
    r = r < -0.5 * pi_hi ? (-pi_hi - r) - pi_lo : r;
    return sin_core(r);
}

// 2^k as two factors s1 * s2 for an integer-valued double k in [-2046, 2046];
// multiplying a value first by s1 and then by s2 rounds once, so subnormal
// and overflowing results come out right.
ONDREL_INLINE void exp2_int_split(double k, double& s1, double& s2) {
    const double k1 = floor_nonneg(k * 0.5 + 1024.0) - 1024.0;  // floor(k / 2)
    const double k2 = k - k1;
    // biased exponents as integers, read from the magic-number representation
    const std::uint64_t e1 = bits_of(k1 + (kTwoPow52 + 1023.0)) - bits_of(kTwoPow52);
    const std::uint64_t e2 = bits_of(k2 + (kTwoPow52 + 1023.0)) - bits_of(kTwoPow52);
    s1 = double_of(e1 << 52);
    s2 = double_of(e2 << 52);
}

// exp(x) for any x (NaN gives NaN, -inf gives 0, +inf gives inf); relative
// error a few units in the last place.
ONDREL_INLINE double exp_fast(double x) {
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2_hi = 6.93147180369123816490e-01;  // trailing zeros: k*ln2_hi exact
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    const double xc = x < -746.0 ? -746.0 : (x > 710.0 ? 710.0 : x);
    const double k = round_half_even(xc * log2e);     // [-1076, 1024]
    const double r = (xc - k * ln2_hi) - k * ln2_lo;  // |r| <= 0.347
    double p = 1.6059043836821613e-10;                // 1/13!
    p = p * r + 2.0876756987868099e-09;               // 1/12!
    p = p * r + 2.5052108385441720e-08;               // 1/11!
    p = p * r + 2.7557319223985893e-07;               // 1/10!
    p = p * r + 2.7557319223985888e-06;               // 1/9!
    p = p * r + 2.4801587301587302e-05;               // 1/8!
    p = p * r + 1.9841269841269841e-04;               // 1/7!
    p = p * r + 1.3888888888888889e-03;               // 1/6!
    p = p * r + 8.3333333333333333e-03;               // 1/5!
    p = p * r + 4.1666666666666667e-02;               // 1/4!
    p = p * r + 1.6666666666666667e-01;               // 1/3!
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    double s1, s2;
    exp2_int_split(k, s1, s2);
    const double y = (p * s1) * s2;
    return x == x ? y : x;
}

// log(v) for a normal positive v (no zero, subnormal, infinity or NaN).
ONDREL_INLINE double log_pos(double v) {
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double sqrt2 = 1.4142135623730950488;
    const std::uint64_t b = bits_of(v);
    const double e_biased = double_of(bits_of(kTwoPow52) | (b >> 52)) - kTwoPow52;
    double m = double_of((b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    double e = e_biased - 1023.0;
    const bool big = m > sqrt2;
    m = big ? m * 0.5 : m;
    e = big ? e + 1.0 : e;
    const double s = (m - 1.0) / (m + 1.0);  // |s| <= 0.1716
    const double s2 = s * s;
    double p = 1.0 / 21.0;
    p = p * s2 + 1.0 / 19.0;
    p = p * s2 + 1.0 / 17.0;
    p = p * s2 + 1.0 / 15.0;
    p = p * s2 + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    const double logm = 2.0 * s + (2.0 * s * s2) * p;
    return e * ln2 + logm;
}

// sqrt(x) for finite x >= 0 (and -0), to about one unit in the last place:
// reciprocal square root from the exponent trick, four Newton steps, one
// correction step on the root. Written out because the library sqrt does not
// vectorise where it may have to set errno.
ONDREL_INLINE double sqrt_nonneg(double x) {
    double y = double_of(0x5FE6EB50C7B537A9ull - (bits_of(x) >> 1));  // ~1/sqrt(x), 4 %
    const double hx = 0.5 * x;
    y = y * (1.5 - hx * y * y);
    y = y * (1.5 - hx * y * y);
    y = y * (1.5 - hx * y * y);
    y = y * (1.5 - hx * y * y);
    const double s = x * y;
    return s + (0.5 * y) * (x - s * s);
}

// Saturating conversion to a 32-bit integer, ties to even; NaN gives 0.
ONDREL_INLINE std::int32_t to_int32_half_even(double x) {
    double c = x < -2147483648.0 ? -2147483648.0 : x;
    c = c > 2147483647.0 ? 2147483647.0 : c;
    c = x == x ? c : 0.0;
    return static_cast<std::int32_t>(round_half_even(c));
}

// --- Random numbers -------------------------------------------------------
// SplitMix64 as a counter-based generator: draw i of a stream is the mix of
// state + (i + 1) * gamma, so any block of the stream can be computed on its
// own and the record does not depend on how it is split into tenths.

inline constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

ONDREL_INLINE std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

ONDREL_INLINE std::uint64_t draw(std::uint64_t state, std::uint64_t i) {
    return mix64(state + (i + 1) * kGamma);
}

// Uniform in [0, 1) from the top 52 bits.
ONDREL_INLINE double unit_closed_open(std::uint64_t r) {
    return double_of((r >> 12) | 0x3FF0000000000000ull) - 1.0;
}

// Uniform in (0, 1] from the top 52 bits.
ONDREL_INLINE double unit_open_closed(std::uint64_t r) {
    return 2.0 - double_of((r >> 12) | 0x3FF0000000000000ull);
}

}  // namespace ondrel::synth_math
