// Writing tables and reading them back: every column type, nulls, codecs,
// row groups, pages, dictionary text, writer refusals, hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "quarnel/errors.h"
#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/parquet/codec.h"

using namespace Quarnel::parquet;
using Bytes = std::vector<uint8_t>;

namespace {

// Round-trips tables through the Parquet writer and reader, then checks how both ends refuse bad
// input. sample_table makes the same table for the same arguments, so expected values can be
// worked out by hand. expect_same walks two tables column by column and hands each pair to
// expect_same_values with the C++ type that backs the column. The disk tests share one folder per
// process through temp_dir and delete it at their end, so they must not run side by side in one
// process. The forging test edits a parsed footer and seals it again.
Table sample_table(std::size_t n, bool nulls) {
    std::vector<uint8_t> valid;
    if (nulls) {
        valid.assign(n, 1);
        // Rows 3, 10, 17 and so on become null. Without nulls the vector stays empty and goes to
        // Column::of that way, so that run also covers columns given no validity list.
        for (std::size_t i = 0; i < n; ++i) valid[i] = i % 7 != 3;
    }
    Table t;
    std::vector<uint8_t> b(n), u8(n);
    std::vector<int8_t> i8(n);
    std::vector<int16_t> i16(n);
    std::vector<int32_t> i32(n);
    std::vector<int64_t> i64(n), ts(n);
    std::vector<uint16_t> u16(n);
    std::vector<uint32_t> u32(n);
    std::vector<uint64_t> u64(n);
    std::vector<float> f32(n);
    std::vector<double> f64(n);
    std::vector<std::string> text(n), unique(n), bin(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = i % 3 == 1;
        // The products outgrow the small integer types and wrap: row 4 gives 148, stored as -108.
        // In i16 the first wrap comes at row 27, where 33399 becomes -32137.
        i8[i] = static_cast<int8_t>(i * 37);
        i16[i] = static_cast<int16_t>(i * 1237);
        i32[i] = static_cast<int32_t>(i * 2654435761u);
        i64[i] = static_cast<int64_t>(i) * -98765432123LL;
        u8[i] = static_cast<uint8_t>(255 - i);
        u16[i] = static_cast<uint16_t>(65535 - i);
        u32[i] = 4294967295u - static_cast<uint32_t>(i);
        u64[i] = 18446744073709551615ull - i;
        // NaN and infinity sit at fixed rows, 5 and 6, and neither is a null row under the i % 7
        // rule, so they are compared in both runs. Row 4 of f32 is 4 * 0.5 - 3 = -1, which the
        // widening check relies on.
        f32[i] = i == 5 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(i) * 0.5f - 3;
        f64[i] = i == 6 ? -std::numeric_limits<double>::infinity() : std::sin(static_cast<double>(i));
        // Times start below zero and advance by one second and one nanosecond, so a trip through
        // microseconds would lose the last digits: row 1 is -86398999999999.
        ts[i] = -86400000000000LL + static_cast<int64_t>(i) * 1000000001LL;
        text[i] = i % 4 == 0 ? "Grüße" : "label_" + std::to_string(i % 3);
        unique[i] = std::string(i % 50, 'x') + std::to_string(i);
        bin[i] = std::string("\0\xff", 2) + std::to_string(i);
    }
    t.columns.push_back(Column::of("b", ColumnType::Bool, b, valid));
    t.columns.push_back(Column::of("i8", ColumnType::Int8, i8, valid));
    t.columns.push_back(Column::of("i16", ColumnType::Int16, i16, valid));
    t.columns.push_back(Column::of("i32", ColumnType::Int32, i32, valid));
    t.columns.push_back(Column::of("i64", ColumnType::Int64, i64, valid));
    t.columns.push_back(Column::of("u8", ColumnType::UInt8, u8, valid));
    t.columns.push_back(Column::of("u16", ColumnType::UInt16, u16, valid));
    t.columns.push_back(Column::of("u32", ColumnType::UInt32, u32, valid));
    t.columns.push_back(Column::of("u64", ColumnType::UInt64, u64, valid));
    t.columns.push_back(Column::of("f32", ColumnType::Float32, f32, valid));
    t.columns.push_back(Column::of("f64", ColumnType::Float64, f64, valid));
    t.columns.push_back(Column::of("ts", ColumnType::TimestampNs, ts, valid));
    t.columns.push_back(Column::of("text", ColumnType::String, text, valid));
    t.columns.push_back(Column::of("unique", ColumnType::String, unique, valid));
    t.columns.push_back(Column::of("bin", ColumnType::Binary, bin, valid));
    t.key_value_metadata = {{"fs", "48000"}, {"note", "ünï"}};
    return t;
}

// Null flags must agree, but the value stored under a null is ignored. NaN needs its own branch
// because it is unequal to itself. A failed ASSERT returns from this helper alone, so the caller
// goes on with the next column.
template <class T>
void expect_same_values(const Column& a, const Column& b, std::size_t n) {
    const auto& va = a.get<T>();
    const auto& vb = b.get<T>();
    ASSERT_EQ(vb.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(a.is_null(i), b.is_null(i)) << a.name << " row " << i;
        if (a.is_null(i)) continue;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(va[i])) {
                EXPECT_TRUE(std::isnan(vb[i]));
                continue;
            }
        }
        ASSERT_EQ(va[i], vb[i]) << a.name << " row " << i;
    }
}

