// Test helper for the Parquet interoperability checks:
//   parquet_tool dump FILE            prints the table as JSON (codec level)
//   parquet_tool write-suite DIR      writes the files the interop script checks
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "quarnel/errors.h"
#include "quarnel/parquet/codec.h"

using namespace Quarnel::parquet;

namespace {

// Turns a Parquet file into JSON for another program to compare, or writes a fixed set of Parquet
// files for that program to read. main picks the command; dump reads the table whole, builds the
// JSON in memory and prints it in one go, so a file that cannot be read leaves standard output
// empty. The JSON helpers keep the text valid where plain streaming would not: control characters
// are escaped, while bytes from 0x80 up pass unchanged, so UTF-8 text survives. write_suite uses
// fixed formulas, so its files hold the same values on each run.
void json_string(std::ostream& os, const std::string& s) {
    os << '"';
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
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    os << buf;
                } else {
                    os << c;
                }
        }
    }
    os << '"';
}

// JSON has no NaN or infinity, so these go out as quoted words. The callers pass 9 digits for
// float and 17 for double, enough to get the same binary value back: 0.1f prints as 0.100000001.
void json_real(std::ostream& os, double v, int digits) {
    if (std::isnan(v)) {
        os << "\"NaN\"";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    os << buf;
}

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string o;
    // unsigned char keeps c >> 4 within 0 to 15; a negative char would index before the table. The
    // byte 0xff gives ff.
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

int dump(const char* path) {
    Table t = read_parquet_table(path);
    std::ostringstream os;
    os << "{\"rows\": " << t.num_rows() << ", \"columns\": [";
    for (std::size_t ci = 0; ci < t.columns.size(); ++ci) {
        const Column& c = t.columns[ci];
        if (ci) os << ", ";
        os << "{\"name\": ";
        json_string(os, c.name);
        os << ", \"type\": \"" << column_type_name(c.type) << "\", \"kind\": " << static_cast<int>(c.type)
           << ", \"values\": [";
        for (std::size_t r = 0; r < c.size(); ++r) {
            if (r) os << ", ";
            // Nulls are settled before the type switch, so the value stored under one does not
            // reach the output.
            if (c.is_null(r)) {
                os << "null";
                continue;
            }
            switch (c.type) {
                case ColumnType::Bool:
                    os << (c.get<uint8_t>()[r] ? "true" : "false");
                    break;
                case ColumnType::Int8:
                    // int8_t is a character type to the stream: without the cast 65 would print as
                    // the letter A. UInt8 below needs the same.
                    os << int(c.get<int8_t>()[r]);
                    break;
                case ColumnType::Int16:
                    os << c.get<int16_t>()[r];
                    break;
                case ColumnType::Int32:
                    os << c.get<int32_t>()[r];
                    break;
                case ColumnType::Int64:
                    // 64-bit values go out as strings because many JSON readers hold numbers as
                    // doubles, which are exact only up to 2^53. The largest uint64,
                    // 18446744073709551615, would come back one higher.
                    os << '"' << c.get<int64_t>()[r] << '"';
                    break;
                case ColumnType::TimestampNs:
                    os << '"' << c.get<int64_t>()[r] << '"';
                    break;
                case ColumnType::UInt8:
                    os << int(c.get<uint8_t>()[r]);
                    break;
                case ColumnType::UInt16:
                    os << c.get<uint16_t>()[r];
                    break;
                case ColumnType::UInt32:
                    os << c.get<uint32_t>()[r];
                    break;
                case ColumnType::UInt64:
                    os << '"' << c.get<uint64_t>()[r] << '"';
                    break;
                case ColumnType::Float32:
                    json_real(os, c.get<float>()[r], 9);
                    break;
                case ColumnType::Float64:
                    json_real(os, c.get<double>()[r], 17);
                    break;
                case ColumnType::String:
                    json_string(os, c.get<std::string>()[r]);
                    break;
                case ColumnType::Binary:
                    // Binary may not be valid UTF-8, so it goes out as hex inside an object, which
                    // also sets it apart from a text value of the same letters.
                    os << "{\"hex\": \"" << hex(c.get<std::string>()[r]) << "\"}";
                    break;
            }
        }
        os << "]}";
    }
    os << "]}\n";
    std::cout << os.str();
    return 0;
}

// The suite the DuckDB check reads back. Values follow formulas the script repeats.
int write_suite(const std::string& dir) {
    // Builds n rows from the row number alone. f32 and f64 step by 1/4 and 1/8, which binary
    // floats hold exactly at these sizes, so a reader can compare without a tolerance. i64 leaves
    // the 32-bit range at row 1, and ts moves on by 1.5 seconds a row.
    auto basic = [](std::size_t n, bool with_nulls) {
        Table t;
        std::vector<int16_t> i16(n);
        std::vector<int32_t> i32(n);
        std::vector<int64_t> i64(n), ts(n);
        std::vector<float> f32(n);
        std::vector<double> f64(n);
        std::vector<uint8_t> b(n), valid(n, 1);
        std::vector<std::string> s(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Runs through the whole int16 range and starts over: row 0 is -32768, row 65535 is
            // 32767, row 65536 is -32768 again.
            i16[i] = static_cast<int16_t>(static_cast<int>(i % 65536) - 32768);
            i32[i] = static_cast<int32_t>(i) * 3 - 1000;
            i64[i] = static_cast<int64_t>(i) * 10000000000LL;
            f32[i] = static_cast<float>(i) * 0.25f;
            f64[i] = static_cast<double>(i) / 8.0;
            b[i] = i % 3 == 0;
            s[i] = "row_" + std::to_string(i % 1000);
            ts[i] = 1704067200000000000LL + static_cast<int64_t>(i) * 1500000000LL;
            if (with_nulls && i % 5 == 3) valid[i] = 0;
        }
        std::vector<uint8_t> v = with_nulls ? valid : std::vector<uint8_t>{};
        t.columns.push_back(Column::of("i16", ColumnType::Int16, std::move(i16), v));
        t.columns.push_back(Column::of("i32", ColumnType::Int32, std::move(i32), v));
        t.columns.push_back(Column::of("i64", ColumnType::Int64, std::move(i64), v));
        t.columns.push_back(Column::of("f32", ColumnType::Float32, std::move(f32), v));
        t.columns.push_back(Column::of("f64", ColumnType::Float64, std::move(f64), v));
        t.columns.push_back(Column::of("flag", ColumnType::Bool, std::move(b), v));
        t.columns.push_back(Column::of("label", ColumnType::String, std::move(s), v));
        t.columns.push_back(Column::of("ts", ColumnType::TimestampNs, std::move(ts), v));
        return t;
    };
    for (const char* codec : {"snappy", "gzip", "zstd", "none", "lz4_raw", "brotli"}) {
        WriteOptions o;
        o.compression = codec;
        write_parquet_table(dir + "/ours_" + codec + ".parquet", basic(1000, false), o);
        write_parquet_table(dir + "/ours_nulls_" + codec + ".parquet", basic(1000, true), o);
    }
    {
        WriteOptions o;
        // 200000 rows make three groups of 65536 and a last one of 3392.
        o.row_group_rows = 65536;
        o.page_bytes = 64 * 1024;
        write_parquet_table(dir + "/ours_200k.parquet", basic(200000, true), o);
    }
    {
        Table t;
        std::vector<uint8_t> u8 = {0, 1, 255};
        std::vector<uint16_t> u16 = {0, 1, 65535};
        std::vector<uint32_t> u32 = {0, 1, 4294967295u};
        std::vector<uint64_t> u64 = {0, 1, 18446744073709551615ull};
        std::vector<int8_t> i8 = {-128, 0, 127};
        // A value with a leading zero byte, an empty value that must not turn into a null, and a
        // byte that is not UTF-8. The explicit length keeps the zero from ending the string.
        std::vector<std::string> bin = {std::string("\x00\x01", 2), "", "\xff"};
        std::vector<double> special = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(), -0.0};
        t.columns.push_back(Column::of("u8", ColumnType::UInt8, u8));
        t.columns.push_back(Column::of("u16", ColumnType::UInt16, u16));
        t.columns.push_back(Column::of("u32", ColumnType::UInt32, u32));
        t.columns.push_back(Column::of("u64", ColumnType::UInt64, u64));
        t.columns.push_back(Column::of("i8", ColumnType::Int8, i8));
        t.columns.push_back(Column::of("bin", ColumnType::Binary, bin));
        t.columns.push_back(Column::of("special", ColumnType::Float64, special));
        t.key_value_metadata = {{"fs", "48000"}, {"description", "interop"}};
        write_parquet_table(dir + "/ours_other.parquet", t);
    }
    {
        // All-null text column and an all-missing timestamp column.
        Table t;
        t.columns.push_back(Column::of("s", ColumnType::String, std::vector<std::string>(4), {0, 0, 0, 0}));
        // No validity list here: the smallest int64 value itself marks a missing time, while s
        // above is marked by four zero flags.
        t.columns.push_back(
            Column::of("t", ColumnType::TimestampNs, std::vector<int64_t>(4, std::numeric_limits<int64_t>::min())));
        write_parquet_table(dir + "/ours_all_null.parquet", t);
    }
    return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a library error, whose kind and text go to standard error, 2
// for a wrong call. Arguments after the second are ignored.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: parquet_tool dump FILE | write-suite DIR\n";
        return 2;
    }
    try {
        std::string cmd = argv[1];
        if (cmd == "dump") return dump(argv[2]);
        if (cmd == "write-suite") return write_suite(argv[2]);
        std::cerr << "unknown command " << cmd << "\n";
        return 2;
    } catch (const Quarnel::Error& e) {
        std::cerr << e.kind() << ": " << e.what() << "\n";
        return 1;
    }
}
