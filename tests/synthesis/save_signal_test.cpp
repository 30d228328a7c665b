// Saving records through save_signal: final file content in the three
// formats, narrowing, output paths, name refusals and atomic replacement.
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_file.h"
#include "synthesis/save_signal.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

namespace fs = std::filesystem;
namespace h5 = Quarnel::h5;
namespace mat = Quarnel::mat;
namespace pq = Quarnel::parquet;
using ondrel::save_signal;

namespace {

// Owns a fresh directory for one test and removes it with its content at the end of the scope.
// Removal errors go into an error_code, because an exception leaving the destructor would end the
// test program.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("ondrel-save-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

private:
    fs::path path_;
};

// Lists the names directly inside dir, without descending. Sorting is needed because directory
// iteration has no defined order. Tests compare the full list, so a leftover temporary file shows
// up as an extra entry.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads in binary mode for exact comparison. A file that cannot be opened gives an empty string,
// not an error.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Despite the name, the values follow a sine with amplitude scale and 0.01 rad per sample,
// starting at 0.
std::vector<double> ramp(std::size_t n, double scale = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * std::sin(0.01 * static_cast<double>(i));
    return v;
}

}  // namespace

TEST(SaveSignalHdf5, FinalContentMatchesTheLayout) {
    TempDir dir;
    // 1e39 is beyond the largest float, about 3.4e38, so narrowing to float32 must give infinity
    // with the sign kept. The other values are exact in float32 and can be compared with ==.
    std::vector<double> x = {0.5, -1.25, 1e39, -1e39, 3.0};
    fs::path out =
        save_signal(std::span<const double>(x), "  sine_wave ", dir.path().string(), "HDF5", 1000.0, "floating_point");
    EXPECT_EQ(out, dir / "sine_wave.h5");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sine_wave.h5"});

    h5::Id f = h5::open_file(out, false);
    EXPECT_EQ(h5::read_attribute_string(f, "description"), "Raw binary signal converted to HDF5");
    EXPECT_EQ(h5::read_attribute_string(f, "source_format"), "raw_signal");
    // No raw file stands behind this record, so the source attributes name the output file itself.
    // They must hold its final path, not that of a temporary file.
    EXPECT_EQ(h5::read_attribute_string(f, "source_path"), out.string());
    EXPECT_EQ(h5::read_attribute_string(f, "source_name"), "sine_wave.h5");
    EXPECT_EQ(h5::read_attribute_double(f, "fs"), 1000.0);
    EXPECT_EQ(h5::read_attribute_double(f, "dt"), 0.001);
    EXPECT_EQ(h5::read_attribute_double(f, "T"), 5 * 0.001);
    EXPECT_EQ(h5::read_attribute_int(f, "n_samples"), 5);
    EXPECT_EQ(h5::read_attribute_string(f, "dtype"), "float32");
    EXPECT_EQ(h5::read_attribute_int(f, "n_variables"), 2);
    EXPECT_EQ(h5::read_attribute_double(f, "sampling_frequency"), 1000.0);
    // The sampling frequency is stored as a variable beside the signal, which is why n_variables
    // is 2.
    EXPECT_EQ(h5::read_string_list(f, "variable_names"), (std::vector<std::string>{"sine_wave", "fs"}));

    h5::Id vars = h5::open_group(f, "variables");
    h5::Id sig = h5::open_dataset(vars, "sine_wave");
    EXPECT_EQ(h5::dataset_shape(sig), std::vector<hsize_t>{5});
    std::vector<float> back(5);
    h5::read_all(sig, H5T_NATIVE_FLOAT, back.data());
    EXPECT_EQ(back[0], 0.5f);
    EXPECT_EQ(back[1], -1.25f);
    EXPECT_TRUE(std::isinf(back[2]) && back[2] > 0);
    EXPECT_TRUE(std::isinf(back[3]) && back[3] < 0);
    EXPECT_EQ(h5::read_attribute_string(sig, "original_name"), "sine_wave");
    EXPECT_EQ(h5::read_attribute_string(sig, "dtype_original"), "float32");
    EXPECT_EQ(h5::read_attribute_ints(sig, "shape"), std::vector<std::int64_t>{5});
    {
        // These raw HDF5 handles are paired with their matching close functions and released at
        // the end of the block. H5Tequal returns a negative number on error, so the check is for
        // greater than zero, not for non-zero.
        h5::Id type(H5Dget_type(sig), H5Tclose);
        EXPECT_TRUE(H5Tequal(type, H5T_IEEE_F32LE) > 0);
        h5::Id dcpl(H5Dget_create_plist(sig), H5Pclose);
        EXPECT_EQ(H5Pget_layout(dcpl), H5D_CHUNKED);
        // Exactly one filter is expected, and the query below relies on index 0 being valid. ncd
        // goes in as the capacity of cd and comes back as the number of values; for deflate, cd[0]
        // is the compression level.
        ASSERT_EQ(H5Pget_nfilters(dcpl), 1);
        unsigned flags = 0, cd[4] = {};
        size_t ncd = 4;
        EXPECT_EQ(H5Pget_filter2(dcpl, 0, &flags, &ncd, cd, 0, nullptr, nullptr), H5Z_FILTER_DEFLATE);
        EXPECT_EQ(cd[0], 4u);
    }
    h5::Id vfs = h5::open_dataset(vars, "fs");
    // An empty shape means a scalar dataset, not an array of length 1.
    EXPECT_TRUE(h5::dataset_shape(vfs).empty());
    EXPECT_EQ(h5::read_attribute_string(vfs, "original_name"), "fs");
    double v = 0;
    h5::read_all(vfs, H5T_NATIVE_DOUBLE, &v);
    EXPECT_EQ(v, 1000.0);
    // The parameters also exist as scalar datasets at the root, apart from the copy of fs in
    // "variables" and from the attributes.
    for (auto [name, want] : {std::pair{"fs", 1000.0}, std::pair{"dt", 0.001}, std::pair{"T", 0.005}}) {
        h5::Id d = h5::open_dataset(f, name);
        double got = 0;
        h5::read_all(d, H5T_NATIVE_DOUBLE, &got);
        EXPECT_EQ(got, want) << name;
    }
    h5::Id ns = h5::open_dataset(f, "n_samples");
    std::int32_t n = 0;
    h5::read_all(ns, H5T_NATIVE_INT32, &n);
    EXPECT_EQ(n, 5);
}

