/*
 * Turns scalars, arrays, lists, maps, timestamps and paths into Python-style text, and finds the
 * extremes of numeric arrays. format_value picks a formatter by kind and format_repr adds quotes
 * to texts; the two call each other through arrays and containers, so a nested text is quoted
 * while a top-level one stays bare. That path shortens long arrays, whereas stored_text takes its
 * own recursion and prints them whole. The statistics half works on a complete array, on parts
 * through StatsAccumulator, or on single doubles through RealStatsStream, and reuses the number
 * formatters for its minimum and maximum texts. Only the last two carry state between calls.
 */
#include "quarnel/printing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace Quarnel {

namespace {

// Splits the shortest scientific text of a finite nonzero value into its sign,
// significant digits and decimal exponent of the first digit.
struct Decimal {
    bool negative = false;
    std::string digits;
    // The value is digits[0].digits[1]... times ten to this power: 1234.5 is held as digits
    // "12345" with exponent 3.
    int exponent = 0;
};

// Without a precision, to_chars writes the fewest digits that read back as the same F, so a float
// must arrive here as a float and not widened. NaN, infinities and zero have to be handled by the
// caller; the parsing relies on an 'e' being present.
template <class F>
Decimal shortest_decimal(F v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    Decimal d;
    std::size_t i = 0;
    if (s[i] == '-') {
        d.negative = true;
        ++i;
    }
    for (; i < s.size() && s[i] != 'e'; ++i)
        if (s[i] != '.') d.digits.push_back(s[i]);
    ++i;  // 'e'
    int sign = 1;
    if (s[i] == '+' || s[i] == '-') {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
    }
    int e = 0;
    // The exponent text is padded to two digits, as in "1e-07"; accumulating digit by digit makes
    // the leading zero harmless.
    for (; i < s.size(); ++i) e = e * 10 + (s[i] - '0');
    d.exponent = sign * e;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Python-style repr of a real: positional for -4 <= exponent < 16, else scientific.
template <class F>
std::string real_text(F v, bool force_point) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Zero compares equal to its negative, so the sign bit decides between "0" and "-0".
    if (v == 0) {
        std::string z = std::signbit(v) ? "-0" : "0";
        return force_point ? z + ".0" : z;
    }
    const Decimal d = shortest_decimal(v);
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    // 0.0001 (exponent -4) still prints as "0.0001", while 0.00001 becomes "1e-05"; at the upper
    // end 1e15 is positional and 1e16 becomes "1e+16".
    if (e >= -4 && e < 16) {
        if (e >= 0) {
            // No digit falls behind the point, so zeros fill up to the units: 1200 has digits "12"
            // and exponent 3, gets 4 - 2 = 2 zeros, and reads "1200.0" or "1200" depending on
            // force_point.
            if (n <= e + 1) {
                out += d.digits;
                out.append(static_cast<std::size_t>(e + 1 - n), '0');
                if (force_point) out += ".0";
            } else {
                // The first e + 1 digits form the whole part: "12345" with exponent 3 splits into
                // "1234" and "5".
                out += d.digits.substr(0, static_cast<std::size_t>(e + 1));
                out += '.';
                out += d.digits.substr(static_cast<std::size_t>(e + 1));
            }
        } else {
            out += "0.";
            // The zeros between the point and the first digit number one less than the size of the
            // exponent: 0.05 has exponent -2 and gets one.
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out += d.digits;
        }
        return out;
    }
    out += d.digits[0];
    if (n > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    const int ae = e < 0 ? -e : e;
    // The exponent has at least two digits, as Python writes it.
    if (ae < 10) out += '0';
    out += std::to_string(ae);
    return out;
}

// A real part of positive zero is left out, giving "2j"; a negative zero is kept, giving
// "(-0+2j)", so that its sign is not lost. Parts are written without a forced ".0".
template <class F>
std::string complex_text(F re, F im) {
    std::string imag = real_text(im, false);
    if (re == 0 && !std::signbit(re)) return imag + "j";
    std::string out = "(";
    out += real_text(re, false);
    // A negative imaginary part brings its own minus sign. A NaN prints as "nan" even with its
    // sign bit set, so it still needs the plus.
    if (!(std::signbit(im) && !std::isnan(im))) out += '+';
    out += imag;
    out += "j)";
    return out;
}

std::string array_element_repr(const DataArray& a, std::size_t i) {
    return format_repr(a.element(i));
}

// Prints the sub-array that starts at the flat row-major position offset, recursing one dimension
// at a time. The array needs at least one dimension, because shape[dim] is read at once; callers
// handle zero dimensions themselves.
void append_array(std::string& out, const DataArray& a, std::size_t dim, std::size_t offset, bool abbreviate) {
    const Shape& shape = a.shape();
    // Elements covered by one step along dim: for shape (2, 3) the stride of dimension 0 is 3, so
    // its second row starts at offset 3.
    std::size_t stride = 1;
    for (std::size_t k = dim + 1; k < shape.size(); ++k) stride *= shape[k];
    const std::size_t n = shape[dim];
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        // Each dimension is cut on its own. With n = 10 the loop prints 0, 1, 2, then "...", and
        // jumps to 7, 8, 9. Requiring n > 6 means at least one element is dropped and the two ends
        // never overlap.
        if (abbreviate && n > 6 && i == 3) {
            out += "..., ";
            i = n - 3;
        }
        if (dim + 1 == shape.size())
            out += array_element_repr(a, offset + i);
        else
            append_array(out, a, dim + 1, offset + i * stride, abbreviate);
    }
    out += ']';
}

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day zero to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 traces as z = 719468, era 4, doe 135080, yoe 369, doy 306,
    // mp 10, which gives day 1, month 1 and year 1969 + 1 = 1970.
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to round down to the
    // 400-year era; doe then stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the civil year is one higher.
    y += (m <= 2);
}

}  // namespace

