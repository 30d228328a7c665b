// MAT reading: the program's own files, classic files written by matio and by
// hand (Level 4 both byte orders, big-endian Level 5, special classes), version
// 7.3 files written by matio and through HDF5, the lookups, the formatted
// values and the printed summary, and damaged files.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <matio.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quarnel/mat/matio.h"
#include "quarnel/mat/classic.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/registry.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

// Checks type and full text of the exception together. Returning without an exception counts as a
// failure, but does not stop the rest of the test; an exception of a different type is not caught
// here.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Sets up a fresh folder and an empty vector registry per test, and adds a helper that puts
// hand-made bytes on disk.
class MatReading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quarnel-mat-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        clear_data_vectors();
    }
    void TearDown() override {
        clear_data_vectors();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Binary mode keeps the bytes as they are on every platform. An empty vector gives a file of
    // length zero, which the test of damaged files makes use of.
    void write_bytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path root;
};

// ---- bytes of hand-made files ----------------------------------------------

struct Bytes {
    std::vector<unsigned char> b;
    // Decides the byte order of u16, u32 and f64, so it has to be set before the first number goes
    // in. Single bytes and raw blocks are not affected.
    bool big = false;
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    void u16(std::uint16_t v) {
        if (big) {
            u8(v >> 8);
            u8(v & 0xFF);
        } else {
            u8(v & 0xFF);
            u8(v >> 8);
        }
    }
    void u32(std::uint32_t v) {
        // For 0x01020304 the big-endian shifts are 24, 16, 8, 0 and give 01 02 03 04; the
        // little-endian shifts run the other way and give 04 03 02 01.
        for (int i = 0; i < 4; ++i) u8((v >> (big ? 24 - 8 * i : 8 * i)) & 0xFF);
    }
    void f64(double d) {
        std::uint64_t v;
        // Copies the bit pattern of the double into an integer, so that its bytes can be picked by
        // shifting, independent of the byte order of the machine.
        std::memcpy(&v, &d, 8);
        for (int i = 0; i < 8; ++i) u8(static_cast<unsigned>((v >> (big ? 56 - 8 * i : 8 * i)) & 0xFF));
    }
    // Pads relative to the start of this builder, not of the file. That works for nested builders
    // as long as each is inserted at a multiple of eight bytes.
    void pad8() {
        while (b.size() % 8) u8(0);
    }
    // The bytes are taken over unchanged, so the other builder must have used the same byte order
    // already.
    void raw(const std::vector<unsigned char>& other) { b.insert(b.end(), other.begin(), other.end()); }
};

// A Level 5 header in the given byte order.
Bytes level5_header(bool big) {
    Bytes h;
    h.big = big;
    std::string text = "MATLAB 5.0 MAT-file, written by hand";
    // The text takes exactly 116 bytes. With eight zero bytes, the version and the two-letter mark
    // the header comes to 128 bytes, which also keeps the elements after it aligned to eight.
    text.resize(116, ' ');
    for (char c : text) h.u8(static_cast<unsigned char>(c));
    for (int i = 0; i < 8; ++i) h.u8(0);
    h.u16(0x0100);
    // The mark is the 16-bit value "MI" in the byte order of the file, so a little-endian file
    // shows it as "IM". A reader learns from it whether to swap bytes.
    h.u8(big ? 'M' : 'I');
    h.u8(big ? 'I' : 'M');
    return h;
}

// One data element (tag + padded data) in the builder's byte order.
void element(Bytes& out, std::uint32_t type, const Bytes& data) {
    out.u32(type);
    // The tag holds the length without the padding: the name "cm" is announced as 2 bytes and then
    // followed by six zeros.
    out.u32(static_cast<std::uint32_t>(data.b.size()));
    out.raw(data.b);
    out.pad8();
}

