// Conversions between Parquet and HDF5, merges, stacking and the CSV / WAV
// exports, through the library. HDF5 layouts are checked with the HDF5 C API
// directly, Parquet files with the codec's table reader.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "quarnel/convert/merges.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/stacking.h"
#include "quarnel/convert/table_export.h"
#include "quarnel/errors.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/registry.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

// Compares unequal even to itself, so a value that should be NaN is checked with std::isnan or by
// how it is written out, not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Runs f and passes only if it throws E, or a type derived from E, with exactly this message. The
// handler for E has to come before the one for std::exception, which would otherwise take the
// expected error too. Failures are recorded without ending the calling test, so the checks after
// it still run.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what() << "; expected: " << message;
    }
}

// Opens in binary mode so that line ends and Parquet bytes arrive unchanged. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The newline is dropped from each line, and one at the very end adds no empty last line: "a\nb\n"
// gives two entries. Empty text gives an empty list, so callers that index the result check its
// size first or know that the report has that many lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Root attribute names in creation order, and the type class / size of one.
std::vector<std::string> attribute_names(hid_t loc) {
    std::vector<std::string> names;
    H5O_info_t info;
    // Asks for the attribute count alone; no other field of info may be relied on after this call.
    EXPECT_GE(H5Oget_info2(loc, &info, H5O_INFO_NUM_ATTRS), 0);
    for (hsize_t i = 0; i < info.num_attrs; ++i) {
        // Walks by creation order rather than by name, which lets the tests compare the order in
        // which the writer added the attributes.
        hid_t a = H5Aopen_by_idx(loc, ".", H5_INDEX_CRT_ORDER, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        // Leaves room for 255 characters and the terminator; a longer name would come back cut
        // short.
        char name[256] = {};
        H5Aget_name(a, sizeof name, name);
        names.emplace_back(name);
        H5Aclose(a);
    }
    return names;
}

// Reads a variable-length UTF-8 string. HDF5 allocates the characters itself, so they are copied
// into the std::string first and then given back with H5free_memory. If the attribute is absent or
// holds a null string, p stays null and the result is an empty text.
std::string text_attribute(hid_t loc, const char* name) {
    hid_t a = H5Aopen(loc, name, H5P_DEFAULT);
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    char* p = nullptr;
    H5Aread(a, t, &p);
    std::string s = p ? p : "";
    H5free_memory(p);
    H5Tclose(t);
    H5Aclose(a);
    return s;
}

// Looks at the type as stored: integer class, four bytes, two's complement sign. Reading the value
// could not tell this, because H5Aread converts any integer width to the requested one.
bool is_int32_attribute(hid_t loc, const char* name) {
    hid_t a = H5Aopen(loc, name, H5P_DEFAULT);
    hid_t t = H5Aget_type(a);
    const bool ok = H5Tget_class(t) == H5T_INTEGER && H5Tget_size(t) == 4 && H5Tget_sign(t) == H5T_SGN_2;
    H5Tclose(t);
    H5Aclose(a);
    return ok;
}

// HDF5 converts the stored integer to long long, so this works for whatever width was written. A
// failed read leaves the result at 0.
long long int_attribute(hid_t loc, const char* name) {
    hid_t a = H5Aopen(loc, name, H5P_DEFAULT);
    long long v = 0;
    H5Aread(a, H5T_NATIVE_LLONG, &v);
    H5Aclose(a);
    return v;
}

// Reads a whole dataset of variable-length strings as pointers that HDF5 allocates. They are
// copied out before H5Dvlen_reclaim frees them, and that call still needs the type and the
// dataspace, so both are closed after it. A null entry becomes an empty text.
std::vector<std::string> string_list(hid_t file, const char* name) {
    hid_t d = H5Dopen2(file, name, H5P_DEFAULT);
    hid_t s = H5Dget_space(d);
    const auto n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(s));
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    std::vector<char*> ptrs(n);
    H5Dread(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, ptrs.data());
    std::vector<std::string> out;
    for (char* p : ptrs) out.emplace_back(p ? p : "");
    H5Dvlen_reclaim(t, s, H5P_DEFAULT, ptrs.data());
    H5Tclose(t);
    H5Sclose(s);
    H5Dclose(d);
    return out;
}

// Reads any numeric dataset converted to double and flattened to one dimension, so integer columns
// can be compared through it too. Integers beyond 2^53 would lose their last digits here; the
// tests use small ones.
std::vector<double> doubles(hid_t loc, const char* name) {
    hid_t d = H5Dopen2(loc, name, H5P_DEFAULT);
    hid_t s = H5Dget_space(d);
    std::vector<double> v(static_cast<std::size_t>(H5Sget_simple_extent_npoints(s)));
    H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Sclose(s);
    H5Dclose(d);
    return v;
}

// Gives each test a fresh temporary folder under root and clears the data vectors before and after
// it, so that neither files nor vectors carry over from one test to the next.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quarnel-convert-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, which is why the template is a mutable
        // string and root is taken from it only afterwards. If it fails, the assertion ends SetUp,
        // googletest skips the test body, and root stays empty.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        clear_data_vectors();
    }
    void TearDown() override {
        clear_data_vectors();
        std::error_code ec;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        fs::remove_all(root, ec);
    }

    // A Parquet file of the given columns.
    fs::path parquet(const fs::path& rel, std::vector<Column> columns) {
        // rel may name subfolders, as in "in/a.parquet"; they are created here because the writer
        // is handed a finished path.
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        Table t;
        t.columns = std::move(columns);
        _write_parquet_table(p, t);
        return p;
    }
    // An HDF5 table file of the given vectors.
    fs::path hdf5(const fs::path& rel, const std::vector<std::pair<std::string, DataArray>>& vectors) {
        // The record stands for a source file that does not exist: its path is both what the
        // writer records as the source and where it writes. variable_names fixes the order of the
        // vectors, so every name has to be added there as well as to variables. The path returned
        // is the writer's, which may differ in its extension.
        ParquetDataFile rec;
        rec.path = root / rel;
        for (const auto& [name, a] : vectors) {
            rec.variables.set(name, a);
            rec.variable_names.push_back(name);
        }
        fs::create_directories(rec.path.parent_path());
        return write_parquet_to_hdf5(rec, rec.path);
    }
    std::vector<fs::path> files_in(const fs::path& folder) {
        std::vector<fs::path> out;
        // Throws if the folder does not exist, so a test that expects files also notices a missing
        // output folder.
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
        // Directory iteration has no defined order; sorting makes the result comparable with a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
};

