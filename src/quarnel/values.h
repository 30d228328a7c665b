// Value types of the Quarnel data library.
//
// DataArray  - an n-dimensional array in row-major order with one element type.
//              Copies of a DataArray share their storage (like views of one
//              buffer); use copy() for an independent array.
// DataValue  - one value read from a data file: absent, a single number or
//              boolean (Scalar), a text, a DataArray, a struct (ordered map of
//              field name -> DataValue) or a list of DataValues.
// OrderedMap - a map that keeps its keys in the order of first insertion;
//              assigning to an existing key keeps the key's place.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quarnel/errors.h"
#include "quarnel/text.h"

namespace Quarnel {

// ---------------------------------------------------------------------------
// Element types
// ---------------------------------------------------------------------------

enum class ElementType : std::uint8_t {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    Complex64,
    Complex128,
    DateTime64ns,  // int64 nanoseconds since 1970-01-01 UTC; NAT_VALUE marks "not a time"
    Text,          // fixed-width text "<Un": n UTF-32 code units per element, NUL padded
    Object,        // one DataValue per element
};

// The not-a-time marker of datetime64[ns] arrays.
inline constexpr std::int64_t NAT_VALUE = INT64_MIN;

[[nodiscard]] bool is_numeric(ElementType t) noexcept;  // integers, reals, complex
[[nodiscard]] bool is_integer(ElementType t) noexcept;  // signed and unsigned integers
[[nodiscard]] bool is_signed_integer(ElementType t) noexcept;
[[nodiscard]] bool is_unsigned_integer(ElementType t) noexcept;
[[nodiscard]] bool is_real(ElementType t) noexcept;     // float32, float64
[[nodiscard]] bool is_complex(ElementType t) noexcept;  // complex64, complex128

// Element type plus, for fixed-width texts, the width in characters.
struct DType {
    ElementType type = ElementType::Float64;
    std::size_t text_width = 0;  // only meaningful for ElementType::Text

    constexpr DType() = default;
    constexpr DType(ElementType t, std::size_t width = 0)
        : type(t), text_width(t == ElementType::Text ? width : 0) {}  // NOLINT implicit

    // The printed/stored name: "bool", "int8" ... "uint64", "float32", "float64",
    // "complex64", "complex128", "datetime64[ns]", "<U5", "object".
    [[nodiscard]] std::string name() const;
    // Bytes per element (for Text: 4 * text_width; for Object: sizeof(DataValue)).
    [[nodiscard]] std::size_t item_size() const;
    [[nodiscard]] bool is_numeric() const noexcept { return Quarnel::is_numeric(type); }

    // Parses a name as printed by name(); InvalidValue for an unknown name.
    static DType from_name(std::string_view name);