// An miMATRIX of class `klass` with the given dimensions and name; `body` holds the remaining sub-elements.
Bytes matrix(bool big, unsigned klass, std::vector<std::uint32_t> dims, const std::string& name, const Bytes& body,
             std::uint32_t flags = 0) {
    // The sub-elements have a fixed order: array flags, dimensions, name, then the data that
    // depends on the class. They are gathered in m first because the outer tag needs their total
    // length before they can be written.
    Bytes m;
    m.big = big;
    Bytes f;
    f.big = big;
    // The class sits in the lowest byte and the flags above it: a complex double is 6 | 0x0800 =
    // 0x0806, a global one 6 | 0x0400 = 0x0406.
    f.u32(klass | flags);
    f.u32(0);
    element(m, 6, f);
    Bytes d;
    d.big = big;
    for (auto v : dims) d.u32(v);
    element(m, 5, d);
    Bytes n;
    n.big = big;
    for (char c : name) n.u8(static_cast<unsigned char>(c));
    element(m, 1, n);
    m.raw(body.b);
    Bytes whole;
    whole.big = big;
    // Each sub-element is padded already, so the outer element normally adds no bytes of its own.
    element(whole, 14, m);
    return whole;
}

// Returns a complete data element with its tag, ready to serve as the body of a real matrix or as
// one half of a complex one.
Bytes doubles(bool big, std::initializer_list<double> values) {
    Bytes d;
    d.big = big;
    for (double v : values) d.f64(v);
    Bytes e;
    e.big = big;
    element(e, 9, d);
    return e;
}

// ---- the program's own files -------------------------------------------------

TEST_F(MatReading, SignalFileOfTheProgramReadsAsClassicWithItsParameters) {
    for (const char* type : {"float32", "int16"}) {
        RawSignalFile rec;
        rec.path = root / (std::string("sweep_") + type + ".mat");
        rec.fs = 48000.0;
        rec.dtype_name = type;
        const std::size_t n = 1000;
        if (std::string(type) == "float32") {
            std::vector<float> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
            rec.signal = DataArray::from_vector(std::move(v));
        } else {
            std::vector<std::int16_t> v(n);
            // The unsigned arithmetic wraps for small i and the cast brings the value back: i = 0
            // gives -3000, i = 999 gives 3993.
            for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(i * 7 - 3000);
            rec.signal = DataArray::from_vector(std::move(v));
        }
        const fs::path out = write_raw_signal_to_mat(rec);
        MatFile m = read_mat_file(out);
        EXPECT_EQ(m.format, "classic");
        EXPECT_EQ(m.variable_names(), (std::vector<std::string>{rec.path.stem().string(), "fs", "dt", "T", "n_samples",
                                                                "dtype", "source_name", "source_path"}));
        const DataArray& sig = m.variables.at(rec.path.stem().string()).array();
        // A MAT matrix has at least two dimensions, so a one-dimensional shape shows that the
        // length-one dimension was dropped on reading.
        EXPECT_EQ(sig.shape(), Shape{n});
        EXPECT_EQ(sig.dtype().name(), type);
        EXPECT_EQ(sig, rec.signal);
        EXPECT_EQ(m.variables.at("fs").scalar(), Scalar(48000.0));
        EXPECT_EQ(m.variables.at("n_samples").scalar(), Scalar(static_cast<std::int32_t>(n)));
        EXPECT_EQ(m.variables.at("dtype").text(), type);
        // The texts dtype, source_name and source_path are no parameters, and neither is the
        // signal.
        EXPECT_EQ(m.scalar_parameters().keys(), (std::vector<std::string>{"fs", "dt", "T", "n_samples"}));
        EXPECT_EQ(m.meta.keys(), (std::vector<std::string>{"__header__", "__version__", "__globals__"}));
        // Registered: the signal as it is, single numbers as zero-dimensional arrays, texts left out.
        const ValueMap& entry = DATA_VECTORS.at(rec.path.stem().string());
        EXPECT_EQ(entry.keys(), (std::vector<std::string>{rec.path.stem().string(), "fs", "dt", "T", "n_samples"}));
        EXPECT_TRUE(entry.at("fs").array().shape().empty());
        // The registry must hold the same storage as the returned file, not a second copy of the
        // signal.
        EXPECT_TRUE(entry.at(rec.path.stem().string()).array().shares_storage_with(sig));
    }
}

// ---- classic files by matio and by hand ---------------------------------------