std::string format_int(std::int64_t v) {
    return std::to_string(v);
}
std::string format_uint(std::uint64_t v) {
    return std::to_string(v);
}
std::string format_real(double v) {
    return real_text(v, true);
}
// Kept apart from the double overload so that digits are chosen at float precision: 0.1f prints
// "0.1", not "0.10000000149011612".
std::string format_real(float v) {
    return real_text(v, true);
}
std::string format_bool(bool v) {
    return v ? "True" : "False";
}
std::string format_complex(std::complex<double> v) {
    return complex_text(v.real(), v.imag());
}
std::string format_complex(std::complex<float> v) {
    return complex_text(v.real(), v.imag());
}

std::string format_datetime(std::int64_t ns) {
    // The missing-value marker is itself an int64, so it must be caught before the arithmetic
    // would turn it into a date.
    if (ns == NAT_VALUE) return "NaT";
    constexpr std::int64_t NS_PER_DAY = 86400LL * 1000000000LL;
    std::int64_t days = ns / NS_PER_DAY;
    std::int64_t rem = ns % NS_PER_DAY;
    // Times before 1970 leave a negative remainder; borrowing a day fixes it. For ns = -1, days
    // goes from 0 to -1 and the text is "1969-12-31T23:59:59.999999999".
    if (rem < 0) {
        rem += NS_PER_DAY;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    const std::int64_t secs = rem / 1000000000LL;
    const std::int64_t frac = rem % 1000000000LL;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%09lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(secs / 3600), static_cast<long long>((secs / 60) % 60),
                  static_cast<long long>(secs % 60), static_cast<long long>(frac));
    return buf;
}

// Significant counts below 1 are raised to 1. With 3 significant digits, 1234567 gives "1.23e+06".
std::string format_general(double v, int significant) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // As printf's %g in the C locale, whatever locale the process runs in.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, std::max(significant, 1));
    return std::string(buf, res.ptr);
}

std::string format_shape(const Shape& shape) {
    std::string out = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(shape[i]);
    }
    // A single dimension keeps a trailing comma, as in a Python tuple: "(5,)". No dimensions give
    // "()".
    if (shape.size() == 1) out += ',';
    out += ')';
    return out;
}

// u8string yields char8_t elements, so the bytes are copied over unchanged into a plain string.
std::string path_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string format_path(const std::filesystem::path& p) {
    // make_preferred changes the path in place, hence the copy.
    std::filesystem::path q = p;
    q.make_preferred();
    return path_utf8(q);
}

