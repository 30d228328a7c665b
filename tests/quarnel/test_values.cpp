// DataArray storage and typing, DataValue kinds, ordered maps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "quarnel/printing.h"
#include "quarnel/values.h"

using namespace Quarnel;

namespace {

// Passes only when f throws E, or a type derived from it, whose what() equals message exactly. A
// normal return falls through to ADD_FAILURE, and an exception of an unrelated type is not caught
// here and travels on to the test framework. Callers name E explicitly while F is deduced from the
// lambda.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(ElementTypes, NamesAndSizes) {
    const std::tuple<ElementType, const char*, std::size_t> cases[] = {
        {ElementType::Bool, "bool", 1},
        {ElementType::Int8, "int8", 1},
        {ElementType::Int16, "int16", 2},
        {ElementType::Int32, "int32", 4},
        {ElementType::Int64, "int64", 8},
        {ElementType::UInt8, "uint8", 1},
        {ElementType::UInt16, "uint16", 2},
        {ElementType::UInt32, "uint32", 4},
        {ElementType::UInt64, "uint64", 8},
        {ElementType::Float32, "float32", 4},
        {ElementType::Float64, "float64", 8},
        {ElementType::Complex64, "complex64", 8},
        {ElementType::Complex128, "complex128", 16},
        {ElementType::DateTime64ns, "datetime64[ns]", 8},
    };
    // Each row is checked in both directions: name() must give the string, and from_name() must
    // turn that string back into an equal DType. A type added to one mapping but not the other
    // fails here.
    for (const auto& [t, name, size] : cases) {
        EXPECT_EQ(DType(t).name(), name);
        EXPECT_EQ(DType(t).item_size(), size);
        EXPECT_EQ(DType::from_name(name), DType(t));
    }
    EXPECT_EQ(DType(ElementType::Text, 5).name(), "<U5");
    // A text element takes four bytes per character, so width 5 gives 5 * 4 = 20 bytes. The width
    // belongs to the DType and takes part in its equality.
    EXPECT_EQ(DType(ElementType::Text, 5).item_size(), 20u);
    EXPECT_EQ(DType::from_name("<U12"), DType(ElementType::Text, 12));
    EXPECT_EQ(DType(ElementType::Object).name(), "object");
    EXPECT_THROW((void)DType::from_name("float16"), InvalidValue);

    EXPECT_TRUE(is_numeric(ElementType::Complex64));
    EXPECT_TRUE(is_numeric(ElementType::UInt8));
    EXPECT_FALSE(is_numeric(ElementType::Bool));
    EXPECT_FALSE(is_numeric(ElementType::DateTime64ns));
    EXPECT_FALSE(is_numeric(ElementType::Text));
    EXPECT_FALSE(is_numeric(ElementType::Object));
}

TEST(DataArrayStorage, ShapesAndSizes) {
    DataArray empty;
    EXPECT_EQ(empty.shape(), Shape{0});
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.dtype().name(), "float64");

    // An empty extent list means zero dimensions, not zero elements: the product of no extents is
    // 1. The default-constructed array above differs, since its single extent of 0 leaves it
    // without elements. The one element reads as 0 because this constructor clears its storage.
    DataArray zero_d(DType(ElementType::Int32), {});
    EXPECT_EQ(zero_d.ndim(), 0u);
    EXPECT_EQ(zero_d.size(), 1u);
    EXPECT_EQ(zero_d.data<std::int32_t>()[0], 0);

    DataArray m(DType(ElementType::Float32), {2, 3});
    EXPECT_EQ(m.size(), 6u);
    EXPECT_EQ(m.nbytes(), 24u);
    // A zero extent is legal and simply makes the size 3 * 0 = 0.
    EXPECT_EQ(DataArray(DType(ElementType::Int8), {3, 0}).size(), 0u);

    // An impossible shape is refused before anything is allocated.
    EXPECT_THROW(DataArray(DType(ElementType::Float64), {SIZE_MAX / 2, 4}), InvalidValue);
}