TEST(SaveSignalMat, FinalContentAndIntegerClipping) {
    TempDir dir;
    // Values outside int16 are clipped, so 40000 becomes 32767 and does not wrap. Halves go to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    std::vector<double> x = {40000.0, -40000.0, 2.5, 3.5, -2.5};
    fs::path out =
        save_signal(std::span<const double>(x), "sig", (dir / "sig").string(), "Matlab", 100.0, "fixed_point");
    EXPECT_EQ(out, dir / "sig.mat");
    auto vars = mat::read_variables(out);
    std::vector<std::string> names;
    for (const auto& v : vars) names.emplace_back(v->name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"sig", "fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"}));
    const auto* s = static_cast<const std::int16_t*>(vars[0]->data);
    EXPECT_EQ(std::vector<std::int16_t>(s, s + 5), (std::vector<std::int16_t>{32767, -32768, 2, 4, -2}));
    EXPECT_EQ(mat::class_name(*vars[0]), "int16");
    EXPECT_EQ(*static_cast<const double*>(vars[1]->data), 100.0);
    EXPECT_EQ(mat::char_text(*vars[5]), "int16");
    EXPECT_EQ(mat::char_text(*vars[6]), "sig.mat");
    EXPECT_EQ(mat::char_text(*vars[7]), out.string());
}

TEST(SaveSignalParquet, FinalContentFromIntegerSamples) {
    TempDir dir;
    std::vector<std::int32_t> x = {1, 70000, -70000, 0};
    ondrel::SampleArray samples = ondrel::SampleArray::from_integers(x);
    // The destination asks for ".h5" but the format wins, giving "b.parquet". The folder "a" does
    // not exist yet and is created by the save.
    fs::path out = save_signal(samples, "sweep", (dir / "a" / "b.h5").string(), " PQ ", 2.0, "int");
    EXPECT_EQ(out, dir / "a" / "b.parquet");
    pq::Table t = pq::read_parquet_table(out);
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_EQ(t.columns[0].name, "sweep");
    EXPECT_EQ(t.columns[0].type, pq::ColumnType::Int16);
    EXPECT_EQ(t.columns[0].get<std::int16_t>(), (std::vector<std::int16_t>{1, 32767, -32768, 0}));
    EXPECT_EQ(t.columns[1].name, "fs");
    EXPECT_EQ(t.columns[2].name, "dt");
    EXPECT_EQ(t.columns[3].name, "T");
    // At 2 Hz dt is 0.5 s, so four samples last 2 s. In Parquet the parameters are columns, and
    // the first row is enough to read the value.
    EXPECT_EQ(t.columns[3].get<double>()[0], 4 * 0.5);
    EXPECT_EQ(entries(dir / "a"), std::vector<std::string>{"b.parquet"});
}