// ---------------------------------------------------------------------------
// Parquet -> HDF5

TEST_F(Convert, ParquetToHdf5LayoutAttributesAndCollidingNames) {
    // A slash separates groups in an HDF5 path, so "x/y" cannot be a dataset name as it stands.
    // Both "x/y" and "x:y" turn into "x_y", which forces the writer to tell them apart. The last
    // list of "label" is its validity mask: the second text is missing, not empty.
    const fs::path src = parquet(
        "t.parquet", {Column::of("x/y", ColumnType::Float64, std::vector<double>{1, 2, 3}),
                      Column::of("x:y", ColumnType::Int64, std::vector<std::int64_t>{4, 5, 6}),
                      Column::of("flag", ColumnType::Bool, std::vector<std::uint8_t>{1, 0, 1}),
                      Column::of("label", ColumnType::String, std::vector<std::string>{"a", "", "c"}, {1, 0, 1})});
    std::ostringstream out;
    const fs::path written = convert_parquet_file_to_hdf5(src, root / "h5", {}, out);
    EXPECT_EQ(written, root / "h5" / "t.h5");
    EXPECT_EQ(lines_of(out.str()), (std::vector<std::string>{
                                       "Source Parquet file       : " + format_path(src),
                                       "Destination HDF5 directory: " + format_path(root / "h5"),
                                       "Saved HDF5                : " + format_path(written),
                                       "  variables : 4",
                                       "  samples   : 3",
                                   }));

    hid_t f = H5Fopen(written.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    // Compares the order as well as the names, since attribute_names lists them as they were
    // created.
    EXPECT_EQ(attribute_names(f), (std::vector<std::string>{"description", "source_format", "source_path",
                                                            "source_name", "n_samples", "n_variables"}));
    EXPECT_EQ(text_attribute(f, "description"), "Data vectors converted from Apache Parquet");
    EXPECT_EQ(text_attribute(f, "source_format"), "parquet");
    EXPECT_EQ(text_attribute(f, "source_name"), "t.parquet");
    EXPECT_TRUE(is_int32_attribute(f, "n_samples"));
    EXPECT_TRUE(is_int32_attribute(f, "n_variables"));
    EXPECT_EQ(int_attribute(f, "n_samples"), 3);
    EXPECT_EQ(string_list(f, "variable_names"), (std::vector<std::string>{"x/y", "x:y", "flag", "label"}));
    // The first column gets the plain name and the second the suffix "_2"; the original_name
    // attribute on each dataset keeps the name that was replaced.
    hid_t first = H5Dopen2(f, "variables/x_y", H5P_DEFAULT);
    hid_t second = H5Dopen2(f, "variables/x_y_2", H5P_DEFAULT);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(text_attribute(first, "original_name"), "x/y");
    EXPECT_EQ(text_attribute(second, "original_name"), "x:y");
    // The values 4, 5, 6 show that the suffixed dataset holds the data of "x:y" and not a second
    // copy of "x/y".
    EXPECT_EQ(doubles(f, "variables/x_y_2"), (std::vector<double>{4, 5, 6}));
    // Compressed with deflate by default.
    hid_t plist = H5Dget_create_plist(first);
    // Exactly one filter is expected, so adding another one, such as shuffle, would fail here as
    // well.
    EXPECT_EQ(H5Pget_nfilters(plist), 1);
    H5Pclose(plist);
    // Booleans as the 8-bit FALSE/TRUE enumeration.
    hid_t flag = H5Dopen2(f, "variables/flag", H5P_DEFAULT);
    hid_t ft = H5Dget_type(flag);
    EXPECT_EQ(H5Tget_class(ft), H5T_ENUM);
    EXPECT_EQ(H5Tget_size(ft), 1u);
    H5Tclose(ft);
    H5Dclose(flag);
    H5Dclose(first);
    H5Dclose(second);
    H5Fclose(f);

    // Both read back under their own names; the missing text is an empty text.
    const ParquetDataFile back = read_hdf5_file(written, {.columns = {}, .store_key = {}, .register_vectors = false});
    // The reader gives back the original names, not the dataset names "x_y" and "x_y_2".
    EXPECT_EQ(back.variable_names, (std::vector<std::string>{"x/y", "x:y", "flag", "label"}));
    EXPECT_EQ(back.get("x:y").as_double(2), 6.0);
    EXPECT_EQ(back.get("label").text_at(1), "");
}

TEST_F(Convert, ParquetFileChecksAndColumnOrder) {
    const fs::path txt = root / "data.txt";
    std::ofstream(txt) << "not parquet at all";
    expect_error<InvalidValue>([&] { (void)convert_parquet_file_to_hdf5(txt, root / "h5", {.verbose = false}); },
                               "Expected a Parquet file, got: " + format_path(txt));
    // The refusal must come before any output is made.
    EXPECT_FALSE(fs::exists(root / "h5" / "data.h5"));
    expect_error<PathMissing>([&] { (void)convert_parquet_file_to_hdf5(root / "none.parquet", root / "h5"); },
                              "Path not found: " + format_path(root / "none.parquet"));

    const fs::path src = parquet("ab.parquet", {Column::of("a", ColumnType::Float64, std::vector<double>{1, 2}),
                                                Column::of("b", ColumnType::Float64, std::vector<double>{3, 4})});
    ParquetToHdf5Options o;
    // The reverse of the order in the file, so the result shows that the order of the request
    // wins.
    o.columns = std::vector<std::string>{"b", "a"};
    o.register_vectors = false;
    // Without a destination the output lands beside the source, under the same name with ".h5".
    const fs::path h5 = parquet_to_hdf5(src, std::nullopt, o);
    EXPECT_EQ(h5, root / "ab.h5");
    EXPECT_EQ(list_hdf5_variables(h5), (std::vector<std::string>{"b", "a"}));

    // An output with a foreign extension is given ".h5"; overwrite off refuses.
    ParquetDataFile rec = read_parquet_file(src, {.columns = {}, .store_key = {}, .register_vectors = false});
    // The foreign extension is replaced, not extended: "x.data" becomes "x.h5". This file is also
    // what the next check needs, as it refuses to overwrite that same path.
    EXPECT_EQ(write_parquet_to_hdf5(rec, root / "out" / "x.data"), root / "out" / "x.h5");
    Hdf5TableWriteOptions keep;
    keep.overwrite = false;
    expect_error<OutputExists>([&] { (void)write_parquet_to_hdf5(rec, root / "out" / "x.h5", keep); },
                               "Output already exists: " + format_path(root / "out" / "x.h5"));
    // The vectors are still in the record; an empty list of names alone means there is nothing to
    // write.
    rec.variable_names.clear();
    expect_error<InvalidValue>([&] { (void)write_parquet_to_hdf5(rec); },
                               "No variables to write from " + format_path(src));

    // parquet_files_to_hdf5 creates a missing output folder.
    ParquetFilesToHdf5Options many;
    // Two levels are missing, so the folder has to be created along with its parent.
    many.output_dir = root / "new" / "deeper";
    EXPECT_EQ(parquet_files_to_hdf5(root, many), (std::vector<fs::path>{root / "new" / "deeper" / "ab.h5"}));
    // The folder exists by now but holds only "deeper", without a Parquet file in it. Finding no
    // match is reported as PathMissing, just like a path that does not exist.
    expect_error<PathMissing>([&] { (void)load_parquet_files(root / "new"); },
                              "No Parquet files matching '*.parquet' under " + format_path(root / "new"));
}

TEST_F(Convert, ParquetDirectoryReportsAndStopsAtTheFirstFailure) {
    // The broken file sits between two good ones in name order, so the test can tell what happens
    // before a failure from what happens after it.
    parquet("in/a.parquet", {Column::of("v", ColumnType::Float64, std::vector<double>{1, 2, 3})});
    std::ofstream(root / "in" / "b.parquet") << "broken";
    parquet("in/c.parquet", {Column::of("v", ColumnType::Float64, std::vector<double>{1})});
    std::ostringstream out;
    EXPECT_THROW((void)convert_parquet_directory_to_hdf5(root / "in", root / "out", {}, out), Error);
    // The file converted before the failure stays; nothing after it is written.
    EXPECT_EQ(files_in(root / "out"), (std::vector<fs::path>{"a.h5"}));
    const auto lines = lines_of(out.str());
    // Guards the indexing below. Only a lower bound is set, because the report may go on after the
    // fourth line before the error is thrown.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Source Parquet directory : " + format_path(root / "in"));
    EXPECT_EQ(lines[1], "Destination HDF5 directory: " + format_path(root / "out"));
    EXPECT_EQ(lines[2], "Files to convert          : 3");
    EXPECT_EQ(lines[3], "  [1/3] a.parquet -> a.h5 (1 vars, 3 samples)");

    // An existing file passed as the folder gets an error type of its own, apart from that of a
    // missing path.
    expect_error<PathNotFolder>([&] { (void)convert_parquet_directory_to_hdf5(root / "in" / "a.parquet", root); },
                                "parquet_directory must be a directory: " + format_path(root / "in" / "a.parquet"));
}

// ---------------------------------------------------------------------------
// HDF5 -> Parquet

TEST_F(Convert, Hdf5ToParquetRoundTripKeepsValuesAndTypes) {
    // Nanoseconds since the epoch, with NAT_VALUE as the missing time.
    const DataArray times = DataArray::datetimes({0, 1'600'000'000'000'000'000, NAT_VALUE});
    DataArray flags = DataArray::zeros(DType(ElementType::Bool), {3});
    flags.data<bool>()[1] = true;
    // The values are ones that a careless conversion would change: NaN, negative zero, a comma
    // inside a text, an empty text and a character outside ASCII.
    const fs::path h5 = hdf5("r.h5", {{"x", DataArray::copy_of<double>({1.5, NaN, -0.0})},
                                      {"n", DataArray::copy_of<std::int32_t>({-1, 0, 7})},
                                      {"t", times},
                                      {"ok", flags},
                                      {"s", DataArray::from_texts({"a,b", "", "é"})}});
    std::ostringstream out;
    const fs::path pq = convert_hdf5_file_to_parquet(h5, root / "pq", {.register_vectors = false}, out);
    EXPECT_EQ(pq, root / "pq" / "r.parquet");
    // The last line of the report lists the names in file order, so the order is checked here and
    // again by column position below.
    EXPECT_EQ(lines_of(out.str()).back(), "  names     : ['x', 'n', 't', 'ok', 's']");
    const Table t = parquet::read_parquet_table(pq);
    ASSERT_EQ(t.columns.size(), 5u);
    EXPECT_EQ(t.columns[0].type, ColumnType::Float64);
    // NaN in a real column remains a value of the column.
    EXPECT_TRUE(std::isnan(t.columns[0].get<double>()[1]));
    EXPECT_EQ(t.columns[1].type, ColumnType::Int32);
    EXPECT_EQ(t.columns[1].get<std::int32_t>()[2], 7);
    EXPECT_EQ(t.columns[2].type, ColumnType::TimestampNs);
    // A timestamp column is held as 64-bit nanoseconds, so it is read through the integer type.
    EXPECT_EQ(t.columns[2].get<std::int64_t>()[1], 1'600'000'000'000'000'000);
    EXPECT_EQ(t.columns[3].type, ColumnType::Bool);
    EXPECT_EQ(t.columns[4].get<std::string>()[2], "é");

    // Back to HDF5 and to Parquet again: the same table.
    const fs::path again = parquet_to_hdf5(pq, root / "again.h5", {.columns = {}, .register_vectors = false});
    const ParquetDataFile a = read_hdf5_file(again, {.columns = {}, .store_key = {}, .register_vectors = false});
    const ParquetDataFile b = read_hdf5_file(h5, {.columns = {}, .store_key = {}, .register_vectors = false});
    EXPECT_EQ(a.variable_names, b.variable_names);
    for (const auto& name : a.variable_names) {
        if (name == "x") continue;  // NaN != NaN
        // "t" is compared too although it holds NAT_VALUE: unlike NaN, the missing time has to
        // come out equal to itself.
        EXPECT_TRUE(a.get(name) == b.get(name)) << name;
    }
}

TEST_F(Convert, SignalFileToParquetIsRefusedForUnequalLengths) {
    RawSignalFile rec;
    rec.path = root / "tone.h5";
    rec.signal = DataArray::copy_of<float>({0.f, 1.f, 0.f, -1.f});
    rec.fs = 1000.0;
    rec.dtype_name = "float32";
    RawSignalHdf5Options o;
    // Adds the sampling frequency as a vector "fs" of one element beside the four samples. This is
    // what makes the lengths unequal.
    o.with_sampling_frequency = true;
    const fs::path h5 = write_raw_signal_to_hdf5(rec, rec.path, o);
    // The message gives the length of every vector, and the signal appears there under the stem of
    // the file, "tone".
    expect_error<InvalidValue>([&] { (void)convert_hdf5_file_to_parquet(h5, root / "pq", {.verbose = false}); },
                               "Variables have unequal lengths in " + format_path(h5) +
                                   ": {'tone': 4, 'fs': 1}. Parquet requires equal-length columns.");
    EXPECT_FALSE(fs::exists(root / "pq" / "tone.parquet"));
    // A complex vector cannot be stored: nothing is left behind.
    const fs::path c = hdf5("c.h5", {{"z", DataArray::copy_of<std::complex<double>>({{1, 2}, {3, 4}})}});
    EXPECT_THROW((void)convert_hdf5_file_to_parquet(c, root / "pq", {.verbose = false}), WrongKind);
    // Whether the output folder itself was created is left open; it must hold no file, not even a
    // partial one.
    EXPECT_TRUE(!fs::exists(root / "pq") || fs::is_empty(root / "pq"));
    const fs::path wrong = root / "c.dat";
    // The bytes are a valid HDF5 file, so the refusal rests on the extension alone.
    fs::copy_file(c, wrong);
    expect_error<InvalidValue>([&] { (void)convert_hdf5_file_to_parquet(wrong, root); },
                               "Expected an HDF5 file (.h5/.hdf5), got: " + format_path(wrong));
}

TEST_F(Convert, Hdf5DirectorySkipsInvalidFilesWhenAsked) {
    hdf5("in/a.h5", {{"v", DataArray::copy_of<double>({1, 2})}});
    std::ofstream(root / "in" / "b.h5") << "not hdf5";
    // The second accepted extension, ".hdf5", is covered here, and two vectors of one sample make
    // the counts in the report differ from those of a.h5.
    hdf5("in/c.hdf5", {{"v", DataArray::copy_of<double>({3})}, {"w", DataArray::copy_of<double>({4})}});
    std::ostringstream out;
    Hdf5DirectoryToParquetOptions o;
    o.skip_invalid = true;
    const auto written = convert_hdf5_directory_to_parquet(root / "in", root / "out", o, out);
    EXPECT_EQ(written, (std::vector<fs::path>{root / "out" / "a.parquet", root / "out" / "c.parquet"}));
    const auto lines = lines_of(out.str());
    // Three heading lines, one line for each of the three files and two closing lines.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Source HDF5 directory       : " + format_path(root / "in"));
    EXPECT_EQ(lines[1], "Destination Parquet directory: " + format_path(root / "out"));
    EXPECT_EQ(lines[2], "Files to convert            : 3");
    EXPECT_EQ(lines[3], "  [1/3] a.h5 -> a.parquet (1 vars, 2 samples)");
    // Tests only the start of the line, since the rest carries the reason given by the HDF5
    // reader. rfind with position 0 can match nowhere but at the beginning.
    EXPECT_EQ(lines[4].rfind("  [2/3] SKIP b.h5 (", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "  [3/3] c.hdf5 -> c.parquet (2 vars, 1 samples)");
    // The total counts files written, so the numbering runs to 3 while this line says 2.
    EXPECT_EQ(lines[6], "Done. Wrote 2 Parquet file(s) to " + format_path(root / "out"));
    EXPECT_EQ(lines[7], "Skipped 1 invalid HDF5 file(s).");
    // Without skip_invalid the same folder fails at b.h5. a.parquet has been written by then and
    // stays, and c.hdf5 is not reached.
    EXPECT_THROW((void)convert_hdf5_directory_to_parquet(root / "in", root / "out2", {.verbose = false}), Error);
    EXPECT_EQ(files_in(root / "out2"), (std::vector<fs::path>{"a.parquet"}));
}

// ---------------------------------------------------------------------------
// Stacking

struct StackCase {
    const char* what;
    // The rows of first come before those of second in the stacked table.
    std::vector<Column> first;
    std::vector<Column> second;
    std::string dtype;    // of the stacked vector "v"
    std::string printed;  // of its elements
};

TEST(Stacking, ColumnTypesCombineAndGapsBecomeMissing) {
    // A gap is a column that one of the two tables lacks. An int64 column has no way to mark a
    // missing element, so with a gap it becomes float64 and 1 prints as 1.0 beside nan. A text
    // column can hold None and stays an object column. Text combined with numbers turns the
    // numbers into text: 0.1 becomes '0.1'.
    const std::vector<StackCase> cases = {
        {"same int64, no gap",
         {Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{1})},
         {Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{2})},
         "int64",
         "[1, 2]"},
        {"int64 with a gap",
         {Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{1})},
         {Column::of("w", ColumnType::Int64, std::vector<std::int64_t>{2})},
         "float64",
         "[1.0, nan]"},
        {"int32 and int64",
         {Column::of("v", ColumnType::Int32, std::vector<std::int32_t>{1})},
         {Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{-2})},
         "int64",
         "[1, -2]"},
        {"int and real",
         {Column::of("v", ColumnType::Int16, std::vector<std::int16_t>{3})},
         {Column::of("v", ColumnType::Float32, std::vector<float>{0.5f})},
         "float64",
         "[3.0, 0.5]"},
        {"bool stays bool",
         {Column::of("v", ColumnType::Bool, std::vector<std::uint8_t>{1})},
         {Column::of("v", ColumnType::Bool, std::vector<std::uint8_t>{0})},
         "bool",
         "[True, False]"},
        {"repeated text and text",
         {Column::constant("v", ColumnType::String, std::string("c"), 2)},
         {Column::of("v", ColumnType::String, std::vector<std::string>{"a"})},
         "object",
         "['c', 'c', 'a']"},
        {"text and number",
         {Column::of("v", ColumnType::String, std::vector<std::string>{"a"})},
         {Column::of("v", ColumnType::Float64, std::vector<double>{0.1})},
         "object",
         "['a', '0.1']"},
        {"text with a gap",
         {Column::of("v", ColumnType::String, std::vector<std::string>{"a"})},
         {Column::of("w", ColumnType::Float64, std::vector<double>{1})},
         "object",
         "['a', None]"},
    };
    for (const StackCase& c : cases) {
        std::vector<Table> tables(2);
        for (const Column& col : c.first) tables[0].columns.push_back(col);
        for (const Column& col : c.second) tables[1].columns.push_back(col);
        // The 2 is the number of source files; it comes back as the n_files entry checked at the
        // end of the loop.
        ParquetDataFile rec = _stacked_record(_stack_tables(tables), "out.h5", {2, "hdf5", std::nullopt});
        // Columns keep the order in which they first appear, so "v" leads even where the second
        // table has only "w". A wrong name ends the whole test, not just this case.
        ASSERT_EQ(rec.variable_names.front(), "v") << c.what;
        const DataArray& v = rec.get("v");
        EXPECT_EQ(v.dtype().name(), c.dtype) << c.what;
        EXPECT_EQ(format_array(v), c.printed) << c.what;
        EXPECT_EQ(rec.meta.find("n_files")->scalar().to_double(), 2.0);
    }
}