TEST(DataArrayStorage, AdoptsVectorsWithoutCopying) {
    std::vector<float> samples(1000, 1.5f);
    // The address is taken before the move, because samples no longer owns the buffer afterwards.
    // Finding the same address in the array proves that the buffer was taken over rather than
    // copied.
    const float* original = samples.data();
    DataArray a = DataArray::from_vector(std::move(samples));
    EXPECT_EQ(a.data<float>(), original);
    EXPECT_EQ(a.shape(), Shape{1000});
    EXPECT_EQ(a.dtype().name(), "float32");

    std::vector<std::int16_t> grid(6);
    DataArray g = DataArray::from_vector(std::move(grid), {2, 3});
    EXPECT_EQ(g.shape(), (Shape{2, 3}));
    // The shape must account for the vector's exact length: 2 * 3 needs 6 elements and only 5 are
    // given.
    EXPECT_THROW(DataArray::from_vector(std::vector<double>(5), {2, 3}), InvalidValue);

    // A buffer owned elsewhere, kept alive through the shared_ptr.
    auto owner = std::make_shared<std::vector<std::uint8_t>>(16, 0);
    // The aliasing constructor shares ownership with owner but points 8 bytes into its 16-byte
    // buffer. The two int32 elements of the array below fill exactly the remaining 8 bytes.
    std::shared_ptr<void> view(owner, owner->data() + 8);
    DataArray b = DataArray::adopt(DType(ElementType::Int32), {2}, view);
    b.data<std::int32_t>()[0] = 0x01020304;
    EXPECT_EQ((*owner)[8], 0x04);  // little-endian host
}

TEST(DataArrayStorage, CopiesShareStorageAndCopyIsIndependent) {
    DataArray a = DataArray::copy_of<double>({1.0, 2.0, 3.0});
    // Copying a DataArray copies a handle, and wrapping one in a DataValue does the same. The
    // single write through shared must therefore show up in a and in holder as well.
    DataArray shared = a;
    DataValue holder(a);
    shared.data<double>()[1] = 20.0;
    EXPECT_EQ(a.data<double>()[1], 20.0);
    EXPECT_EQ(holder.array().data<double>()[1], 20.0);
    EXPECT_TRUE(a.shares_storage_with(shared));

    // copy() is the way to get separate storage, so the write to deep leaves a at 1.0.
    DataArray deep = a.copy();
    deep.data<double>()[0] = -1.0;
    EXPECT_EQ(a.data<double>()[0], 1.0);
    EXPECT_FALSE(a.shares_storage_with(deep));
    EXPECT_EQ(a, shared);

    // Reshaping gives a new shape over the same storage, so writes through r would reach a. The
    // element count has to match: 3 * 1 = 3 is accepted, while 2 * 2 = 4 throws.
    DataArray r = a.reshaped({3, 1});
    EXPECT_TRUE(r.shares_storage_with(a));
    EXPECT_EQ(r.shape(), (Shape{3, 1}));
    EXPECT_THROW((void)a.reshaped({2, 2}), InvalidValue);
}

TEST(DataArrayStorage, TypedAccessIsChecked) {
    DataArray a = DataArray::copy_of<std::int16_t>({1, 2});
    expect_error<WrongKind>([&] { (void)a.data<float>(); }, "Cannot access a int16 array as float32");
    // Datetimes are stored as int64 values, which is why span<std::int64_t>() is allowed on them.
    // NAT_VALUE marks a missing time inside that range of integers and is printed as "NaT".
    auto t = DataArray::datetimes({0, NAT_VALUE});
    EXPECT_EQ(t.dtype().name(), "datetime64[ns]");
    EXPECT_EQ(t.span<std::int64_t>()[1], NAT_VALUE);
    EXPECT_EQ(format_value(t.element(1)), "NaT");
    EXPECT_DOUBLE_EQ(a.as_double(1), 2.0);
    EXPECT_EQ(a.element(0), DataValue(Scalar(std::int16_t{1})));
    EXPECT_EQ(a.element(0).scalar().type, ElementType::Int16);
}

