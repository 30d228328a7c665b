// The three raw-signal writers and the HDF5 "variables" member rules, read
// back through the HDF5 C API, matio and the Parquet reader.
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/names.h"
#include "quarnel/signal/signal_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace fs = std::filesystem;
namespace h5 = Quarnel::h5;
namespace mat = Quarnel::mat;
namespace pq = Quarnel::parquet;
using namespace Quarnel;

namespace {

// Each test works in a directory of its own under the system's temporary folder. The random number
// and the process id in the name keep test programs that run at the same time apart, and the
// destructor removes the whole tree, also when an ASSERT returns early from the test.
struct Scratch {
    fs::path root;
    Scratch() {
        root = fs::temp_directory_path() /
               ("ondrel-writers-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~Scratch() {
        std::error_code ec;
        // The overload with an error code is needed here: a destructor is noexcept by default, so
        // a throwing remove_all would end the whole test program instead of leaving a folder
        // behind.
        fs::remove_all(root, ec);
    }
    // Lists folders as well as files, by their path relative to the root. Directory iteration has
    // no fixed order, so the result is sorted before tests compare it with a literal list.
    // Comparing the full list also exposes stray files that a refused write might leave.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            out.push_back(fs::relative(e.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Builds the record in memory and creates nothing at `path`. Tests can therefore pass a path that
// does not exist, such as /lab/take1.raw, and check how the writers derive names and source
// attributes from its text.
RawSignalFile int16_record(const fs::path& path, std::vector<std::int16_t> samples, double fs = 8000.0) {
    RawSignalFile r;
    r.path = path;
    r.signal = DataArray::from_vector(std::move(samples));
    r.fs = fs;
    r.dtype_name = "int16";
    return r;
}

// Keeps the order in which read_variables returned the variables, so a comparison checks the order
// as well as the names.
std::vector<std::string> mat_names(const std::vector<mat::Var>& vars) {
    std::vector<std::string> out;
    for (const auto& v : vars) out.emplace_back(v->name);
    return out;
}

}  // namespace

TEST(Hdf5Writer, LayoutOfARawSource) {
    Scratch s;
    RawSignalFile r = int16_record("/lab/take1.raw", {1, -2, 3, 32767});
    // The destination ends in .parquet, which is no HDF5 suffix, so the writer takes it for a
    // folder: it creates result.parquet and puts take1.h5 in it, named after the source's stem.
    // The signal name does not affect the file name.
    fs::path out = write_raw_signal_to_hdf5(r, s.root / "result.parquet", {.signal_name = "left/right"});
    EXPECT_EQ(out, s.root / "result.parquet" / "take1.h5");

    h5::Id f = h5::open_file(out, false);
    EXPECT_EQ(h5::read_attribute_string(f, "source_path"), "/lab/take1.raw");
    EXPECT_EQ(h5::read_attribute_string(f, "source_name"), "take1.raw");
    EXPECT_EQ(h5::read_attribute_int(f, "n_variables"), 1);
    // T is the number of samples times the sample interval: 4 samples at 8000 per second give 4 *
    // 0.000125 = 0.0005. It counts all 4 samples, not the 3 gaps between them.
    EXPECT_EQ(h5::read_attribute_double(f, "T"), 4 * (1.0 / 8000.0));
    EXPECT_FALSE(h5::attribute_exists(f, "sampling_frequency"));
    EXPECT_EQ(h5::read_string_list(f, "variable_names"), std::vector<std::string>{"left/right"});
    h5::Id vars = h5::open_group(f, "variables");
    // A slash in an HDF5 link name separates groups, so "left/right" cannot be a single member. It
    // is stored as left_right, and the name asked for survives in the original_name attribute and
    // in variable_names.
    h5::Id d = h5::open_dataset(vars, "left_right");
    EXPECT_EQ(h5::read_attribute_string(d, "original_name"), "left/right");
    EXPECT_EQ(h5::read_attribute_string(d, "dtype_original"), "int16");
    std::vector<std::int16_t> back(4);
    h5::read_all(d, H5T_NATIVE_INT16, back.data());
    EXPECT_EQ(back, (std::vector<std::int16_t>{1, -2, 3, 32767}));
    EXPECT_EQ(h5::read_string_list(f, "dtype"), std::vector<std::string>{"int16"});
    // The signal is the only member, in keeping with n_variables being 1; the sampling rate must
    // not turn up as a second variable.
    EXPECT_FALSE(h5::link_exists(vars, "fs"));
}

TEST(Hdf5Writer, LargeSignalChunksReadBackExactly) {
    // Several chunks plus a partial edge chunk, compressed in parallel.
    Scratch s;
    // 394450 samples. The number is divisible by 2 but not by 4, so a chunk length that is any
    // larger power of two leaves a partly filled last chunk.
    const std::size_t n = 3 * 131072 + 1234;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)) * (i % 7));
    RawSignalFile r;
    r.path = s.root / "big.h5";
    r.signal = DataArray::copy_of(std::span<const float>(x));
    r.fs = 48000;
    r.dtype_name = "float32";
    // With no destination given, the output path is the source path with the HDF5 suffix. The
    // record's path already ends in .h5, so the file lands exactly there, and its member is called
    // "big" after the stem.
    write_raw_signal_to_hdf5(r);
    h5::Id f = h5::open_file(r.path, false);
    h5::Id d = h5::open_dataset(f, "variables/big");
    std::vector<float> back(n);
    h5::read_all(d, H5T_NATIVE_FLOAT, back.data());
    // Compares bytes, not values: every seventh sample is a zero, which is negative wherever the
    // sine is negative, and == would not notice a lost sign.
    EXPECT_EQ(std::memcmp(back.data(), x.data(), n * sizeof(float)), 0);
    // h5::Id pairs a handle with the function that closes it. Property lists need H5Pclose and
    // datatypes H5Tclose, so the second argument has to match the kind of handle.
    h5::Id dcpl(H5Dget_create_plist(d), H5Pclose);
    hsize_t chunk = 0;
    // H5Pget_chunk returns the number of chunk dimensions, 1 for this signal, and fails on a
    // dataset that is not chunked. The ASSERT keeps the next check from looking at a chunk length
    // that was never filled in.
    ASSERT_EQ(H5Pget_chunk(dcpl, 1, &chunk), 1);
    EXPECT_LT(chunk, n);
    EXPECT_LT(fs::file_size(r.path), n * sizeof(float));
}

