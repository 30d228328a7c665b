/*
 * Writes data values as JSON, either in full or as short facts such as dtype, shape and range. The
 * full form starts at write_value, which dispatches on the kind of value and recurses through
 * maps, lists and object arrays, while json_scalar and json_element write the leaves. The facts
 * form reduces an array to an ArrayFacts first, so tables can be described from facts gathered
 * elsewhere without holding the columns. The functions keep no state and write straight to the
 * stream, so output already written stays there if a later value throws. Only the table writers
 * end with a newline.
 */
#include "cli/value_json.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

#include "quarnel/json.h"
#include "quarnel/mat/classic.h"
#include "quarnel/printing.h"

namespace ondrel::cli {

using namespace Quarnel;
using Quarnel::json_string;

namespace {

// JSON has no literals for NaN and the infinities, so these go out as strings. The template keeps
// float and double apart, so that format_real sees the precision the value really has.
template <class F>
void json_real(std::ostream& out, F v) {
    if (std::isnan(v))
        out << "\"NaN\"";
    else if (std::isinf(v))
        out << (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    else
        out << format_real(v);
}

void json_scalar(std::ostream& out, const Scalar& s) {
    switch (s.type) {
        case ElementType::Bool:
            out << (std::get<bool>(s.value) ? "true" : "false");
            return;
        case ElementType::Float32:
            // A Float32 scalar is held as a double, so it is narrowed again before formatting.
            // Otherwise a stored 0.1f would reach format_real as the double 0.10000000149011612.
            json_real(out, static_cast<float>(std::get<double>(s.value)));
            return;
        case ElementType::Float64:
            json_real(out, std::get<double>(s.value));
            return;
        case ElementType::Complex64:
        case ElementType::Complex128: {
            // A lone complex scalar becomes an object with "re" and "im", unlike the elements of a
            // complex array, which json_element writes as [re, im] pairs. Readers of the output
            // have to handle both shapes.
            const auto c = s.to_complex();
            out << "{\"re\": ";
            if (s.type == ElementType::Complex64) {
                json_real(out, static_cast<float>(c.real()));
                out << ", \"im\": ";
                json_real(out, static_cast<float>(c.imag()));
            } else {
                json_real(out, c.real());
                out << ", \"im\": ";
                json_real(out, c.imag());
            }
            out << '}';
            return;
        }
        case ElementType::DateTime64ns:
            // NAT_VALUE marks a missing time and must not leak out as a huge integer; other times
            // are written as their plain integer count.
            if (s.to_int64() == NAT_VALUE)
                out << "null";
            else
                out << s.to_int64();
            return;
        default:
            // Unsigned values are taken from the variant as uint64, because those above
            // 9223372036854775807 do not fit the signed path.
            if (s.is_integer() && is_unsigned_integer(s.type))
                out << std::get<std::uint64_t>(s.value);
            else
                out << s.to_int64();
    }
}

// Writes element i of the flat storage; i must be below a.size(), which the callers' loops ensure.
// The type passed to data<T>() has to agree with the element type of its case.
void json_element(std::ostream& out, const DataArray& a, std::size_t i) {
    switch (a.element_type()) {
        case ElementType::Bool:
            out << (a.data<bool>()[i] ? "true" : "false");
            return;
        case ElementType::Float32:
            json_real(out, a.data<float>()[i]);
            return;
        case ElementType::Float64:
            json_real(out, a.data<double>()[i]);
            return;
        case ElementType::Complex64: {
            const auto c = a.data<std::complex<float>>()[i];
            out << '[';
            json_real(out, c.real());
            out << ", ";
            json_real(out, c.imag());
            out << ']';
            return;
        }
        case ElementType::Complex128: {
            const auto c = a.data<std::complex<double>>()[i];
            out << '[';
            json_real(out, c.real());
            out << ", ";
            json_real(out, c.imag());
            out << ']';
            return;
        }
        case ElementType::DateTime64ns: {
            const auto v = a.data<std::int64_t>()[i];
            if (v == NAT_VALUE)
                out << "null";
            else
                out << v;
            return;
        }
        case ElementType::Text:
            json_string(out, a.text_at(i));
            return;
        case ElementType::Object:
            // An element of an object array is a complete value of its own, so this calls back
            // into write_value and nesting can go as deep as the data does.
            write_value(out, a.data<DataValue>()[i]);
            return;
        case ElementType::Int8:
            // The 8-bit types are character types to a stream: without the cast the number 65
            // would come out as the letter A.
            out << static_cast<int>(a.data<std::int8_t>()[i]);
            return;
        case ElementType::UInt8:
            out << static_cast<unsigned>(a.data<std::uint8_t>()[i]);
            return;
        case ElementType::Int16:
            out << a.data<std::int16_t>()[i];
            return;
        case ElementType::UInt16:
            out << a.data<std::uint16_t>()[i];
            return;
        case ElementType::Int32:
            out << a.data<std::int32_t>()[i];
            return;
        case ElementType::UInt32:
            out << a.data<std::uint32_t>()[i];
            return;
        case ElementType::Int64:
            out << a.data<std::int64_t>()[i];
            return;
        case ElementType::UInt64:
            out << a.data<std::uint64_t>()[i];
            return;
    }
}

// Writes a struct that stands for a MATLAB object. The class "sparse" gets its shape and a list of
// [row, column, value] entries; other classes get just their name and shape. A missing shape, or
// one that is not an array, is written as [].
void json_opaque(std::ostream& out, const DataValue::Struct& s, const std::string& klass) {
    const auto* shape = s.find("shape");
    if (klass == "sparse") {
        out << "{\"sparse\": ";
        if (shape && shape->is_array())
            write_elements(out, shape->array());
        else
            out << "[]";
        out << ", \"entries\": [";
        const auto* rows = s.find("rows");
        const auto* cols = s.find("cols");
        const auto* values = s.find("values");
        // All three parts have to be present as arrays; otherwise "entries" stays an empty list
        // and the document is still valid JSON.
        if (rows && cols && values && rows->is_array() && cols->is_array() && values->is_array()) {
            const DataArray& r = rows->array();
            const DataArray& c = cols->array();
            const DataArray& v = values->array();
            // The shortest of the three arrays sets the count, so none is read past its end: 3
            // rows, 3 columns and 2 values give 2 entries.
            const std::size_t n = std::min({r.size(), c.size(), v.size()});
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out << ", ";
                // Row and column numbers are read as 64-bit integers and written as stored, while
                // the value goes through json_element and may have another element type.
                out << '[' << r.data<std::int64_t>()[i] << ", " << c.data<std::int64_t>()[i] << ", ";
                json_element(out, v, i);
                out << ']';
            }
        }
        out << "]}";
        return;
    }
    out << "{\"opaque\": ";
    json_string(out, klass);
    out << ", \"shape\": ";
    if (shape && shape->is_array())
        write_elements(out, shape->array());
    else
        out << "[]";
    out << '}';
}

}  // namespace

// A shape of 2 by 3 gives [2, 3]; a shape without dimensions gives [].
void write_shape(std::ostream& out, const Shape& shape) {
    out << '[';
    for (std::size_t d = 0; d < shape.size(); ++d) out << (d ? ", " : "") << shape[d];
    out << ']';
}

// The elements come out as one flat list in storage order whatever the number of dimensions: a 2
// by 3 array gives six values in a row. Callers that need the structure write the shape beside it.
void write_elements(std::ostream& out, const DataArray& a) {
    out << '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out << ", ";
        json_element(out, a, i);
    }
    out << ']';
}

