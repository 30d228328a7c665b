// Printed forms of library values, used by every summary, report line and message.
//
//   integer  -> decimal digits            real   -> shortest round-trip text, positional
//   boolean  -> True / False                        for 1e-4 <= |x| < 1e16 ("1.0", "0.0001"),
//   shape    -> (1024,), (3, 4), ()                 else scientific ("1e-05", "1.5e+16");
//   text     -> as is (printed) or quoted           nan, inf, -inf
//              'abc' / "it's" (quoted form)
//   list     -> [a, b]       map -> {k: v}   (texts inside in quoted form)
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/text.h"
#include "quarnel/values.h"

namespace Quarnel {

// The quoted form of a text, `quote`, comes from quarnel/text.h.

[[nodiscard]] std::string format_int(std::int64_t v);
[[nodiscard]] std::string format_uint(std::uint64_t v);
// Shortest round-trip decimal text of a 64-bit real (see the rule above).
[[nodiscard]] std::string format_real(double v);
// Shortest text that reads back to the same 32-bit real, same layout rule.
[[nodiscard]] std::string format_real(float v);
[[nodiscard]] std::string format_bool(bool v);
// Complex numbers as (1+2j), or 2j when the real part is +0.
[[nodiscard]] std::string format_complex(std::complex<double> v);
[[nodiscard]] std::string format_complex(std::complex<float> v);
// A nanosecond timestamp as 2020-01-02T03:04:05.000000000, NaT for the marker.
[[nodiscard]] std::string format_datetime(std::int64_t ns);
// printf-style general format with the given significant digits (%.6g by default).
[[nodiscard]] std::string format_general(double v, int significant = 6);
[[nodiscard]] std::string format_shape(const Shape& shape);
// The path as text, with the platform's separators (UTF-8).
[[nodiscard]] std::string format_path(const std::filesystem::path& p);
// The path's text in UTF-8, separators unchanged (also on Windows, where
// path::string() would use the ANSI code page).
[[nodiscard]] std::string path_utf8(const std::filesystem::path& p);

[[nodiscard]] std::string format_scalar(const Scalar& s);
// Printed form of a value; a top-level text is printed as is.
[[nodiscard]] std::string format_value(const DataValue& v);
// Quoted form: texts quoted, everything else as format_value.
[[nodiscard]] std::string format_repr(const DataValue& v);
// Printed form of an array: the elements as nested lists in row-major order
// (a zero-dimensional array prints its element). Arrays of more than 1000
// elements show the first and last three of each dimension around "...".
[[nodiscard]] std::string format_array(const DataArray& a);
// The text a generic value is stored as when a file keeps it as text (an
// `object` cell written to an HDF5 text member or a MAT text): its printed
// form, with every element of every array, however long - never cut.
[[nodiscard]] std::string stored_text(const DataValue& v);

// Lists and maps; texts inside are in quoted form.
[[nodiscard]] std::string format_list(const std::vector<std::string>& texts);
[[nodiscard]] std::string format_list(const DataList& values);
[[nodiscard]] std::string format_map(const ValueMap& map);
// A map whose values are counts, e.g. {'a': 3, 'b': 4}.
[[nodiscard]] std::string format_map(const std::vector<std::pair<std::string, std::size_t>>& pairs);

// Smallest and largest element of a numeric array and the number of NaN elements.
// With finite_only, reals are taken over their finite elements only; otherwise
// NaN is ignored and infinities count. `found` is false when no element qualifies
// (or the array is not numeric). Complex numbers are ordered by real, then imaginary part.
struct ArrayStats {
    bool found = false;
    std::string min;  // printed forms
    std::string max;
    std::size_t nan_count = 0;
    bool any_finite = true;  // reals: whether one element at least is finite
    double min_value = 0.0;  // real parts, for callers that format themselves
    double max_value = 0.0;
};
[[nodiscard]] ArrayStats array_stats(const DataArray& a, bool finite_only);

// array_stats(a, false) of an array handed over in parts (all of one real or
// integer element type), keeping only the extremes seen so far.
class StatsAccumulator {
public:
    void add(const DataArray& part);
    [[nodiscard]] ArrayStats result() const;

private:
    template <class T>
    void add_typed(const DataArray& part);
    DataArray extremes_;  // the smallest and the largest element so far
    bool found_ = false, any_finite_ = false;
    std::size_t nan_count_ = 0;
};

// array_stats of a float64 array handed over one element at a time, in
// constant memory: the same counts and extremes, and among equal extremes
// (0.0 and -0.0) the same one that array_stats picks from the whole array.
class RealStatsStream {
public:
    void add(double v) noexcept;
    // n missing elements (NaN) at once.
    void add_nan(std::size_t n) noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    [[nodiscard]] ArrayStats result(bool finite_only) const;

private:
    // array_stats scans two elements at a time, each lane keeping its own
    // extremes, then joins the lanes and takes an odd last element alone.
    struct Lanes {
        double lo[2] = {INF, INF};
        double hi[2] = {-INF, -INF};
    };
    static constexpr double INF = std::numeric_limits<double>::infinity();
    Lanes finite_, all_;                // finite elements only / every non-NaN element
    Lanes finite_before_, all_before_;  // lane 0 before the latest element of even index
    double last_ = 0.0;
    std::size_t n_ = 0, nan_ = 0, finite_count_ = 0;
};

// The smallest and largest non-NaN values of numbers handed over one at a
// time (the first of equal ones), and the number of NaN.
struct NumberRange {
    std::size_t count = 0;  // non-NaN values
    std::size_t nan = 0;
    double lo = 0.0, hi = 0.0;
    void add(double v) noexcept {
        if (v != v) {
            ++nan;
        } else if (count++ == 0) {
            lo = hi = v;
        } else {
            lo = v < lo ? v : lo;
            hi = hi < v ? v : hi;
        }
    }
};

}  // namespace Quarnel