TEST_F(MatReading, ClassicValuesFollowTheSqueezeCharStructAndCellRules) {
    // Writes one variable for each rule with the library's matio wrappers, then checks what the
    // classic reader makes of it. The inner block closes the writer before the file is read.
    const fs::path p = root / "values.mat";
    {
        mat::Writer w(p, true);
        double m32[6] = {1, 4, 2, 5, 3, 6};  // column-major 2x3
        auto a = mat::numeric("m", MAT_C_DOUBLE, m32, {2, 3});
        w.write(*a);
        auto one = mat::scalar("Fs", 250.0);
        w.write(*one);
        // The arrays of shape 3x1 and 1x2 must both come back one-dimensional, with their integer
        // type kept.
        std::int64_t big[3] = {-(std::int64_t{1} << 62), 0, std::int64_t{1} << 62};
        auto i64 = mat::numeric("i64", MAT_C_INT64, big, {3, 1});
        w.write(*i64);
        // 2^63 does not fit a signed 64-bit integer, so this value is right only if the type stays
        // unsigned.
        std::uint64_t ubig[2] = {0, std::uint64_t{1} << 63};
        auto u64 = mat::numeric("u64", MAT_C_UINT64, ubig, {1, 2});
        w.write(*u64);
        double cube[24];
        // Each element holds its own column-major position, so a value read back tells where in
        // the file it came from.
        for (int i = 0; i < 24; ++i) cube[i] = i;  // column-major 2x3x4
        auto c = mat::numeric("cube", MAT_C_DOUBLE, cube, {2, 3, 4});
        w.write(*c);
        auto txt = mat::char_row("txt", "Gr\u00fc\u00dfe \u00b5");
        w.write(*txt);
        std::vector<std::pair<std::string, mat::Var>> fields;
        fields.emplace_back("a", mat::scalar("a", 1.5));
        fields.emplace_back("name", mat::char_row("name", "inner"));
        auto s = mat::structure("s", std::move(fields));
        w.write(*s);
        std::vector<mat::Var> items;
        items.push_back(mat::scalar("", 1.0));
        items.push_back(mat::char_row("", "two"));
        auto cell = mat::cell_row("c", std::move(items));
        w.write(*cell);
        auto flag = mat::logical_scalar("flag", true);
        w.write(*flag);
        // C++ has no arrays of length zero, so one unused element provides the pointer; the
        // dimensions 0x0 say that nothing is stored.
        double empty_data[1] = {0};
        auto e = mat::numeric("empty", MAT_C_DOUBLE, empty_data, {0, 0});
        w.write(*e);
        w.close();
    }
    MatFile m = read_mat_file(p, {.register_vectors = false});
    const DataArray& mm = m.variables.at("m").array();
    EXPECT_EQ(mm.shape(), (Shape{2, 3}));
    // The file holds 1, 4, 2, 5, 3, 6 column by column; the array must present the rows 1 2 3 and
    // 4 5 6 one after the other.
    EXPECT_EQ(mm, DataArray::copy_of<double>({1, 2, 3, 4, 5, 6}, Shape{2, 3}));
    EXPECT_EQ(m.variables.at("Fs").scalar(), Scalar(250.0));
    EXPECT_EQ(m.variables.at("i64").array(),
              DataArray::copy_of<std::int64_t>({-(std::int64_t{1} << 62), 0, std::int64_t{1} << 62}));
    EXPECT_EQ(m.variables.at("u64").array(), DataArray::copy_of<std::uint64_t>({0, std::uint64_t{1} << 63}));
    const DataArray& cube = m.variables.at("cube").array();
    ASSERT_EQ(cube.shape(), (Shape{2, 3, 4}));
    // Row-major (i, j, k) holds the column-major element i + 2j + 6k.
    EXPECT_EQ(cube.as_double(1 * 12 + 2 * 4 + 3), 1 + 2 * 2 + 6 * 3);
    EXPECT_EQ(m.variables.at("txt").text(), "Gr\u00fc\u00dfe \u00b5");
    const auto& s = m.variables.at("s").as_struct();
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"a", "name"}));
    EXPECT_EQ(s.at("name").text(), "inner");
    const auto& c = m.variables.at("c").list();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].scalar(), Scalar(1.0));
    EXPECT_EQ(c[1].text(), "two");
    EXPECT_EQ(m.variables.at("flag").scalar(), Scalar(true));
    EXPECT_EQ(m.variables.at("empty").array().size(), 0u);
    // A dotted path leads through the structure to its field.
    EXPECT_EQ(m.get("s.a").scalar(), Scalar(1.5));
}

