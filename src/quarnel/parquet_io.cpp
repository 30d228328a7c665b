/*
 * Moves tables between Parquet files and named in-memory vectors, and dumps a loaded record as
 * JSON. Reading checks the path, decodes the table, reshapes its index columns from the embedded
 * pandas metadata, and then turns columns into DataArrays, with nulls becoming NaN, NAT_VALUE or
 * empty values. Writing runs the other way: arrays become columns that may borrow the array's
 * memory, so those arrays must stay alive until the table is written. Conversion by move empties
 * its source column, so names, dtype names and row counts have to be taken first. The small JSON
 * parser serves the metadata, while the JSON writer functions serve both the dump and the metadata
 * that is written.
 */
#include "quarnel/parquet_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"

namespace Quarnel {

namespace {

using parquet::Column;
using parquet::ColumnType;
using parquet::Table;

// ---------------------------------------------------------------- tiny JSON reader

struct Json {
    // The kind decides which field below holds the value; the others keep their defaults. A parsed
    // false relies on this, since it sets the kind and leaves b alone.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> items;
    // Kept as a list of pairs, so members stay in document order and a repeated key is stored
    // twice.
    std::vector<std::pair<std::string, Json>> members;

    // Linear search in which the first of several equal keys wins. A value that is not an object
    // gives nullptr, so callers can look up keys in array entries of unknown kind without testing
    // them first.
    const Json* get(std::string_view key) const {
        if (kind != Object) return nullptr;
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
};

// Recursive descent over one string with a single cursor that moves only forward, so a parser
// object serves for one parse. Errors leave through an exception, and no partial document is
// returned.
class JsonParser {
public:
    explicit JsonParser(std::string_view s) : s_(s) {}
    Json parse() {
        // Text after the first value is an error: "{} x" parses the object, skips the blank and
        // fails because the cursor stops at x.
        Json v = value(0);
        ws();
        if (i_ != s_.size()) fail();
        return v;
    }

private:
    // The exception derives from std::exception, which is what apply_index_rules catches in order
    // to leave a table as it was.
    [[noreturn]] void fail() { throw std::runtime_error("bad JSON"); }
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Skips whitespace first, even when the character then does not match, so callers need no ws()
    // of their own around punctuation.
    bool eat(char c) {
        ws();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail();
    }
    // Skips no whitespace and checks no word boundary. substr clips at the end of the input, so a
    // shortened word just compares unequal. In "trueX" the word is accepted and the caller then
    // fails on the X.
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) == w) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    // Picks one to four bytes by the size of the code point, putting six bits in each continuation
    // byte. For example 0x20AC is below 0x10000, so it becomes 0xE2 (0xE0 | 2), 0x82 (0x80 | 2)
    // and 0xAC (0x80 | 0x2C).
    static void utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    uint32_t hex4() {
        // Checked once for all four digits, so the loop can index without testing the end again.
        if (i_ + 4 > s_.size()) fail();
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // Each digit pushes the earlier ones up four bits: "00e9" goes through 0, 0, 0xE and
            // ends at 0xE9.
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                fail();
        }
        return v;
    }
    std::string string() {
        // expect() may skip blanks before the opening quote. From here on characters are read
        // straight from the cursor, so blanks inside the string are kept.
        expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail();
            char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, and reading on would pass
            // the end of the input.
            if (i_ >= s_.size()) fail();
            char e = s_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp = hex4();
                    // Code points above 0xFFFF are written in JSON as two escapes, a high and a
                    // low surrogate, which have to be joined before encoding.
                    if (cp >= 0xD800 && cp < 0xDC00 && word("\\u")) {
                        uint32_t lo = hex4();
                        // Each surrogate carries ten bits. For D83D followed by DE00 this is
                        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which utf8() then writes as
                        // four bytes.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    utf8(out, cp);
                    break;
                }
                default:
                    fail();
            }
        }
    }
    Json value(int depth) {
        // Bounds the recursion, and with it the stack, on deeply nested input. The outermost value
        // has depth 0, so depth 64 is still accepted and 65 fails.
        if (depth > 64) fail();
        ws();
        if (i_ >= s_.size()) fail();
        Json v;
        char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Json::Object;
            // The empty object is handled here because the loop below requires a key first. For
            // the same reason a comma right before the closing brace is an error.
            if (eat('}')) return v;
            do {
                ws();
                std::string k = string();
                expect(':');
                v.members.emplace_back(std::move(k), value(depth + 1));
            } while (eat(','));
            expect('}');
        } else if (c == '[') {
            ++i_;
            v.kind = Json::Array;
            if (eat(']')) return v;
            do v.items.push_back(value(depth + 1));
            while (eat(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Json::String;
            v.str = string();
        } else if (word("true")) {
            v.kind = Json::Bool;
            v.b = true;
        } else if (word("false")) {
            v.kind = Json::Bool;
        } else if (word("null")) {
            v.kind = Json::Null;
        } else {
            // Anything else must be a number. The run of number characters is found first and
            // copied to a std::string, because strtod needs a terminating zero that a string_view
            // does not provide.
            std::size_t j = i_;
            while (j < s_.size() && std::strchr("+-0123456789.eE", s_[j])) ++j;
            // No number character at all means an unknown token, for example the "]" that follows
            // the comma in "[1,]".
            if (j == i_) fail();
            v.kind = Json::Number;
            v.num = std::strtod(std::string(s_.substr(i_, j - i_)).c_str(), nullptr);
            i_ = j;
        }
        return v;
    }

    // A view that does not own its text: the string passed to the constructor must outlive the
    // parse.
    std::string_view s_;
    // Position of the next unread character; it never exceeds s_.size(), which word() needs
    // because substr throws beyond that.
    std::size_t i_ = 0;
};