// Members keep the order in which the map iterates, and an empty map gives {}.
void write_map(std::ostream& out, const ValueMap& map) {
    out << '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out << ", ";
        first = false;
        json_string(out, key);
        out << ": ";
        write_value(out, value);
    }
    out << '}';
}

// Writes one value in full and wraps arrays, structs and lists in objects with distinct keys
// ("dtype", "fields", "items"), so a reader can tell the kinds apart. No newline is added, which
// lets it be used inside other documents.
void write_value(std::ostream& out, const DataValue& value) {
    switch (value.kind()) {
        case ValueKind::Absent:
            out << "null";
            return;
        case ValueKind::Scalar:
            json_scalar(out, value.scalar());
            return;
        case ValueKind::Text:
            json_string(out, value.text());
            return;
        case ValueKind::Array: {
            const DataArray& a = value.array();
            out << "{\"dtype\": ";
            json_string(out, a.dtype().name());
            out << ", \"shape\": ";
            write_shape(out, a.shape());
            out << ", \"values\": ";
            write_elements(out, a);
            out << '}';
            return;
        }
        case ValueKind::Struct: {
            // This test has to come before the plain struct form, since an opaque object also
            // arrives as a struct and would otherwise be written out as ordinary fields.
            if (std::string klass = mat::opaque_class(value); !klass.empty()) {
                json_opaque(out, value.as_struct(), klass);
                return;
            }
            out << "{\"fields\": ";
            write_map(out, value.as_struct());
            out << '}';
            return;
        }
        case ValueKind::List: {
            out << "{\"items\": [";
            bool first = true;
            for (const auto& item : value.list()) {
                if (!first) out << ", ";
                first = false;
                write_value(out, item);
            }
            out << "]}";
            return;
        }
    }
}

// Reduces an array to what the facts output needs. Dtype and shape are filled for every array, the
// first element only for a numeric array that is not empty, and the range only for real numbers.
ArrayFacts array_facts(const DataArray& a) {
    ArrayFacts f;
    f.dtype = a.dtype().name();
    f.shape = a.shape();
    // This is set before the early return below, so it does not depend on whether the type gets a
    // range. The table writer later uses it to find the value of "fs".
    if (a.size() > 0 && a.is_numeric()) f.first = a.as_double(0);
    const ElementType t = a.element_type();
    // Booleans, complex numbers, times and types that are not numeric get no range, so f.range
    // stays unset and "min", "max" and "nan" are left out of the output.
    if (!a.is_numeric() || t == ElementType::Bool || t == ElementType::Complex64 || t == ElementType::Complex128 ||
        t == ElementType::DateTime64ns)
        return f;
    NumberRange range;
    // Each element passes through a double, so the limits of 64-bit integers beyond 2^53 may be
    // rounded.
    for (std::size_t i = 0; i < a.size(); ++i) range.add(a.as_double(i));
    f.range = range;
    return f;
}