// Builds the same five variables in both byte orders, so each expectation below has to hold for a
// file that needs swapping and for one that does not.
TEST_F(MatReading, HandMadeLevel5BigEndianAndSpecialClasses) {
    for (bool big : {false, true}) {
        Bytes f = level5_header(big);
        // A 2x3 char matrix "abc" / "def", stored column-major as 16-bit units.
        Bytes chars;
        chars.big = big;
        // The columns are (a,d), (b,e) and (c,f), so reading along the rows gives the two texts
        // "abc" and "def".
        for (char ch : std::string("adbecf")) chars.u16(static_cast<std::uint16_t>(ch));
        Bytes charbody;
        charbody.big = big;
        element(charbody, 4, chars);
        f.raw(matrix(big, 4, {2, 3}, "cm", charbody).b);
        // A 3x2 sparse double with entries (0,0)=1, (2,1)=5.
        Bytes ir, jc, body;
        ir.big = jc.big = body.big = big;
        // ir lists the row of each stored entry, here 0 and 2.
        ir.u32(0);
        ir.u32(2);
        // jc lists where each column starts among the entries, with the total at the end: column 0
        // owns entry 0 and column 1 owns entry 1. Two columns therefore need three numbers, and
        // the reader has to expand them into the column indices 0 and 1.
        jc.u32(0);
        jc.u32(1);
        jc.u32(2);
        // The order is part of the format: row indices, column starts, then the values.
        element(body, 5, ir);
        element(body, 5, jc);
        body.raw(doubles(big, {1.0, 5.0}).b);
        f.raw(matrix(big, 5, {3, 2}, "sp", body).b);
        // A 1x2 complex double.
        Bytes cbody;
        cbody.big = big;
        // All real parts come first and the imaginary parts follow in an element of their own,
        // which gives 1+2i and -3.5-0.5i.
        cbody.raw(doubles(big, {1.0, -3.5}).b);
        cbody.raw(doubles(big, {2.0, -0.5}).b);
        f.raw(matrix(big, 6, {1, 2}, "z", cbody, 0x0800).b);
        // A function handle: kept opaque.
        f.raw(matrix(big, 16, {1, 1}, "fh", Bytes{{}, big}).b);
        // A global variable.
        f.raw(matrix(big, 6, {1, 1}, "g", doubles(big, {7.0}), 0x0400).b);

        const fs::path p = root / (big ? "be.mat" : "le.mat");
        write_bytes(p, f.b);
        MatFile m = read_mat_file(p, {.register_vectors = false});
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const DataArray& cm = m.variables.at("cm").array();
        EXPECT_EQ(cm.shape(), Shape{2});
        EXPECT_EQ(cm.text_at(0), "abc");
        EXPECT_EQ(cm.text_at(1), "def");
        const DataValue& sp = m.variables.at("sp");
        // The sparse matrix stays in its coordinate form, a structure with rows, cols and values
        // that is marked with its class, and is not expanded to 3x2.
        EXPECT_EQ(mat::opaque_class(sp), "sparse");
        EXPECT_EQ(sp.as_struct().at("rows").array(), DataArray::copy_of<std::int64_t>({0, 2}));
        EXPECT_EQ(sp.as_struct().at("cols").array(), DataArray::copy_of<std::int64_t>({0, 1}));
        EXPECT_EQ(sp.as_struct().at("values").array(), DataArray::copy_of<double>({1.0, 5.0}));
        EXPECT_EQ(m.variables.at("z").array(), DataArray::copy_of<std::complex<double>>({{1.0, 2.0}, {-3.5, -0.5}}));
        EXPECT_EQ(mat::opaque_class(m.variables.at("fh")), "function_handle");
        EXPECT_EQ(m.variables.at("g").scalar(), Scalar(7.0));
        // The global flag does not change how g is read; its name is noted in the metadata as
        // well.
        EXPECT_EQ(m.meta.at("__globals__").list().size(), 1u);
        // Opaque values are "other" variables, neither parameters nor arrays.
        EXPECT_FALSE(m.scalar_parameters().contains("fh"));
        EXPECT_FALSE(m.array_variables().contains("sp"));
    }
}