// The declared type is consulted before the stored alternative, because several types share one
// storage: Float32 is held as a double and DateTime64ns as an int64. Types without a case, the
// integers among them, are printed by whichever alternative the variant holds.
std::string format_scalar(const Scalar& s) {
    switch (s.type) {
        case ElementType::Bool:
            return format_bool(std::get<bool>(s.value));
        case ElementType::Float32:
            // Narrowing back to float brings back the short digits that the widened double would
            // not print.
            return format_real(static_cast<float>(std::get<double>(s.value)));
        case ElementType::Float64:
            return format_real(std::get<double>(s.value));
        case ElementType::Complex64:
            return format_complex(std::complex<float>(std::get<std::complex<double>>(s.value)));
        case ElementType::Complex128:
            return format_complex(std::get<std::complex<double>>(s.value));
        case ElementType::DateTime64ns:
            return format_datetime(std::get<std::int64_t>(s.value));
        default:
            break;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&s.value)) return format_uint(*u);
    if (const auto* i = std::get_if<std::int64_t>(&s.value)) return format_int(*i);
    if (const auto* d = std::get_if<double>(&s.value)) return format_real(*d);
    if (const auto* b = std::get_if<bool>(&s.value)) return format_bool(*b);
    return format_complex(std::get<std::complex<double>>(s.value));
}

std::string format_array(const DataArray& a) {
    if (a.ndim() == 0) return format_repr(a.element(0));
    // Long arrays print their ends only. What counts is the number of places the
    // text would list, so that an empty array of shape (10^9, 0) is cut as well.
    std::size_t places = 1;
    // A zero-length dimension counts as 1, since its empty brackets still take a place. Stopping
    // past 1000 and assigning a large d directly, instead of multiplying, keeps the product from
    // overflowing. Shape (10, 101) reaches 1010 and is shortened; (1000) is printed in full.
    for (std::size_t d : a.shape()) {
        if (places > 1000) break;
        places = d > 1000 ? d : places * std::max<std::size_t>(d, 1);
    }
    std::string out;
    append_array(out, a, 0, 0, places > 1000);
    return out;
}

namespace {

// Declared ahead because whole_array and whole_form call each other for nested arrays.
std::string whole_form(const DataValue& v, bool quoted);

std::string whole_array(const DataArray& a) {
    if (a.ndim() == 0) return whole_form(a.element(0), true);
    std::string out;
    if (a.element_type() != ElementType::Object) {
        append_array(out, a, 0, 0, false);
        return out;
    }
    // Object elements may themselves hold arrays: print them whole too.
    const Shape& shape = a.shape();
    // Position of the current element, one counter per dimension, advanced like an odometer with
    // the last dimension fastest.
    std::vector<std::size_t> index(shape.size(), 0);
    const std::size_t n = a.size();
    // With no elements the loop below would print no brackets at all; append_array still writes
    // them, such as "[[], []]" for shape (2, 0).
    if (n == 0) {
        append_array(out, a, 0, 0, false);
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t opened = 0;
        // Counts the trailing dimensions whose index is 0; each of them begins at this element and
        // needs an opening bracket. For shape (2, 2) that is two at element 0, one at element 2
        // and none at the others.
        for (std::size_t d = shape.size(); d-- > 0;) {
            if (index[d] != 0) break;
            ++opened;
        }
        if (i > 0) out += ", ";
        out.append(opened, '[');
        out += whole_form(a.element(i), true);
        // Advance the index and close the dimensions that end here.
        for (std::size_t d = shape.size(); d-- > 0;) {
            // A counter that reaches its length wraps to 0, closes its bracket and carries into
            // the next outer dimension. In shape (2, 2), element 1 closes one bracket and element
            // 3 closes both.
            if (++index[d] < shape[d]) break;
            index[d] = 0;
            out += ']';
        }
    }
    return out;
}

// quoted matters for texts only. The outermost call from stored_text passes false, and the nested
// calls pass true so that a text stays distinguishable from its surroundings.
std::string whole_form(const DataValue& v, bool quoted) {
    switch (v.kind()) {
        case ValueKind::Text:
            return quoted ? quote(v.text()) : v.text();
        case ValueKind::Array:
            return whole_array(v.array());
        case ValueKind::Struct: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, value] : v.as_struct()) {
                if (!first) out += ", ";
                first = false;
                out += quote(key);
                out += ": ";
                out += whole_form(value, true);
            }
            return out + "}";
        }
        case ValueKind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.list().size(); ++i) {
                if (i) out += ", ";
                out += whole_form(v.list()[i], true);
            }
            return out + "]";
        }
        default:
            return format_value(v);
    }
}

}  // namespace