// The type check must come before the switch: the template argument is picked from x.type and then
// used on y as well. Bool shares the uint8_t branch with UInt8, and timestamps share int64_t.
void expect_same(const Table& a, const Table& b) {
    ASSERT_EQ(a.columns.size(), b.columns.size());
    const std::size_t n = a.num_rows();
    ASSERT_EQ(b.num_rows(), n);
    for (std::size_t c = 0; c < a.columns.size(); ++c) {
        const Column& x = a.columns[c];
        const Column& y = b.columns[c];
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.type, y.type) << x.name;
        switch (x.type) {
            case ColumnType::Bool:
            case ColumnType::UInt8:
                expect_same_values<uint8_t>(x, y, n);
                break;
            case ColumnType::Int8:
                expect_same_values<int8_t>(x, y, n);
                break;
            case ColumnType::Int16:
                expect_same_values<int16_t>(x, y, n);
                break;
            case ColumnType::Int32:
                expect_same_values<int32_t>(x, y, n);
                break;
            case ColumnType::Int64:
            case ColumnType::TimestampNs:
                expect_same_values<int64_t>(x, y, n);
                break;
            case ColumnType::UInt16:
                expect_same_values<uint16_t>(x, y, n);
                break;
            case ColumnType::UInt32:
                expect_same_values<uint32_t>(x, y, n);
                break;
            case ColumnType::UInt64:
                expect_same_values<uint64_t>(x, y, n);
                break;
            case ColumnType::Float32:
                expect_same_values<float>(x, y, n);
                break;
            case ColumnType::Float64:
                expect_same_values<double>(x, y, n);
                break;
            case ColumnType::String:
            case ColumnType::Binary:
                expect_same_values<std::string>(x, y, n);
                break;
        }
    }
    EXPECT_EQ(a.key_value_metadata, b.key_value_metadata);
}