TEST(Hdf5Writer, OptionsAndRefusals) {
    Scratch s;
    RawSignalFile r = int16_record(s.root / "sig.raw", {5, 6});
    // Without compression the member is contiguous.
    fs::path out = write_raw_signal_to_hdf5(r, s.root / "plain.h5", {.compression = std::nullopt});
    {
        h5::Id f = h5::open_file(out, false);
        h5::Id d = h5::open_dataset(f, "variables/sig");
        h5::Id dcpl(H5Dget_create_plist(d), H5Pclose);
        EXPECT_EQ(H5Pget_layout(dcpl), H5D_CONTIGUOUS);
    }
    const std::string before = std::to_string(fs::file_size(out));
    EXPECT_THROW(write_raw_signal_to_hdf5(r, out, {.overwrite = false}), OutputExists);
    try {
        // The call is repeated because EXPECT_THROW discards the exception, and the message, which
        // must name the existing file, can only be read in a handler.
        write_raw_signal_to_hdf5(r, out, {.overwrite = false});
    } catch (const OutputExists& e) {
        EXPECT_EQ(std::string(e.what()), "Output already exists: " + out.string());
    }
    EXPECT_THROW(write_raw_signal_to_hdf5(r, s.root / "z.h5", {.compression = std::string("lzf")}), InvalidValue);
    // The sample interval is 1 / fs, so a rate of 0 has no usable value. The refusal must leave no
    // file at the target.
    r.fs = 0;
    EXPECT_THROW(write_raw_signal_to_hdf5(r, s.root / "zero.h5"), InvalidValue);
    EXPECT_FALSE(fs::exists(s.root / "zero.h5"));
    // An empty record is written (uncompressed, since nothing can be chunked).
    r = int16_record(s.root / "empty.raw", {});
    out = write_raw_signal_to_hdf5(r);
    h5::Id f = h5::open_file(out, false);
    // The shape is {0}, one dimension of length zero. A scalar would have an empty shape instead.
    EXPECT_EQ(h5::dataset_shape(h5::open_dataset(f, "variables/empty")), std::vector<hsize_t>{0});
    // Neither z.h5 nor zero.h5 is in the list, so the refused calls left nothing behind, under the
    // target's name or any other.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"empty.h5", "plain.h5"}));
}