TEST(DataArrayStorage, FixedWidthTexts) {
    // The accented letter is one character in two bytes, so the second text has 6 bytes but 5
    // characters, and it sets the width for the whole array. Shorter texts come back without
    // padding.
    DataArray t = DataArray::from_texts({"ab", "caf\xc3\xa9!", ""});
    EXPECT_EQ(t.dtype().name(), "<U5");  // width counts characters, not bytes
    EXPECT_EQ(t.text_at(1), "caf\xc3\xa9!");
    EXPECT_EQ(t.text_at(2), "");
    t.set_text(2, "xyz");
    EXPECT_EQ(t.text_at(2), "xyz");
    // Seven characters do not fit a width of 5, and the call throws instead of cutting the text.
    EXPECT_THROW(t.set_text(0, "toolong"), InvalidValue);
    // The width has a floor of 1, even if the texts are empty.
    EXPECT_EQ(DataArray::from_texts({"", ""}).dtype().name(), "<U1");
    EXPECT_EQ(t.element(0), DataValue("ab"));
}

TEST(DataArrayStorage, ObjectArraysHoldValues) {
    DataArray o = DataArray::from_values({DataValue("a"), DataValue::absent(), DataValue(std::nan(""))});
    EXPECT_EQ(o.dtype().name(), "object");
    EXPECT_EQ(o.text_at(0), "a");
    EXPECT_TRUE(o.element(1).is_absent());
    EXPECT_TRUE(o.element(2).is_nan());
    EXPECT_THROW((void)o.text_at(1), WrongKind);
    DataArray copy = o.copy();
    // The copied array has its own DataValue elements, so replacing one leaves the source
    // untouched.
    copy.data<DataValue>()[0] = DataValue("b");
    EXPECT_EQ(o.text_at(0), "a");
    DataArray zeros(DType(ElementType::Object), {2});
    EXPECT_TRUE(zeros.element(0).is_absent());
    // Elements of an object array are DataValue objects rather than plain bytes, and adopt()
    // refuses this dtype.
    EXPECT_THROW(DataArray::adopt(DType(ElementType::Object), {1}, std::make_shared<int>(0)), WrongKind);
}

TEST(DataArrayStorage, EqualityComparesContent) {
    EXPECT_EQ(DataArray::copy_of<double>({1, 2}), DataArray::copy_of<double>({1, 2}));
    // Equality takes in the dtype and the shape as well as the elements: the same two numbers
    // differ as float, and differ again with shape {2, 1}.
    EXPECT_NE(DataArray::copy_of<double>({1, 2}), DataArray::copy_of<float>({1, 2}));
    EXPECT_NE(DataArray::copy_of<double>({1, 2}), DataArray::copy_of<double>({1, 2}, {2, 1}));
    const auto nan = DataArray::copy_of<double>({std::nan("")});
    // Both sides are the same object, so equality must not take a shortcut when storage is shared;
    // it has to compare the elements.
    EXPECT_NE(nan, nan);  // NaN is not equal to itself
}

TEST(DataValues, KindsAndAccess) {
    EXPECT_TRUE(DataValue().is_absent());
    // The C++ type of the argument selects the element type, so a plain int and an int64_t of
    // equal value give different scalars.
    EXPECT_EQ(DataValue(3).scalar().type, ElementType::Int32);
    EXPECT_EQ(DataValue(std::int64_t{3}).scalar().type, ElementType::Int64);
    EXPECT_EQ(DataValue(2.5f).scalar().type, ElementType::Float32);
    EXPECT_TRUE(DataValue(true).scalar().is_bool());
    EXPECT_EQ(DataValue("t").text(), "t");
    EXPECT_TRUE(DataValue(DataList{}).is_list());
    EXPECT_TRUE(DataValue(DataValue::Struct{}).is_struct());

    expect_error<WrongKind>([] { (void)DataValue("t").array(); }, "Expected an array, got a value of type str");
    expect_error<WrongKind>([] { (void)DataValue().text(); }, "Expected a text, got a value of type NoneType");

    const std::pair<DataValue, const char*> words[] = {
        {DataValue(1), "int"},           {DataValue(1.0), "float"},
        {DataValue(true), "bool"},       {DataValue(std::complex<double>(1, 1)), "complex"},
        {DataValue("s"), "str"},         {DataValue(DataArray()), "ndarray"},
        {DataValue(DataList{}), "list"}, {DataValue(DataValue::Struct{}), "dict"},
        {DataValue(), "NoneType"},
    };
    for (const auto& [v, w] : words) EXPECT_EQ(type_word(v), w);

    // Nested values compare deeply.
    DataValue::Struct s{{"a", DataValue(DataList{DataValue(1), DataValue("x")})}};
    EXPECT_EQ(DataValue(s), DataValue(s));
    DataValue::Struct s2{{"a", DataValue(DataList{DataValue(1), DataValue("y")})}};
    EXPECT_NE(DataValue(s), DataValue(s2));
}