namespace {

// Writes the members without braces, so that callers can put a "name" in front of them in the same
// object.
void array_facts_members(std::ostream& out, const ArrayFacts& f) {
    out << "\"dtype\": ";
    json_string(out, f.dtype);
    out << ", \"shape\": ";
    write_shape(out, f.shape);
    if (!f.range) return;
    const NumberRange& r = *f.range;
    out << ", \"min\": ";
    // A range can exist without having counted a value, as with an empty array; lo and hi then
    // mean nothing and null is written instead.
    if (r.count)
        json_real(out, r.lo);
    else
        out << "null";
    out << ", \"max\": ";
    if (r.count)
        json_real(out, r.hi);
    else
        out << "null";
    out << ", \"nan\": " << r.nan;
}

// The members of the facts object, without the braces.
void facts_members(std::ostream& out, const DataValue& value) {
    switch (value.kind()) {
        case ValueKind::Absent:
            out << "\"value\": null";
            return;
        case ValueKind::Scalar:
            out << "\"value\": ";
            json_scalar(out, value.scalar());
            return;
        case ValueKind::Text:
            out << "\"value\": ";
            json_string(out, value.text());
            return;
        case ValueKind::Array:
            array_facts_members(out, array_facts(value.array()));
            return;
        case ValueKind::Struct: {
            // Only the field names are listed, not their values, which keeps the facts short for
            // deeply nested structs.
            out << "\"fields\": [";
            bool first = true;
            for (const auto& entry : value.as_struct()) {
                out << (first ? "" : ", ");
                first = false;
                json_string(out, entry.key);
            }
            out << ']';
            return;
        }
        case ValueKind::List:
            out << "\"items\": " << value.list().size();
            return;
    }
}

}  // namespace

void write_facts(std::ostream& out, const DataValue& value) {
    out << '{';
    facts_members(out, value);
    out << '}';
}

void write_array_facts(std::ostream& out, const DataArray& array) {
    // Wrapping the array in a DataValue sends it through the Array case of facts_members, so both
    // entry points give the same members.
    write_facts(out, DataValue(array));
}

// Puts the name first and the facts after it in one object: a list of 3 items called "x" gives
// {"name": "x", "items": 3}.
void write_named_facts(std::ostream& out, std::string_view name, const DataValue& value) {
    out << "{\"name\": ";
    json_string(out, name);
    out << ", ";
    facts_members(out, value);
    out << '}';
}

void write_table_facts(std::ostream& out, const std::filesystem::path& path, std::string_view format,
                       const ArrayMap& columns, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, ArrayFacts>> facts;
    // The order of names decides the order of the output, and a name without a column is skipped
    // without an error. The facts then go to the overload below, which does the writing.
    for (const std::string& name : names)
        if (const DataArray* a = columns.find(name)) facts.emplace_back(name, array_facts(*a));
    write_table_facts(out, path, format, facts);
}

// Writes one line of JSON for a table from facts alone. The row count and the sampling frequency
// are gathered while the columns are written, which is why they follow "variables" in the output.
void write_table_facts(std::ostream& out, const std::filesystem::path& path, std::string_view format,
                       const std::vector<std::pair<std::string, ArrayFacts>>& columns) {
    out << "{\"path\": ";
    json_string(out, format_path(path));
    out << ", \"format\": ";
    json_string(out, format);
    out << ", \"variables\": [";
    std::size_t rows = 0;
    std::optional<double> fs;
    bool first = true;
    for (const auto& [name, f] : columns) {
        out << (first ? "" : ", ");
        first = false;
        out << "{\"name\": ";
        json_string(out, name);
        out << ", ";
        array_facts_members(out, f);
        out << '}';
        // Starting from 1 makes a shape without dimensions count as one element, while a dimension
        // of 0 gives 0. The largest column wins: shapes {3, 4} and {5} give 12 and 5, so "n_rows"
        // is 12.
        std::size_t size = 1;
        for (std::size_t d : f.shape) size *= d;
        rows = std::max(rows, size);
        // The sampling frequency is the first element of a column named exactly "fs". An empty or
        // non-numeric column has no first element, and NaN or an infinity is ignored; in those
        // cases the "fs" member is left out.
        if (name == "fs" && f.first && std::isfinite(*f.first)) fs = f.first;
    }
    out << "], \"n_rows\": " << rows;
    if (fs) out << ", \"fs\": " << format_real(*fs);
    // The newline ends the record, so that several tables written one after another form JSON
    // Lines.
    out << "}\n";
}

}  // namespace ondrel::cli
