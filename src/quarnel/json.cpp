/*
 * Reads JSON text into a Json tree, and writes JSON either from such a tree or straight from
 * library arrays, values and whole records. The reader is a recursive descent parser that moves
 * one cursor over the text and throws InvalidValue where the text does not fit. On the writing
 * side json_value and json_array call each other through generic elements, so nested data is
 * written by recursion. Strings and keys go through json_string, which keeps escaping and UTF-8
 * repair in one place. Output goes to the stream piece by piece, so an exception midway leaves a
 * partial text behind.
 */
#include "quarnel/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>

#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace Quarnel {

namespace {

// The parser holds a view and a cursor, not a copy, so the text must outlive it. The cursor is
// never reset, which makes an instance good for one parse.
class JsonParser {
public:
    explicit JsonParser(std::string_view s) : s_(s) {}
    // One value must fill the whole text. With "1 2" the number ends at offset 1, the blank is
    // skipped, and the parse fails at offset 2.
    Json parse() {
        Json v = value(0);
        ws();
        if (i_ != s_.size()) fail();
        return v;
    }

private:
    // The offset is a byte position and reports where the cursor stands. It can lie just past the
    // offending character, because string() and hex4() advance before they judge what they read.
    [[noreturn]] void fail() { throw InvalidValue("Invalid JSON text at offset " + std::to_string(i_)); }
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Leading whitespace is consumed even when the character does not match. That does no harm
    // between tokens, but inside a string literal it would lose content, so string() uses this
    // only for the opening quote.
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
    // Skips no whitespace and leaves the cursor alone on a mismatch, so callers can try several
    // words in turn. Near the end of the text substr returns a shorter piece, which simply
    // compares unequal.
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) == w) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    uint32_t hex4() {
        // Checking for all four digits up front lets the loop read without further bounds tests.
        if (i_ + 4 > s_.size()) fail();
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xe, 0xe9,
            // which is 233.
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
        expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail();
            char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') {
                // Bytes of multi-byte UTF-8 characters pass through here unchanged, since none of
                // them can equal a quote or a backslash.
                out += c;
                continue;
            }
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
                    if (cp >= 0xD800 && cp < 0xDC00 && word("\\u")) {
                        uint32_t lo = hex4();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default:
                    fail();
            }
        }
    }
    Json value(int depth) {
        // Bounds the recursion, and with it the stack that deeply nested input can use. The root
        // has depth 0, so a value inside 64 containers is still read and one inside 65 fails.
        if (depth > 64) fail();
        ws();
        if (i_ >= s_.size()) fail();
        Json v;
        char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Json::Object;
            // The empty object has to leave here because the loop below demands at least one
            // member. For the same reason a comma before the closing brace fails: string() then
            // finds no opening quote.
            if (eat('}')) return v;
            do {
                ws();
                std::string k = string();
                expect(':');
                // Members are appended in text order and keys are not compared, so a repeated key
                // gives two entries.
                v.members.push_back(JsonMember{std::move(k), value(depth + 1)});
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
            std::size_t j = i_;
            while (j < s_.size() && std::strchr("+-0123456789.eE", s_[j])) ++j;
            // No number character here means that nothing valid starts at the cursor. This also
            // rejects "[1,]", where the bracket is met in place of a value.
            if (j == i_) fail();
            v.kind = Json::Number;
            // strtod needs a terminated string, which a view does not promise, hence the copy.
            // Numbers are held as doubles, so integers beyond 2^53 may be rounded.
            v.num = std::strtod(std::string(s_.substr(i_, j - i_)).c_str(), nullptr);
            i_ = j;
        }
        return v;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

Json parse_json(std::string_view text) {
    return JsonParser(text).parse();
}

// Writes without any whitespace and keeps the stored order of items and members, unlike the record
// and value writers below, which put a blank after commas and colons.
void json_write(std::ostream& out, const Json& j) {
    switch (j.kind) {
        case Json::Null:
            out << "null";
            return;
        case Json::Bool:
            out << (j.b ? "true" : "false");
            return;
        case Json::Number: {
            // to_chars without a format gives the shortest text that reads back as the same
            // double: 0.1 stays "0.1" and 2.0 becomes "2". The longest such text has 24
            // characters, so the buffer suffices.
            std::array<char, 32> buf{};
            auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), j.num);
            out.write(buf.data(), ec == std::errc() ? end - buf.data() : 0);
            return;
        }
        case Json::String:
            json_string(out, j.str);
            return;
        case Json::Array:
            out << '[';
            for (std::size_t i = 0; i < j.items.size(); ++i) {
                if (i) out << ',';
                json_write(out, j.items[i]);
            }
            out << ']';
            return;
        case Json::Object:
            out << '{';
            for (std::size_t i = 0; i < j.members.size(); ++i) {
                if (i) out << ',';
                json_string(out, j.members[i].first);
                out << ':';
                json_write(out, j.members[i].second);
            }
            out << '}';
            return;
    }
}