// ---------------------------------------------------------------- index rules

bool is_default_index_name(const std::string& name) {
    // Compiled once, on first use. regex_match tests the whole name, so "__index_level_0__"
    // matches while "my__index_level_0__" does not.
    static const std::regex re("__index_level_\\d+__");
    return std::regex_match(name, re);
}

// Decides what becomes of the columns that the pandas metadata lists as index. A named level moves
// to the front under its own name, an unnamed timestamp level becomes "timestamp", and other
// unnamed levels are dropped. A level whose new name is already used by a data column is dropped
// too. Without usable metadata the table stays untouched.
void apply_index_rules(Table& t) {
    const std::string* meta = t.metadata("pandas");
    if (!meta) return;
    Json doc;
    try {
        doc = JsonParser(*meta).parse();
    } catch (const std::exception&) {
        return;  // unreadable metadata is ignored
    }
    const Json* index_columns = doc.get("index_columns");
    if (!index_columns || index_columns->kind != Json::Array) return;
    const Json* columns = doc.get("columns");

    // One index level found in the table. column is a position in t.columns, so that vector must
    // not be reordered before the end of the function; an unset name means the level is unnamed.
    struct Level {
        std::size_t column;
        std::optional<std::string> name;
    };
    std::vector<Level> levels;
    for (const Json& entry : index_columns->items) {
        if (entry.kind != Json::String) continue;  // range indexes hold no column
        // The column count serves as the "not found" mark, since no valid position can equal it.
        std::size_t at = t.columns.size();
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].name == entry.str) {
                at = i;
                break;
            }
        if (at == t.columns.size()) continue;
        std::optional<std::string> name;
        // The stored column name can differ from the label pandas uses: the entry whose field_name
        // matches gives the label. If that label is null, or no entry matches, the level counts as
        // unnamed. Without a columns array the stored name itself is used.
        if (columns && columns->kind == Json::Array) {
            for (const Json& c : columns->items) {
                const Json* field = c.get("field_name");
                if (field && field->kind == Json::String && field->str == entry.str) {
                    const Json* n = c.get("name");
                    if (n && n->kind == Json::String) name = n->str;
                    break;
                }
            }
        } else {
            name = entry.str;
        }
        // A generated name such as "__index_level_0__" says nothing about the data, so the level
        // is treated as unnamed.
        if (name && is_default_index_name(*name)) name.reset();
        levels.push_back({at, name});
    }
    if (levels.empty()) return;

    std::vector<bool> is_index(t.columns.size(), false);
    for (const Level& l : levels) is_index[l.column] = true;
    // Looks at data columns only. A level therefore does not clash with its own old name, and
    // columns already moved to front are not consulted.
    auto data_has = [&](const std::string& name) {
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (!is_index[i] && t.columns[i].name == name) return true;
        return false;
    };
    std::vector<Column> front, data;
    for (const Level& l : levels) {
        Column& c = t.columns[l.column];
        if (l.name) {
            if (!data_has(*l.name)) {
                c.name = *l.name;
                // Moving is fine here because index columns are skipped when the data columns are
                // gathered below.
                front.push_back(std::move(c));
            }
        } else if (c.type == ColumnType::TimestampNs && !data_has("timestamp")) {
            c.name = "timestamp";
            front.push_back(std::move(c));
        }
    }
    // Data columns keep their order in the file and follow the kept index levels.
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (!is_index[i]) data.push_back(std::move(t.columns[i]));
    for (Column& c : data) front.push_back(std::move(c));
    t.columns = std::move(front);
}

