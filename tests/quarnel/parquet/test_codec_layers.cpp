// Byte-level layers of the Parquet codec: Thrift compact protocol, level and
// value encodings, compression codecs, and a hand-assembled minimal file.
#include <gtest/gtest.h>

#include <random>

#include "quarnel/errors.h"
#include "quarnel/parquet/compression.h"
#include "quarnel/parquet/encodings.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/thrift.h"

using namespace Quarnel::parquet;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds bytes from pairs of hex digits in either case. Other characters are skipped, so spacing
// is free, and an unpaired last digit is dropped.
Bytes hex(const char* s) {
    Bytes out;
    unsigned v = 0;
    int n = 0;
    for (; *s; ++s) {
        char c = *s;
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) continue;
        v = v * 16 + static_cast<unsigned>(d);
        if (++n == 2) {
            out.push_back(static_cast<uint8_t>(v));
            v = 0;
            n = 0;
        }
    }
    return out;
}

}  // namespace

TEST(ParquetThrift, ReadsKnownByteExamplesAndSkipsUnknownFields) {
    // KeyValue{key="a", value="b"}
    Bytes kv = hex("18 01 61 18 01 62 00");
    // 0x18 packs a field id step of 1 with type 8 (binary). A length byte and the text follow, and
    // the final 00 ends the struct.
    thrift::CompactReader r(kv.data(), kv.size());
    r.begin_struct();
    thrift::FieldHeader h;
    std::vector<std::string> got;
    while (r.next_field(h)) got.push_back(r.read_string());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));

    // Field 3 then field 1 (long form with a backwards id).
    Bytes back = hex("35 0A 05 02 05 00");
    // 0x35 is id step 3 with type 5 (i32), and 0A is zigzag for 5. In 05 the step is 0, so the id
    // follows as its own zigzag number: 02 gives id 1, and the value 05 gives -3.
    thrift::CompactReader r2(back.data(), back.size());
    r2.begin_struct();
    std::vector<std::pair<int, int>> fields;
    while (r2.next_field(h)) fields.emplace_back(h.id, r2.read_i32());
    EXPECT_EQ(fields, (std::vector<std::pair<int, int>>{{3, 5}, {1, -3}}));

    // A struct holding one unknown field of every wire type, then a known i32.
    Bytes all;
    thrift::CompactWriter w(all);
    w.begin_struct();
    w.field_bool(1, true);
    w.field_i8(2, -5);
    w.field_i16(3, 300);
    w.field_i64(4, -1234567890123LL);
    // `field` writes only the header, so the eight payload bytes of the double are appended by
    // hand. The map and the UUID below are completed the same way.
    w.field(5, thrift::T_DOUBLE);
    for (int i = 0; i < 8; ++i) all.push_back(0x40);
    w.field_binary(6, "hello");
    // Sixteen elements are too many for the 4-bit size in the list header, which goes up to 14, so
    // the size follows as a varint.
    w.field_list(7, thrift::T_STRUCT, 16);
    for (int i = 0; i < 16; ++i) {
        w.begin_struct();
        w.field_i32(1, i);
        w.end_struct();
    }
    w.field(8, thrift::T_MAP);
    // A map starts with its entry count. The next byte holds the key type in its high half (8,
    // binary) and the value type in its low half (5, i32).
    all.push_back(2);
    all.push_back(0x85);  // binary -> i32
    w.write_binary("k");
    w.write_zigzag(1);
    w.write_binary("l");
    w.write_zigzag(2);
    w.field(9, thrift::T_UUID);
    for (int i = 0; i < 16; ++i) all.push_back(static_cast<uint8_t>(i));
    w.field_list(10, thrift::T_TRUE, 3);
    all.insert(all.end(), {1, 2, 1});
    w.field_i32(32000, 42);  // long form, far id
    w.end_struct();
    thrift::CompactReader r3(all.data(), all.size());
    r3.begin_struct();
    int found = 0;
    // Each field must be read or skipped before the next header is asked for, otherwise payload
    // bytes would be taken for a header.
    while (r3.next_field(h)) {
        if (h.id == 32000)
            found = r3.read_i32();
        else
            r3.skip(h.type);
    }
    EXPECT_EQ(found, 42);
    // Finding 42 shows that the skips landed on the right header. This check adds that the reader
    // stops exactly after the last byte, with nothing left over.
    EXPECT_EQ(r3.consumed(all.data()), all.size());
}