    friend bool operator==(const DType&, const DType&) = default;
};

using Shape = std::vector<std::size_t>;

// Product of the dimension lengths (1 for zero dimensions).
[[nodiscard]] std::size_t shape_size(const Shape& shape) noexcept;

class DataValue;

// C++ element type <-> ElementType mapping, used by the typed accessors.
template <class T>
struct ElementTypeOf;
template <>
struct ElementTypeOf<bool> {
    static constexpr ElementType value = ElementType::Bool;
};
template <>
struct ElementTypeOf<std::int8_t> {
    static constexpr ElementType value = ElementType::Int8;
};
template <>
struct ElementTypeOf<std::int16_t> {
    static constexpr ElementType value = ElementType::Int16;
};
template <>
struct ElementTypeOf<std::int32_t> {
    static constexpr ElementType value = ElementType::Int32;
};
template <>
struct ElementTypeOf<std::int64_t> {
    static constexpr ElementType value = ElementType::Int64;
};
template <>
struct ElementTypeOf<std::uint8_t> {
    static constexpr ElementType value = ElementType::UInt8;
};
template <>
struct ElementTypeOf<std::uint16_t> {
    static constexpr ElementType value = ElementType::UInt16;
};
template <>
struct ElementTypeOf<std::uint32_t> {
    static constexpr ElementType value = ElementType::UInt32;
};
template <>
struct ElementTypeOf<std::uint64_t> {
    static constexpr ElementType value = ElementType::UInt64;
};
template <>
struct ElementTypeOf<float> {
    static constexpr ElementType value = ElementType::Float32;
};
template <>
struct ElementTypeOf<double> {
    static constexpr ElementType value = ElementType::Float64;
};
template <>
struct ElementTypeOf<std::complex<float>> {
    static constexpr ElementType value = ElementType::Complex64;
};
template <>
struct ElementTypeOf<std::complex<double>> {
    static constexpr ElementType value = ElementType::Complex128;
};
template <>
struct ElementTypeOf<char32_t> {
    static constexpr ElementType value = ElementType::Text;
};
template <>
struct ElementTypeOf<DataValue> {
    static constexpr ElementType value = ElementType::Object;
};
// `long long` / `long` differ on some platforms; map the one that is not int64_t too.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t> &&
         !std::is_same_v<T, std::int8_t> && !std::is_same_v<T, std::int16_t> && !std::is_same_v<T, std::int32_t> &&
         !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, std::uint8_t> && !std::is_same_v<T, std::uint16_t> &&
         !std::is_same_v<T, std::uint32_t> && !std::is_same_v<T, std::uint64_t>) struct ElementTypeOf<T> {
    static constexpr ElementType value = std::is_signed_v<T> ? (sizeof(T) == 8   ? ElementType::Int64
                                                                : sizeof(T) == 4 ? ElementType::Int32
                                                                : sizeof(T) == 2 ? ElementType::Int16
                                                                                 : ElementType::Int8)
                                                             : (sizeof(T) == 8   ? ElementType::UInt64
                                                                : sizeof(T) == 4 ? ElementType::UInt32
                                                                : sizeof(T) == 2 ? ElementType::UInt16
                                                                                 : ElementType::UInt8);
};

template <class T>
inline constexpr ElementType element_type_of_v = ElementTypeOf<std::remove_cv_t<T>>::value;

// ---------------------------------------------------------------------------
// OrderedMap
// ---------------------------------------------------------------------------

[[noreturn]] void throw_missing_key(std::string_view key);