// A Level 4 file has no file header. Each variable starts with five 32-bit numbers (type, rows,
// columns, imaginary flag, name length), then come the name and the data, with no padding between
// them. The type number alone tells the byte order: 1000 is added for big-endian.
TEST_F(MatReading, Level4InBothByteOrders) {
    for (bool big : {false, true}) {
        Bytes f;
        f.big = big;
        // x: 2x2 double [1 2; 3 4] stored column-major; then a 1x3 text "abc" (type 1 = text).
        f.u32(big ? 1000 : 0);
        f.u32(2);
        f.u32(2);
        f.u32(0);
        // The name length counts the closing zero byte, so "x" takes 2.
        f.u32(2);
        f.u8('x');
        f.u8(0);
        for (double v : {1.0, 3.0, 2.0, 4.0}) f.f64(v);
        f.u32(big ? 1001 : 1);
        f.u32(1);
        f.u32(3);
        f.u32(0);
        f.u32(2);
        f.u8('t');
        f.u8(0);
        // The characters are stored as doubles holding their codes, and the text type makes the
        // reader turn them back into "abc".
        for (double v : {97.0, 98.0, 99.0}) f.f64(v);
        const fs::path p = root / (big ? "v4be.mat" : "v4le.mat");
        write_bytes(p, f.b);
        MatFile m = read_mat_file(p, {.register_vectors = false});
        EXPECT_EQ(m.variables.at("x").array(), DataArray::copy_of<double>({1, 2, 3, 4}, Shape{2, 2}));
        EXPECT_EQ(m.variables.at("t").text(), "abc");
        // With no file header there is nothing to report as metadata.
        EXPECT_TRUE(m.meta.empty());
    }
}

// ---- version 7.3 ------------------------------------------------------------

TEST_F(MatReading, Version73FileWrittenByMatio) {
    const fs::path p = root / "v73.mat";
    {
        mat_t* f = Mat_CreateVer(p.c_str(), nullptr, MAT_FT_MAT73);
        ASSERT_NE(f, nullptr);
        double m32[6] = {1, 2, 3, 4, 5, 6};  // 3x2 column-major: rows (1,4) (2,5) (3,6)
        size_t d32[2] = {3, 2};
        // With the last argument 0 matio copies the data, so the local arrays need not outlive the
        // call.
        matvar_t* v = Mat_VarCreate("m", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d32, m32, 0);
        Mat_VarWrite(f, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
        double one = 2.5;
        size_t d11[2] = {1, 1};
        v = Mat_VarCreate("one", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d11, &one, 0);
        Mat_VarWrite(f, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
        // A 2x3 char matrix "abc" / "def".
        std::uint16_t chars[6] = {'a', 'd', 'b', 'e', 'c', 'f'};
        size_t d23[2] = {2, 3};
        v = Mat_VarCreate("cm", MAT_C_CHAR, MAT_T_UINT16, 2, d23, chars, 0);
        Mat_VarWrite(f, v, MAT_COMPRESSION_NONE);
        Mat_VarFree(v);
        // A struct with a number and a text.
        const char* names[2] = {"a", "b"};
        matvar_t* s = Mat_VarCreateStruct("s", 2, d11, names, 2);
        double a = 4.0;
        // The structure takes over the new variable, and the Mat_VarFree call on s releases its
        // fields too; freeing a field separately would release it twice. The cell further down
        // works the same way.
        Mat_VarSetStructFieldByName(s, "a", 0, Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d11, &a, 0));
        const char* txt = "hi";
        size_t d12[2] = {1, 2};
        Mat_VarSetStructFieldByName(s, "b", 0,
                                    Mat_VarCreate("b", MAT_C_CHAR, MAT_T_UINT8, 2, d12, const_cast<char*>(txt), 0));
        Mat_VarWrite(f, s, MAT_COMPRESSION_NONE);
        Mat_VarFree(s);
        // A 1x2 cell {7, 'x'}.
        matvar_t* cell = Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, d12, nullptr, 0);
        double seven = 7;
        Mat_VarSetCell(cell, 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d11, &seven, 0));
        const char* x = "x";
        Mat_VarSetCell(cell, 1, Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, d11, const_cast<char*>(x), 0));
        Mat_VarWrite(f, cell, MAT_COMPRESSION_NONE);
        Mat_VarFree(cell);
        // The file must be closed before it is read, so that HDF5 has written everything out.
        Mat_Close(f);
    }
    ASSERT_TRUE(_is_v73_mat(p));
    MatFile m = read_mat_file(p);
    EXPECT_EQ(m.format, "v7.3");
    EXPECT_EQ(m.meta.at("__v73__").scalar(), Scalar(true));
    EXPECT_TRUE(m.meta.contains("__root_attrs__"));
    EXPECT_EQ(m.variables.at("m").array(), DataArray::copy_of<double>({1, 4, 2, 5, 3, 6}, Shape{3, 2}));
    // A 1x1 value is a zero-dimensional array (still a scalar parameter).
    EXPECT_EQ(m.variables.at("one").array(), DataArray::scalar(2.5));
    // scalar_parameters turns the zero-dimensional array back into a plain number, unlike the
    // entry in variables.
    EXPECT_EQ(m.scalar_parameters().at("one").scalar(), Scalar(2.5));
    // One text per row, not the interleaved column-major units.
    const DataArray& cm = m.variables.at("cm").array();
    ASSERT_EQ(cm.shape(), Shape{2});
    EXPECT_EQ(cm.text_at(0), "abc");
    EXPECT_EQ(cm.text_at(1), "def");
    EXPECT_EQ(m.get("s.b").text(), "hi");
    EXPECT_EQ(m.get("s.a").array(), DataArray::scalar(4.0));
    const auto& c = m.variables.at("c").list();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].array(), DataArray::scalar(7.0));
    EXPECT_EQ(c[1].text(), "x");
    EXPECT_TRUE(m.meta.contains("#refs#"));
    // rfind with start position 0 tests for a prefix. The keys that follow in the brackets are
    // names chosen by the writer, so they are left out of the comparison.
    EXPECT_EQ(m.meta.at("#refs#").text().rfind("internal group with keys=[", 0), 0u);
}