TEST(ParquetThrift, RejectsTruncatedAndOverlongInput) {
    Bytes bad = hex("18 05 61");  // string of 5 bytes, 1 present
    thrift::CompactReader r(bad.data(), bad.size());
    r.begin_struct();
    thrift::FieldHeader h;
    ASSERT_TRUE(r.next_field(h));
    EXPECT_THROW(r.read_binary(), Quarnel::InvalidValue);

    Bytes list = hex("19 F5 FF FF FF FF 0F");  // list of 2^32-1 i32 in 0 bytes
    thrift::CompactReader r2(list.data(), list.size());
    r2.begin_struct();
    ASSERT_TRUE(r2.next_field(h));
    // Each i32 takes at least one byte, so the declared count cannot fit in the empty rest of the
    // buffer.
    EXPECT_THROW(r2.skip(h.type), Quarnel::InvalidValue);

    // 0x1C is id step 1 with type 12 (struct), so each byte opens one more level and no stop byte
    // ever comes. The test accepts a refusal for depth as well as one for running out of input.
    Bytes deep(200, 0x1C);  // struct in struct in struct ...
    thrift::CompactReader r3(deep.data(), deep.size());
    r3.begin_struct();
    ASSERT_TRUE(r3.next_field(h));
    EXPECT_THROW(r3.skip(h.type), Quarnel::InvalidValue);
}

TEST(ParquetEncodings, RleHybridMatchesKnownStreamsAndRoundTrips) {
    struct Case {
        std::vector<uint32_t> values;
        int width;
        const char* bytes;
    };
    std::vector<uint32_t> hundred(100, 1), three_hundred(300, 5);
    // A run header is a varint whose lowest bit picks the form. 03 is odd: one bit-packed group of
    // eight values, where 05 gives 1, 0, 1 and then padding. C8 01 is 200, that is 100 << 1: a
    // repeated run of 100. At width 10 the repeated value takes two bytes, 05 00.
    const Case cases[] = {
        {{1, 0, 1}, 1, "03 05"},
        {hundred, 1, "C8 01 01"},
        {three_hundred, 10, "D8 04 05 00"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, 3, "03 88 C6 FA"},
    };
    for (const Case& c : cases) {
        Bytes enc;
        encode_rle(c.values.data(), c.values.size(), c.width, enc);
        EXPECT_EQ(enc, hex(c.bytes));
        std::vector<uint32_t> dec(c.values.size());
        // The caller gives the count, since the stream cannot tell padding from values: the first
        // case stores eight values, of which three are real.
        RleDecoder(enc.data(), enc.size(), c.width).get(dec.data(), dec.size());
        EXPECT_EQ(dec, c.values);
    }
    // Repeated-run form of 1,0,1 decodes too.
    Bytes rep = hex("02 01 02 00 02 01");
    std::vector<uint32_t> out(3);
    RleDecoder(rep.data(), rep.size(), 1).get(out.data(), 3);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 0, 1}));

    std::mt19937 rng(7);
    // Width 0 makes the mask 0, so every value is 0. Width 32 covers the full range of the value
    // type.
    for (int width : {0, 1, 2, 5, 13, 20, 32}) {
        std::vector<uint32_t> v(1000);
        uint64_t mask = width == 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
        // Stretches of 37 equal values alternate with 74 random ones, so long repeats and
        // irregular values meet in one stream, at positions that are not multiples of eight.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / 37) % 3 == 0 ? 3u & mask : rng() & mask;
        Bytes enc;
        encode_rle(v.data(), v.size(), width, enc);
        std::vector<uint32_t> dec(v.size());
        RleDecoder(enc.data(), enc.size(), width).get(dec.data(), dec.size());
        EXPECT_EQ(dec, v) << "width " << width;
    }
    // Fewer values than asked for is an error, not a read past the end.
    Bytes short_stream = hex("03 05");
    // The single group in this stream yields eight values, padding included, so nine is the
    // smallest count that must fail.
    std::vector<uint32_t> too_many(9);
    EXPECT_THROW(RleDecoder(short_stream.data(), short_stream.size(), 1).get(too_many.data(), 9),
                 Quarnel::InvalidValue);
}

