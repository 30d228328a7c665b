// Raw signal files: reading, registry entry, summary, selection and conversions.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <matio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "quarnel/parquet/codec.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/registry.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

// Runs f and demands both the exception type E, which the caller names while F is deduced, and the
// exact text of what(). Classes derived from E match too. An exception of another type leaves the
// helper and fails the test. ADD_FAILURE is non-fatal, so the calling test carries on with its
// remaining checks.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Each test runs on a fresh fixture object with its own temporary folder. The registry
// DATA_VECTORS outlives a single test, so it is emptied both before and after; otherwise an entry
// left by one test could satisfy or break the registry checks of another.
class RawFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quarnel-raw-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and root
        // may be set only after the call. A failed assertion here makes the framework skip the
        // test body.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        clear_data_vectors();
    }
    void TearDown() override {
        clear_data_vectors();
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Takes a path relative to root and creates missing parent folders, so "sub/c.sig" works
    // directly. The stream closes on return, so the bytes are in the file before the caller reads
    // it. An empty vector gives a file of zero bytes.
    fs::path write_bytes(const fs::path& rel, const std::vector<unsigned char>& bytes) {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Little-endian int16 samples.
    fs::path write_int16(const fs::path& rel, const std::vector<std::int16_t>& samples) {
        std::vector<unsigned char> bytes;
        for (auto s : samples) {
            // The unsigned copy makes the shift independent of the sign, and writing low byte then
            // high byte fixes the order whatever the host. For example, -2 becomes 0xFFFE and is
            // stored as FE FF.
            const auto u = static_cast<std::uint16_t>(s);
            bytes.push_back(static_cast<unsigned char>(u & 0xFF));
            bytes.push_back(static_cast<unsigned char>(u >> 8));
        }
        return write_bytes(rel, bytes);
    }
    fs::path root;
};

TEST_F(RawFiles, ReadsLittleEndianSamples) {
    // The values expose a wrong byte order or a lost sign: 1 is stored as 01 00 and would read as
    // 256 if swapped, and the last two are the ends of the int16 range.
    const fs::path p = write_int16("DS01.SIG", {1, -2, 32767, -32768});
    const RawSignalFile r = read_raw_signal_file(p, 1000);
    EXPECT_EQ(r.path, p);
    EXPECT_EQ(r.dtype_name, "int16");
    EXPECT_EQ(r.signal.dtype().name(), "int16");
    ASSERT_EQ(r.signal.shape(), Shape{4});
    EXPECT_EQ(r.signal.data<std::int16_t>()[1], -2);
    EXPECT_EQ(r.signal.data<std::int16_t>()[3], -32768);
    EXPECT_EQ(r.fs, 1000.0);

    // 1.0f and -2.5f as little-endian float32.
    const fs::path f = write_bytes("f.sig", {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0});
    // A type may be requested by an alias; the result carries the canonical name "float32".
    const RawSignalFile rf = read_raw_signal_file(f, 8000.0, {.dtype = std::string("floating-point")});
    EXPECT_EQ(rf.dtype_name, "float32");
    EXPECT_EQ(rf.signal.data<float>()[0], 1.0f);
    EXPECT_EQ(rf.signal.data<float>()[1], -2.5f);
    // The same 8 bytes read as 2-byte samples give 4 values. Here the type is passed as a DType
    // instead of a string.
    EXPECT_EQ(read_raw_signal_file(f, 1, {.dtype = DType(ElementType::Int16)}).n_samples(), 4u);
}

TEST_F(RawFiles, SampleCountsAndSizeErrors) {
    const fs::path p = write_bytes("x.sig", std::vector<unsigned char>(2048, 0));
    EXPECT_EQ(read_raw_signal_file(p, 1.0).n_samples(), 1024u);
    EXPECT_EQ(read_raw_signal_file(p, 1.0, {.dtype = std::string("float32")}).n_samples(), 512u);
    // Six bytes would be three int16 samples, but leave a remainder of 2 when divided by 4. The
    // message names the type canonically, although "f32" was requested.
    const fs::path odd = write_bytes("odd.sig", std::vector<unsigned char>(6, 0));
    expect_error<InvalidValue>(
        [&] { (void)read_raw_signal_file(odd, 1.0, {.dtype = std::string("f32")}); },
        "File size (6 bytes) is not a multiple of float32 sample size (4 bytes): " + format_path(odd));
    // Zero is a multiple of every sample size, so an empty file is a valid signal without samples,
    // not an error.
    const fs::path empty = write_bytes("empty.sig", {});
    EXPECT_EQ(read_raw_signal_file(empty, 1.0).n_samples(), 0u);
}

TEST_F(RawFiles, ArgumentErrors) {
    const fs::path p = write_int16("a.sig", {1});
    // The message repeats the rate in the form it was passed: integer 0 prints as "0", double 0.0
    // as "0.0". NaN needs care in the reader, because a plain "fs <= 0" test is false for it.
    expect_error<InvalidValue>([&] { (void)read_raw_signal_file(p, 0); }, "fs must be positive, got 0");
    expect_error<InvalidValue>([&] { (void)read_raw_signal_file(p, 0.0); }, "fs must be positive, got 0.0");
    expect_error<InvalidValue>([&] { (void)read_raw_signal_file(p, -5); }, "fs must be positive, got -5");
    expect_error<InvalidValue>([&] { (void)read_raw_signal_file(p, std::nan("")); }, "fs must be positive, got nan");
    EXPECT_THROW((void)read_raw_signal_file(p, 1.0, {.dtype = std::string("float64")}), InvalidValue);
    // The two path failures share a type but not a message: this path does not exist, while root
    // below exists and is a folder.
    expect_error<PathMissing>([&] { (void)read_raw_signal_file(root / "none.sig", 1.0); },
                              "Path not found: " + format_path(root / "none.sig"));
    expect_error<PathMissing>([&] { (void)read_raw_signal_file(root, 1.0); },
                              "Raw signal file not found: " + format_path(root));
}

TEST_F(RawFiles, MetaAndRegistryEntry) {
    const fs::path p = write_int16("rec.sig", {0, 1, 2});
    // The rate is passed as an integer, and the metadata is expected to keep it as one, whereas T
    // comes out as a double. Three int16 samples account for the 6 bytes.
    const RawSignalFile r = read_raw_signal_file(p, 3);
    EXPECT_EQ(r.meta.keys(), (std::vector<std::string>{"n_samples", "n_bytes", "dtype", "fs", "dt", "T", "byteorder"}));
    EXPECT_EQ(r.meta.at("n_bytes"), DataValue(std::int64_t{6}));
    EXPECT_EQ(r.meta.at("fs"), DataValue(std::int64_t{3}));
    EXPECT_EQ(r.meta.at("T"), DataValue(1.0));  // a division: 3 / 3
    EXPECT_EQ(r.meta.at("byteorder"), DataValue("little"));

    // Without a store_key, the entry is named after the file without its extension: "rec.sig"
    // becomes "rec".
    ASSERT_TRUE(DATA_VECTORS.contains("rec"));
    const ValueMap& entry = DATA_VECTORS.at("rec");
    EXPECT_EQ(entry.keys(), (std::vector<std::string>{"signal", "fs", "dt", "T"}));
    // The registry entry and the returned record use one buffer, so changing samples through
    // either would show in both.
    EXPECT_TRUE(entry.at("signal").array().shares_storage_with(r.signal));
    // The scalars are registered as zero-dimensional float64 arrays, even though the rate was
    // given as an integer.
    for (const char* k : {"fs", "dt", "T"}) {
        EXPECT_EQ(entry.at(k).array().ndim(), 0u);
        EXPECT_EQ(entry.at(k).array().dtype().name(), "float64");
    }
    EXPECT_EQ(entry.at("fs").array().data<double>()[0], 3.0);
    EXPECT_EQ(entry.at("T").array().data<double>()[0], r.T());

    (void)read_raw_signal_file(p, 3, {.store_key = std::string("mine")});
    EXPECT_TRUE(DATA_VECTORS.contains("mine"));
    // Earlier reads left entries behind; without this clearing, the emptiness check could not show
    // that register_vectors = false adds nothing.
    clear_data_vectors();
    (void)read_raw_signal_file(p, 3, {.register_vectors = false});
    EXPECT_TRUE(DATA_VECTORS.empty());
}

TEST_F(RawFiles, Summary) {
    const fs::path p = write_int16("s.sig", {5, -7, 2, 0});
    std::ostringstream out;
    // The summary prints the integer rate 1000 as "1000.0", unlike the converters, which print
    // "1000". The derived values are dt = 1 / 1000 = 0.001 and T = 4 / 1000 = 0.004.
    print_raw_signal_summary(read_raw_signal_file(p, 1000, {.register_vectors = false}), out);
    EXPECT_EQ(out.str(), "File      : " + format_path(p) +
                             "\n"
                             "  dtype   : int16\n"
                             "  samples : 4\n"
                             "  fs      : 1000.0 Hz\n"
                             "  dt      : 0.001 s\n"
                             "  T       : 0.004 s\n"
                             "  signal  : shape=(4,), dtype=int16, min=-7, max=5\n");
    std::ostringstream empty;
    print_raw_signal_summary(read_raw_signal_file(write_int16("e.sig", {}), 2.0, {.register_vectors = false}), empty);
    // An empty signal has no extremes, so the line must end right after the type. The newline in
    // the searched text is what proves that min and max are left out.
    EXPECT_NE(empty.str().find("  signal  : shape=(0,), dtype=int16\n"), std::string::npos);
}

TEST_F(RawFiles, ExtensionsAndSelection) {
    // Surrounding blanks are trimmed, letters lowered and the leading dot added only where it is
    // missing. A string of blanks trims to nothing and is refused below.
    for (const char* e : {"sig", ".SIG", " SIG ", "Sig"}) EXPECT_EQ(_normalize_raw_extension(e), ".sig");
    expect_error<InvalidValue>([] { (void)_normalize_raw_extension("  "); },
                               "Raw-signal extension must be non-empty (e.g. 'sig').");

    write_int16("a.sig", {1});
    write_int16("b.SIG", {1});
    write_int16("notes.txt", {1});
    write_int16("sub/c.sig", {1});
    // A folder whose name matches the extension; it must not appear in the selections below.
    fs::create_directories(root / "dir.sig");
    // Strips the random temporary root and uses forward slashes, so selections can be compared as
    // fixed strings, order included.
    const auto rel = [&](const std::vector<fs::path>& v) {
        std::vector<std::string> out;
        for (const auto& p : v) out.push_back(p.lexically_relative(root).generic_string());
        return out;
    };
    EXPECT_EQ(rel(_iter_raw_signal_paths(root, "SIG")), (std::vector<std::string>{"a.sig", "b.SIG"}));
    EXPECT_EQ(rel(_iter_raw_signal_paths(root, "sig", true)),
              (std::vector<std::string>{"a.sig", "b.SIG", "sub/c.sig"}));
    // A path to a single file is returned as it is, without the extension filter: "notes.txt"
    // passes although the default extension is "sig".
    EXPECT_EQ(rel(_iter_raw_signal_paths(root / "notes.txt")), std::vector<std::string>{"notes.txt"});
    EXPECT_THROW((void)_iter_raw_signal_paths(root / "missing"), PathMissing);
}

TEST_F(RawFiles, SingleFileToMatNamesTheVariableAfterTheFile) {
    const fs::path p = write_int16("DS01.SIG", {1, 2, 3, 4});
    std::ostringstream out;
    // The destination has no .mat suffix, so it is taken as a folder and the file name is built
    // from the source: DS01.SIG becomes mat/DS01.mat.
    const fs::path written = convert_raw_signal_file_to_mat(p, root / "mat", 1000, {}, out);
    EXPECT_EQ(written, root / "mat" / "DS01.mat");
    EXPECT_EQ(out.str(), "Source raw signal file    : " + format_path(p) +
                             "\n"
                             "Destination MATLAB file   : " +
                             format_path(written) +
                             "\n"
                             "  dtype     : int16\n"
                             "  samples   : 4\n"
                             "  fs        : 1000 Hz\n"
                             "  dt        : 0.001 s\n"
                             "  T         : 0.004 s\n");
    mat_t* mat = Mat_Open(written.string().c_str(), MAT_ACC_RDONLY);
    ASSERT_NE(mat, nullptr);
    std::vector<std::string> names;
    // Reads the variable headers one by one until null marks the end. Each returned variable
    // belongs to the caller, so its name is copied before it is freed.
    while (matvar_t* v = Mat_VarReadNextInfo(mat)) {
        names.emplace_back(v->name);
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    // Fatal on purpose, since front() on an empty vector is undefined. The next check also fixes
    // the order: the signal is the first variable in the file.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "DS01");
    EXPECT_TRUE(DATA_VECTORS.contains("DS01"));  // single-file converters register by default

    // The folder exists by now because the conversion above created it, so the failure is "not
    // found as a raw signal file" rather than a missing path.
    expect_error<PathMissing>([&] { (void)convert_raw_signal_file_to_mat(root / "mat", root / "out", 1.0); },
                              "Raw signal file not found: " + format_path(root / "mat"));
}

TEST_F(RawFiles, SingleFileToHdf5AndParquet) {
    const fs::path p = write_int16("probe.sig", {1, 2, 3});
    std::ostringstream out;
    // A destination with an HDF5 suffix is used as the file name itself. With verbose off, nothing
    // reaches the stream.
    const fs::path h5 = convert_raw_signal_file_to_hdf5(p, root / "x.hdf5", 50.0, {.verbose = false}, out);
    EXPECT_EQ(h5, root / "x.hdf5");
    EXPECT_EQ(out.str(), "");
    const hid_t file = H5Fopen(h5.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    // H5Lexists returns a positive value for a present link, zero for an absent one and a negative
    // value on error, hence the comparison with zero. The signal lies in the group "variables",
    // the rate at the root.
    EXPECT_GT(H5Lexists(file, "variables/probe", H5P_DEFAULT), 0);
    EXPECT_GT(H5Lexists(file, "fs", H5P_DEFAULT), 0);
    H5Fclose(file);

    // signal_name changes the column but not the file, which is still named after the source. The
    // slash in "left/right" must survive in the column name without being treated as a path.
    const fs::path pq = convert_raw_signal_file_to_parquet(
        p, root / "pq", 50.0, {.dtype = std::string("int"), .signal_name = std::string("left/right")}, out);
    EXPECT_EQ(pq, root / "pq" / "probe.parquet");
    const auto table = parquet::read_parquet_table(pq);
    std::vector<std::string> names;
    for (const auto& c : table.columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"left/right", "fs", "dt", "T"}));
    EXPECT_EQ(table.num_rows(), 3u);
    EXPECT_NE(out.str().find("Destination Parquet file  : "), std::string::npos);
    EXPECT_NE(out.str().find("  fs        : 50.0 Hz\n"), std::string::npos);
}

TEST_F(RawFiles, DirectoryConversionWithSkippedFile) {
    write_int16("in/a.sig", {1, 2});
    write_bytes("in/b.sig", {1, 2, 3});  // odd size: not int16 samples
    write_int16("in/c.SIG", {1, 2, 3});
    write_int16("in/readme.txt", {1, 2});
    const fs::path dest = root / "out";
    std::ostringstream out;
    // The counter runs over all three selected files, so the skipped one still takes [2/3], while
    // the returned list holds only files that were written. readme.txt is filtered out by its
    // extension and is not counted.
    const auto written = convert_raw_signal_directory_to_mat(root / "in", dest, 100, {.skip_invalid = true}, out);
    EXPECT_EQ(written, (std::vector<fs::path>{dest / "a.mat", dest / "c.mat"}));
    EXPECT_EQ(
        out.str(),
        "Source raw-signal directory : " + format_path(root / "in") +
            "\n"
            "Destination MATLAB directory: " +
            format_path(dest) +
            "\n"
            "Extension / dtype / fs      : .sig / int16 / 100\n"
            "Files to convert            : 3\n"
            "  [1/3] a.sig -> a.mat (2 samples, dtype=int16)\n"
            "  [2/3] SKIP b.sig (InvalidValue: File size (3 bytes) is not a multiple of int16 sample size (2 bytes): " +
            format_path(root / "in" / "b.sig") +
            ")\n"
            "  [3/3] c.SIG -> c.mat (3 samples, dtype=int16)\n"
            "Done. Wrote 2 MATLAB file(s) to " +
            format_path(dest) +
            "\n"
            "Skipped 1 invalid raw signal file(s).\n");
    EXPECT_TRUE(DATA_VECTORS.empty());  // directory converters never register

    // Without skip_invalid, the odd-sized b.sig ends the run with an exception. Files are handled
    // in name order, so a.sig is already converted by then.
    EXPECT_THROW((void)convert_raw_signal_directory_to_hdf5(root / "in", root / "h5", 100, {.verbose = false}),
                 InvalidValue);
    EXPECT_TRUE(fs::exists(root / "h5" / "a.h5"));  // written before the failure, kept

    // Choosing "txt" leaves the invalid b.sig out of the run. The 4 bytes of readme.txt make
    // exactly one float32 sample, so the conversion succeeds.
    const auto pq = convert_raw_signal_directory_to_parquet(
        root / "in", root / "pq", 100.5, {.dtype = std::string("float32"), .extension = "txt", .verbose = false});
    EXPECT_EQ(pq, std::vector<fs::path>{root / "pq" / "readme.parquet"});
}

TEST_F(RawFiles, DirectoryConversionArgumentFailures) {
    write_int16("in/a.sig", {1, 2});
    const fs::path dest = root / "out";
    std::ostringstream out;
    EXPECT_THROW(
        (void)convert_raw_signal_directory_to_mat(root / "in", dest, 100, {.dtype = std::string("double")}, out),
        InvalidValue);
    // The header stops at the sample-type line, before any file is read.
    EXPECT_EQ(out.str(), "Source raw-signal directory : " + format_path(root / "in") +
                             "\n"
                             "Destination MATLAB directory: " +
                             format_path(dest) + "\n");
    // Wrong arguments stop the run even when invalid files would be skipped.
    EXPECT_THROW((void)convert_raw_signal_directory_to_mat(
                     root / "in", dest, 100, {.dtype = std::string("double"), .skip_invalid = true, .verbose = false}),
                 InvalidValue);
    // A bad rate would fail for every file alike. It must therefore surface as an error instead of
    // being reported as a series of skipped files, and no output may appear.
    expect_error<InvalidValue>(
        [&] {
            (void)convert_raw_signal_directory_to_mat(root / "in", dest, 0, {.skip_invalid = true, .verbose = false});
        },
        "fs must be positive, got 0");
    EXPECT_FALSE(fs::exists(dest / "a.mat"));

    expect_error<PathNotFolder>([&] { (void)convert_raw_signal_directory_to_mat(root / "in" / "a.sig", dest, 1); },
                                "signal_directory must be a directory: " + format_path(root / "in" / "a.sig"));
    // The message shows the normalized extension: "DAT" is searched for and reported as ".dat".
    expect_error<PathMissing>(
        [&] { (void)convert_raw_signal_directory_to_mat(root / "in", dest, 1, {.extension = "DAT"}); },
        "No raw signal files with extension '.dat' under " + format_path(root / "in"));
}

}  // namespace