std::filesystem::path temp_dir() {
    auto d = std::filesystem::temp_directory_path() / ("quarnel_parquet_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace

TEST(ParquetRoundTrip, EveryTypeAndCodecWithAndWithoutNulls) {
    for (bool nulls : {false, true}) {
        Table t = sample_table(300, nulls);
        for (const char* codec : {"snappy", "gzip", "zstd", "none", "lz4_raw", "brotli"}) {
            WriteOptions o;
            o.compression = codec;
            Bytes file = write_parquet_buffer(t, o);
            Table back = read_parquet_buffer(file.data(), file.size());
            SCOPED_TRACE(std::string(codec) + (nulls ? " with nulls" : ""));
            expect_same(t, back);
        }
    }
}

TEST(ParquetRoundTrip, ManyRowGroupsAndPagesAndColumnSelection) {
    Table t = sample_table(5000, true);
    WriteOptions o;
    // 5000 rows in groups of 777 give six full groups and a last one of 338. 777 is one more than
    // a multiple of 8, so bit-packed values in a full group end in a partly filled byte.
    o.row_group_rows = 777;
    o.page_bytes = 1024;
    Bytes file = write_parquet_buffer(t, o);
    expect_same(t, read_parquet_buffer(file.data(), file.size()));

    ReadOptions sel;
    // The file stores b before ts, so the two name checks show that the result follows the order
    // of the request and not that of the file.
    sel.columns = {"ts", "b"};
    Table two = read_parquet_buffer(file.data(), file.size(), sel);
    ASSERT_EQ(two.columns.size(), 2u);
    EXPECT_EQ(two.columns[0].name, "ts");
    EXPECT_EQ(two.columns[1].name, "b");
    sel.columns = {"nope"};
    EXPECT_THROW(read_parquet_buffer(file.data(), file.size(), sel), Quarnel::NameMissing);

    ReadOptions wide;
    wide.widen_float32 = true;
    Table w = read_parquet_buffer(file.data(), file.size(), wide);
    const Column* f = w.find("f32");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, ColumnType::Float64);
    EXPECT_EQ(f->get<double>()[4], -1.0);
}

TEST(ParquetRoundTrip, EdgeShapes) {
    // Zero rows keep the schema.
    Table empty = sample_table(0, false);
    Bytes file = write_parquet_buffer(empty);
    Table back = read_parquet_buffer(file.data(), file.size());
    EXPECT_EQ(back.columns.size(), empty.columns.size());
    EXPECT_EQ(back.num_rows(), 0u);

    // All-missing columns, one distinct text (dictionary width 1), NaT as missing.
    Table t;
    t.columns.push_back(Column::of("none", ColumnType::Float64, std::vector<double>(20), std::vector<uint8_t>(20, 0)));
    t.columns.push_back(Column::of("same", ColumnType::String, std::vector<std::string>(20, "a")));
    std::vector<int64_t> ts(20, 5);
    ts[3] = std::numeric_limits<int64_t>::min();
    // No validity list is passed for ts, so the null at row 3 can only come from the smallest
    // int64 value itself. The reader gives back both the null flag and that value, and the
    // neighbour at row 4 stays 5.
    t.columns.push_back(Column::of("ts", ColumnType::TimestampNs, ts));
    file = write_parquet_buffer(t);
    back = read_parquet_buffer(file.data(), file.size());
    EXPECT_TRUE(back.columns[0].is_null(19));
    EXPECT_EQ(back.columns[1].get<std::string>()[19], "a");
    EXPECT_TRUE(back.columns[2].is_null(3));
    EXPECT_EQ(back.columns[2].get<int64_t>()[3], std::numeric_limits<int64_t>::min());
    EXPECT_EQ(back.columns[2].get<int64_t>()[4], 5);

    // Borrowed memory is written without being owned.
    std::vector<float> samples(100000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.001f * static_cast<float>(i));
    Table v;
    v.columns.push_back(Column::view("x", ColumnType::Float32, samples.data(), samples.size()));
    file = write_parquet_buffer(v);
    back = read_parquet_buffer(file.data(), file.size());
    EXPECT_EQ(back.columns[0].get<float>(), samples);
}

TEST(ParquetWriter, RefusesBadTablesAndOptionsWithoutLeavingAFile) {
    auto dir = temp_dir();
    auto path = dir / "bad.parquet";
    Table ok = sample_table(10, false);
    // The path is cleared first so that a file found afterwards can only come from this call.
    // InvalidValue is the one type caught, so another exception fails the test, and the fragment
    // shows that the refusal had the expected cause.
    auto refuses = [&](const Table& t, const WriteOptions& o, const char* fragment) {
        std::filesystem::remove(path);
        try {
            write_parquet_table(path, t, o);
            ADD_FAILURE() << "no error for " << fragment;
        } catch (const Quarnel::InvalidValue& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.parquet.partial"));
    };
    WriteOptions engine;
    engine.engine = "pyarrow";
    refuses(ok, engine, "Unknown Parquet engine 'pyarrow'");
    WriteOptions codec;
    codec.compression = "lzo";
    refuses(ok, codec, "Unknown Parquet compression 'lzo'");
    Table unequal = ok;
    unequal.columns[3].get<int32_t>().pop_back();
    refuses(unequal, {}, "unequal lengths");
    Table dup = ok;
    dup.columns[1].name = "b";
    refuses(dup, {}, "Duplicate column name 'b'");
    refuses(Table{}, {}, "no columns");
    Table wrong;
    wrong.columns.push_back(Column::of("x", ColumnType::Float32, std::vector<double>{1.0}));
    refuses(wrong, {}, "another type");

    // Engine names accepted.
    WriteOptions fine;
    fine.engine = "quarnel";
    fine.compression = "ZSTD";
    write_parquet_table(path, ok, fine);
    expect_same(ok, read_parquet_table(path));
    // Overwriting an existing file replaces it.
    write_parquet_table(path, sample_table(3, true));
    EXPECT_EQ(read_parquet_table(path).num_rows(), 3u);
    std::filesystem::remove_all(dir);
}

TEST(ParquetReader, PathErrors) {
    auto dir = temp_dir();
    EXPECT_THROW(read_parquet_table(dir / "missing.parquet"), Quarnel::PathMissing);
    EXPECT_THROW(read_parquet_table(dir), Quarnel::PathIsFolder);
    std::ofstream(dir / "empty.parquet").close();
    EXPECT_THROW(read_parquet_table(dir / "empty.parquet"), Quarnel::InvalidValue);
    std::filesystem::remove_all(dir);
}

// Damaged versions of valid files: every truncation, and random byte changes,
// must end in a result or in InvalidValue, never in a crash or a huge allocation.
TEST(ParquetReader, DamagedFilesFailCleanly) {
    Table t = sample_table(60, true);
    std::vector<Bytes> files;
    for (const char* codec : {"none", "snappy", "gzip", "zstd"}) {
        WriteOptions o;
        o.compression = codec;
        o.page_bytes = 1024;
        files.push_back(write_parquet_buffer(t, o));
    }
    // The standard fixes this generator's sequence for a given seed, so a failing mutation comes
    // back on the next run.
    std::mt19937 rng(1234);
    std::size_t refused = 0, read = 0;
    // Counts the outcome without looking at the data, since a changed value byte may still decode.
    // Other exception types are let through and fail the test.
    auto attempt = [&](const Bytes& b) {
        try {
            Table x = read_parquet_buffer(b.data(), b.size());
            ++read;
        } catch (const Quarnel::InvalidValue&) {
            ++refused;
        }
    };
    for (const Bytes& f : files) {
        for (std::size_t len = 0; len < f.size(); len += 7)
            attempt(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(len)));
        for (int k = 0; k < 1500; ++k) {
            Bytes m = f;
            int changes = 1 + static_cast<int>(rng() % 4);
            for (int c = 0; c < changes; ++c) {
                // The first pick covers the whole file; about half the time it is replaced by one
                // of the last 600 bytes. For a 10000-byte file that is 9400 to 9999, and the min
                // keeps the subtraction from wrapping in shorter files.
                std::size_t at = rng() % m.size();
                // Favour the footer, where the lengths and offsets live.
                if (rng() % 2) at = m.size() - 1 - (rng() % std::min<std::size_t>(m.size(), 600));
                // About a third of the writes force 0xFF, which sets the continuation bit in the
                // footer's variable-length integers and so can inflate counts. The other bytes are
                // random and may equal the old one, so a round can leave the file unchanged.
                m[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
            }
            attempt(m);
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
}

TEST(ParquetReader, RefusesImplausibleRowCounts) {
    // A footer may claim any number of rows for an all-missing column of a few
    // bytes: the reader refuses before allocating for them, naming the size.
    // (The forged footers are sealed with a fresh checksum, as a forger would.)
    Table t;
    t.columns.push_back(Column::of("x", ColumnType::Float64, std::vector<double>(1000), std::vector<uint8_t>(1000, 0)));
    Bytes file = write_parquet_buffer(t);
    // A Parquet file ends with the footer, its length in four bytes and the four-byte mark PAR1,
    // so the length sits 8 bytes before the end. With 1000 bytes and a length of 300 the footer
    // starts at 692.
    uint32_t n = load_u32(file.data() + file.size() - 8);
    std::size_t footer_start = file.size() - 8 - n;
    FileMetaData md = parse_file_metadata(file.data() + footer_start, n);
    // 2^39 rows at nine bytes a row, eight of them for the double, make the 4947802324992 bytes
    // the message must name. The three row counts are raised together so that the footer still
    // agrees with itself.
    md.num_rows = int64_t(1) << 39;
    md.row_groups[0].num_rows = md.num_rows;
    md.row_groups[0].columns[0].meta.num_values = md.num_rows;
    // The data pages are kept byte for byte, and a new footer, its length and the closing mark are
    // put behind them. The offsets stored in the footer therefore still point at the right pages.
    Bytes forged(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(footer_start));
    Bytes footer;
    serialize_sealed_file_metadata(md, footer);
    forged.insert(forged.end(), footer.begin(), footer.end());
    put_u32(forged, static_cast<uint32_t>(footer.size()));
    forged.insert(forged.end(), {'P', 'A', 'R', '1'});
    try {
        (void)read_parquet_buffer(forged.data(), forged.size());
        ADD_FAILURE() << "forged row count accepted";
    } catch (const Quarnel::InvalidValue& e) {
        EXPECT_NE(std::string(e.what()).find("Parquet file too large to read: its values need at least 4947802324992 "
                                             "bytes (4.5 TiB), more than the read budget of "),
                  std::string::npos)
            << e.what();
    }
    // An unknown codec is refused naming the column and the codec.
    FileMetaData lzo = parse_file_metadata(file.data() + footer_start, n);
    // lzo comes from a fresh parse of the real footer, so it carries none of the forged row counts
    // and differs in the codec alone.
    lzo.row_groups[0].columns[0].meta.codec = CODEC_LZO;
    forged.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(footer_start));
    footer.clear();
    serialize_sealed_file_metadata(lzo, footer);
    forged.insert(forged.end(), footer.begin(), footer.end());
    put_u32(forged, static_cast<uint32_t>(footer.size()));
    forged.insert(forged.end(), {'P', 'A', 'R', '1'});
    try {
        (void)read_parquet_buffer(forged.data(), forged.size());
        ADD_FAILURE() << "unknown codec accepted";
    } catch (const Quarnel::InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Unsupported Parquet feature: column 'x' uses compression LZO");
    }
    // A smaller mismatch between footer and pages is caught by the page walk.
    md.num_rows = 1001;
    md.row_groups[0].num_rows = 1001;
    // 1001 rows need few bytes, so the size check has no reason to step in; the pages hold 1000
    // values and the shortfall of one has to be noticed while reading them.
    md.row_groups[0].columns[0].meta.num_values = 1001;
    forged.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(footer_start));
    footer.clear();
    serialize_sealed_file_metadata(md, footer);
    forged.insert(forged.end(), footer.begin(), footer.end());
    put_u32(forged, static_cast<uint32_t>(footer.size()));
    forged.insert(forged.end(), {'P', 'A', 'R', '1'});
    EXPECT_THROW(read_parquet_buffer(forged.data(), forged.size()), Quarnel::InvalidValue);
}
