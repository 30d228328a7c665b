/*
 * Implements typed, shaped arrays over shared storage, together with the tagged values that can
 * hold a number, text, array, struct or list. An element type fixes the item size; the allocating
 * paths check the shape against overflow before they reserve memory, and the array then keeps its
 * storage through a shared_ptr, which reshaped arrays share. Numeric reads go through
 * dispatch_numeric, which turns the run-time element type into a C++ type, while texts and objects
 * take their own branches. Text is stored as fixed-width, zero-padded UTF-32 slots and converted
 * from and to UTF-8 at the edges. Mismatched kinds, shapes and checked indexes are reported by
 * exceptions.
 */
#include "quarnel/values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "quarnel/printing.h"

namespace Quarnel {

// ---------------------------------------------------------------------------
// Element types
// ---------------------------------------------------------------------------

bool is_signed_integer(ElementType t) noexcept {
    // Bool and DateTime64ns do not count as integers here, although datetimes are stored as 64-bit
    // integers.
    return t == ElementType::Int8 || t == ElementType::Int16 || t == ElementType::Int32 || t == ElementType::Int64;
}
bool is_unsigned_integer(ElementType t) noexcept {
    return t == ElementType::UInt8 || t == ElementType::UInt16 || t == ElementType::UInt32 || t == ElementType::UInt64;
}
bool is_integer(ElementType t) noexcept {
    return is_signed_integer(t) || is_unsigned_integer(t);
}
bool is_real(ElementType t) noexcept {
    return t == ElementType::Float32 || t == ElementType::Float64;
}
bool is_complex(ElementType t) noexcept {
    return t == ElementType::Complex64 || t == ElementType::Complex128;
}
bool is_numeric(ElementType t) noexcept {
    // Leaves out Bool, DateTime64ns, Text and Object.
    return is_integer(t) || is_real(t) || is_complex(t);
}

std::string DType::name() const {
    switch (type) {
        case ElementType::Bool:
            return "bool";
        case ElementType::Int8:
            return "int8";
        case ElementType::Int16:
            return "int16";
        case ElementType::Int32:
            return "int32";
        case ElementType::Int64:
            return "int64";
        case ElementType::UInt8:
            return "uint8";
        case ElementType::UInt16:
            return "uint16";
        case ElementType::UInt32:
            return "uint32";
        case ElementType::UInt64:
            return "uint64";
        case ElementType::Float32:
            return "float32";
        case ElementType::Float64:
            return "float64";
        case ElementType::Complex64:
            return "complex64";
        case ElementType::Complex128:
            return "complex128";
        case ElementType::DateTime64ns:
            return "datetime64[ns]";
        case ElementType::Text:
            // The width is part of the name: a width of 5 gives "<U5", which from_name turns back
            // into the same type.
            return "<U" + std::to_string(text_width);
        case ElementType::Object:
            return "object";
    }
    // Reached only when the enum holds a value outside its named constants.
    return "object";
}

std::size_t DType::item_size() const {
    switch (type) {
        case ElementType::Bool:
        case ElementType::Int8:
        case ElementType::UInt8:
            return 1;
        case ElementType::Int16:
        case ElementType::UInt16:
            return 2;
        case ElementType::Int32:
        case ElementType::UInt32:
        case ElementType::Float32:
            return 4;
        case ElementType::Int64:
        case ElementType::UInt64:
        case ElementType::Float64:
        case ElementType::Complex64:
        case ElementType::DateTime64ns:
            return 8;
        case ElementType::Complex128:
            return 16;
        case ElementType::Text:
            // A slot takes four bytes per code point, so a width of 5 makes 20 bytes.
            return 4 * text_width;
        case ElementType::Object:
            // Object elements are whole DataValue instances with constructors and destructors,
            // which is why they are allocated and copied apart from the plain types.
            return sizeof(DataValue);
    }
    return 1;
}

DType DType::from_name(std::string_view name) {
    static const std::pair<std::string_view, ElementType> table[] = {
        {"bool", ElementType::Bool},
        {"int8", ElementType::Int8},
        {"int16", ElementType::Int16},
        {"int32", ElementType::Int32},
        {"int64", ElementType::Int64},
        {"uint8", ElementType::UInt8},
        {"uint16", ElementType::UInt16},
        {"uint32", ElementType::UInt32},
        {"uint64", ElementType::UInt64},
        {"float32", ElementType::Float32},
        {"float64", ElementType::Float64},
        {"complex64", ElementType::Complex64},
        {"complex128", ElementType::Complex128},
        {"datetime64[ns]", ElementType::DateTime64ns},
        {"object", ElementType::Object},
    };
    for (const auto& [n, t] : table)
        if (n == name) return DType(t);
    // The digit test and the length limit together keep std::stoull from throwing: at most ten
    // digits remain after "<U", and 9999999999 fits in 64 bits. A bare "<U" is refused as unknown.
    if (name.size() > 2 && name.substr(0, 2) == "<U" &&
        std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && name.size() <= 12) {
        return DType(ElementType::Text, static_cast<std::size_t>(std::stoull(std::string(name.substr(2)))));
    }
    throw InvalidValue("Unknown element type name " + quote(name));
}

// An empty shape gives 1, the single element of a zero-dimensional array, and any zero dimension
// gives 0. The product is not checked for overflow; checked_bytes does that.
std::size_t shape_size(const Shape& shape) noexcept {
    std::size_t n = 1;
    for (auto d : shape) n *= d;
    return n;
}

// ---------------------------------------------------------------------------
// OrderedMap
// ---------------------------------------------------------------------------

void throw_missing_key(std::string_view key) {
    throw NameMissing("Key " + quote(key) + " not found");
}

// ---------------------------------------------------------------------------
// DataArray
// ---------------------------------------------------------------------------

namespace {

std::shared_ptr<void> allocate_bytes(std::size_t bytes, bool zero) {
    // malloc and calloc may return null for zero bytes, which the test below would take for a
    // failed allocation, so empty arrays get one byte.
    const std::size_t n = std::max<std::size_t>(bytes, 1);
    void* p = zero ? std::calloc(n, 1) : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return std::shared_ptr<void>(p, [](void* q) { std::free(q); });
}

std::shared_ptr<void> allocate_objects(std::size_t n) {
    auto owner = std::make_shared<std::vector<DataValue>>(n);
    // The aliasing constructor points at the first element but owns the whole vector. The elements
    // are therefore destroyed properly when the last array that shares them goes away.
    return std::shared_ptr<void>(owner, static_cast<void*>(owner->data()));
}

std::size_t checked_bytes(const DType& dtype, const Shape& shape) {
    std::size_t n = 1;
    // A text type of width 0 has item size 0; counting it as 1 keeps the division and the byte
    // count meaningful.
    const std::size_t item = std::max<std::size_t>(dtype.item_size(), 1);
    for (auto d : shape) {
        // Tests by division before multiplying, as the product itself would wrap silently. Zero
        // dimensions skip the division. Order matters: {0, 2^40, 2^40} passes because n is already
        // 0, while {2^40, 2^40, 0} throws before the zero is reached.
        if (d != 0 && n > SIZE_MAX / d) throw InvalidValue("Array shape " + format_shape(shape) + " is too large");
        n *= d;
    }
    if (n != 0 && item > SIZE_MAX / n) throw InvalidValue("Array shape " + format_shape(shape) + " is too large");
    return n * item;
}

// Calls f(T{}) with the C++ type that stores elements of type t (not for Text/Object).
template <class F>
decltype(auto) dispatch_numeric(ElementType t, F&& f) {
    // decltype(auto) requires every branch to return the same type, so callers give their lambdas
    // an explicit return type. Text and Object would land in the default branch and be read as
    // complex numbers; callers must sort them out first.
    switch (t) {
        case ElementType::Bool:
            return f(bool{});
        case ElementType::Int8:
            return f(std::int8_t{});
        case ElementType::Int16:
            return f(std::int16_t{});
        case ElementType::Int32:
            return f(std::int32_t{});
        case ElementType::Int64:
        case ElementType::DateTime64ns:
            return f(std::int64_t{});
        case ElementType::UInt8:
            return f(std::uint8_t{});
        case ElementType::UInt16:
            return f(std::uint16_t{});
        case ElementType::UInt32:
            return f(std::uint32_t{});
        case ElementType::UInt64:
            return f(std::uint64_t{});
        case ElementType::Float32:
            return f(float{});
        case ElementType::Float64:
            return f(double{});
        case ElementType::Complex64:
            return f(std::complex<float>{});
        case ElementType::Complex128:
        default:
            return f(std::complex<double>{});
    }
}

}  // namespace

// Uses the shape {0} and not {}, because an empty shape would mean one element.
DataArray::DataArray() : DataArray(DType(ElementType::Float64), Shape{0}) {}

DataArray::DataArray(DType dtype, Shape shape) : dtype_(dtype), shape_(std::move(shape)) {
    // Runs before shape_size so that an oversized shape throws before anything is counted or
    // allocated. It reads the member shape_, since the parameter has been moved from.
    const std::size_t bytes = checked_bytes(dtype_, shape_);
    size_ = shape_size(shape_);
    // Zeroed memory makes numbers 0 and texts empty. from_texts relies on this for the padding of
    // its shorter entries.
    data_ = dtype_.type == ElementType::Object ? allocate_objects(size_) : allocate_bytes(bytes, true);
}

// Takes the storage as it is and checks nothing; the functions that call it have to validate shape
// and buffer beforehand.
DataArray::DataArray(DType dtype, Shape shape, std::shared_ptr<void> data)
    : dtype_(dtype), shape_(std::move(shape)), size_(shape_size(shape_)), data_(std::move(data)) {}

// Skips the zeroing for callers that overwrite the whole array, as copy does. The elements must be
// written before they are read.
DataArray DataArray::uninitialized(DType dtype, Shape shape) {
    // Object storage needs constructed elements even when they are about to be replaced, so it
    // takes the ordinary constructor.
    if (dtype.type == ElementType::Object) return DataArray(dtype, std::move(shape));
    const std::size_t bytes = checked_bytes(dtype, shape);
    auto data = allocate_bytes(bytes, false);
    return DataArray(dtype, std::move(shape), std::move(data));
}

DataArray DataArray::adopt(DType dtype, Shape shape, std::shared_ptr<void> data) {
    if (dtype.type == ElementType::Object)
        throw WrongKind("Object arrays cannot adopt a raw buffer; use DataArray::from_values");
    // Called only for its overflow exception. The length of the buffer is unknown here, so the
    // caller must supply at least shape times item size bytes.
    checked_bytes(dtype, shape);
    // A null buffer is accepted for zero elements, so other code has to allow for a null pointer
    // in an empty array.
    if (!data && shape_size(shape) != 0) throw InvalidValue("Cannot adopt an empty buffer for a non-empty array");
    return DataArray(dtype, std::move(shape), std::move(data));
}

DataArray DataArray::datetimes(std::vector<std::int64_t>&& ns, Shape shape) {
    DataArray a = from_vector(std::move(ns), std::move(shape));
    // Only the label changes: datetimes are kept as 64-bit nanosecond counts, so the elements need
    // no conversion.
    a.dtype_ = DType(ElementType::DateTime64ns);
    return a;
}

DataArray DataArray::from_texts(const std::vector<std::string>& texts, Shape shape) {
    // An empty shape stands for one dimension over all the texts, so it cannot be used here to ask
    // for a zero-dimensional array.
    if (shape.empty()) shape = {texts.size()};
    check_size(shape, texts.size());
    std::vector<std::u32string> decoded;
    decoded.reserve(texts.size());
    // Starts at 1 so that an empty list, or one of empty texts only, still gets the type "<U1".
    // Width is counted in code points after decoding, not in UTF-8 bytes.
    std::size_t width = 1;
    for (const auto& t : texts) {
        decoded.push_back(utf8_decode(t));
        width = std::max(width, decoded.back().size());
    }
    DataArray a(DType(ElementType::Text, width), std::move(shape));
    // Each text is copied to the start of its own slot. With "ab" and "c" the width is 2, the
    // copies go to positions 0 and 2, and position 3 keeps the zero from the constructor.
    char32_t* out = a.data<char32_t>();
    for (std::size_t i = 0; i < decoded.size(); ++i) std::copy(decoded[i].begin(), decoded[i].end(), out + i * width);
    return a;
}

DataArray DataArray::from_values(std::vector<DataValue>&& values, Shape shape) {
    if (shape.empty()) shape = {values.size()};
    // Checked before the move below, so a mismatch throws while the caller's vector still has its
    // values.
    check_size(shape, values.size());
    auto owner = std::make_shared<std::vector<DataValue>>(std::move(values));
    std::shared_ptr<void> data(owner, static_cast<void*>(owner->data()));
    return DataArray(DType(ElementType::Object), std::move(shape), std::move(data));
}

void DataArray::check_size(const Shape& shape, std::size_t n) {
    if (shape_size(shape) != n)
        throw InvalidValue("Cannot shape " + std::to_string(n) + " elements as " + format_shape(shape));
}

void DataArray::throw_text_adopt() {
    throw WrongKind("Text arrays need a width; use DataArray::from_texts or DataArray::adopt");
}

// Guards typed access. Datetimes may be read as Int64 because they share that storage, but an
// Int64 array may not be accessed as DateTime64ns.
void DataArray::check_access(ElementType requested) const {
    const ElementType t = dtype_.type;
    if (requested == t) return;
    if (requested == ElementType::Int64 && t == ElementType::DateTime64ns) return;
    // The width of 1 is only a placeholder for the message, used when the requested type is Text.
    throw WrongKind("Cannot access a " + dtype_.name() + " array as " + DType(requested, 1).name());
}

DataArray DataArray::copy() const {
    if (dtype_.type == ElementType::Object) {
        const DataValue* src = data<DataValue>();
        // Objects are copied through their copy constructors; a byte copy would leave two owners
        // of the same strings and lists.
        std::vector<DataValue> values(src, src + size_);
        return from_values(std::move(values), shape_);
    }
    DataArray a = uninitialized(dtype_, shape_);
    // The guard keeps memcpy away from the null pointer that an adopted empty array may hold.
    if (nbytes() != 0) std::memcpy(a.data_.get(), data_.get(), nbytes());
    return a;
}

DataArray DataArray::reshaped(Shape shape) const {
    if (shape_size(shape) != size_)
        throw InvalidValue("Cannot reshape an array of shape " + format_shape(shape_) + " to " + format_shape(shape));
    // Passes on the same storage without copying, so a write through one array shows in the other.
    // {2, 3} can become {6} or {3, 2}, as the element count must stay the same.
    return DataArray(dtype_, std::move(shape), data_);
}

// Returns a value of its own for the element, not a reference into the array; writing to the
// result leaves the array as it was.
DataValue DataArray::element(std::size_t i) const {
    if (i >= size_)
        throw InvalidValue("Index " + std::to_string(i) + " out of range for size " + std::to_string(size_));
    switch (dtype_.type) {
        case ElementType::Object:
            return data<DataValue>()[i];
        case ElementType::Text:
            return DataValue(text_at(i));
        case ElementType::DateTime64ns:
            // Needs its own case: through the default branch the nanosecond count would come back
            // as a plain integer.
            return DataValue(Scalar::datetime(data<std::int64_t>()[i]));
        default:
            return dispatch_numeric(dtype_.type, [&](auto tag) -> DataValue {
                using T = decltype(tag);
                return DataValue(Scalar(static_cast<const T*>(data_.get())[i]));
            });
    }
}

// Complex elements give their real part, datetimes their nanosecond count, and integers beyond
// 2^53 may be rounded. The index is not checked here, so the caller must keep it below the size.
double DataArray::as_double(std::size_t i) const {
    if (dtype_.type == ElementType::Text || dtype_.type == ElementType::Object)
        throw WrongKind("Cannot read a " + dtype_.name() + " element as a number");
    return dispatch_numeric(dtype_.type, [&](auto tag) -> double {
        using T = decltype(tag);
        const T v = static_cast<const T*>(data_.get())[i];
        if constexpr (std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>)
            return static_cast<double>(v.real());
        else
            return static_cast<double>(v);
    });
}

std::string DataArray::text_at(std::size_t i) const {
    if (i >= size_)
        throw InvalidValue("Index " + std::to_string(i) + " out of range for size " + std::to_string(size_));
    if (dtype_.type == ElementType::Text) {
        // Steps are in code points, not bytes: element 2 of a "<U5" array starts at position 10.
        const char32_t* p = static_cast<const char32_t*>(data_.get()) + i * dtype_.text_width;
        // Ends at the first zero or at the full width, since a text that fills its slot has no
        // terminator. A zero inside a stored text therefore cuts it short on reading.
        std::size_t n = 0;
        while (n < dtype_.text_width && p[n] != 0) ++n;
        return utf8_encode(std::u32string_view(p, n));
    }
    if (dtype_.type == ElementType::Object) {
        const DataValue& v = data<DataValue>()[i];
        if (const auto* t = v.if_text()) return *t;
    }
    throw WrongKind("Element " + std::to_string(i) + " of a " + dtype_.name() + " array is not a text");
}

void DataArray::set_text(std::size_t i, std::string_view utf8) {
    if (i >= size_)
        throw InvalidValue("Index " + std::to_string(i) + " out of range for size " + std::to_string(size_));
    if (dtype_.type == ElementType::Object) {
        // Replaces the element whatever kind it held before, and no width limit applies.
        data<DataValue>()[i] = DataValue(std::string(utf8));
        return;
    }
    auto decoded = utf8_decode(utf8);
    if (dtype_.type != ElementType::Text) throw WrongKind("Cannot store a text in a " + dtype_.name() + " array");
    // Compares code points, so an accented letter of two UTF-8 bytes counts once. A text that is
    // too long throws before the slot is touched; it is never truncated.
    if (decoded.size() > dtype_.text_width)
        throw InvalidValue("Text " + quote(utf8) + " is longer than the array width " + dtype_.name());
    char32_t* p = data<char32_t>() + i * dtype_.text_width;
    // Clears the old text first. Without this, storing "x" over "abc" would read back as "xbc".
    std::fill(p, p + dtype_.text_width, U'\0');
    std::copy(decoded.begin(), decoded.end(), p);
}

bool operator==(const DataArray& a, const DataArray& b) {
    // Arrays of different element type or shape are unequal even when their numbers match, such as
    // int32 and int64 ones.
    if (a.dtype_ != b.dtype_ || a.shape_ != b.shape_) return false;
    if (a.data_ == b.data_) {
        // Same storage: equal unless a real element is NaN.
        if (!is_real(a.dtype_.type) && !is_complex(a.dtype_.type)) return true;
    }
    switch (a.dtype_.type) {
        case ElementType::Object: {
            const DataValue* x = a.data<DataValue>();
            const DataValue* y = b.data<DataValue>();
            return std::equal(x, x + a.size_, y);
        }
        case ElementType::Text:
            // Compares whole slots, padding included. The size test avoids passing memcmp a null
            // pointer from an empty adopted array.
            return a.size_ == 0 || std::memcmp(a.data_.get(), b.data_.get(), a.nbytes()) == 0;
        default:
            return dispatch_numeric(a.dtype_.type, [&](auto tag) -> bool {
                using T = decltype(tag);
                const T* x = static_cast<const T*>(a.data_.get());
                const T* y = static_cast<const T*>(b.data_.get());
                // Uses the element type's own ==, so -0.0 equals 0.0 and a NaN equals nothing, not
                // even itself.
                return std::equal(x, x + a.size_, y);
            });
    }
}

// ---------------------------------------------------------------------------
// Scalar and DataValue
// ---------------------------------------------------------------------------

bool Scalar::is_nan() const noexcept {
    if (const auto* d = std::get_if<double>(&value)) return std::isnan(*d);
    // A complex number counts as NaN when either part is; integers and booleans never do.
    if (const auto* c = std::get_if<std::complex<double>>(&value))
        return std::isnan(c->real()) || std::isnan(c->imag());
    return false;
}

double Scalar::to_double() const noexcept {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::complex<double>>)
                return v.real();
            else
                return static_cast<double>(v);
        },
        value);
}

