// Saving records through save_signal: final file content in the three
// formats, narrowing, output paths, name refusals and atomic replacement.
#include "quarnel/hdf5.h"
#include "quarnel/mat.h"
#include "quarnel/parquet/table.h"
#include "quarnel/raw_signal.h"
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

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The random number and the process id together keep the folders of parallel test runs
        // apart.
        path_ = fs::temp_directory_path() / ("ondrel-save-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error code variant does not report failures by exception, which must not leave a
        // destructor. A folder that can't be removed is left behind silently.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

private:
    fs::path path_;
};

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to make lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<double> ramp(std::size_t n, double scale = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * std::sin(0.01 * static_cast<double>(i));
    return v;
}

}  // namespace

TEST(SaveSignalHdf5, FinalContentMatchesTheLayout) {
    TempDir dir;
    // The values of 1e39 lie beyond the largest float, about 3.4e38, and must turn into
    // infinities. The others are exact in a float, so they can be compared without a tolerance.
    std::vector<double> x = {0.5, -1.25, 1e39, -1e39, 3.0};
    // The blanks around the name are cut off, and the format word decides the extension.
    fs::path out = save_signal(std::span<const double>(x), "  sine_wave ", dir.path().string(), "HDF5", 1000.0,
                               "floating_point");
    EXPECT_EQ(out, dir / "sine_wave.h5");
    // The finished file must be alone in the folder: a temporary file left by the save would show
    // up here.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sine_wave.h5"});

    h5::Id f = h5::open_file(out, false);
    EXPECT_EQ(h5::read_attribute_string(f, "description"), "Raw binary signal converted to HDF5");
    EXPECT_EQ(h5::read_attribute_string(f, "source_format"), "raw_signal");
    // The source attributes name the saved file itself, since the record came from memory and not
    // from another file.
    EXPECT_EQ(h5::read_attribute_string(f, "source_path"), out.string());
    EXPECT_EQ(h5::read_attribute_string(f, "source_name"), "sine_wave.h5");
    EXPECT_EQ(h5::read_attribute_double(f, "fs"), 1000.0);
    EXPECT_EQ(h5::read_attribute_double(f, "dt"), 0.001);
    // The duration is the count times the step, 5 samples of 1 ms, and not the time of the last
    // sample, which would be 4 ms.
    EXPECT_EQ(h5::read_attribute_double(f, "T"), 5 * 0.001);
    EXPECT_EQ(h5::read_attribute_int(f, "n_samples"), 5);
    EXPECT_EQ(h5::read_attribute_string(f, "dtype"), "float32");
    // The sampling frequency is stored as a variable beside the signal, which makes two.
    EXPECT_EQ(h5::read_attribute_int(f, "n_variables"), 2);
    EXPECT_EQ(h5::read_attribute_double(f, "sampling_frequency"), 1000.0);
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
        // H5Dget_type and H5Dget_create_plist hand out new handles, and each kind has its own
        // closing function.
        h5::Id type(H5Dget_type(sig), H5Tclose);
        // H5Tequal answers with a negative number on error, so the test has to be for more than
        // zero and not merely for non-zero.
        EXPECT_TRUE(H5Tequal(type, H5T_IEEE_F32LE) > 0);
        h5::Id dcpl(H5Dget_create_plist(sig), H5Pclose);
        EXPECT_EQ(H5Pget_layout(dcpl), H5D_CHUNKED);
        // The query below asks for filter 0, which must exist.
        ASSERT_EQ(H5Pget_nfilters(dcpl), 1);
        unsigned flags = 0, cd[4] = {};
        // This is the room in cd on entry and the number of values on return. Deflate has one
        // value, its level.
        size_t ncd = 4;
        EXPECT_EQ(H5Pget_filter2(dcpl, 0, &flags, &ncd, cd, 0, nullptr, nullptr), H5Z_FILTER_DEFLATE);
        EXPECT_EQ(cd[0], 4u);
    }
    h5::Id vfs = h5::open_dataset(vars, "fs");
    // A scalar dataset has no dimensions, so its shape is empty rather than {1}.
    EXPECT_TRUE(h5::dataset_shape(vfs).empty());
    EXPECT_EQ(h5::read_attribute_string(vfs, "original_name"), "fs");
    double v = 0;
    h5::read_all(vfs, H5T_NATIVE_DOUBLE, &v);
    EXPECT_EQ(v, 1000.0);
    // These values are stored twice at the top of the file, as attributes and as scalar datasets,
    // and the two forms must agree.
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