TEST(Stacking, SourceColumnsTakeMergeNamesWhenTaken) {
    Table plain;
    plain.columns.push_back(Column::of("v", ColumnType::Float64, std::vector<double>{1, 2}));
    // The two source columns go in front of the existing ones, and every row repeats the same name
    // and path.
    _add_source_columns(plain, fs::path("/d/a.h5"));
    ASSERT_EQ(plain.columns.size(), 3u);
    EXPECT_EQ(plain.columns[0].name, "source_name");
    EXPECT_EQ(plain.columns[1].name, "source_path");
    EXPECT_EQ(plain.columns[0].get<std::string>(), (std::vector<std::string>{"a.h5", "a.h5"}));
    Table repeated;
    repeated.columns.push_back(Column::of("v", ColumnType::Float64, std::vector<double>{1, 2}));
    // Passing true must not change what stacking yields. Here such a table is stacked with a plain
    // one, and its path column has to print the same as that of two plain tables.
    _add_source_columns(repeated, fs::path("/d/a.h5"), true);
    EXPECT_EQ(
        format_array(
            _stacked_record(_stack_tables({repeated, plain}), "out.h5", {2, "hdf5", std::nullopt}).get("source_path")),
        format_array(
            _stacked_record(_stack_tables({plain, plain}), "out.h5", {2, "hdf5", std::nullopt}).get("source_path")));
    // Each table has just one of the two names taken, yet both source columns switch to the
    // "_merge_" names. The pair changes together, and the column that was already there keeps its
    // name.
    for (const char* existing : {"source_name", "source_path"}) {
        Table t;
        t.columns.push_back(Column::of(existing, ColumnType::String, std::vector<std::string>{"x"}));
        _add_source_columns(t, fs::path("/d/b.h5"));
        EXPECT_EQ(t.columns[0].name, "_merge_source_name") << existing;
        EXPECT_EQ(t.columns[1].name, "_merge_source_path") << existing;
        EXPECT_EQ(t.columns[2].name, existing);
    }
}