// Conversion to int64 drops the fraction towards zero and clamps finite values that are out of
// range: 1e300 gives hi. NaN and infinity are not clamped but give 0. A complex value is read by
// its real part, so -1e30 gives lo. A bare cast of an out-of-range double would be undefined
// behaviour in C++.
TEST(DataValues, RealsReadAsIntegersSaturate) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    const struct {
        Scalar s;
        std::int64_t expected;
    } cases[] = {
        {Scalar(2.9), 2},
        {Scalar(-2.9), -2},
        {Scalar(1e300), hi},
        {Scalar(-5.7e250), lo},
        {Scalar(std::numeric_limits<double>::quiet_NaN()), 0},
        {Scalar(std::numeric_limits<double>::infinity()), 0},
        {Scalar(std::complex<double>(-1e30, 1.0)), lo},
        {Scalar(std::int32_t{-7}), -7},
    };
    for (const auto& c : cases) EXPECT_EQ(c.s.to_int64(), c.expected) << format_scalar(c.s);
}

TEST(OrderedMaps, KeepFirstInsertionOrder) {
    OrderedMap<int> m;
    m.set("b", 1);
    m.set("a", 2);
    m.set("c", 3);
    m.set("b", 10);  // replaced in place
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(m.at("b"), 10);
    // The index operator appends a missing key at the end, as with "d", and keeps the position of
    // an existing one, as with "a".
    m["d"] = 4;
    m["a"] = 20;
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_TRUE(m.erase("a"));
    EXPECT_FALSE(m.erase("zz"));
    m.set("a", 5);  // re-inserted after removal: goes to the end
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "c", "d", "a"}));
    EXPECT_EQ(*m.find("c"), 3);
    // A missing key is reported in different ways: find() returns a null pointer, erase() returns
    // false and at() throws.
    EXPECT_EQ(m.find("zz"), nullptr);
    expect_error<NameMissing>([&] { (void)m.at("zz"); }, "Key 'zz' not found");

    std::vector<std::string> seen;
    for (const auto& [k, v] : m) seen.push_back(k + "=" + std::to_string(v));
    EXPECT_EQ(seen, (std::vector<std::string>{"b=10", "c=3", "d=4", "a=5"}));

    OrderedMap<int> other{{"b", 10}, {"c", 3}, {"d", 4}, {"a", 5}};
    EXPECT_EQ(m, other);
    // Equality depends on order: these are the same four pairs with the first two swapped.
    OrderedMap<int> reordered{{"c", 3}, {"b", 10}, {"d", 4}, {"a", 5}};
    EXPECT_FALSE(m == reordered);
}

TEST(Utf8, DecodesAndEncodes) {
    // The text holds one sequence of each UTF-8 length, from one byte to four, and the next check
    // encodes it back to the same bytes.
    EXPECT_EQ(utf8_decode("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"), U"a\u00e9\u20ac\U0001F642");
    EXPECT_EQ(utf8_encode(U"a\u00e9\u20ac\U0001F642"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82");
    // The byte 0xff cannot occur in valid UTF-8. It becomes one replacement character and decoding
    // goes on with the "y" after it.
    EXPECT_EQ(utf8_decode("x\xff"
                          "y"),
              U"x\uFFFDy");
    EXPECT_EQ(utf8_decode("\xc3"), U"\uFFFD");  // truncated sequence
}

}  // namespace