std::int64_t Scalar::to_int64() const noexcept {
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            // Reals are cut toward zero and saturate at the type's limits; NaN and infinities are 0.
            const auto from_real = [](double d) -> std::int64_t {
                // Has to come first: NaN fails both comparisons below and would reach the cast,
                // whose result is undefined for it.
                if (!std::isfinite(d)) return 0;
                if (d <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
                // 2^63 is the first double above the largest int64, so everything below it can be
                // cast. For example 1e19 gives the maximum and -2.7 gives -2.
                if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
                return static_cast<std::int64_t>(d);
            };
            if constexpr (std::is_same_v<T, std::complex<double>>)
                return from_real(v.real());
            else if constexpr (std::is_same_v<T, double>)
                return from_real(v);
            else
                return static_cast<std::int64_t>(v);
        },
        value);
}

std::complex<double> Scalar::to_complex() const noexcept {
    if (const auto* c = std::get_if<std::complex<double>>(&value)) return *c;
    return {to_double(), 0.0};
}

namespace {
// Marked noreturn so that the accessors below can end with this call and need no return value.
[[noreturn]] void wrong_value_kind(const DataValue& v, const char* wanted) {
    throw WrongKind(std::string("Expected ") + wanted + ", got a value of type " + type_word(v));
}
}  // namespace

