#include "cli/file_view.h"

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/parquet/table.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <ostream>

namespace ondrel::cli {

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

std::string lower_suffix(const fs::path& p) {
    std::string s = p.extension().string();
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_parquet(const fs::path& p) {
    std::string s = lower_suffix(p);
    return s == ".parquet" || s == ".pq";
}

[[noreturn]] void not_supported(const fs::path& p) {
    std::string s = lower_suffix(p);
    std::string kind = (s == ".h5" || s == ".hdf5") ? "HDF5 files" : s == ".mat" ? "MAT-files" : "files of this kind";
    throw InvalidValue("Reading " + kind + " is not supported yet: " + format_path(p));
}

template <class T>
DataArray numeric_column(const parquet::Column& c) {
    std::size_t n = c.size();
    const T* v = c.data<T>();
    if (!c.has_nulls()) return DataArray::copy_of(std::span<const T>(v, n));
    // Missing values: a generic array with absent entries.
    std::vector<DataValue> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (c.is_null(i)) values.emplace_back();
        else values.emplace_back(Scalar(v[i]));
    }
    return DataArray::from_values(std::move(values));
}

DataArray column_array(const parquet::Column& c) {
    using CT = parquet::ColumnType;
    std::size_t n = c.size();
    switch (c.type) {
        case CT::Bool: {
            const std::uint8_t* v = c.data<std::uint8_t>();
            if (c.has_nulls()) {
                std::vector<DataValue> values;
                for (std::size_t i = 0; i < n; ++i) {
                    if (c.is_null(i)) values.emplace_back();
                    else values.emplace_back(Scalar(v[i] != 0));
                }
                return DataArray::from_values(std::move(values));
            }
            DataArray a(DType(ElementType::Bool), Shape{n});
            bool* o = a.data<bool>();
            for (std::size_t i = 0; i < n; ++i) o[i] = v[i] != 0;
            return a;
        }
        case CT::Int8: return numeric_column<std::int8_t>(c);
        case CT::Int16: return numeric_column<std::int16_t>(c);
        case CT::Int32: return numeric_column<std::int32_t>(c);
        case CT::Int64: return numeric_column<std::int64_t>(c);
        case CT::UInt8: return numeric_column<std::uint8_t>(c);
        case CT::UInt16: return numeric_column<std::uint16_t>(c);
        case CT::UInt32: return numeric_column<std::uint32_t>(c);
        case CT::UInt64: return numeric_column<std::uint64_t>(c);
        case CT::Float32: return numeric_column<float>(c);
        case CT::Float64: return numeric_column<double>(c);
        case CT::TimestampNs: {
            const std::int64_t* v = c.data<std::int64_t>();
            std::vector<std::int64_t> ns(v, v + n);
            for (std::size_t i = 0; i < n; ++i) {
                if (c.is_null(i)) ns[i] = NAT_VALUE;
            }
            return DataArray::datetimes(std::move(ns));
        }
        case CT::String:
        case CT::Binary: {
            const auto& v = c.get<std::string>();
            std::vector<DataValue> values;
            values.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (c.is_null(i)) values.emplace_back();
                else values.emplace_back(v[i]);
            }
            return DataArray::from_values(std::move(values));
        }
    }
    throw WrongKind("Unsupported column type in " + quote(c.name));
}

ParquetDataFile read_parquet_record(const fs::path& path) {
    _as_path(path);
    if (fs::is_directory(path)) throw PathIsFolder("Expected a Parquet file, got a directory: " + format_path(path));
    parquet::Table table = parquet::read_parquet_table(path);
    ParquetDataFile record;
    record.path = path;
    for (const auto& c : table.columns) {
        record.variables.set(c.name, column_array(c));
        record.variable_names.push_back(c.name);
    }
    return record;
}

std::string json_real(double v) {
    if (std::isnan(v)) return "\"NaN\"";
    if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, p);
}

std::string json_real(float v) {
    if (std::isnan(v)) return "\"NaN\"";
    if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, p);
}

std::string json_value(const DataValue& v);

std::string json_scalar(const Scalar& s) {
    if (s.is_bool()) return s.to_int64() != 0 ? "true" : "false";
    if (s.type == ElementType::Float32) return json_real(static_cast<float>(s.to_double()));
    if (s.is_real()) return json_real(s.to_double());
    if (s.is_complex()) {
        auto c = s.to_complex();
        return "[" + json_real(c.real()) + ", " + json_real(c.imag()) + "]";
    }
    if (const auto* u = std::get_if<std::uint64_t>(&s.value)) return std::to_string(*u);
    return std::to_string(s.to_int64());
}

std::string json_value(const DataValue& v) {
    switch (v.kind()) {
        case ValueKind::Absent: return "null";
        case ValueKind::Scalar: return json_scalar(v.scalar());
        case ValueKind::Text: return json_string(v.text());
        case ValueKind::Array: return json_values(v.array());
        case ValueKind::List: {
            std::string out = "[";
            bool first = true;
            for (const auto& e : v.list()) {
                if (!first) out += ", ";
                first = false;
                out += json_value(e);
            }
            return out + "]";
        }
        case ValueKind::Struct: {
            std::string out = "{";
            bool first = true;
            for (const auto& e : v.as_struct()) {
                if (!first) out += ", ";
                first = false;
                out += json_string(e.key) + ": " + json_value(e.value);
            }
            return out + "}";
        }
    }
    return "null";
}

std::string json_element(const DataArray& a, std::size_t i) {
    switch (a.element_type()) {
        case ElementType::Float32: return json_real(a.data<float>()[i]);
        case ElementType::Float64: return json_real(a.data<double>()[i]);
        case ElementType::DateTime64ns: {
            std::int64_t ns = a.data<std::int64_t>()[i];
            return ns == NAT_VALUE ? "null" : std::to_string(ns);
        }
        case ElementType::Text: return json_string(a.text_at(i));
        default: {
            DataValue v = a.element(i);
            if (v.is_scalar() && v.scalar().is_nan() && a.element_type() == ElementType::Object) return "null";
            return json_value(v);
        }
    }
}

void json_nested(const DataArray& a, std::size_t dim, std::size_t& index, std::string& out) {
    if (dim == a.ndim()) {
        out += json_element(a, index++);
        return;
    }
    out += '[';
    for (std::size_t k = 0; k < a.shape()[dim]; ++k) {
        if (k > 0) out += ", ";
        json_nested(a, dim + 1, index, out);
    }
    out += ']';
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

std::string json_values(const DataArray& array) {
    std::string out;
    std::size_t index = 0;
    json_nested(array, 0, index, out);
    return out;
}

void print_summary(const fs::path& path, std::ostream& out) {
    if (!is_parquet(path)) not_supported(path);
    ParquetDataFile record = read_parquet_record(path);
    print_file_summary(record, {}, out);
}

void print_json_dump(const fs::path& path, std::ostream& out) {
    if (!is_parquet(path)) not_supported(path);
    ParquetDataFile record = read_parquet_record(path);
    out << "{\"path\": " << json_string(format_path(path)) << ", \"variables\": [";
    bool first = true;
    for (const auto& name : record.variable_names) {
        const DataArray& a = record.get(name);
        if (!first) out << ", ";
        first = false;
        out << "{\"name\": " << json_string(name) << ", \"dtype\": " << json_string(a.dtype().name())
            << ", \"shape\": [";
        for (std::size_t k = 0; k < a.ndim(); ++k) out << (k ? ", " : "") << a.shape()[k];
        out << "], \"values\": " << json_values(a) << "}";
    }
    out << "]}\n";
}

}  // namespace ondrel::cli