// A text comes back exactly as it is, and arrays are written in full at every depth, where
// format_value would shorten them.
std::string stored_text(const DataValue& v) {
    return whole_form(v, false);
}

std::string format_value(const DataValue& v) {
    switch (v.kind()) {
        case ValueKind::Absent:
            return "None";
        case ValueKind::Scalar:
            return format_scalar(v.scalar());
        case ValueKind::Text:
            return v.text();
        case ValueKind::Array:
            return format_array(v.array());
        case ValueKind::Struct:
            return format_map(v.as_struct());
        case ValueKind::List:
            return format_list(v.list());
    }
    return {};
}

// The form used for anything inside a container: texts are quoted, and other kinds read the same
// as in format_value.
std::string format_repr(const DataValue& v) {
    if (const auto* t = v.if_text()) return quote(*t);
    return format_value(v);
}

std::string format_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += quote(texts[i]);
    }
    out += ']';
    return out;
}

std::string format_list(const DataList& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += format_repr(values[i]);
    }
    out += ']';
    return out;
}

std::string format_map(const ValueMap& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ", ";
        first = false;
        out += quote(key);
        out += ": ";
        out += format_repr(value);
    }
    out += '}';
    return out;
}

// Pairs are printed in the order given, and a repeated name appears each time.
std::string format_map(const std::vector<std::pair<std::string, std::size_t>>& pairs) {
    std::string out = "{";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += quote(pairs[i].first);
        out += ": ";
        out += std::to_string(pairs[i].second);
    }
    out += '}';
    return out;
}