// ---------------------------------------------------------------- helpers

std::filesystem::path checked_file(const std::filesystem::path& path) {
    // Only a directory is rejected here; a path that does not exist passes and is left to the
    // reader.
    Path p = _as_path(path);
    if (std::filesystem::is_directory(p))
        throw PathIsFolder("Expected a Parquet file, got a directory: " + format_path(p));
    return p;
}

// Tells binary values that can be shown as text from those that cannot. It checks lead bytes and
// the continuation bytes that must follow them; an empty string counts as valid.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x80 fits no pattern, gets 0 and is rejected.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is compared with the end before the loop reads the continuation bytes, so a
        // character cut off at the end returns false.
        if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Hands a vector to a DataArray without copying the elements. The dtype is a parameter because the
// storage type does not always tell it: bools are held as uint8_t.
template <class T>
DataArray adopt_vector(DType dtype, std::vector<T>&& v) {
    // The size has to be read before the vector is moved away in the next statement.
    Shape shape{v.size()};
    auto owner = std::make_shared<std::vector<T>>(std::move(v));
    // This shared_ptr points at the elements but shares ownership of the vector, so the vector is
    // freed when the last reference to the data goes.
    std::shared_ptr<void> data(owner, static_cast<void*>(owner->data()));
    return DataArray::adopt(dtype, std::move(shape), std::move(data));
}

// Always builds a new array and leaves the source as it is. An empty valid vector means there are
// no nulls. Integers beyond 2^53 may be rounded, as float64 cannot hold them all.
template <class T>
DataArray to_float64_with_nan(const std::vector<T>& v, const std::vector<uint8_t>& valid) {
    DataArray a = DataArray::uninitialized(DType(ElementType::Float64), Shape{v.size()});
    double* out = a.data<double>();
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(v[i]);
    if (!valid.empty())
        for (std::size_t i = 0; i < n; ++i)
            if (!valid[i]) out[i] = std::numeric_limits<double>::quiet_NaN();
    return a;
}

// Integer types have no value to spare for a missing entry, so a column with nulls turns into
// float64: {1, null, 3} becomes {1.0, NaN, 3.0}. Without nulls the integer type is kept.
template <class T>
DataArray integer_vector(Column& c, bool move) {
    std::vector<T>& v = c.get<T>();
    if (c.has_nulls()) return to_float64_with_nan(v, c.valid);
    if (move) return DataArray::from_vector(std::move(v));
    return DataArray::copy_of(std::span<const T>(v.data(), v.size()));
}