// This and the accessors that follow return a reference into the variant, valid until the value is
// given another kind. They use get_if so that a mismatch raises WrongKind with both type names,
// not the standard library's variant exception. No conversion is tried: a text holding digits is
// not a number.
const Scalar& DataValue::scalar() const {
    if (const auto* p = std::get_if<Scalar>(&v_)) return *p;
    wrong_value_kind(*this, "a number");
}
Scalar& DataValue::scalar() {
    if (auto* p = std::get_if<Scalar>(&v_)) return *p;
    wrong_value_kind(*this, "a number");
}
const std::string& DataValue::text() const {
    if (const auto* p = std::get_if<std::string>(&v_)) return *p;
    wrong_value_kind(*this, "a text");
}
std::string& DataValue::text() {
    if (auto* p = std::get_if<std::string>(&v_)) return *p;
    wrong_value_kind(*this, "a text");
}
const DataArray& DataValue::array() const {
    if (const auto* p = std::get_if<DataArray>(&v_)) return *p;
    wrong_value_kind(*this, "an array");
}
DataArray& DataValue::array() {
    if (auto* p = std::get_if<DataArray>(&v_)) return *p;
    wrong_value_kind(*this, "an array");
}
const DataValue::Struct& DataValue::as_struct() const {
    if (const auto* p = std::get_if<Struct>(&v_)) return *p;
    wrong_value_kind(*this, "a struct");
}
DataValue::Struct& DataValue::as_struct() {
    if (auto* p = std::get_if<Struct>(&v_)) return *p;
    wrong_value_kind(*this, "a struct");
}
const DataValue::List& DataValue::list() const {
    if (const auto* p = std::get_if<List>(&v_)) return *p;
    wrong_value_kind(*this, "a list");
}
DataValue::List& DataValue::list() {
    if (auto* p = std::get_if<List>(&v_)) return *p;
    wrong_value_kind(*this, "a list");
}

bool operator==(const DataValue& a, const DataValue& b) {
    // The variant compares the kind first and the contents only when the kinds agree, so a number
    // never equals a text. Arrays are compared by the operator above.
    return a.v_ == b.v_;
}

// Gives Python's type names, which wrong_value_kind puts into its messages.
std::string type_word(const DataValue& v) {
    switch (v.kind()) {
        case ValueKind::Absent:
            return "NoneType";
        case ValueKind::Text:
            return "str";
        case ValueKind::Array:
            return "ndarray";
        case ValueKind::Struct:
            return "dict";
        case ValueKind::List:
            return "list";
        case ValueKind::Scalar: {
            const Scalar& s = v.scalar();
            if (s.is_bool()) return "bool";
            if (s.is_complex()) return "complex";
            if (s.is_real()) return "float";
            // Tested before the fallback, which would otherwise report a datetime as "int".
            if (s.type == ElementType::DateTime64ns) return "datetime64";
            return "int";
        }
    }
    return "object";
}

ValueMap to_value_map(const ArrayMap& arrays) {
    ValueMap out;
    // Entries are set in the order in which the source map is traversed.
    for (const auto& [name, array] : arrays) out.set(name, DataValue(array));
    return out;
}

}  // namespace Quarnel