namespace {

// RealStatsStream follows the same order for float64 elements handed over
// one at a time: a change of the order here is a change there.
template <class T>
void stats_of(const DataArray& a, bool finite_only, ArrayStats& st) {
    // T has to match the array's element type; array_stats guarantees this by choosing the
    // instance from element_type().
    const T* p = a.data<T>();
    const std::size_t n = a.size();
    if constexpr (std::is_floating_point_v<T>) {
        // Branch-free: NaN fails every comparison and x - x is 0 for finite x only.
        constexpr T inf = std::numeric_limits<T>::infinity();
        // Starting from the opposite infinities lets the first usable value take over without a
        // special case. If none turns up, the start values are not reported, because used stays 0.
        T lo = inf, hi = -inf;
        std::size_t nans = 0, used = 0, finite = 0, i = 0;
#if defined(__SSE2__)
        // Four (two) lanes at a time: min/max keep their second operand when
        // the first is NaN, which is the scalar rule below.
        if constexpr (std::is_same_v<T, float>) {
            __m128 vlo = _mm_set1_ps(inf), vhi = _mm_set1_ps(-inf);
            const __m128 zero = _mm_setzero_ps(), vinf = _mm_set1_ps(inf), vninf = _mm_set1_ps(-inf);
            __m128i vnans = _mm_setzero_si128(), vfinite = _mm_setzero_si128();  // a true lane is -1
            for (; i + 4 <= n; i += 4) {
                const __m128 v = _mm_loadu_ps(p + i);
                const __m128 fin = _mm_cmpeq_ps(_mm_sub_ps(v, v), zero);
                // Comparison lanes are all ones, which is -1 as an integer, so subtracting the
                // mask adds one to that lane's count.
                vnans = _mm_sub_epi32(vnans, _mm_castps_si128(_mm_cmpunord_ps(v, v)));
                vfinite = _mm_sub_epi32(vfinite, _mm_castps_si128(fin));
                if (finite_only) {
                    // Lanes that are not finite are replaced by +inf for the minimum and -inf for
                    // the maximum, values that cannot displace an extreme already held.
                    vlo = _mm_min_ps(_mm_or_ps(_mm_and_ps(fin, v), _mm_andnot_ps(fin, vinf)), vlo);
                    vhi = _mm_max_ps(_mm_or_ps(_mm_and_ps(fin, v), _mm_andnot_ps(fin, vninf)), vhi);
                } else {
                    // The operand order matters: with v first, a NaN lane returns the running
                    // extreme; swapped, the NaN would enter the result.
                    vlo = _mm_min_ps(v, vlo);
                    vhi = _mm_max_ps(v, vhi);
                }
            }
            alignas(16) float l[4], h[4];
            alignas(16) std::uint32_t cn[4], cf[4];
            _mm_store_ps(l, vlo);
            _mm_store_ps(h, vhi);
            _mm_store_si128(reinterpret_cast<__m128i*>(cn), vnans);
            _mm_store_si128(reinterpret_cast<__m128i*>(cf), vfinite);
            for (int k = 0; k < 4; ++k) {
                nans += cn[k];
                finite += cf[k];
                // Lanes are folded from 0 upward with strict comparisons, so on a tie between 0.0
                // and -0.0 the earlier lane's sign is the one printed.
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
        } else {
            __m128d vlo = _mm_set1_pd(inf), vhi = _mm_set1_pd(-inf);
            const __m128d zero = _mm_setzero_pd(), vinf = _mm_set1_pd(inf), vninf = _mm_set1_pd(-inf);
            __m128i vnans = _mm_setzero_si128(), vfinite = _mm_setzero_si128();  // a true lane is -1
            for (; i + 2 <= n; i += 2) {
                const __m128d v = _mm_loadu_pd(p + i);
                const __m128d fin = _mm_cmpeq_pd(_mm_sub_pd(v, v), zero);
                vnans = _mm_sub_epi64(vnans, _mm_castpd_si128(_mm_cmpunord_pd(v, v)));
                vfinite = _mm_sub_epi64(vfinite, _mm_castpd_si128(fin));
                if (finite_only) {
                    vlo = _mm_min_pd(_mm_or_pd(_mm_and_pd(fin, v), _mm_andnot_pd(fin, vinf)), vlo);
                    vhi = _mm_max_pd(_mm_or_pd(_mm_and_pd(fin, v), _mm_andnot_pd(fin, vninf)), vhi);
                } else {
                    vlo = _mm_min_pd(v, vlo);
                    vhi = _mm_max_pd(v, vhi);
                }
            }
            alignas(16) double l[2], h[2];
            alignas(16) std::uint64_t cn[2], cf[2];
            _mm_store_pd(l, vlo);
            _mm_store_pd(h, vhi);
            _mm_store_si128(reinterpret_cast<__m128i*>(cn), vnans);
            _mm_store_si128(reinterpret_cast<__m128i*>(cf), vfinite);
            for (int k = 0; k < 2; ++k) {
                nans += cn[k];
                finite += cf[k];
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
        }
        // Here i is the number of elements the vector loop consumed, so i - nans counts those that
        // are not NaN.
        used = finite_only ? finite : i - nans;
#endif
        // Takes the elements left over after the last full vector, or the whole array when SSE2 is
        // not available.
        for (; i < n; ++i) {
            const T v = p[i];
            const bool fin = v - v == T(0), ok = finite_only ? fin : v == v;
            nans += v != v;
            finite += fin;
            used += ok;
            lo = (ok && v < lo) ? v : lo;
            hi = (ok && v > hi) ? v : hi;
        }
        st.nan_count = nans;
        st.any_finite = finite > 0;
        if (used > 0) {
            st.found = true;
            // Text is made from T itself, so float extremes keep their short form; the numeric
            // copies are widened to double.
            st.min = format_real(lo);
            st.max = format_real(hi);
            st.min_value = static_cast<double>(lo);
            st.max_value = static_cast<double>(hi);
        }
    } else if constexpr (std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>) {
        // Complex numbers are ordered by real part, then by imaginary part: 1+5j comes before
        // 2+0j, and 1+2j before 1+5j. An element with NaN in either part is passed over.
        const auto less = [](const T& x, const T& y) {
            return x.real() < y.real() || (x.real() == y.real() && x.imag() < y.imag());
        };
        T lo{}, hi{};
        for (std::size_t i = 0; i < n; ++i) {
            const T v = p[i];
            if (std::isnan(v.real()) || std::isnan(v.imag())) continue;
            if (finite_only && (std::isinf(v.real()) || std::isinf(v.imag()))) continue;
            if (!st.found) {
                lo = hi = v;
                st.found = true;
            } else {
                if (less(v, lo)) lo = v;
                if (less(hi, v)) hi = v;
            }
        }
        if (st.found) {
            st.min = format_complex(lo);
            st.max = format_complex(hi);
            // Only the real part of each extreme is carried into the numeric fields; the texts
            // hold both parts.
            st.min_value = static_cast<double>(lo.real());
            st.max_value = static_cast<double>(hi.real());
        }
    } else {
        if (n == 0) return;
        T lo = p[0], hi = p[0];
        for (std::size_t i = 1; i < n; ++i) {
            if (p[i] < lo) lo = p[i];
            if (p[i] > hi) hi = p[i];
        }
        st.found = true;
        if constexpr (std::is_signed_v<T>) {
            st.min = format_int(lo);
            st.max = format_int(hi);
        } else {
            st.min = format_uint(lo);
            st.max = format_uint(hi);
        }
        // The conversion to double can round integers beyond 2^53; the texts above remain exact.
        st.min_value = static_cast<double>(lo);
        st.max_value = static_cast<double>(hi);
    }
}

}  // namespace

// Element types without a case, Bool and DateTime64ns among them, return an ArrayStats as it was
// constructed.
ArrayStats array_stats(const DataArray& a, bool finite_only) {
    ArrayStats st;
    switch (a.element_type()) {
        case ElementType::Int8:
            stats_of<std::int8_t>(a, finite_only, st);
            break;
        case ElementType::Int16:
            stats_of<std::int16_t>(a, finite_only, st);
            break;
        case ElementType::Int32:
            stats_of<std::int32_t>(a, finite_only, st);
            break;
        case ElementType::Int64:
            stats_of<std::int64_t>(a, finite_only, st);
            break;
        case ElementType::UInt8:
            stats_of<std::uint8_t>(a, finite_only, st);
            break;
        case ElementType::UInt16:
            stats_of<std::uint16_t>(a, finite_only, st);
            break;
        case ElementType::UInt32:
            stats_of<std::uint32_t>(a, finite_only, st);
            break;
        case ElementType::UInt64:
            stats_of<std::uint64_t>(a, finite_only, st);
            break;
        case ElementType::Float32:
            stats_of<float>(a, finite_only, st);
            break;
        case ElementType::Float64:
            stats_of<double>(a, finite_only, st);
            break;
        case ElementType::Complex64:
            stats_of<std::complex<float>>(a, finite_only, st);
            break;
        case ElementType::Complex128:
            stats_of<std::complex<double>>(a, finite_only, st);
            break;
        default:
            break;
    }
    return st;
}

// Folds one part into the running state, where extremes_ is a two-element array of the part's own
// type, minimum first. The parts given to one accumulator must share an element type, because the
// earlier extremes are read back as T.
template <class T>
void StatsAccumulator::add_typed(const DataArray& part) {
    const T* p = part.data<T>();
    const std::size_t n = part.size();
    if (extremes_.size() != 2 || extremes_.element_type() != part.element_type())
        extremes_ = DataArray::uninitialized(part.dtype(), Shape{2});
    T lo = found_ ? extremes_.data<T>()[0] : T{}, hi = found_ ? extremes_.data<T>()[1] : T{};
    for (std::size_t i = 0; i < n; ++i) {
        const T v = p[i];
        if constexpr (std::is_floating_point_v<T>) {
            if (v != v) {
                ++nan_count_;
                continue;
            }
            // An infinity takes part in the extremes but does not count as finite.
            any_finite_ = any_finite_ || std::isfinite(v);
        } else {
            any_finite_ = true;
        }
        if (!found_) {
            lo = hi = v;
            found_ = true;
        } else {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    // Until a usable element has been seen, the pair stays uninitialized; found_ guards it here
    // and in result().
    if (found_) {
        extremes_.data<T>()[0] = lo;
        extremes_.data<T>()[1] = hi;
    }
}

void StatsAccumulator::add(const DataArray& part) {
    switch (part.element_type()) {
        case ElementType::Int8:
            return add_typed<std::int8_t>(part);
        case ElementType::Int16:
            return add_typed<std::int16_t>(part);
        case ElementType::Int32:
            return add_typed<std::int32_t>(part);
        case ElementType::Int64:
            return add_typed<std::int64_t>(part);
        case ElementType::UInt8:
            return add_typed<std::uint8_t>(part);
        case ElementType::UInt16:
            return add_typed<std::uint16_t>(part);
        case ElementType::UInt32:
            return add_typed<std::uint32_t>(part);
        case ElementType::UInt64:
            return add_typed<std::uint64_t>(part);
        case ElementType::Float32:
            return add_typed<float>(part);
        case ElementType::Float64:
            return add_typed<double>(part);
        // Complex, boolean, timestamp and text parts end up here, and the accumulator is left
        // unchanged.
        default:
            throw WrongKind("Statistics in parts are kept for real and integer arrays only, not " +
                            part.dtype().name());
    }
}

ArrayStats StatsAccumulator::result() const {
    ArrayStats st;
    // Running array_stats over just the stored pair gives the texts and doubles formatted for the
    // element type. The NaN count and the finite flag are then overwritten, since the pair cannot
    // know about the elements behind it.
    if (found_) st = array_stats(extremes_, false);
    st.nan_count = nan_count_;
    st.any_finite = any_finite_ || !is_real(extremes_.element_type());
    return st;
}

// Replays the two-lane loop of stats_of for doubles: even positions go to lane 0 and odd ones to
// lane 1. Both the finite-only and the all-values extremes are kept, so result() can answer either
// question later.
void RealStatsStream::add(double v) noexcept {
    const std::size_t lane = n_ % 2;
    if (lane == 0) {
        // The lanes are saved before each new pair, because an element that turns out to have no
        // partner must be taken back out of lane 0.
        finite_before_ = finite_;
        all_before_ = all_;
    }
    const bool finite = v - v == 0.0;
    // The vector min/max keep their second operand unless the first is
    // strictly smaller (larger), which a NaN never is.
    const double flo = finite ? v : INF, fhi = finite ? v : -INF;
    finite_.lo[lane] = flo < finite_.lo[lane] ? flo : finite_.lo[lane];
    finite_.hi[lane] = fhi > finite_.hi[lane] ? fhi : finite_.hi[lane];
    all_.lo[lane] = v < all_.lo[lane] ? v : all_.lo[lane];
    all_.hi[lane] = v > all_.hi[lane] ? v : all_.hi[lane];
    nan_ += v != v;
    finite_count_ += finite;
    last_ = v;
    ++n_;
}

void RealStatsStream::add_nan(std::size_t n) noexcept {
    if (n == 0) return;
    // A NaN changes no lane; only which lane the next element meets.
    if (n_ % 2 == 0 || n > 1) {
        // A snapshot is due when some NaN of the run opens a pair: the first one if n_ is even, a
        // later one if n > 1. As NaNs leave the lanes alone, the present lanes equal those at that
        // pair's start. A single NaN at an odd position only completes a pair.
        finite_before_ = finite_;
        all_before_ = all_;
    }
    last_ = std::numeric_limits<double>::quiet_NaN();
    n_ += n;
    nan_ += n;
}

ArrayStats RealStatsStream::result(bool finite_only) const {
    ArrayStats st;
    const bool odd = n_ % 2 == 1;
    Lanes lanes = finite_only ? finite_ : all_;
    // After 1.0, 0.0, -0.0 the lanes must hold 1.0 and 0.0, with -0.0 compared last, so the
    // minimum prints as "0.0". Left in lane 0, -0.0 would be folded first and print "-0.0". Lane 1
    // needs no restoring, as the last element never reached it.
    if (odd) {  // the last element was taken alone, after the lanes
        const Lanes& before = finite_only ? finite_before_ : all_before_;
        lanes.lo[0] = before.lo[0];
        lanes.hi[0] = before.hi[0];
    }
    double lo = INF, hi = -INF;
    for (int k = 0; k < 2; ++k) {
        lo = lanes.lo[k] < lo ? lanes.lo[k] : lo;
        hi = lanes.hi[k] > hi ? lanes.hi[k] : hi;
    }
    if (odd) {
        const double v = last_;
        const bool ok = finite_only ? v - v == 0.0 : v == v;
        lo = (ok && v < lo) ? v : lo;
        hi = (ok && v > hi) ? v : hi;
    }
    st.nan_count = nan_;
    st.any_finite = finite_count_ > 0;
    // With nothing usable, the infinities in lo and hi are only start values, so found and the
    // extremes are left unset.
    const std::size_t used = finite_only ? finite_count_ : n_ - nan_;
    if (used > 0) {
        st.found = true;
        st.min = format_real(lo);
        st.max = format_real(hi);
        st.min_value = lo;
        st.max_value = hi;
    }
    return st;
}

}  // namespace Quarnel