void json_string(std::ostream& os, std::string_view text) {
    // JSON text is UTF-8: bytes that do not form UTF-8 become U+FFFD.
    std::string repaired;
    // The view is redirected to the repaired copy only when needed, so valid text is not copied.
    // The copy is declared outside the branch because the loop below still reads from it.
    std::string_view s = text;
    if (!is_valid_utf8(text)) {
        repaired = to_valid_utf8(text);
        s = repaired;
    }
    os << '"';
    for (char byte : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character below. The unsigned form prevents that.
        const auto c = static_cast<unsigned char>(byte);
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

namespace {

// JSON has no number for NaN or the infinities, so they become strings and a consumer must accept
// both forms. Being a template, it formats a float at its own precision: 0.1f prints as 0.1, not
// as 0.10000000149011612.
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
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, r.ptr - buf);
}

// The index is not checked here; both callers keep it below a.size().
void json_array_element(std::ostream& os, const DataArray& a, std::size_t i) {
    switch (a.element_type()) {
        case ElementType::Bool:
            os << (a.data<bool>()[i] ? "true" : "false");
            break;
        case ElementType::Int8:
            // Streams print 8-bit integers as characters, so 65 would come out as "A" without the
            // widening. The unsigned case below needs it too.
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
            // Timestamps are written as their integer nanosecond count, with null for a missing
            // one.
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

}  // namespace

// Writes elements without brackets and leaves the comma state with the caller, so several arrays
// can be joined into one list: [1, 2] followed by [3] gives 1, 2, 3. An empty array leaves `first`
// as it was.
void json_array_items(std::ostream& os, const DataArray& a, bool& first) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!first) os << ", ";
        first = false;
        json_array_element(os, a, i);
    }
}

// The list is flat whatever the shape: a 2 by 3 array gives six elements in one list. A reader
// needs the shape from elsewhere, which is why the record dump writes it beside the values.
void json_array(std::ostream& os, const DataArray& a) {
    os << '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) os << ", ";
        json_array_element(os, a, i);
    }
    os << ']';
}

// A scalar NaN becomes null here, while a NaN in a float array is written as the string "NaN" by
// json_real. Infinities are strings in both cases.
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
                // Unsigned 64-bit values are printed from their own type because the upper half of
                // their range, such as 18446744073709551615, does not fit int64.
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

// The order of variable_names decides the order of the output. A listed name without an array is
// left out, so the list can be shorter than variable_names.
void dump_record_json(const ParquetDataFile& record, std::ostream& os) {
    os << "{\"path\": ";
    json_string(os, format_path(record.path));
    os << ", \"variables\": [";
    // A flag rather than the loop position decides on the comma, because leading names may be
    // skipped: with names a and b and only b present, nothing may precede b.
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
        // A shape without dimensions leaves the brackets empty.
        for (std::size_t d = 0; d < a->shape().size(); ++d) os << (d ? ", " : "") << a->shape()[d];
        os << "], \"values\": ";
        json_array(os, *a);
        os << '}';
    }
    os << "], \"meta\": ";
    json_value(os, DataValue(record.meta));
    os << '}';
}

// Collects the same text in memory before returning it; for large records the stream overload
// avoids holding the whole dump.
std::string dump_record_json(const ParquetDataFile& record) {
    std::ostringstream os;
    dump_record_json(record, os);
    return os.str();
}

}  // namespace Quarnel