TEST_F(MatReading, Version73NestingBeyond32LevelsReadsAsMarker) {
    const fs::path p = root / "deep.mat";
    {
        hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
        // Version 7.3 files keep their MAT header in a user block of 512 bytes in front of the
        // HDF5 data. The block is reserved here, but no header text is put into it.
        H5Pset_userblock(fcpl, 512);
        hid_t f = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT);
        hid_t g = H5Gcreate2(f, "deep", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<hid_t> open{g};
        // Each group is created inside the one before it, which makes a chain of 41 groups
        // counting "deep" itself.
        for (int i = 0; i < 40; ++i)
            open.push_back(H5Gcreate2(open.back(), "f", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        // Closes the innermost group first and the file after all groups, as HDF5 keeps a file
        // open while objects in it are still open.
        for (auto it = open.rbegin(); it != open.rend(); ++it) H5Gclose(*it);
        H5Fclose(f);
        H5Pclose(fcpl);
    }
    MatFile m = read_mat_file(p, {.register_vectors = false});
    const DataValue* v = &m.variables.at("deep");
    int levels = 0;
    // Every level has the single field "f", so the walk goes straight down until it meets a value
    // that is no structure.
    while (v->is_struct()) {
        v = &v->as_struct().at("f");
        ++levels;
    }
    // "deep" is level 0, and the groups down to level 32 are read as structures, which makes 33.
    // The group at level 33 becomes the marker text, and the seven groups below it do not appear.
    EXPECT_EQ(levels, 33);
    EXPECT_EQ(v->text(), "<max recursion depth>");
}

// ---- lookups, formatting, summary --------------------------------------------

TEST_F(MatReading, LookupsAndTheirMessages) {
    expect_error<PathMissing>([&] { (void)read_mat_file(root / "none.mat"); },
                              "Path not found: " + format_path(root / "none.mat"));
    // The folder has the right extension, so the message about it not being a file is the one to
    // expect.
    fs::create_directory(root / "d.mat");
    expect_error<PathMissing>([&] { (void)read_mat_file(root / "d.mat"); },
                              "Not a file: " + format_path(root / "d.mat"));
    // The extension is what gets this file refused; its three bytes do not matter for the message.
    write_bytes(root / "x.txt", {1, 2, 3});
    expect_error<InvalidValue>([&] { (void)read_mat_file(root / "x.txt"); },
                               "Expected a .mat file, got: " + format_path(root / "x.txt"));

    // The lookups work on a MatFile filled in memory, so no file is needed from here on.
    MatFile m;
    DataValue::Struct a;
    a.set("a", DataValue(1.0));
    m.variables.set("s", DataValue(a));
    m.variables.set("x", DataValue(2.0));
    // The path runs through s.a, which is a number, so the next step "b" has nothing to look into.
    // The message names the step that failed and the kind of value it met.
    expect_error<WrongKind>([&] { (void)get_mat_variable("s.a.b", m); },
                            "Cannot resolve field 'b' on non-struct value of type float");
    expect_error<NameMissing>([&] { (void)get_mat_variable("s.q", m); },
                              "Field 'q' not found in struct 's.q'. Available fields: ['a']");
    expect_error<NameMissing>([&] { (void)get_mat_variable("nope", m); },
                              "Variable 'nope' not found. Available: ['s', 'x']");
}

TEST(MatFormatting, FormattedValues) {
    // 100 characters are cut to 77 plus three dots, which makes 80 between the quotes.
    const std::string long_text(100, 'y');
    // The array cases cover one form each: empty, a single element with its value, and longer
    // ones. The nine-element array shows that NaN does not spoil min and max, and that eight
    // elements are printed before the dots. A text containing a single quote switches to double
    // quotes.
    const struct {
        DataValue value;
        std::string text;
    } cases[] = {
        {DataValue(std::string("it's")), "\"it's\""},
        {DataValue(long_text), "'" + std::string(77, 'y') + "...'"},
        {DataValue(2.5), "2.5"},
        {DataValue(true), "True"},
        {DataValue(DataArray(DType(ElementType::Float64), Shape{0, 3})), "ndarray shape=(0, 3) dtype=float64 (empty)"},
        {DataValue(DataArray::copy_of<double>({4.0}, Shape{1})), "ndarray shape=(1,) dtype=float64 value=4.0"},
        {DataValue(DataArray::copy_of<double>({3.0, NAN, -1.25, 1e7, 5, 6, 7, 8, 9})),
         "ndarray shape=(9,) dtype=float64 min=-1.25 max=1e+07 [3.0, nan, -1.25, 10000000.0, 5.0, 6.0, 7.0, 8.0, ...]"},
        {DataValue(DataArray::from_texts({"ab", "c"})), "ndarray shape=(2,) dtype=<U2 ['ab', 'c']"},
        {DataValue(DataValue::List{DataValue(1.0), DataValue("a")}), "list length=2"},
        {DataValue(), "NoneType: None"},
    };
    for (const auto& c : cases) EXPECT_EQ(_format_mat_value(c.value), c.text);
    DataValue::Struct s;
    // Two fields more than the twelve that are listed, so the output has to end in dots while the
    // count still says 14.
    for (int i = 0; i < 14; ++i) s.set("f" + std::to_string(i), DataValue(1.0));
    EXPECT_EQ(_format_mat_value(DataValue(s)),
              "struct/dict with 14 field(s): {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, ...}");
}

TEST(MatFormatting, SummarySortsParametersAndSplitsSections) {
    MatFile m;
    m.path = "rec.mat";
    m.format = "classic";
    m.meta.set("__header__", DataValue("MATLAB 5.0 MAT-file"));
    m.meta.set("__globals__", DataValue(DataValue::List{}));
    // T, Fs and dt are set in this order but printed as dt, Fs, T. That is neither insertion order
    // nor byte order, which would put the capitals first, but alphabetical order regardless of
    // case.
    m.variables.set("T", DataValue(2.0));
    m.variables.set("x", DataValue(DataArray::copy_of<float>({1.f, 2.f})));
    m.variables.set("Fs", DataValue(1000.0));
    m.variables.set("note", DataValue("hello"));
    m.variables.set("dt", DataValue(0.001));
    std::ostringstream out;
    // "Vars" counts the five variables without the two metadata entries, and each variable must
    // appear in exactly one section.
    print_mat_summary(m, {}, out);
    const std::string eq(72, '='), dash(72, '-');
    EXPECT_EQ(out.str(),
              eq + "\nFile   : rec.mat\nFormat : classic\nVars   : 5\n" + dash +
                  "\nMATLAB file metadata\n  __header__: 'MATLAB 5.0 MAT-file'\n  __globals__: list length=0\n" + dash +
                  "\nScalar / parameter variables\n  dt: 0.001\n  Fs: 1000.0\n  T: 2.0\n" + dash +
                  "\nArray / waveform variables\n  x: ndarray shape=(2,) dtype=float32 min=1 max=2 [1.0, "
                  "2.0]\n" +
                  dash + "\nOther variables (structs, cells, strings, ...)\n  note: 'hello'\n" + eq + "\n");
}

// ---- damaged and hostile files ------------------------------------------------

TEST_F(MatReading, DamagedFilesFailCleanlyAndRegisterNothing) {
    // A valid compressed file to damage.
    const fs::path good = root / "good.mat";
    {
        RawSignalFile rec;
        rec.path = good;
        rec.fs = 100;
        rec.dtype_name = "float32";
        std::vector<float> v(5000);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 17);
        rec.signal = DataArray::from_vector(std::move(v));
        write_raw_signal_to_mat(rec);
    }
    std::ifstream in(good, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second case changes bytes 200 to 259, so the file has to be longer than that for the
    // damage to take place.
    ASSERT_GT(bytes.size(), 400u);

    std::vector<std::vector<unsigned char>> damaged;
    damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));  // truncated
    {
        auto flipped = bytes;  // corrupted compressed data
        // XOR with a value other than zero changes every byte it touches. The range starts behind
        // the 128-byte header and the first 8-byte tag, so it hits the contents of the first
        // element.
        for (std::size_t i = 200; i < 260; ++i) flipped[i] ^= 0x5A;
        damaged.push_back(std::move(flipped));
    }
    {
        // An uncompressed matrix announcing 2^31-1 x 2^31-1 doubles in a few bytes.
        Bytes f = level5_header(false);
        // The announced size is close to 2^65 bytes, more than a 64-bit count can hold, while the
        // body has a single double. A check that multiplies without looking for overflow could
        // take it for a small size.
        f.raw(matrix(false, 6, {0x7FFFFFFF, 0x7FFFFFFF}, "huge", doubles(false, {1.0})).b);
        damaged.push_back(f.b);
    }
    {
        // A compressed element whose inner tag claims 4 GiB.
        Bytes inner;
        inner.u32(14);
        // Just the eight bytes of the tag are compressed, so the claimed 4294967280 bytes have
        // nothing behind them.
        inner.u32(0xFFFFFFF0u);
        std::vector<unsigned char> z(64);
        // zn goes in as the capacity of the buffer and comes out as the compressed length, which
        // the outer tag and the copy below then use.
        uLongf zn = z.size();
        compress(z.data(), &zn, inner.b.data(), inner.b.size());
        Bytes f = level5_header(false);
        f.u32(15);
        f.u32(static_cast<std::uint32_t>(zn));
        f.raw(std::vector<unsigned char>(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(zn)));
        damaged.push_back(f.b);
    }
    {
        // A structure whose field-name length is stored as a double far beyond any integer.
        Bytes body;
        Bytes len;
        // 1e21 lies above 2^64, about 1.8e19. Converting such a double to an integer is undefined
        // in C++, so a reader has to check the range before the conversion.
        len.f64(1e21);
        element(body, 9, len);
        Bytes names;
        names.u8('a');
        names.u8('b');
        element(body, 1, names);
        Bytes f = level5_header(false);
        f.raw(matrix(false, 2, {1, 1}, "s", body).b);
        damaged.push_back(f.b);
    }
    {
        // A structure array of 2^31-1 elements without fields: nothing in the file backs the count.
        Bytes body;
        Bytes len;
        len.u32(1);
        element(body, 5, len);
        // An empty name list means no fields, so the element count in the dimensions is the one
        // large number, and no data in the file limits it.
        element(body, 1, Bytes{});
        Bytes f = level5_header(false);
        f.raw(matrix(false, 2, {0x7FFFFFFF, 1}, "s", body).b);
        damaged.push_back(f.b);
    }
    damaged.push_back({'n', 'o', 't', ' ', 'a', ' ', 'M', 'A', 'T'});
    damaged.push_back({});
    // The number in the trace is the position in the order of insertion: 0 is the truncated file,
    // 1 the changed bytes, and 7 the empty file.
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const fs::path p = root / ("bad" + std::to_string(i) + ".mat");
        write_bytes(p, damaged[i]);
        // Registration is left on, so the check after it shows that a failed read leaves no
        // partial entry behind.
        EXPECT_THROW((void)read_mat_file(p), mat::Failure);
        EXPECT_TRUE(DATA_VECTORS.empty());
    }
}

}  // namespace