TEST(ParquetEncodings, DeltaAndSplitEncodingsDecodeKnownBytes) {
    std::vector<int32_t> v;
    Bytes a = hex("80 01 04 05 02 02 00 00 00 00");
    // The header reads block size 128, 4 miniblocks, 5 values, first value 1 (zigzag 02). The
    // smallest delta is 1 and all bit widths are 0, so each value is the previous one plus 1.
    decode_delta_binary<int32_t>(a.data(), a.size(), 5, v);
    EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    v.clear();
    Bytes b = hex("80 01 04 08 0E 03 02 00 00 00 C0 3F 00 00 00 00 00 00");
    // The first value is 7 and the smallest delta is -2 (zigzag 03). The 2-bit extras from C0 3F
    // are 0, 0, 0, 3, 3, 3, 3, which gives deltas of -2 three times and then +1 four times.
    decode_delta_binary<int32_t>(b.data(), b.size(), 8, v);
    EXPECT_EQ(v, (std::vector<int32_t>{7, 5, 3, 1, 2, 3, 4, 5}));
    v.clear();
    // The stream states 8 values itself, so a request for 7 is a contradiction and is refused, not
    // cut short.
    EXPECT_THROW(decode_delta_binary<int32_t>(b.data(), b.size(), 7, v), Quarnel::InvalidValue);

    std::vector<std::string> s;
    Bytes dl = hex("80 01 04 02 0A 00 00 00 00 00 48 65 6C 6C 6F 57 6F 72 6C 64");
    // The lengths come first, delta coded as 5 and 5, and then the joined text "HelloWorld" to be
    // split by them.
    decode_delta_length(dl.data(), dl.size(), 2, s);
    EXPECT_EQ(s, (std::vector<std::string>{"Hello", "World"}));
    s.clear();
    Bytes db = hex("80 01 04 02 00 04 00 00 00 00 80 01 04 02 08 03 00 00 00 00 61 78 69 73 6C 65");
    // Two delta streams precede the text: shared prefix lengths 0 and 2, then suffix lengths 4 and
    // 2. "axis" is stored whole, and "axle" is the first two letters of "axis" plus "le".
    decode_delta_byte_array(db.data(), db.size(), 2, s);
    EXPECT_EQ(s, (std::vector<std::string>{"axis", "axle"}));

    Bytes bss = hex("00 00 00 00 80 00 3F 40");
    uint8_t out[8];
    // The input holds the first bytes of both values, then their second bytes, and so on.
    // Regrouped, they are the little-endian floats 1.0 and 2.0.
    decode_byte_stream_split(bss.data(), bss.size(), 2, 4, out);
    EXPECT_EQ(Bytes(out, out + 8), hex("00 00 80 3F 00 00 00 40"));
}

TEST(ParquetCompression, EveryWritableCodecRoundTripsAndDamageIsCaught) {
    Bytes data(100000);
    // The pattern repeats every 251 bytes, so the compressors have matches to find.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) % 251);
    for (const char* name : {"snappy", "gzip", "zstd", "lz4_raw", "brotli", "none"}) {
        int32_t codec = codec_from_name(name);
        Bytes packed;
        compress(codec, -1, data.data(), data.size(), packed);
        Bytes back(data.size());
        decompress(codec, packed.data(), packed.size(), back.data(), back.size());
        EXPECT_EQ(back, data) << name;
        if (codec != CODEC_UNCOMPRESSED) {
            // A wrong stated size is refused.
            Bytes small(data.size() - 1);
            EXPECT_THROW(decompress(codec, packed.data(), packed.size(), small.data(), small.size()),
                         Quarnel::InvalidValue)
                << name;
            Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
            // `back` serves only as an output buffer here, as its contents were compared above.
            EXPECT_THROW(decompress(codec, cut.data(), cut.size(), back.data(), back.size()), Quarnel::InvalidValue)
                << name;
        }
    }
    EXPECT_THROW(codec_from_name("lzo"), Quarnel::InvalidValue);
    uint8_t x = 0;
    // The codec number is refused as well as the name, since a file states its codec by number.
    // The one-byte buffers are mere placeholders.
    EXPECT_THROW(decompress(CODEC_LZO, &x, 1, &x, 1), Quarnel::InvalidValue);
}