namespace {

// Facts about the raw files of the corpus, as numpy's fromfile reads them.
struct CorpusRawCase {
    const char* file;
    // Serves both as the requested type and as the name the result must report.
    const char* dtype;
    std::size_t n_samples;
    std::vector<double> first;  // leading samples (NaN / infinities allowed)
    double last;
    // Infinities and NaN are excluded, so a file containing both still has finite extremes.
    double min;  // over finite samples
    double max;
    std::size_t nan_count;
};

// NaN is unequal to itself and needs its own branch. The sign comparison is there because 0.0 ==
// -0.0 holds, and a lost minus sign on zero would otherwise pass.
bool same_sample(double got, double want) {
    if (std::isnan(want)) return std::isnan(got);
    return got == want && std::signbit(got) == std::signbit(want);
}

TEST(RawCorpus, ReadsLikeNumpyFromfile) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const fs::path dir = fs::path(ONDREL_CORPUS_DIR) / "raw" / "numpy";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not present: " << dir;
    // Most files appear under both types, so the rows check each other. In float32_specials.sig,
    // NaN is 0x7FC00000, stored low half first, and reads as the int16 pair 0, 32704; infinity
    // gives 0, 32640. The float literals are widened to double because samples are compared as
    // doubles, and the unrounded decimal would not be equal.
    const CorpusRawCase cases[] = {
        {"float32_specials.sig", "int16", 16, {0, 32704, 0, 32640, 0, -128}, 16128, -32768, 32704, 0},
        {"float32_specials.sig",
         "float32",
         8,
         {nan, inf, -inf, -0.0, static_cast<double>(1e-45f), static_cast<double>(3.4028235e+38f)},
         0.5,
         -1.0,
         static_cast<double>(3.4028235e+38f),
         1},
        {"odd_size_6_bytes.sig", "int16", 3, {1, -1, 32767}, 32767, -1, 32767, 0},
        {"ramp_int16_100.SIG", "int16", 100, {-15000, -14700, -14400, -14100, -13800, -13500}, 14700, -15000, 14700, 0},
        {"ramp_int16_100.SIG",
         "float32",
         50,
         {static_cast<double>(-19042.703f), static_cast<double>(-484926.0f), static_cast<double>(-12896792.0f)},
         static_cast<double>(0.00022527669f),
         static_cast<double>(-1.415567e+38f),
         static_cast<double>(0.00022527669f),
         0},
        {"sine_float32_512.sig", "int16", 1024, {0, 0, -17308, 15638, -29208, 15766}, -17130, -29208, 27395, 0},
        {"sine_float32_512.sig",
         "float32",
         512,
         {0.0, static_cast<double>(0.036800757f), static_cast<double>(0.07351285f), static_cast<double>(0.110047854f)},
         static_cast<double>(-0.036800757f),
         -0.75,
         0.75,
         0},
        {"sine_int16_1024.sig", "int16", 1024, {0, 1472, 2941, 4402, 5853, 7289}, -1472, -30000, 30000, 0},
        {"sine_int16_1024.sig",
         "float32",
         512,
         {static_cast<double>(1.8055593e-35f), static_cast<double>(1.4045264e-28f)},
         static_cast<double>(-2.5047007e+35f),
         static_cast<double>(-2.5047007e+35f),
         static_cast<double>(1.7805137e+32f),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.dtype);
        const RawSignalFile r =
            read_raw_signal_file(dir / c.file, 1000, {.dtype = std::string(c.dtype), .register_vectors = false});
        // Fatal, because the indexing below relies on this count. The last index is n_samples - 1,
        // which would wrap around for zero samples, so the empty file is checked apart from the
        // table.
        ASSERT_EQ(r.n_samples(), c.n_samples);
        EXPECT_EQ(r.signal.dtype().name(), c.dtype);
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_TRUE(same_sample(r.signal.as_double(i), c.first[i]))
                << "sample " << i << ": " << r.signal.as_double(i);
        EXPECT_TRUE(same_sample(r.signal.as_double(c.n_samples - 1), c.last));
        const ArrayStats st = array_stats(r.signal, true);
        EXPECT_EQ(st.min_value, c.min);
        EXPECT_EQ(st.max_value, c.max);
        EXPECT_EQ(st.nan_count, c.nan_count);
    }
    for (const char* dtype : {"int16", "float32"})
        EXPECT_EQ(read_raw_signal_file(dir / "empty_0_bytes.sig", 1.0,
                                       {.dtype = std::string(dtype), .register_vectors = false})
                      .n_samples(),
                  0u);
    // The table reads this same file successfully as three int16 samples; only the 4-byte type
    // refuses it.
    expect_error<InvalidValue>(
        [&] { (void)read_raw_signal_file(dir / "odd_size_6_bytes.sig", 1.0, {.dtype = std::string("float32")}); },
        "File size (6 bytes) is not a multiple of float32 sample size (4 bytes): " +
            format_path(dir / "odd_size_6_bytes.sig"));
    // The upper-case extension is selected with the default "sig".
    const auto selected = _iter_raw_signal_paths(dir);
    // The empty and the odd-sized files count too: selection goes by name and does not check
    // whether the size fits a sample type.
    EXPECT_EQ(selected.size(), 6u);
}

}  // namespace