TEST(SaveSignal, BlankNameReplacementAndRepeatedSaves) {
    TempDir dir;
    std::vector<double> a = ramp(100), b = ramp(50, 2.0);
    // A blank name falls back to "sine", and so does the empty one below. Both saves therefore aim
    // at the same file, and the second must replace the first completely.
    fs::path first = save_signal(std::span<const double>(a), "   ", dir.path().string(), "h5", 1000, "float");
    EXPECT_EQ(first, dir / "sine.h5");
    fs::path second = save_signal(std::span<const double>(b), "", dir.path().string(), "h5", 500, "float");
    EXPECT_EQ(second, first);
    h5::Id f = h5::open_file(second, false);
    EXPECT_EQ(h5::read_attribute_int(f, "n_samples"), 50);
    EXPECT_EQ(h5::read_attribute_double(f, "fs"), 500.0);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sine.h5"});
}

// Text from the GUI is UTF-8; the folder and the file must carry exactly those
// characters (the bytes of the path), in every format.
TEST(SaveSignal, NonAsciiDestinationFolder) {
    TempDir dir;
    const std::string folder_utf8 =
        dir.path().string() + "/Messreihe \xc3\xa4\xc3\xb6\xc3\xbc \xe6\xb5\x8b\xe8\xaf\x95/";
    const std::vector<double> x = ramp(64);
    for (const char* format : {"HDF5", "Parquet", "Matlab"}) {
        SCOPED_TRACE(format);
        fs::path out = save_signal(std::span<const double>(x), "Sinus \xce\xb1", folder_utf8, format, 1000, "float");
        EXPECT_EQ(Quarnel::path_utf8(out.parent_path().filename()),
                  "Messreihe \xc3\xa4\xc3\xb6\xc3\xbc \xe6\xb5\x8b\xe8\xaf\x95");
        EXPECT_EQ(Quarnel::path_utf8(out.stem()), "Sinus \xce\xb1");
        EXPECT_TRUE(fs::is_regular_file(out));
    }
    // The three files share one stem and differ only in extension, so they lie side by side.
    EXPECT_EQ(entries(dir.path() / "Messreihe \xc3\xa4\xc3\xb6\xc3\xbc \xe6\xb5\x8b\xe8\xaf\x95").size(), 3u);
}

TEST(SaveSignal, RefusalsTouchNothing) {
    TempDir dir;
    std::vector<double> x = ramp(10);
    // Returns the message of a library error, or "no error" when f returns. Other exceptions pass
    // through and fail the test.
    auto message = [&](auto&& f) {
        try {
            f();
        } catch (const Quarnel::Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { save_signal(std::span<const double>(x), "s", "  ", "HDF5", 1000, "float"); }),
              "Destination path is empty");
    EXPECT_EQ(
        message([&] { save_signal(std::span<const double>(x), "s", (dir / "new/").string(), "CSV", 1000, "float"); }),
        "Unsupported target format: 'CSV'");
    // This call gets as far as creating "new" before fs is refused, which is why the folder is
    // found empty below.
    EXPECT_EQ(
        message([&] { save_signal(std::span<const double>(x), "s", (dir / "new/").string(), "HDF5", 0.0, "float"); }),
        "Sampling frequency fs must be non-zero.");
    EXPECT_EQ(
        message([&] { save_signal(std::span<const double>(x), "fs", (dir / "new/").string(), "HDF5", 10, "float"); }),
        "Signal name 'fs' is reserved for a parameter of the HDF5 file; choose another name");
    // The fs check comes after the folder was resolved, but no file is left.
    EXPECT_TRUE(entries(dir / "new").empty());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"new"});
}