TEST(ParquetFile, ReadsTheMinimalHandAssembledFile) {
    Bytes file =
        hex("50 41 52 31 15 00 15 1C 15 1C 2C 15 06 15 00 15"
            "06 15 06 00 00 02 00 00 00 03 05 01 00 00 00 03"
            "00 00 00 15 02 19 2C 48 06 73 63 68 65 6D 61 15"
            "02 00 15 02 25 02 18 01 78 00 16 06 19 1C 19 1C"
            "26 00 1C 15 02 19 25 00 06 19 18 01 78 15 00 16"
            "06 16 3E 16 3E 26 08 3C 36 02 28 04 03 00 00 00"
            "18 04 01 00 00 00 00 00 00 16 3E 16 06 26 08 16"
            "3E 14 00 00 28 1C 64 65 6D 6F 20 76 65 72 73 69"
            "6F 6E 20 31 2E 30 2E 30 20 28 62 75 69 6C 64 20"
            "30 29 19 1C 1C 00 00 00 75 00 00 00 50 41 52 31");
    // The length guards against a typing slip in the bytes. The trailer gives a footer of 0x75 =
    // 117 bytes, so it starts at 160 - 8 - 117 = 35, right after the 4-byte magic and the 31-byte
    // page.
    ASSERT_EQ(file.size(), 160u);
    Table t = read_parquet_buffer(file.data(), file.size());
    ASSERT_EQ(t.columns.size(), 1u);
    const Column& x = t.columns[0];
    EXPECT_EQ(x.name, "x");
    EXPECT_EQ(x.type, ColumnType::Int32);
    EXPECT_EQ(x.get<int32_t>()[0], 1);
    EXPECT_TRUE(x.is_null(1));
    // The page stores just two values, 1 and 3. Finding 3 at row 2 shows that values are spread
    // out to their rows by the definition levels.
    EXPECT_EQ(x.get<int32_t>()[2], 3);

    // The same table written by us has the same logical content and the
    // statistics layout of the example.
    Table mine;
    mine.columns.push_back(Column::of("x", ColumnType::Int32, std::vector<int32_t>{1, 0, 3}, {1, 0, 1}));
    WriteOptions o;
    o.compression = "none";
    Bytes ours = write_parquet_buffer(mine, o);
    Table back = read_parquet_buffer(ours.data(), ours.size());
    EXPECT_EQ(back.columns[0].get<int32_t>()[2], 3);
    EXPECT_TRUE(back.columns[0].is_null(1));
    // Footer: schema element of "x" is OPTIONAL INT32 with INT_32 / INTEGER(32, signed).
    uint32_t n = Quarnel::parquet::load_u32(ours.data() + ours.size() - 8);
    // The file ends with a 4-byte footer length and the 4-byte magic, so the footer begins `n`
    // bytes before the last eight.
    FileMetaData md = parse_file_metadata(ours.data() + ours.size() - 8 - n, n);
    // The schema list starts with the root element, so "x" is entry 1. The size is asserted
    // because the next lines index into it.
    ASSERT_EQ(md.schema.size(), 2u);
    EXPECT_EQ(*md.schema[1].repetition, OPTIONAL);
    EXPECT_EQ(md.schema[1].logical.kind, LT_INTEGER);
    EXPECT_EQ(md.schema[1].logical.bit_width, 32);
    ASSERT_EQ(md.row_groups.size(), 1u);
    const ColumnMetaData& m = md.row_groups[0].columns[0].meta;
    ASSERT_TRUE(m.statistics.has_value());
    EXPECT_EQ(*m.statistics->null_count, 1);
    // Bounds are raw little-endian bytes. The explicit length 4 keeps the zero bytes, at which a
    // plain literal would end. The minimum is 1, so the placeholder 0 of the missing row was left
    // out.
    EXPECT_EQ(*m.statistics->min_value, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(*m.statistics->max_value, std::string("\x03\0\0\0", 4));
    // A result of 0 from `rfind` with start 0 means the text begins with this prefix, leaving the
    // version after it free to change.
    EXPECT_EQ(md.created_by.rfind("quarnel version ", 0), 0u);
}