// Shared by both _series_to_vector overloads. With move set the column's storage may be taken and
// the column must not be read afterwards; otherwise the values are copied.
DataArray series_to_vector(Column& c, bool move) {
    switch (c.type) {
        case ColumnType::TimestampNs: {
            std::vector<int64_t> v = move ? std::move(c.get<int64_t>()) : c.get<int64_t>();
            // Nulls are written into the local vector, so in the copying case the column keeps its
            // own values.
            if (!c.valid.empty())
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (!c.valid[i]) v[i] = NAT_VALUE;
            return DataArray::datetimes(std::move(v));
        }
        case ColumnType::Bool: {
            std::vector<uint8_t>& v = c.get<uint8_t>();
            // Bools with nulls become float64 with 1.0, 0.0 and NaN, although _column_dtype_name
            // reports such a column as "object".
            if (c.has_nulls()) return to_float64_with_nan(v, c.valid);
            if (move) return adopt_vector(DType(ElementType::Bool), std::move(v));
            std::vector<uint8_t> copy = v;
            return adopt_vector(DType(ElementType::Bool), std::move(copy));
        }
        case ColumnType::Int8:
            return integer_vector<int8_t>(c, move);
        case ColumnType::Int16:
            return integer_vector<int16_t>(c, move);
        case ColumnType::Int32:
            return integer_vector<int32_t>(c, move);
        case ColumnType::Int64:
            return integer_vector<int64_t>(c, move);
        case ColumnType::UInt8:
            return integer_vector<uint8_t>(c, move);
        case ColumnType::UInt16:
            return integer_vector<uint16_t>(c, move);
        case ColumnType::UInt32:
            return integer_vector<uint32_t>(c, move);
        case ColumnType::UInt64:
            return integer_vector<uint64_t>(c, move);
        case ColumnType::Float32:
            // Vectors of reals are float64, so a column that was not widened while decoding is
            // converted here, with or without nulls.
            return to_float64_with_nan(c.get<float>(), c.valid);
        case ColumnType::Float64: {
            std::vector<double>& v = c.get<double>();
            if (c.has_nulls()) return to_float64_with_nan(v, c.valid);
            if (move) return DataArray::from_vector(std::move(v));
            return DataArray::copy_of(std::span<const double>(v.data(), v.size()));
        }
        case ColumnType::String:
        case ColumnType::Binary: {
            std::vector<std::string>& v = c.get<std::string>();
            std::vector<DataValue> out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (c.is_null(i)) {
                    out.emplace_back();
                } else if (c.type == ColumnType::Binary && !valid_utf8(v[i])) {
                    out.emplace_back(DataArray::copy_of(
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v[i].data()), v[i].size())));
                } else {
                    out.emplace_back(move ? std::move(v[i]) : v[i]);
                }
            }
            return DataArray::from_values(std::move(out));
        }
    }
    throw WrongKind("Unknown column type");
}

// ---------------------------------------------------------------- JSON writer

void json_string(std::ostream& os, std::string_view s) {
    os << '"';
    // The bytes are taken as unsigned. With a signed char, the bytes of a multi-byte character
    // would be negative, fall below 0x20 and be escaped instead of copied as they are.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                os << "\\\"";
                break;
            case '\\':
                os << "\\\\";
                break;
            case '\n':
                os << "\\n";
                break;
            case '\r':
                os << "\\r";
                break;
            case '\t':
                os << "\\t";
                break;
            case '\b':
                os << "\\b";
                break;
            case '\f':
                os << "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    os << buf;
                } else {
                    os << static_cast<char>(c);
                }
        }
    }
    os << '"';
}

// JSON has no literals for NaN or the infinities, so they are written as strings.
template <class T>
void json_real(std::ostream& os, T v) {
    if (std::isnan(v)) {
        os << "\"NaN\"";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
        return;
    }
    char buf[64];
    // Gives the shortest digits that read back to the same value, independent of locale. Keeping
    // the type T matters: 0.1f prints as 0.1, but widened to double it would print as
    // 0.10000000149011612.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, r.ptr - buf);
}

// Declared ahead because arrays can hold generic values and generic values can hold arrays, so the
// functions call each other.
void json_value(std::ostream& os, const DataValue& v);

void json_array_element(std::ostream& os, const DataArray& a, std::size_t i) {
    switch (a.element_type()) {
        case ElementType::Bool:
            os << (a.data<bool>()[i] ? "true" : "false");
            break;
        case ElementType::Int8:
            // Widened to int because a stream prints an int8_t as a character; the uint8_t case
            // below needs the same.
            os << int(a.data<int8_t>()[i]);
            break;
        case ElementType::Int16:
            os << a.data<int16_t>()[i];
            break;
        case ElementType::Int32:
            os << a.data<int32_t>()[i];
            break;
        case ElementType::Int64:
            os << a.data<int64_t>()[i];
            break;
        case ElementType::UInt8:
            os << unsigned(a.data<uint8_t>()[i]);
            break;
        case ElementType::UInt16:
            os << a.data<uint16_t>()[i];
            break;
        case ElementType::UInt32:
            os << a.data<uint32_t>()[i];
            break;
        case ElementType::UInt64:
            os << a.data<uint64_t>()[i];
            break;
        case ElementType::Float32:
            json_real(os, a.data<float>()[i]);
            break;
        case ElementType::Float64:
            json_real(os, a.data<double>()[i]);
            break;
        case ElementType::Complex64: {
            auto z = a.data<std::complex<float>>()[i];
            os << "{\"re\": ";
            json_real(os, z.real());
            os << ", \"im\": ";
            json_real(os, z.imag());
            os << '}';
            break;
        }
        case ElementType::Complex128: {
            auto z = a.data<std::complex<double>>()[i];
            os << "{\"re\": ";
            json_real(os, z.real());
            os << ", \"im\": ";
            json_real(os, z.imag());
            os << '}';
            break;
        }
        case ElementType::DateTime64ns: {
            int64_t ns = a.data<int64_t>()[i];
            if (ns == NAT_VALUE)
                os << "null";
            else
                os << ns;
            break;
        }
        case ElementType::Text:
            json_string(os, a.text_at(i));
            break;
        case ElementType::Object:
            json_value(os, a.data<DataValue>()[i]);
            break;
    }
}

