// Printed forms of values: reals, texts, shapes, lists, maps, arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "quarnel/printing.h"

using namespace Quarnel;

namespace {

// A value and the exact text expected for it.
struct RealCase {
    double value;
    const char* text;
};

// Digits are the fewest that read back to the same double. Magnitudes from 1e-4 up to but not
// including 1e16 are printed positionally, with ".0" added to whole numbers; others use an
// exponent of at least two digits, so 1e-5 gives "1e-05". Zero is positional and keeps its sign.
TEST(PrintedForms, RealsFollowThePositionalScientificRule) {
    const double inf = std::numeric_limits<double>::infinity();
    const RealCase cases[] = {
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100.0, "100.0"},
        {12345.678, "12345.678"},
        {1e-4, "0.0001"},  // lower boundary: still positional
        {1.5e-4, "0.00015"},
        {9.99e-5, "9.99e-05"},  // just below: scientific
        {1e-5, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},  // largest double below 1e16
        {1e16, "1e+16"},                             // upper boundary: scientific
        {1.5e16, "1.5e+16"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::nan(""), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << "value " << c.value;
}

// The shortest digits depend on the type. 0.1f widened to double is about 0.10000000149, so
// converting before formatting would print those extra digits. Scalar has to remember the element
// type for the same reason.
TEST(PrintedForms, Float32UsesItsOwnShortestForm) {
    EXPECT_EQ(format_real(0.1f), "0.1");
    EXPECT_EQ(format_real(16777216.0f), "16777216.0");
    EXPECT_EQ(format_real(1e-5f), "1e-05");
    EXPECT_EQ(format_real(3.4028235e38f), "3.4028235e+38");
    EXPECT_EQ(format_scalar(Scalar(0.1f)), "0.1");
    EXPECT_EQ(format_scalar(Scalar(0.1)), "0.1");
}

TEST(PrintedForms, RealsReadBackToTheSameValue) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns, unlike random values from a range, reach all exponents, including
        // subnormal numbers. The fixed seed makes a failure repeatable.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Patterns with all exponent bits set are NaN or infinity. They are skipped, since NaN
        // does not even equal itself.
        if (!std::isfinite(v)) continue;
        const std::string text = format_real(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

TEST(PrintedForms, ScalarsOfEveryKind) {
    EXPECT_EQ(format_scalar(Scalar(true)), "True");
    EXPECT_EQ(format_scalar(Scalar(false)), "False");
    EXPECT_EQ(format_scalar(Scalar(std::int16_t{-7})), "-7");
    // The largest uint64 value does not fit a signed 64-bit integer, so this fails if the number
    // passes through one.
    EXPECT_EQ(format_scalar(Scalar(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
    // Parts of a complex number drop the ".0" that a real keeps, and a zero real part is left out
    // together with the parentheses.
    EXPECT_EQ(format_scalar(Scalar(std::complex<double>(1, 2))), "(1+2j)");
    EXPECT_EQ(format_scalar(Scalar(std::complex<double>(0, 2))), "2j");
    EXPECT_EQ(format_scalar(Scalar(std::complex<double>(1.5, -0.25))), "(1.5-0.25j)");
    EXPECT_EQ(format_scalar(Scalar::datetime(0)), "1970-01-01T00:00:00.000000000");
    // One nanosecond before the epoch belongs to the previous day. Splitting the count into
    // seconds and a fraction must therefore round down, not towards zero: -1 is second -1 plus
    // 999999999 ns.
    EXPECT_EQ(format_scalar(Scalar::datetime(-1)), "1969-12-31T23:59:59.999999999");
    EXPECT_EQ(format_scalar(Scalar::datetime(1000000000000000000LL)), "2001-09-09T01:46:40.000000000");
    EXPECT_EQ(format_scalar(Scalar::datetime(NAT_VALUE)), "NaT");
    // Six significant digits, as with printf's %g, so 1234567 is rounded to 1.23457e+06. A NaN
    // prints without its sign bit, which some C libraries would show as "-nan".
    EXPECT_EQ(format_general(1234567.0), "1.23457e+06");
    EXPECT_EQ(format_general(0.5), "0.5");
    EXPECT_EQ(format_general(-std::nan("")), "nan");
}

// Single quotes are the default. Double quotes are used when the text contains a single quote but
// no double one; with both present, single quotes stay and the inner ones are escaped. The cases
// with explicit lengths need them only where a zero byte would end a C string. U+0085 takes two
// UTF-8 bytes but prints as one \x85, so escaping works on characters, not bytes.
TEST(PrintedForms, QuotedTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", "'both \\' and \"'"},
        {"a\\b", "'a\\\\b'"},
        {"line\nnext\ttab\r", "'line\\nnext\\ttab\\r'"},
        {std::string("\x01\x1f\x7f", 3), "'\\x01\\x1f\\x7f'"},
        {std::string("nul\0", 4), "'nul\\x00'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},  // non-ASCII letters stay
        {"\xc2\x85", "'\\x85'"},           // C1 control
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(quote(text), expected);
    EXPECT_EQ(quote("\t"), "'\\t'");
}

TEST(PrintedForms, ShapesListsAndMaps) {
    EXPECT_EQ(format_shape({}), "()");
    // One dimension keeps a trailing comma, which tells the shape (1024,) from a number in
    // parentheses.
    EXPECT_EQ(format_shape({1024}), "(1024,)");
    EXPECT_EQ(format_shape({3, 4}), "(3, 4)");
    EXPECT_EQ(format_shape({2, 0, 5}), "(2, 0, 5)");

    EXPECT_EQ(format_list(std::vector<std::string>{}), "[]");
    EXPECT_EQ(format_list(std::vector<std::string>{"a", "it's"}), "['a', \"it's\"]");

    DataValue::Struct inner{{"k", DataValue("v")}};
    // One element of each kind. Inside a container texts are quoted, an absent value is None, and
    // nested maps and lists are printed by the same rules.
    DataList list{DataValue(1),
                  DataValue(2.5),
                  DataValue("x"),
                  DataValue(true),
                  DataValue::absent(),
                  DataValue(inner),
                  DataValue(DataList{DataValue(std::int64_t{3})})};
    EXPECT_EQ(format_list(list), "[1, 2.5, 'x', True, None, {'k': 'v'}, [3]]");

    ValueMap map;
    // "b" is set before "a" and must print first: the map keeps insertion order and does not sort
    // its keys.
    map.set("b", DataValue(1.0));
    map.set("a", DataValue(DataList{DataValue("y"), DataValue(std::nan(""))}));
    EXPECT_EQ(format_map(map), "{'b': 1.0, 'a': ['y', nan]}");
    EXPECT_EQ(format_map(ValueMap{}), "{}");
    EXPECT_EQ(format_map(std::vector<std::pair<std::string, std::size_t>>{{"x", 3}, {"y", 4}}), "{'x': 3, 'y': 4}");

    // A top-level text prints as is; its quoted form is quoted.
    EXPECT_EQ(format_value(DataValue("abc")), "abc");
    EXPECT_EQ(format_repr(DataValue("abc")), "'abc'");
    EXPECT_EQ(format_repr(DataValue(2)), "2");
}

// Nesting of brackets follows the shape, last dimension innermost, and an array without dimensions
// prints as its bare value. Long dimensions show three entries at each end. In the shape {1u <<
// 30, 0} there are no elements to store, yet printing each row would produce over a billion "[]",
// so shortening must go by the length of the dimension and not by the element count.
TEST(PrintedForms, Arrays) {
    EXPECT_EQ(format_array(DataArray::copy_of<double>({1.0, 2.5})), "[1.0, 2.5]");
    EXPECT_EQ(format_array(DataArray::copy_of<std::int32_t>({1, 2, 3, 4}, {2, 2})), "[[1, 2], [3, 4]]");
    EXPECT_EQ(format_array(DataArray::scalar(7.0)), "7.0");
    EXPECT_EQ(format_array(DataArray(DType(ElementType::Float64), {0})), "[]");
    // An empty array with a long first dimension prints its ends only.
    EXPECT_EQ(format_array(DataArray(DType(ElementType::Float64), {1u << 30, 0})), "[[], [], [], ..., [], [], []]");
    EXPECT_EQ(format_array(DataArray::from_texts({"ab", "c"})), "['ab', 'c']");
    EXPECT_EQ(format_array(DataArray::copy_of<float>({0.1f})), "[0.1]");
    std::vector<std::int64_t> big(2000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::int64_t>(i);
    EXPECT_EQ(format_array(DataArray::from_vector(std::move(big))), "[0, 1, 2, ..., 1997, 1998, 1999]");
    EXPECT_EQ(format_value(DataValue(DataArray::copy_of<bool>({true, false}))), "[True, False]");
}

TEST(PrintedForms, PathsUseThePlatformSeparators) {
    const std::filesystem::path p = std::filesystem::path("out") / "x.h5";
#ifdef _WIN32
    EXPECT_EQ(format_path(p), "out\\x.h5");
#else
    EXPECT_EQ(format_path(p), "out/x.h5");
#endif
}

TEST(ArrayStatistics, MinMaxAndNanCounts) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    auto a = DataArray::copy_of<double>({1.0, nan, -inf, 4.0});
    // NaN is counted but never takes part in the extremes. An infinity does, so the minimum is
    // -inf; with finite_only set, 1.0 and 4.0 are what remains and the minimum becomes 1.0.
    auto st = array_stats(a, false);
    ASSERT_TRUE(st.found);
    EXPECT_EQ(st.min, "-inf");
    EXPECT_EQ(st.max, "4.0");
    EXPECT_EQ(st.nan_count, 1u);
    st = array_stats(a, true);
    EXPECT_EQ(st.min, "1.0");

    EXPECT_FALSE(array_stats(DataArray::copy_of<double>({nan, nan}), false).found);
    EXPECT_EQ(array_stats(DataArray::copy_of<double>({nan, nan}), false).nan_count, 2u);
    // The only element is excluded by finite_only, which leaves nothing to report, just as with an
    // empty array.
    EXPECT_FALSE(array_stats(DataArray::copy_of<double>({inf}), true).found);
    auto ints = array_stats(DataArray::copy_of<std::int16_t>({-5, 3, 9}), false);
    EXPECT_EQ(ints.min, "-5");
    EXPECT_EQ(ints.max, "9");
    EXPECT_FALSE(array_stats(DataArray(DType(ElementType::Int32), {0}), false).found);
    EXPECT_FALSE(array_stats(DataArray::copy_of<bool>({true}), false).found);  // not numeric
}

// The scan of reals runs several lanes at a time with a scalar tail: NaN,
// infinities and extremes at every place of arrays of every short length give
// what one element at a time gives, and so do the parts of a StatsAccumulator.
template <class T>
void check_lanes() {
    const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
    std::mt19937 rng(7);
    const T specials[] = {nan, inf, -inf, T(0.25), T(3.5), T(-1e30)};  // (which of two zeros is the least is open)
    // Lengths from 0 to 11 cover arrays shorter than a lane step as well as full steps with tails.
    // With four lanes, for example, 11 elements are two steps and a tail of three.
    for (std::size_t n = 0; n <= 11; ++n)
        for (int round = 0; round < 40; ++round) {
            std::vector<T> v(n);
            // About one element in three is drawn from the specials, so NaN and infinities turn up
            // at varying positions in both the lanes and the tail.
            for (T& x : v)
                x = rng() % 3 == 0 ? specials[rng() % 6] : static_cast<T>(static_cast<int>(rng() % 200) - 100);
            for (bool finite_only : {false, true}) {
                std::size_t nans = 0, used = 0, finite = 0;
                T lo = 0, hi = 0;
                // The reference result, one element at a time. For {nan, 3.5, -100} the NaN is
                // only counted, 3.5 sets both lo and hi, and -100 then lowers lo, leaving -100 and
                // 3.5 with `used` at 2.
                for (T x : v) {
                    nans += std::isnan(x);
                    finite += std::isfinite(x);
                    if (finite_only ? !std::isfinite(x) : std::isnan(x)) continue;
                    // `used` is incremented here, so the next line sees 1 for the first accepted
                    // element. Swapping the two lines would break the start of hi.
                    if (used++ == 0 || x < lo) lo = used == 1 ? x : std::min(lo, x);
                    if (used == 1 || x > hi) hi = used == 1 ? x : std::max(hi, x);
                }
                const ArrayStats st = array_stats(DataArray::copy_of<T>(std::span<const T>(v)), finite_only);
                SCOPED_TRACE("n=" + std::to_string(n) + " finite_only=" + std::to_string(finite_only));
                EXPECT_EQ(st.nan_count, nans);
                // Finite elements are counted before the filter, so any_finite does not depend on
                // finite_only: {inf} gives false in both modes.
                EXPECT_EQ(st.any_finite, finite > 0);
                // An ASSERT, because the extremes compared below mean something only when an
                // element was accepted.
                ASSERT_EQ(st.found, used > 0);
                if (used) {
                    EXPECT_EQ(st.min_value, static_cast<double>(lo));
                    EXPECT_EQ(st.max_value, static_cast<double>(hi));
                }
                // The accumulator is given no finite_only choice, so it is compared only with the
                // scan that keeps infinities. More than 3 elements are needed for the second part
                // not to be empty. Splitting at 3 also moves the later elements to other lanes,
                // and a first part of nothing but NaN must not disturb the extremes of the second.
                if (!finite_only && n > 3) {
                    StatsAccumulator acc;
                    acc.add(DataArray::copy_of<T>(std::span<const T>(v.data(), 3)));
                    acc.add(DataArray::copy_of<T>(std::span<const T>(v.data() + 3, n - 3)));
                    const ArrayStats parts = acc.result();
                    EXPECT_EQ(parts.found, st.found);
                    EXPECT_EQ(parts.nan_count, st.nan_count);
                    EXPECT_EQ(parts.any_finite, st.any_finite);
                    if (st.found) {
                        EXPECT_EQ(parts.min, st.min);
                        EXPECT_EQ(parts.max, st.max);
                    }
                }
            }
        }
}

// Both types are run because a double is twice as wide as a float, so a vector register of a given
// size holds half as many and the tails fall elsewhere.
TEST(ArrayStatistics, LanesAndPartsAgreeWithOneElementAtATime) {
    check_lanes<float>();
    check_lanes<double>();
}

}  // namespace