// A save that fails midway (the file-size limit stands in for a full disk)
// leaves the earlier file untouched and no temporary file behind.
TEST(SaveSignal, FailedSaveKeepsThePreviousFile) {
    for (const char* format : {"HDF5", "Matlab", "Parquet"}) {
        TempDir dir;
        std::vector<double> small = ramp(16);
        fs::path out = save_signal(std::span<const double>(small), "sig", dir.path().string(), format, 1000, "float");
        const std::string before = read_bytes(out);

        // The size limit holds for a whole process and the lowered hard limit cannot normally be
        // raised again, so the failing save runs in a child. The child can report back through its
        // exit status alone.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // By default SIGXFSZ kills the process. When it is ignored, the write beyond the limit
            // fails with an error that the save has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // 200000 samples take 800000 bytes as float32, far above the limit of 65536. The added
            // noise keeps compression from squeezing them under it.
            std::vector<double> big = ramp(200'000, 3.0);
            std::mt19937 rng(1);
            for (auto& v : big) v += std::uniform_real_distribution<double>(-1, 1)(rng);  // incompressible
            try {
                save_signal(std::span<const double>(big), "sig", dir.path().string(), format, 1000, "float");
            } catch (const std::exception&) {
                std::exit(0);  // refused as expected; the exit handlers run as in any program
            }
            // Reached if the save succeeded in spite of the limit; the separate code lets the
            // parent tell this from the expected refusal.
            std::exit(3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status to read, so this must hold before
        // WEXITSTATUS is used.
        ASSERT_TRUE(WIFEXITED(status)) << format;
        EXPECT_EQ(WEXITSTATUS(status), 0) << format << ": the oversized save did not fail";
        EXPECT_EQ(read_bytes(out), before) << format;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{out.filename().string()}) << format;
    }
}

// The fs pass on files that already hold other variables.
TEST(AttachSamplingFrequency, UpdatesExistingFiles) {
    TempDir dir;
    fs::path path = dir / "other.h5";
    {
        // Starts with fs in two places and two types, an int32 at the root and a double in
        // "variables", while variable_names lacks it. The update has to bring all three in line.
        h5::Id f = h5::create_file(path);
        h5::write_string_list(f, "variable_names", {"a", "b"});
        h5::write_scalar(f, "fs", std::int32_t{5});
        h5::write_scalar(h5::create_group(f, "variables"), "fs", 1.0);
        // Closed explicitly so that the content is on disk before the file is opened again.
        f.close("close");
    }
    ondrel::_attach_sampling_frequency(path, " HDF5", 250.0, "b");
    h5::Id f = h5::open_file(path, false);
    // fs is added once at the end of the list, and n_variables, which the file did not have, is
    // written to match.
    EXPECT_EQ(h5::read_string_list(f, "variable_names"), (std::vector<std::string>{"a", "b", "fs"}));
    EXPECT_EQ(h5::read_attribute_int(f, "n_variables"), 3);
    EXPECT_EQ(h5::read_attribute_double(f, "sampling_frequency"), 250.0);
    std::int32_t root_fs = 0;
    h5::read_all(h5::open_dataset(f, "fs"), H5T_NATIVE_INT32, &root_fs);
    EXPECT_EQ(root_fs, 250);  // overwritten in place, keeping its type
    h5::Id member = h5::open_dataset(f, "variables/fs");
    EXPECT_EQ(h5::read_attribute_string(member, "original_name"), "fs");

    // MAT: fs keeps its place among the variables.
    fs::path m = dir / "v.mat";
    {
        mat::Writer w(m);
        std::vector<double> col = {1, 2};
        w.write(*mat::column("a", MAT_C_DOUBLE, col.data(), 2));
        // fs stands between two other variables, so the test can tell a replacement in place from
        // a removal followed by an append.
        w.write(*mat::scalar("fs", 1.0));
        w.write(*mat::char_row("note", "hi"));
        w.close();
    }
    ondrel::_attach_sampling_frequency(m, "mat", 96000.0, "a");
    auto vars = mat::read_variables(m);
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(std::string(vars[1]->name), "fs");
    EXPECT_EQ(*static_cast<double*>(vars[1]->data), 96000.0);
    EXPECT_EQ(mat::char_text(*vars[2]), "hi");

    // Parquet: a missing fs column is appended last.
    fs::path p = dir / "t.parquet";
    pq::Table t;
    t.columns.push_back(pq::Column::of("x", pq::ColumnType::Int32, std::vector<std::int32_t>{1, 2, 3}));
    pq::write_parquet_table(p, t);
    ondrel::_attach_sampling_frequency(p, "parquet", 10.0, "x");
    pq::Table back = pq::read_parquet_table(p);
    ASSERT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.columns[1].name, "fs");
    // The single value is repeated for each of the three rows, since the columns of a table have
    // equal length.
    EXPECT_EQ(back.columns[1].get<double>(), (std::vector<double>{10, 10, 10}));
    // None of the three updates may leave a temporary file beside its target.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"other.h5", "t.parquet", "v.mat"}));
}