// ---------------------------------------------------------------------------
// Merges

TEST_F(Convert, Hdf5TableMergeFillsGapsAndCompletesTheRoot) {
    // "x" is in both files and has no gap, while "z" exists only in b.h5 and leaves the two rows
    // of a.h5 without a value.
    hdf5("in/a.h5", {{"x", DataArray::copy_of<std::int64_t>({1, 2})}});
    hdf5("in/b.h5", {{"x", DataArray::copy_of<std::int64_t>({3})}, {"z", DataArray::copy_of<double>({9.5})}});
    std::ostringstream out;
    // The destination is a folder, so the output gets the default name inside it. It is also the
    // source folder, which the second run below depends on.
    const fs::path merged = merge_hdf5_directory_to_hdf5(root / "in", root / "in", {}, out);
    EXPECT_EQ(merged, root / "in" / "all_files_in_hdf5.h5");
    EXPECT_EQ(lines_of(out.str()), (std::vector<std::string>{
                                       "Source HDF5 directory   : " + format_path(root / "in"),
                                       "Destination HDF5 file   : " + format_path(merged),
                                       "Merge layout            : table",
                                       "Files to merge          : 2",
                                       "  [1/2] a.h5 (1 variables)",
                                       "  [2/2] b.h5 (2 variables)",
                                       "Saved combined HDF5 file: " + format_path(merged),
                                   }));
    hid_t f = H5Fopen(merged.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    // The first six attributes are those of an ordinary converted table; the merge adds its own
    // two after them.
    EXPECT_EQ(attribute_names(f),
              (std::vector<std::string>{"description", "source_format", "source_path", "source_name", "n_samples",
                                        "n_variables", "n_files", "source_directory"}));
    EXPECT_EQ(text_attribute(f, "description"), "Multiple HDF5 (.h5) tables combined into one HDF5 file");
    EXPECT_EQ(text_attribute(f, "source_format"), "hdf5");
    // For a merged table the source path is the output file itself; the folder it was built from
    // has its own attribute, source_directory.
    EXPECT_EQ(text_attribute(f, "source_path"), format_path(merged));
    EXPECT_EQ(int_attribute(f, "n_files"), 2);
    EXPECT_EQ(string_list(f, "file_names"), (std::vector<std::string>{"a.h5", "b.h5"}));
    EXPECT_EQ(string_list(f, "variable_names"), (std::vector<std::string>{"source_name", "source_path", "x", "z"}));
    const auto x = doubles(f, "variables/x");
    const auto z = doubles(f, "variables/z");
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(z.size(), 3u);
    // Rows 0 and 1 come from a.h5, which has no "z"; row 2 is the single row of b.h5.
    EXPECT_TRUE(std::isnan(z[0]) && std::isnan(z[1]));
    EXPECT_EQ(z[2], 9.5);
    H5Fclose(f);

    // Run again into the same folder: the earlier output is not a source.
    std::ostringstream again;
    (void)merge_hdf5_directory_to_hdf5(root / "in", root / "in", {}, again);
    EXPECT_NE(again.str().find("Files to merge          : 2"), std::string::npos);
}

// An earlier merge under another name in the source folder is recognised by
// what a merge writes at the root (HDF5) or beside the structures (MAT) and is
// not merged again; an ordinary file with a similar name is.
TEST_F(Convert, EarlierMergeOutputsInTheSourceFolderAreNotSources) {
    // The folder fills up step by step: first.h5 is a table merge, second.h5 a nested one, and the
    // last run writes under the default name. Each run that is checked must still count 2 files,
    // so both layouts have to be recognised as merge outputs.
    hdf5("in/a.h5", {{"x", DataArray::copy_of<std::int64_t>({1, 2})}});
    hdf5("in/b.h5", {{"x", DataArray::copy_of<std::int64_t>({3})}});
    std::ostringstream first, nested, again;
    (void)merge_hdf5_directory_to_hdf5(root / "in", root / "in" / "first.h5", {}, first);
    Hdf5DirectoryMergeOptions nest;
    nest.layout = "nested";
    (void)merge_hdf5_directory_to_hdf5(root / "in", root / "in" / "second.h5", nest, nested);
    EXPECT_NE(nested.str().find("Files to merge          : 2"), std::string::npos) << nested.str();
    const fs::path merged = merge_hdf5_directory_to_hdf5(root / "in", root / "in", {}, again);
    EXPECT_NE(again.str().find("Files to merge          : 2"), std::string::npos) << again.str();
    hid_t f = H5Fopen(merged.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    // The count alone could hide a swap of one file for another, so the names of the merged files
    // are checked too.
    EXPECT_EQ(string_list(f, "file_names"), (std::vector<std::string>{"a.h5", "b.h5"}));
    H5Fclose(f);
    // A merge output elsewhere is an ordinary source.
    hdf5("other/c.h5", {{"x", DataArray::copy_of<std::int64_t>({4})}});
    // The very bytes that were passed over in "in" are counted here, together with c.h5 making 2.
    // Being a merge output is therefore not enough to be left out; the folder matters as well.
    fs::copy_file(root / "in" / "first.h5", root / "other" / "first.h5");
    std::ostringstream other;
    (void)merge_hdf5_directory_to_hdf5(root / "other", root / "out", {}, other);
    EXPECT_NE(other.str().find("Files to merge          : 2"), std::string::npos) << other.str();
}

TEST_F(Convert, Hdf5NestedMergeCopiesEachSourceUnderItsGroup) {
    // The stems differ only in a character that a name clean-up might replace, so this shows
    // whether the two sources stay apart.
    hdf5("in/a-b.h5", {{"x", DataArray::copy_of<double>({1, 2})}});
    hdf5("in/a_b.h5", {{"y", DataArray::copy_of<double>({3})}});
    Hdf5MergeOptions o;
    // Letter case and surrounding blanks are ignored; the attribute checked below holds the plain
    // "nested".
    o.layout = " Nested ";
    o.source_directory = root / "in";
    const fs::path merged =
        write_hdf5_files_to_hdf5({root / "in" / "a-b.h5", root / "in" / "a_b.h5"}, root / "m.data", o);
    EXPECT_EQ(merged, root / "m.h5");
    hid_t f = H5Fopen(merged.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    EXPECT_EQ(attribute_names(f),
              (std::vector<std::string>{"description", "source_format", "layout", "n_files", "source_directory"}));
    EXPECT_EQ(text_attribute(f, "layout"), "nested");
    // The nested layout lists stems without extension, whereas the table layout lists full file
    // names such as "a.h5".
    EXPECT_EQ(string_list(f, "file_names"), (std::vector<std::string>{"a-b", "a_b"}));
    // "a_b" must be the group of a_b.h5 and not a rewritten form of "a-b"; the source name and the
    // "y" values read from it below confirm that.
    hid_t g = H5Gopen2(f, "files/a_b", H5P_DEFAULT);
    ASSERT_GE(g, 0);
    // The source's root attributes, source_path/source_name replaced in place, n_top_items last.
    const auto names = attribute_names(g);
    EXPECT_EQ(names.back(), "n_top_items");
    EXPECT_EQ(text_attribute(g, "source_name"), "a_b.h5");
    EXPECT_EQ(text_attribute(g, "description"), "Data vectors converted from Apache Parquet");
    // The two items at the top of the source are the "variables" group and the "variable_names"
    // dataset.
    EXPECT_EQ(int_attribute(g, "n_top_items"), 2);
    EXPECT_EQ(doubles(g, "variables/y"), (std::vector<double>{3}));
    H5Gclose(g);
    H5Fclose(f);

    expect_error<InvalidValue>(
        [&] { (void)write_hdf5_files_to_hdf5({root / "m.h5"}, root / "n.h5", {.layout = "flat"}); },
        "layout must be 'table' or 'nested', got 'flat'");
    expect_error<InvalidValue>([&] { (void)write_hdf5_files_to_hdf5({}, root / "n.h5"); },
                               "No HDF5 files to write (empty list).");
    expect_error<InvalidValue>([&] { (void)write_parquet_files_to_parquet({}, root / "n.parquet"); },
                               "No Parquet files to write (empty list).");
    // A failed merge leaves no output.
    std::ofstream(root / "bad.h5") << "junk";
    // The good source comes first, so the error arises at a point where part of the output could
    // already have been written.
    EXPECT_THROW((void)write_hdf5_files_to_hdf5({root / "in" / "a_b.h5", root / "bad.h5"}, root / "n.h5", o), Error);
    EXPECT_FALSE(fs::exists(root / "n.h5"));
}

TEST_F(Convert, ParquetMergeStacksColumnsAndChecksRequestedOnes) {
    // a.parquet brings a "source_name" column of its own, so its source columns take the "_merge_"
    // names, while those of b.parquet keep the plain ones.
    parquet("in/a.parquet", {Column::of("source_name", ColumnType::String, std::vector<std::string>{"own", "own"}),
                             Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{1, 2})});
    parquet("in/b.parquet", {Column::of("v", ColumnType::Int64, std::vector<std::int64_t>{3}),
                             Column::of("w", ColumnType::Bool, std::vector<std::uint8_t>{1})});
    std::ostringstream out;
    const fs::path merged = merge_parquet_directory_to_parquet(root / "in", root / "out", {}, out);
    EXPECT_EQ(merged, root / "out" / "all_files_in_parquet.parquet");
    // The count covers the columns of the file itself, without the two source columns that the
    // merge adds.
    EXPECT_EQ(lines_of(out.str())[3], "  [1/2] a.parquet (2 variables)");
    const Table t = parquet::read_parquet_table(merged);
    std::vector<std::string> names;
    for (const Column& c : t.columns) names.push_back(c.name);
    // Columns appear in the order they are first met. a.parquet gives the first four, the two
    // "_merge_" columns leading; b.parquet then adds "source_path" and "w", as "source_name" and
    // "v" are already there. The merged "source_name" thus mixes the file's own texts with the
    // name of b.parquet.
    EXPECT_EQ(names, (std::vector<std::string>{"_merge_source_name", "_merge_source_path", "source_name", "v",
                                               "source_path", "w"}));
    ASSERT_EQ(t.num_rows(), 3u);
    EXPECT_EQ(t.find("v")->type, ColumnType::Int64);
    EXPECT_EQ(t.find("v")->get<std::int64_t>(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(t.find("source_path")->get<std::string>()[2], format_path(root / "in" / "b.parquet"));
    // Rows 0 and 1 are those of a.parquet, whose path is in "_merge_source_path" instead.
    EXPECT_TRUE(t.find("source_path")->is_null(0));
    EXPECT_EQ(t.find("w")->type, ColumnType::Float64);  // a boolean column with gaps

    ParquetMergeOptions o;
    // "w" exists in b.parquet but not in the one source passed here; the message lists that file's
    // own columns.
    o.columns = std::vector<std::string>{"w"};
    expect_error<NameMissing>(
        [&] { (void)write_parquet_files_to_parquet({root / "in" / "a.parquet"}, root / "x.parquet", o); },
        "Requested columns not in a.parquet: ['w']. Available: ['source_name', 'v']");
    // A folder whose only Parquet file is the merge's own output has nothing to merge.
    fs::create_directories(root / "solo");
    // The copy is the only file in the folder and also the destination of the merge below, so
    // leaving out the output leaves no source at all.
    fs::copy_file(merged, root / "solo" / "x.parquet");
    expect_error<PathMissing>(
        [&] { (void)merge_parquet_directory_to_parquet(root / "solo", root / "solo" / "x.parquet"); },
        "No Parquet files matching '*.parquet' under " + format_path(root / "solo"));
}

// The streaming merge writes the file that stacking every source at once and
// writing the stacked record gives, byte for byte: types that combine, gaps,
// files whose statistics do not count their missing values, a row group that
// spans sources, the index option.
TEST_F(Convert, ParquetMergeStreamsTheFileOfTheStackedTable) {
    using I64 = std::vector<std::int64_t>;
    using Texts = std::vector<std::string>;
    auto quiet = [&](const fs::path& rel, std::vector<Column> columns) {
        // Written without chunk statistics: only the values tell missing ones.
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        Table t;
        t.columns = std::move(columns);
        parquet::WriteOptions w;
        w.statistics = false;
        parquet::write_parquet_table(p, t, w);
        return p;
    };
    struct Case {
        std::string name;
        std::vector<fs::path> sources;
    };
    std::vector<Case> cases;
    // Three sources, each lacking one of the four columns or changing its type. "i" combines Int32
    // with UInt16 and then has a gap, "s" combines text that has a missing entry with a real
    // number, "t" has a missing value and a gap, and "b" is a boolean column with a gap.
    cases.push_back({"mixed",
                     {parquet("m/a.parquet", {Column::of("i", ColumnType::Int32, std::vector<std::int32_t>{1, 2}),
                                              Column::of("s", ColumnType::String, Texts{"x", "y"}, {1, 0}),
                                              Column::of("t", ColumnType::TimestampNs, I64{5, 6}, {0, 1})}),
                      parquet("m/b.parquet", {Column::of("i", ColumnType::UInt16, std::vector<std::uint16_t>{7}),
                                              Column::of("b", ColumnType::Bool, std::vector<std::uint8_t>{1}),
                                              Column::of("s", ColumnType::Float64, std::vector<double>{0.5})}),
                      parquet("m/c.parquet", {Column::of("b", ColumnType::Bool, std::vector<std::uint8_t>{0, 1}),
                                              Column::of("t", ColumnType::TimestampNs, I64{7, 8})})}});
    cases.push_back({"hidden gaps",
                     {quiet("q/a.parquet", {Column::of("k", ColumnType::Int64, I64{1, 2, 3}, {1, 0, 1}),
                                            Column::of("s", ColumnType::String, Texts{"a", "", "c"}, {1, 0, 1})}),
                      quiet("q/b.parquet", {Column::of("k", ColumnType::Int64, I64{4}),
                                            Column::of("s", ColumnType::String, Texts{"d"})})}});
    // 1.2 million rows: the second row group begins inside the second source.
    I64 big(600000);
    // Within a source every value is distinct, so rows lost, repeated or moved where one row group
    // ends and the next begins would change the bytes.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::int64_t>(i);
    cases.push_back({"row groups",
                     {parquet("g/a.parquet", {Column::of("n", ColumnType::Int64, big)}),
                      parquet("g/b.parquet", {Column::of("n", ColumnType::Int64, big)})}});
    // Three cases with and without the index make six rounds. All of them write to the same two
    // paths, so each round replaces the files of the one before.
    for (const bool index : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (index ? " with index" : ""));
            std::vector<Table> tables;
            for (const fs::path& p : c.sources) {
                // This is the reference path: every source is loaded whole, gets its source
                // columns, and the tables are stacked in the order of the sources. The merge is
                // then called with that same list.
                tables.push_back(_read_dataframe(p));
                _add_source_columns(tables.back(), p, true);
            }
            const fs::path expected = root / "expected.parquet", merged = root / "merged.parquet";
            const ParquetDataFile record = _stacked_record(_stack_tables(tables), expected, {});
            ParquetTableWriteOptions w;
            w.index = index;
            // The index option has to match the one given to the merge below, or the two files
            // would differ for that reason alone.
            _write_parquet_table(expected, _datafile_to_dataframe(record), w);
            ParquetMergeOptions o;
            o.index = index;
            ASSERT_EQ(write_parquet_files_to_parquet(c.sources, merged, o), merged);
            // Compared inside EXPECT_TRUE, so a mismatch does not print the full contents of both
            // binary files.
            EXPECT_TRUE(slurp(expected) == slurp(merged));
        }
    }
    // cases[1] is "hidden gaps". Its "k" column reads 1, missing, 3, 4 across the two sources, so
    // row 1 is the gap, which becomes NaN for the number and stays null for the text.
    const Table gaps = _read_dataframe(write_parquet_files_to_parquet(cases[1].sources, root / "gaps.parquet"));
    EXPECT_EQ(gaps.find("k")->type, ColumnType::Float64);  // an integer column with a gap
    EXPECT_TRUE(std::isnan(gaps.find("k")->get<double>()[1]));
    EXPECT_TRUE(gaps.find("s")->is_null(1));
}

// ---------------------------------------------------------------------------
// Exports

TEST(Export, CsvFieldsFollowRfc4180) {
    // A field is quoted if it holds a comma, a quote or a line break, and also if it starts with a
    // blank; quotes inside are doubled. An empty field stays bare here, while the table export
    // below writes an empty text differently.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {" padded", "\" padded\""},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(_csv_field(in), want) << in;
}

TEST_F(Convert, CsvExportOfATable) {
    const fs::path src = parquet(
        "t.parquet", {Column::of("x", ColumnType::Float64, std::vector<double>{0.1, NaN, 1e20}),
                      Column::of("n", ColumnType::Int64, std::vector<std::int64_t>{-3, 0, 0}, {1, 1, 0}),
                      Column::of("t", ColumnType::TimestampNs, std::vector<std::int64_t>{86'400'000'000'001, 0, 0}),
                      Column::of("s", ColumnType::String, std::vector<std::string>{"a,b", "", "q\""}),
                      Column::of("ok", ColumnType::Bool, std::vector<std::uint8_t>{1, 0, 1})});
    const ParquetDataFile rec = read_parquet_file(src, {.columns = {}, .store_key = {}, .register_vectors = false});
    // The destination has no extension and is taken as a folder; the file is named after the stem
    // of the source.
    const fs::path csv = write_table_to_csv(rec, root / "out");
    EXPECT_EQ(csv, root / "out" / "t.csv");
    // Missing values become empty fields, while an empty text is written as two quotes, so the two
    // can be told apart. "n" has a missing entry and is therefore read as a real column, which
    // turns -3 into -3.0. The time 86'400'000'000'001 is one day and one nanosecond, so all nine
    // decimals are written. Lines end in CRLF, which is why the raw bytes are compared.
    EXPECT_EQ(slurp(csv),
              "x,n,t,s,ok\r\n"
              "0.1,-3.0,1970-01-02T00:00:00.000000001,\"a,b\",True\r\n"
              ",0.0,1970-01-01T00:00:00.000000000,\"\",False\r\n"
              "1e+20,,1970-01-01T00:00:00.000000000,\"q\"\"\",True\r\n");
}

TEST_F(Convert, WavExportNeedsOneSignalAndAWholeFs) {
    ParquetDataFile rec;
    // No such file exists; the path only supplies the folder and the stem for the output name.
    rec.path = root / "s.h5";
    rec.variables.set("tone", DataArray::copy_of<double>({0.0, 0.5, -0.5}));
    // "fs" gives the sampling frequency and is not counted as a signal. It is stored as a real
    // number, which is accepted as long as its value is whole.
    rec.variables.set("fs", DataArray::copy_of<double>({8000.0}));
    rec.variable_names = {"tone", "fs"};
    const fs::path wav = write_record_to_wav(rec);
    EXPECT_EQ(wav, root / "s.wav");
    const std::string bytes = slurp(wav);
    // Makes sure the header is there before single bytes of it are read by position.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // WAV fields are little-endian, so this is the low byte of the format code, and byte 34 is
    // that of the sample width. The double samples are thus stored as 32-bit floats. The casts
    // keep the comparison independent of whether char is signed.
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 3);   // IEEE float
    EXPECT_EQ(static_cast<unsigned char>(bytes[34]), 32);  // bits per sample

    // A second vector of the same length makes the choice ambiguous; the error lists the two
    // candidates and leaves out "fs".
    rec.variables.set("other", DataArray::copy_of<double>({1, 2, 3}));
    rec.variable_names.push_back("other");
    expect_error<InvalidValue>(
        [&] { (void)write_record_to_wav(rec); },
        "A WAV file holds one signal; " + format_path(rec.path) + " holds ['tone', 'other'] (choose one)");
    // Naming the signal settles the choice, with the record unchanged.
    EXPECT_NO_THROW((void)write_record_to_wav(rec, root / "pick.wav", {.overwrite = true, .signal = "other"}));
    // The sample rate in a WAV header is an integer, so 8000.5 cannot be stored. The signal is
    // named here to rule out the ambiguity error, which has the same type.
    rec.variables.set("fs", DataArray::copy_of<double>({8000.5}));
    EXPECT_THROW((void)write_record_to_wav(rec, root / "half.wav", {.overwrite = true, .signal = "tone"}),
                 InvalidValue);
    // The refusal leaves no file behind.
    EXPECT_FALSE(fs::exists(root / "half.wav"));
}

}  // namespace