// Writes the elements as one flat list whatever the number of dimensions; dump_record_json gives
// the shape beside it.
void json_array(std::ostream& os, const DataArray& a) {
    os << '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) os << ", ";
        json_array_element(os, a, i);
    }
    os << ']';
}

// Recurses through structs, lists and arrays. The scalar tests run in order, with datetimes before
// integers so that NAT_VALUE comes out as null rather than as a number.
void json_value(std::ostream& os, const DataValue& v) {
    switch (v.kind()) {
        case ValueKind::Absent:
            os << "null";
            break;
        case ValueKind::Scalar: {
            const Scalar& s = v.scalar();
            if (s.is_bool())
                os << (std::get<bool>(s.value) ? "true" : "false");
            else if (s.type == ElementType::DateTime64ns) {
                int64_t ns = s.to_int64();
                if (ns == NAT_VALUE)
                    os << "null";
                else
                    os << ns;
            } else if (s.is_integer()) {
                // Values above the int64 maximum, such as 18446744073709551615, would not survive
                // to_int64, so unsigned ones are printed from their own type.
                if (std::holds_alternative<uint64_t>(s.value))
                    os << std::get<uint64_t>(s.value);
                else
                    os << s.to_int64();
            } else if (s.is_real()) {
                // A NaN in a generic column marks a missing entry.
                if (s.is_nan())
                    os << "null";
                else
                    json_real(os, s.to_double());
            } else {
                auto z = s.to_complex();
                os << "{\"re\": ";
                json_real(os, z.real());
                os << ", \"im\": ";
                json_real(os, z.imag());
                os << '}';
            }
            break;
        }
        case ValueKind::Text:
            json_string(os, v.text());
            break;
        case ValueKind::Array:
            json_array(os, v.array());
            break;
        case ValueKind::Struct: {
            os << '{';
            bool first = true;
            for (const auto& e : v.as_struct()) {
                if (!first) os << ", ";
                first = false;
                json_string(os, e.key);
                os << ": ";
                json_value(os, e.value);
            }
            os << '}';
            break;
        }
        case ValueKind::List: {
            os << '[';
            bool first = true;
            for (const DataValue& e : v.list()) {
                if (!first) os << ", ";
                first = false;
                json_value(os, e);
            }
            os << ']';
            break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- public

Table _read_dataframe(const std::filesystem::path& path) {
    Path p = checked_file(path);
    parquet::ReadOptions opt;
    opt.widen_float32 = true;  // vectors of reals are float64: convert while decoding
    Table t = parquet::read_parquet_table(p, opt);
    apply_index_rules(t);
    return t;
}

// Reads the table and applies the index rules, so the names are the ones read_parquet_file accepts
// in options.columns, not always those stored in the file.
std::vector<std::string> list_parquet_variables(const std::filesystem::path& path) {
    Table t = _read_dataframe(path);
    std::vector<std::string> names;
    names.reserve(t.columns.size());
    for (const Column& c : t.columns) names.push_back(c.name);
    return names;
}

// Names the dtype a data frame would show, which can differ from the vector that is built.
// Integers with nulls are "float64", bools with nulls are "object", and reals widened while
// decoding are still reported as "float32".
std::string _column_dtype_name(const parquet::Column& c) {
    const bool nulls = c.has_nulls();
    switch (c.type) {
        case ColumnType::Bool:
            return nulls ? "object" : "bool";
        case ColumnType::Int8:
        case ColumnType::Int16:
        case ColumnType::Int32:
        case ColumnType::Int64:
        case ColumnType::UInt8:
        case ColumnType::UInt16:
        case ColumnType::UInt32:
        case ColumnType::UInt64:
            return nulls ? "float64" : parquet::column_type_name(c.type);
        case ColumnType::Float64:
            return c.widened ? "float32" : "float64";
        default:
            return parquet::column_type_name(c.type);
    }
}

DataArray _series_to_vector(parquet::Column&& column) {
    return series_to_vector(column, true);
}

// The cast is needed because the shared function takes a mutable column. Passing false makes it
// copy the values rather than move them out.
DataArray _series_to_vector(const parquet::Column& column) {
    return series_to_vector(const_cast<parquet::Column&>(column), false);
}

ParquetDataFile read_parquet_file(const std::filesystem::path& path, const ReadParquetOptions& options) {
    Path p = checked_file(path);
    Table t = _read_dataframe(p);
    if (options.columns) {
        // All missing names are gathered before throwing, so one message lists them together with
        // the names that exist.
        std::vector<std::string> missing;
        for (const std::string& name : *options.columns)
            if (!t.find(name)) missing.push_back(name);
        if (!missing.empty()) {
            std::vector<std::string> all;
            for (const Column& c : t.columns) all.push_back(c.name);
            throw NameMissing("Requested columns not in file: " + format_list(missing) +
                              ". Available: " + format_list(all));
        }
        // The result follows the order of the request, not of the file: asking for {b, a} returns
        // b first.
        std::vector<Column> chosen;
        for (const std::string& name : *options.columns) {
            // The search covers the columns already chosen, because a chosen column has been moved
            // out of t.columns and can no longer be found there by name.
            auto earlier = std::find_if(chosen.begin(), chosen.end(), [&](const Column& c) { return c.name == name; });
            if (earlier != chosen.end()) continue;  // a name requested twice is read once
            for (Column& c : t.columns)
                if (c.name == name) {
                    chosen.push_back(std::move(c));
                    break;
                }
        }
        t.columns = std::move(chosen);
    }
    ParquetDataFile rec;
    rec.path = p;
    // Taken before the loop below moves the values out of the columns.
    const std::size_t n_rows = t.num_rows();
    DataValue::Struct dtypes;
    for (Column& c : t.columns) {
        // The dtype name depends on the column's type and nulls, and the name is needed after the
        // move, so both are read before the column is given away.
        dtypes.set(c.name, DataValue(_column_dtype_name(c)));
        std::string name = c.name;
        rec.variables.set(name, _series_to_vector(std::move(c)));
        // A name that occurs twice in the file is listed once, so n_columns counts distinct names.
        if (std::find(rec.variable_names.begin(), rec.variable_names.end(), name) == rec.variable_names.end())
            rec.variable_names.push_back(name);
    }
    rec.meta.set("n_rows", DataValue(static_cast<int64_t>(n_rows)));
    rec.meta.set("n_columns", DataValue(static_cast<int64_t>(rec.variable_names.size())));
    rec.meta.set("dtypes", DataValue(std::move(dtypes)));
    if (options.register_vectors) register_data_vectors(registry_key(p, options.store_key), rec.variables);
    return rec;
}

// Fixed-width arrays are borrowed: the column holds a plain pointer into the array, which must
// outlive it. Text and generic arrays are copied into storage that the column owns.
parquet::Column _vector_to_column(const std::string& name, const DataArray& a) {
    Column c;
    c.name = name;
    const std::size_t n = a.size();
    auto borrow = [&](ColumnType t) {
        c.type = t;
        c.borrowed = a.raw_data();
        c.borrowed_length = n;
        if (!c.borrowed) {
            // An empty array has no storage: give the column empty values of its type.
            switch (t) {
                case ColumnType::Int8:
                    c.values = std::vector<int8_t>{};
                    break;
                case ColumnType::Int16:
                    c.values = std::vector<int16_t>{};
                    break;
                case ColumnType::Int32:
                    c.values = std::vector<int32_t>{};
                    break;
                case ColumnType::Int64:
                case ColumnType::TimestampNs:
                    c.values = std::vector<int64_t>{};
                    break;
                case ColumnType::UInt16:
                    c.values = std::vector<uint16_t>{};
                    break;
                case ColumnType::UInt32:
                    c.values = std::vector<uint32_t>{};
                    break;
                case ColumnType::UInt64:
                    c.values = std::vector<uint64_t>{};
                    break;
                case ColumnType::Float32:
                    c.values = std::vector<float>{};
                    break;
                case ColumnType::Float64:
                    c.values = std::vector<double>{};
                    break;
                // Bool and UInt8 arrive here, as both are stored as uint8_t.
                default:
                    c.values = std::vector<uint8_t>{};
                    break;
            }
        }
        return c;
    };
    switch (a.element_type()) {
        case ElementType::Bool:
            return borrow(ColumnType::Bool);
        case ElementType::Int8:
            return borrow(ColumnType::Int8);
        case ElementType::Int16:
            return borrow(ColumnType::Int16);
        case ElementType::Int32:
            return borrow(ColumnType::Int32);
        case ElementType::Int64:
            return borrow(ColumnType::Int64);
        case ElementType::UInt8:
            return borrow(ColumnType::UInt8);
        case ElementType::UInt16:
            return borrow(ColumnType::UInt16);
        case ElementType::UInt32:
            return borrow(ColumnType::UInt32);
        case ElementType::UInt64:
            return borrow(ColumnType::UInt64);
        case ElementType::Float32:
            return borrow(ColumnType::Float32);
        case ElementType::Float64:
            return borrow(ColumnType::Float64);
        case ElementType::DateTime64ns:
            return borrow(ColumnType::TimestampNs);
        case ElementType::Complex64:
        case ElementType::Complex128:
            throw WrongKind("Cannot store complex values in Parquet column '" + name + "'");
        case ElementType::Text: {
            std::vector<std::string> texts(n);
            for (std::size_t i = 0; i < n; ++i) texts[i] = a.text_at(i);
            return Column::of(name, ColumnType::String, std::move(texts));
        }
        case ElementType::Object: {
            const DataValue* v = a.data<DataValue>();
            // Both start as true and missing entries are skipped, so an array that is empty or
            // wholly missing passes both tests and becomes a String column, since texts is checked
            // first.
            bool texts = true, numbers = true;
            for (std::size_t i = 0; i < n; ++i) {
                const DataValue& e = v[i];
                if (e.is_absent() || e.is_nan()) continue;
                texts = texts && e.is_text();
                numbers = numbers && e.is_scalar() && !e.scalar().is_complex();
            }
            std::vector<uint8_t> valid(n, 1);
            bool any_missing = false;
            for (std::size_t i = 0; i < n; ++i)
                if (v[i].is_absent() || v[i].is_nan()) {
                    valid[i] = 0;
                    any_missing = true;
                }
            // An empty valid vector is the form for "no nulls", the same that to_float64_with_nan
            // expects.
            if (!any_missing) valid.clear();
            if (texts) {
                // Missing entries leave an empty string that the valid flags mark as null: "a",
                // absent, "b" gives {"a", "", "b"} with valid {1, 0, 1}.
                std::vector<std::string> out(n);
                for (std::size_t i = 0; i < n; ++i)
                    if (v[i].is_text()) out[i] = v[i].text();
                return Column::of(name, ColumnType::String, std::move(out), std::move(valid));
            }
            if (numbers) {
                // Starts as all NaN, so absent entries need no step of their own: 1, absent, 2.5
                // gives {1.0, NaN, 2.5} with valid {1, 0, 1}.
                std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
                for (std::size_t i = 0; i < n; ++i)
                    if (v[i].is_scalar()) out[i] = v[i].scalar().to_double();
                return Column::of(name, ColumnType::Float64, std::move(out), std::move(valid));
            }
            throw WrongKind("Cannot store the mixed values of '" + name + "' in a Parquet column");
        }
    }
    throw WrongKind("Cannot store '" + name + "' in a Parquet column");
}

// Without an index the table is written as it stands. With one, a second table is built that
// refers to the caller's values, gains a row-number column and carries pandas metadata describing
// it.
void _write_parquet_table(const std::filesystem::path& output, const parquet::Table& table,
                          const ParquetTableWriteOptions& options) {
    parquet::check_engine(options.engine);
    parquet::WriteOptions w;
    w.engine = options.engine;
    w.compression = options.compression.value_or("");
    if (!options.index) {
        parquet::write_parquet_table(output, table, w);
        return;
    }
    // The index is a RangeIndex stored as the column "__index_level_0__".
    parquet::Table t;
    t.columns.reserve(table.columns.size() + 1);
    for (const Column& c : table.columns) {
        // Carries over the name, type and nulls. A column that already borrows keeps its pointer,
        // so its source must still be alive.
        Column view = c;
        if (!c.borrowed) {
            // Borrow instead of copying large fixed-width columns.
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    // Strings keep their copied values, because borrowing is for fixed-width
                    // elements. For the others V{} leaves an empty vector of the same element type
                    // in the variant.
                    if constexpr (!std::is_same_v<V, std::vector<std::string>>) {
                        view.values = V{};
                        view.borrowed = v.data();
                        view.borrowed_length = v.size();
                    }
                },
                c.values);
            // data() of an empty vector may be null, which would leave nothing borrowed; the
            // column then gets back its own empty values.
            if (!view.borrowed && c.size() == 0) view.values = c.values;
        }
        t.columns.push_back(std::move(view));
    }
    std::size_t n = table.num_rows();
    std::vector<int64_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<int64_t>(i);
    // Must be added last: the metadata loop below recognises the index by its position at the end.
    t.columns.push_back(Column::of("__index_level_0__", ColumnType::Int64, std::move(idx)));
    std::ostringstream js;
    js << "{\"index_columns\": [\"__index_level_0__\"], \"column_indexes\": [], \"columns\": [";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        bool is_index = i + 1 == t.columns.size();
        if (i) js << ", ";
        // A null name marks the index as unnamed. When the file is read back, apply_index_rules
        // finds an unnamed level that is not a timestamp and drops it, so the row numbers do not
        // show up as a variable.
        js << "{\"name\": ";
        if (is_index)
            js << "null";
        else
            json_string(js, c.name);
        js << ", \"field_name\": ";
        json_string(js, c.name);
        std::string dt = parquet::column_type_name(c.type);
        // pandas_type uses its own words for text, bytes and datetimes; for other types it equals
        // the column type name that is also written as numpy_type.
        std::string pt = c.type == ColumnType::String        ? "unicode"
                         : c.type == ColumnType::Binary      ? "bytes"
                         : c.type == ColumnType::TimestampNs ? "datetime"
                                                             : dt;
        js << ", \"pandas_type\": \"" << pt << "\", \"numpy_type\": \"" << dt << "\", \"metadata\": null}";
    }
    js << "], \"creator\": {\"library\": \"quarnel\", \"version\": \"0.1.0\"}}";
    // The caller's key-value pairs are copied first and the pandas entry is added to the copy, so
    // the table passed in is not changed.
    t.key_value_metadata = table.key_value_metadata;
    t.key_value_metadata.emplace_back("pandas", js.str());
    parquet::write_parquet_table(output, t, w);
}

// Variables are written in the order of variable_names. The values are flat, so a reader needs the
// shape to rebuild the array: shape [2, 3] comes with six values in one list.
void dump_record_json(const ParquetDataFile& record, std::ostream& os) {
    os << "{\"path\": ";
    json_string(os, format_path(record.path));
    os << ", \"variables\": [";
    // A flag rather than the loop position decides about the comma, because names without an array
    // are skipped and the first one written need not be the first in the list.
    bool first = true;
    for (const std::string& name : record.variable_names) {
        const DataArray* a = record.variables.find(name);
        if (!a) continue;
        if (!first) os << ", ";
        first = false;
        os << "{\"name\": ";
        json_string(os, name);
        os << ", \"dtype\": ";
        json_string(os, a->dtype().name());
        os << ", \"shape\": [";
        for (std::size_t d = 0; d < a->shape().size(); ++d) os << (d ? ", " : "") << a->shape()[d];
        os << "], \"values\": ";
        json_array(os, *a);
        os << '}';
    }
    os << "]}";
}

// Builds the whole text in memory; the stream overload above avoids that for large records.
std::string dump_record_json(const ParquetDataFile& record) {
    std::ostringstream os;
    dump_record_json(record, os);
    return os.str();
}

}  // namespace Quarnel