TEST(Hdf5Variables, MembersOfEveryKind) {
    Scratch s;
    fs::path path = s.root / "kinds.h5";
    {
        h5::Id f = h5::create_file(path);
        // The group is held by pointer so that it can be closed before the file is; as a plain
        // local it would stay open until the end of the block, after f.close.
        auto g = std::make_unique<h5::Id>(h5::create_group(f, "variables"));
        DataArray flags(DType(ElementType::Bool), Shape{3});
        flags.data<bool>()[1] = true;
        write_h5_variable(*g, "flags", "flags", flags);
        write_h5_variable(*g, "m", "m", DataArray::copy_of<double>({1, 2, 3, 4, 5, 6}, Shape{2, 3}));
        write_h5_variable(*g, "when", "when", DataArray::datetimes({0, 1'000'000'000, NAT_VALUE}));
        // A mixed array is stored as strings. Absent values and NaN both become the empty string,
        // and 2.5 becomes "2.5", so the two kinds of gap cannot be told apart in the file.
        std::vector<DataValue> items = {DataValue("a"), DataValue(), DataValue(2.5), DataValue(std::nan(""))};
        write_h5_variable(*g, "text", "text", DataArray::from_values(std::move(items)));
        write_h5_variable(*g, "z", "z", DataArray::copy_of<std::complex<double>>({{1, 2}}));
        write_h5_variable(*g, "one", "one", DataArray::scalar(7.5));
        g.reset();  // a file does not close while objects in it are open
        f.close("close");
    }
    h5::Id f = h5::open_file(path, false);
    h5::Id g = h5::open_group(f, "variables");
    {
        h5::Id d = h5::open_dataset(g, "flags");
        h5::Id t(H5Dget_type(d), H5Tclose);
        // HDF5 has no native boolean type, so the flags are stored as an enum and dtype_original
        // records that they were bool.
        EXPECT_EQ(H5Tget_class(t), H5T_ENUM);
        EXPECT_EQ(h5::read_attribute_string(d, "dtype_original"), "bool");
    }
    {
        h5::Id d = h5::open_dataset(g, "m");
        EXPECT_EQ(h5::dataset_shape(d), (std::vector<hsize_t>{2, 3}));
        EXPECT_EQ(h5::read_attribute_ints(d, "shape"), (std::vector<std::int64_t>{2, 3}));
        std::vector<double> back(6);
        h5::read_all(d, H5T_NATIVE_DOUBLE, back.data());
        EXPECT_EQ(back, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    }
    {
        h5::Id d = h5::open_dataset(g, "when");
        EXPECT_EQ(h5::read_attribute_string(d, "units"), "ns since 1970-01-01");
        EXPECT_EQ(h5::read_attribute_string(d, "kind"), "datetime64[ns]");
        EXPECT_EQ(h5::read_attribute_string(d, "dtype_original"), "datetime64[ns]");
        std::vector<std::int64_t> back(3);
        h5::read_all(d, H5T_NATIVE_INT64, back.data());
        // NaT has no encoding of its own in the file: its int64 marker is written like any other
        // nanosecond count and must come back unchanged.
        EXPECT_EQ(back[2], NAT_VALUE);
    }
    {
        EXPECT_EQ(h5::read_string_list(g, "text"), (std::vector<std::string>{"a", "", "2.5", ""}));
        h5::Id d = h5::open_dataset(g, "text");
        EXPECT_EQ(h5::read_attribute_string(d, "kind"), "string");
        EXPECT_EQ(h5::read_attribute_string(d, "dtype_original"), "object");
        EXPECT_FALSE(h5::attribute_exists(d, H5_DTYPE_MARKER));
    }
    {
        h5::Id d = h5::open_dataset(g, "z");
        h5::Id t(H5Dget_type(d), H5Tclose);
        EXPECT_EQ(H5Tget_class(t), H5T_COMPOUND);
        // A scalar is written with no dimensions at all, so its shape is empty, unlike an array of
        // one element, whose shape would be {1}.
        EXPECT_TRUE(h5::dataset_shape(h5::open_dataset(g, "one")).empty());
    }
}

TEST(MatWriter, EightVariablesInOrder) {
    Scratch s;
    RawSignalFile r = int16_record("/lab/1st take.raw", {1, 2, 3}, 1000.0);
    // The folder m does not exist yet, so the writer has to create the parent folders of its
    // target.
    fs::path out = write_raw_signal_to_mat(r, s.root / "m" / "x.mat");
    EXPECT_EQ(out, s.root / "m" / "x.mat");
    auto vars = mat::read_variables(out);
    // "1st take" becomes v_1st_take because a MATLAB name may neither start with a digit nor
    // contain a space. The order is part of what is tested, and the checks below pick variables by
    // their position in it.
    EXPECT_EQ(mat_names(vars), (std::vector<std::string>{"v_1st_take", "fs", "dt", "T", "n_samples", "dtype",
                                                         "source_name", "source_path"}));
    EXPECT_EQ(mat::class_name(*vars[0]), "int16");
    // The signal is a column, 3 rows by 1 column, whereas the texts are character rows with a
    // first dimension of 1.
    EXPECT_EQ(vars[0]->dims[0], 3u);
    EXPECT_EQ(vars[0]->dims[1], 1u);
    EXPECT_EQ(static_cast<std::int16_t*>(vars[0]->data)[2], 3);
    EXPECT_EQ(vars[0]->compression, MAT_COMPRESSION_ZLIB);
    EXPECT_EQ(mat::class_name(*vars[1]), "double");
    EXPECT_EQ(*static_cast<double*>(vars[1]->data), 1000.0);
    EXPECT_EQ(*static_cast<double*>(vars[3]->data), 3 * 0.001);
    EXPECT_EQ(mat::class_name(*vars[4]), "int32");
    EXPECT_EQ(*static_cast<std::int32_t*>(vars[4]->data), 3);
    EXPECT_EQ(mat::char_text(*vars[5]), "int16");
    EXPECT_EQ(vars[5]->dims[0], 1u);
    EXPECT_EQ(mat::char_text(*vars[6]), "1st take.raw");
    EXPECT_EQ(mat::char_text(*vars[7]), "/lab/1st take.raw");
}

TEST(MatWriter, NamesThatCollideOrNeedAPrefix) {
    Scratch s;
    RawSignalFile r = int16_record(s.root / "a.raw", {1});
    // "dtype" is one of the seven names the writer uses for its own variables. A signal of that
    // name would clash with it, so the call is refused and no file appears.
    EXPECT_THROW(write_raw_signal_to_mat(r, s.root / "c.mat", {.signal_name = "dtype"}), InvalidValue);
    EXPECT_FALSE(fs::exists(s.root / "c.mat"));
    // A MATLAB name must begin with a letter, so "_x" gets a prefix too. The result is v_x with
    // one underscore, while a leading digit gets "v_" in front.
    fs::path out = write_raw_signal_to_mat(r, s.root / "u.mat", {.signal_name = "_x", .do_compression = false});
    auto vars = mat::read_variables(out);
    EXPECT_EQ(std::string(vars[0]->name), "v_x");
    EXPECT_EQ(vars[0]->compression, MAT_COMPRESSION_NONE);
    // Texts outside ASCII survive as characters.
    out = write_raw_signal_to_mat(int16_record(s.root / "Grüße.raw", {1}), s.root / "g.mat");
    // Index 6 is source_name. The vector of variables is a temporary that lives until the end of
    // the full expression, so the text has to be taken from it within this statement.
    EXPECT_EQ(mat::char_text(*mat::read_variables(out)[6]), "Grüße.raw");
}

TEST(ParquetWriter, FourColumns) {
    Scratch s;
    RawSignalFile r;
    r.path = s.root / "src.raw";
    r.signal = DataArray::copy_of<float>({0.5f, -0.25f, 1.0f});
    // A rate of 4 makes 1 / fs exactly 0.25 and 3 * 0.25 exactly 0.75, so the columns can be
    // compared without a tolerance.
    r.fs = 4.0;
    r.dtype_name = "float32";
    fs::path out = write_raw_signal_to_parquet(r, s.root / "x.pq", {.signal_name = "left/right"});
    EXPECT_EQ(out, s.root / "x.pq");
    pq::Table t = pq::read_parquet_table(out);
    ASSERT_EQ(t.columns.size(), 4u);
    // Unlike an HDF5 link, a Parquet column name may contain a slash, so the signal name is kept
    // as given.
    EXPECT_EQ(t.columns[0].name, "left/right");
    EXPECT_EQ(t.columns[0].type, pq::ColumnType::Float32);
    EXPECT_EQ(t.columns[0].get<float>(), (std::vector<float>{0.5f, -0.25f, 1.0f}));
    EXPECT_EQ(t.columns[1].name, "fs");
    // The rate, the interval and the duration are single values repeated on every row, because all
    // columns of a table have the same length.
    EXPECT_EQ(t.columns[1].get<double>(), (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(t.columns[2].name, "dt");
    EXPECT_EQ(t.columns[2].get<double>()[0], 0.25);
    EXPECT_EQ(t.columns[3].name, "T");
    EXPECT_EQ(t.columns[3].get<double>()[2], 0.75);
    // Without a destination: beside the source, suffix replaced.
    EXPECT_EQ(write_raw_signal_to_parquet(r), s.root / "src.parquet");
    EXPECT_THROW(write_raw_signal_to_parquet(r, s.root / "c.parquet", {.signal_name = "dt"}), InvalidValue);
    EXPECT_THROW(write_raw_signal_to_parquet(r, s.root / "e.parquet", {.engine = "pyarrow"}), InvalidValue);
    // The clash with the dt column and the unknown engine were both refused without leaving
    // c.parquet or e.parquet.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"src.parquet", "x.pq"}));
}

TEST(MatLayer, CellsStructsAndErrors) {
    Scratch s;
    fs::path path = s.root / "nested.mat";
    {
        mat::Writer w(path);
        // Elements of a cell have no names, hence the empty strings. The variables are moved into
        // the cell, which is itself written as one variable; the struct's fields get their names
        // from the pairs instead.
        std::vector<mat::Var> items;
        items.push_back(mat::scalar("", 2.5));
        items.push_back(mat::char_row("", "text"));
        w.write(*mat::cell_row("c", std::move(items)));
        std::vector<std::pair<std::string, mat::Var>> fields;
        fields.emplace_back("rate", mat::scalar("", std::int32_t{44100}));
        fields.emplace_back("label", mat::char_row("", "Grüße"));
        fields.emplace_back("on", mat::logical_scalar("", true));
        w.write(*mat::structure("st", std::move(fields)));
        w.close();
    }
    auto vars = mat::read_variables(path);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(mat::class_name(*vars[0]), "cell");
    // matio counts cells from 0, so 1 is the text. The returned pointer refers into the parent
    // variable and must not be freed or used after `vars` is gone.
    matvar_t* c1 = Mat_VarGetCell(vars[0].get(), 1);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(mat::char_text(*c1), "text");
    EXPECT_EQ(mat::class_name(*vars[1]), "struct");
    matvar_t* rate = Mat_VarGetStructFieldByName(vars[1].get(), "rate", 0);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(*static_cast<std::int32_t*>(rate->data), 44100);
    EXPECT_EQ(mat::char_text(*Mat_VarGetStructFieldByName(vars[1].get(), "label", 0)), "Grüße");
    EXPECT_EQ(mat::class_name(*Mat_VarGetStructFieldByName(vars[1].get(), "on", 0)), "logical");

    // matio's complaints come back as errors, not as printed text.
    fs::path junk = s.root / "junk.mat";
    // The text is longer than the 128-byte header of a MAT-file, so the file cannot be turned down
    // merely for being too short.
    std::ofstream(junk) << "this is not a MAT-file at all, just some text that is long enough to have a header"
                        << std::string(200, 'x');
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(mat::read_variables(junk), mat::Failure);
    EXPECT_THROW(mat::read_variables(s.root / "missing.mat"), mat::Failure);
    // The low-level Writer does not create missing parent folders, in contrast to
    // write_raw_signal_to_mat.
    EXPECT_THROW(mat::Writer(s.root / "no" / "such" / "folder.mat"), mat::Failure);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Hdf5Layer, ErrorsCarryContextAndPrintNothing) {
    Scratch s;
    ::testing::internal::CaptureStderr();
    // By default the HDF5 library prints its error stack to stderr. The capture spans both
    // failures below, so the final check shows that the errors reach the caller only as
    // exceptions.
    try {
        h5::open_file(s.root / "missing.h5", false);
        ADD_FAILURE() << "no error";
    } catch (const h5::Failure& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("HDF5: could not open file '" + (s.root / "missing.h5").string() + "'"), std::string::npos)
            << m;
        EXPECT_STREQ(e.kind(), "HDF5Error");
    }
    h5::Id f = h5::create_file(s.root / "x.h5");
    h5::write_scalar(f, "a", 1.0);
    try {
        // The second write under the same name must fail and not replace the first. The message
        // names the dataset and the group that holds it, here the root '/'.
        h5::write_scalar(f, "a", 2.0);
        ADD_FAILURE() << "no error";
    } catch (const h5::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("create dataset 'a' in '/'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