template <class V>
class OrderedMap {
public:
    struct Entry {
        std::string key;
        V value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<std::string, V>> init) {
        for (const auto& [k, v] : init) set(k, v);
    }

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] bool contains(std::string_view key) const { return index_of(key) != npos; }

    // Inserts at the end, or replaces the value of an existing key in place.
    V& set(std::string key, V value) {
        if (auto i = index_of(key); i != npos) {
            entries_[i].value = std::move(value);
            return entries_[i].value;
        }
        index_.emplace(key, entries_.size());
        entries_.push_back(Entry{std::move(key), std::move(value)});
        return entries_.back().value;
    }
    // Default-inserts a missing key at the end.
    V& operator[](const std::string& key) {
        if (auto i = index_of(key); i != npos) return entries_[i].value;
        return set(key, V{});
    }

    [[nodiscard]] V* find(std::string_view key) {
        auto i = index_of(key);
        return i == npos ? nullptr : &entries_[i].value;
    }
    [[nodiscard]] const V* find(std::string_view key) const {
        auto i = index_of(key);
        return i == npos ? nullptr : &entries_[i].value;
    }
    // NameMissing "Key 'k' not found" when absent.
    [[nodiscard]] V& at(std::string_view key) {
        if (auto* v = find(key)) return *v;
        throw_missing_key(key);
    }
    [[nodiscard]] const V& at(std::string_view key) const {
        if (auto* v = find(key)) return *v;
        throw_missing_key(key);
    }

    // Removes a key; later keys keep their relative order. Returns whether it existed.
    bool erase(std::string_view key) {
        auto i = index_of(key);
        if (i == npos) return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        rebuild_index();
        return true;
    }
    void clear() noexcept {
        entries_.clear();
        index_.clear();
    }

    [[nodiscard]] std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.key);
        return out;
    }
    [[nodiscard]] const Entry& entry(std::size_t i) const { return entries_.at(i); }
    [[nodiscard]] Entry& entry(std::size_t i) { return entries_.at(i); }
    [[nodiscard]] const Entry& front() const { return entries_.front(); }

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }

    // Equal when the same keys in the same order map to equal values.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    [[nodiscard]] std::size_t index_of(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? npos : it->second;
    }
    void rebuild_index() {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// ---------------------------------------------------------------------------
// DataArray
// ---------------------------------------------------------------------------

class DataArray {
public:
    // An empty one-dimensional float64 array, shape (0,).
    DataArray();
    // A zero-filled array (objects: absent values; texts: empty texts).
    DataArray(DType dtype, Shape shape);

    // Same as DataArray(dtype, shape).
    static DataArray zeros(DType dtype, Shape shape) { return DataArray(dtype, std::move(shape)); }
    // Storage left uninitialised (not for Object arrays, which are always constructed).
    static DataArray uninitialized(DType dtype, Shape shape);

    // Adopts a buffer without copying. `data` must point to shape_size(shape) elements of
    // dtype.item_size() bytes each, kept alive by the shared_ptr (use the aliasing
    // constructor to point into a larger owner). Not for Object arrays.
    static DataArray adopt(DType dtype, Shape shape, std::shared_ptr<void> data);

    // Adopts a vector's buffer without copying. Without a shape the result is
    // one-dimensional (v.size(),); otherwise shape_size(shape) must equal v.size().
    template <class T>
    static DataArray from_vector(std::vector<T>&& v, Shape shape = {}) {
        static_assert(!std::is_same_v<T, bool>, "std::vector<bool> is packed; build bool arrays with zeros()");
        if (shape.empty()) shape = {v.size()};
        check_size(shape, v.size());
        DType dt(element_type_of_v<T>);
        if constexpr (std::is_same_v<T, char32_t>) throw_text_adopt();
        auto owner = std::make_shared<std::vector<T>>(std::move(v));
        std::shared_ptr<void> data(owner, static_cast<void*>(owner->data()));
        return DataArray(dt, std::move(shape), std::move(data));
    }
    // Copies the elements into a new array (one-dimensional without a shape).
    template <class T>
    static DataArray copy_of(std::span<const T> values, Shape shape = {}) {
        if (shape.empty()) shape = {values.size()};
        check_size(shape, values.size());
        DataArray a(DType(element_type_of_v<T>), std::move(shape));
        T* out = a.data<T>();
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
        return a;
    }
    template <class T>
    static DataArray copy_of(std::initializer_list<T> values, Shape shape = {}) {
        return copy_of(std::span<const T>(values.begin(), values.size()), std::move(shape));
    }
    // A zero-dimensional array of one element.
    template <class T>
    static DataArray scalar(T value) {
        DataArray a(DType(element_type_of_v<T>), Shape{});
        a.data<T>()[0] = std::move(value);
        return a;
    }
    // datetime64[ns] array of nanosecond counts (NAT_VALUE for not-a-time), adopting the vector.
    static DataArray datetimes(std::vector<std::int64_t>&& ns, Shape shape = {});
    // Fixed-width text array "<Un" where n is the longest text in code points (at least 1).
    static DataArray from_texts(const std::vector<std::string>& texts, Shape shape = {});
    // Generic (object) array, adopting the values.
    static DataArray from_values(std::vector<DataValue>&& values, Shape shape = {});

    [[nodiscard]] const DType& dtype() const noexcept { return dtype_; }
    [[nodiscard]] ElementType element_type() const noexcept { return dtype_.type; }
    [[nodiscard]] const Shape& shape() const noexcept { return shape_; }
    [[nodiscard]] std::size_t ndim() const noexcept { return shape_.size(); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t item_size() const { return dtype_.item_size(); }
    [[nodiscard]] std::size_t nbytes() const { return size_ * dtype_.item_size(); }
    [[nodiscard]] bool is_numeric() const noexcept { return Quarnel::is_numeric(dtype_.type); }

    // Typed access; WrongKind when T does not match the element type
    // (datetime64[ns] arrays are accessed as std::int64_t, texts as char32_t).
    template <class T>
    [[nodiscard]] T* data() {
        check_access(element_type_of_v<T>);
        return static_cast<T*>(data_.get());
    }
    template <class T>
    [[nodiscard]] const T* data() const {
        check_access(element_type_of_v<T>);
        return static_cast<const T*>(data_.get());
    }
    template <class T>
    [[nodiscard]] std::span<T> span() {
        return {data<T>(), size_};
    }
    template <class T>
    [[nodiscard]] std::span<const T> span() const {
        return {data<T>(), size_};
    }
    [[nodiscard]] void* raw_data() noexcept { return data_.get(); }
    [[nodiscard]] const void* raw_data() const noexcept { return data_.get(); }
    // The shared owner of the storage (for writers that keep the buffer alive).
    [[nodiscard]] const std::shared_ptr<void>& storage() const noexcept { return data_; }

    // Whether both arrays use the same storage (copies of one array do).
    [[nodiscard]] bool shares_storage_with(const DataArray& other) const noexcept {
        return data_ && data_ == other.data_;
    }
    // An independent deep copy.
    [[nodiscard]] DataArray copy() const;
    // The same storage under another shape of equal size (InvalidValue otherwise).
    [[nodiscard]] DataArray reshaped(Shape shape) const;

    // Element i (row-major flat index) as a DataValue: numbers keep their element
    // type; texts become texts; object elements are returned as stored.
    [[nodiscard]] DataValue element(std::size_t i) const;
    // Element i of a numeric or boolean array as a double (real part for complex).
    [[nodiscard]] double as_double(std::size_t i) const;
    // Text element i of a fixed-width text array (UTF-8), or of an object array
    // whose element is a text; WrongKind otherwise.
    [[nodiscard]] std::string text_at(std::size_t i) const;
    // Stores a text in a fixed-width text array; InvalidValue if it is too long.
    void set_text(std::size_t i, std::string_view utf8);

    // Same element type, shape and elements (reals compare with ==, so NaN != NaN).
    friend bool operator==(const DataArray& a, const DataArray& b);

private:
    DataArray(DType dtype, Shape shape, std::shared_ptr<void> data);
    static void check_size(const Shape& shape, std::size_t n);
    [[noreturn]] static void throw_text_adopt();
    void check_access(ElementType requested) const;

    DType dtype_;
    Shape shape_;
    std::size_t size_ = 0;
    std::shared_ptr<void> data_;
};

// ---------------------------------------------------------------------------
// Scalar and DataValue
// ---------------------------------------------------------------------------

// A single number or boolean that keeps its element type.
struct Scalar {
    ElementType type = ElementType::Float64;
    // bool for Bool; int64 for signed integers and datetime64[ns]; uint64 for
    // unsigned integers; double for reals; complex<double> for complex numbers.
    std::variant<bool, std::int64_t, std::uint64_t, double, std::complex<double>> value = 0.0;

    Scalar() = default;
    template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::complex<float>> ||
             std::is_same_v<T, std::complex<double>>) explicit Scalar(T v)
        : type(element_type_of_v<T>) {
        if constexpr (std::is_same_v<T, bool>)
            value = v;
        else if constexpr (std::is_floating_point_v<T>)
            value = static_cast<double>(v);
        else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
            value = static_cast<std::int64_t>(v);
        else if constexpr (std::is_integral_v<T>)
            value = static_cast<std::uint64_t>(v);
        else
            value = std::complex<double>(v);
    }
    static Scalar datetime(std::int64_t ns) {
        Scalar s(ns);
        s.type = ElementType::DateTime64ns;
        return s;
    }

    [[nodiscard]] bool is_bool() const noexcept { return type == ElementType::Bool; }
    [[nodiscard]] bool is_integer() const noexcept { return Quarnel::is_integer(type); }
    [[nodiscard]] bool is_real() const noexcept { return Quarnel::is_real(type); }
    [[nodiscard]] bool is_complex() const noexcept { return Quarnel::is_complex(type); }
    [[nodiscard]] bool is_nan() const noexcept;
    // Numeric value as double (real part of complex; 1/0 for booleans).
    [[nodiscard]] double to_double() const noexcept;
    [[nodiscard]] std::int64_t to_int64() const noexcept;
    [[nodiscard]] std::complex<double> to_complex() const noexcept;

    friend bool operator==(const Scalar& a, const Scalar& b) { return a.type == b.type && a.value == b.value; }
};

enum class ValueKind : std::uint8_t { Absent, Scalar, Text, Array, Struct, List };

class DataValue {
public:
    using Struct = OrderedMap<DataValue>;
    using List = std::vector<DataValue>;

    DataValue() = default;                     // absent
    DataValue(std::monostate) {}               // NOLINT absent
    DataValue(Scalar s) : v_(std::move(s)) {}  // NOLINT
    template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::complex<float>> ||
             std::is_same_v<T, std::complex<double>>) DataValue(T number)
        : v_(Scalar(number)) {}                                  // NOLINT
    DataValue(std::string text) : v_(std::move(text)) {}         // NOLINT
    DataValue(std::string_view text) : v_(std::string(text)) {}  // NOLINT
    DataValue(const char* text) : v_(std::string(text)) {}       // NOLINT
    DataValue(DataArray array) : v_(std::move(array)) {}         // NOLINT
    DataValue(Struct s) : v_(std::move(s)) {}                    // NOLINT
    DataValue(List l) : v_(std::move(l)) {}                      // NOLINT

    static DataValue absent() { return {}; }

    [[nodiscard]] ValueKind kind() const noexcept { return static_cast<ValueKind>(v_.index()); }
    [[nodiscard]] bool is_absent() const noexcept { return kind() == ValueKind::Absent; }
    [[nodiscard]] bool is_scalar() const noexcept { return kind() == ValueKind::Scalar; }
    [[nodiscard]] bool is_text() const noexcept { return kind() == ValueKind::Text; }
    [[nodiscard]] bool is_array() const noexcept { return kind() == ValueKind::Array; }
    [[nodiscard]] bool is_struct() const noexcept { return kind() == ValueKind::Struct; }
    [[nodiscard]] bool is_list() const noexcept { return kind() == ValueKind::List; }
    // A real scalar that is NaN (how generic arrays mark a missing entry).
    [[nodiscard]] bool is_nan() const noexcept { return is_scalar() && scalar().is_nan(); }

    // Typed access; WrongKind when the value is of another kind.
    [[nodiscard]] const Scalar& scalar() const;
    [[nodiscard]] Scalar& scalar();
    [[nodiscard]] const std::string& text() const;
    [[nodiscard]] std::string& text();
    [[nodiscard]] const DataArray& array() const;
    [[nodiscard]] DataArray& array();
    [[nodiscard]] const Struct& as_struct() const;
    [[nodiscard]] Struct& as_struct();
    [[nodiscard]] const List& list() const;
    [[nodiscard]] List& list();

    // Pointers instead of errors.
    [[nodiscard]] const Scalar* if_scalar() const noexcept { return std::get_if<Scalar>(&v_); }
    [[nodiscard]] const std::string* if_text() const noexcept { return std::get_if<std::string>(&v_); }
    [[nodiscard]] const DataArray* if_array() const noexcept { return std::get_if<DataArray>(&v_); }
    [[nodiscard]] DataArray* if_array() noexcept { return std::get_if<DataArray>(&v_); }
    [[nodiscard]] const Struct* if_struct() const noexcept { return std::get_if<Struct>(&v_); }
    [[nodiscard]] const List* if_list() const noexcept { return std::get_if<List>(&v_); }

    friend bool operator==(const DataValue& a, const DataValue& b);

private:
    // The order of the alternatives follows ValueKind.
    std::variant<std::monostate, Scalar, std::string, DataArray, Struct, List> v_;
};

// Name -> value maps used by records and the registry.
using ValueMap = OrderedMap<DataValue>;
using ArrayMap = OrderedMap<DataArray>;
using DataList = std::vector<DataValue>;

// The type word of a value as messages print it: "ndarray" for arrays, "list",
// "dict" for structs, "str", "int", "float", "complex", "bool", "NoneType" for absent.
[[nodiscard]] std::string type_word(const DataValue& v);

// A name -> value map holding the same (shared) arrays as `arrays`.
[[nodiscard]] ValueMap to_value_map(const ArrayMap& arrays);

}  // namespace Quarnel
