// ondrel-cli run as a child process: exit codes, last-line rules, arguments,
// start values and the files it writes.
#include "cli_support.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/codec.h"
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
namespace h5 = Quarnel::h5;
namespace pq = Quarnel::parquet;
using cli_test::Cli;
using cli_test::Result;
using cli_test::slurp;

namespace {

// Runs the tool the way a user would and compares its files with samples made by calling the
// generators directly in the test process. Successful runs are read back through the HDF5, MAT and
// Parquet readers, and the last output line must be the written path. Failed runs are told apart
// by exit code: 1 when the library refuses a well-formed request, 2 when the command line itself
// is wrong. In both cases the fixture's folder must still be empty afterwards.
std::vector<float> read_f32(const fs::path& path, const std::string& member) {
    h5::Id f = h5::open_file(path, false);
    h5::Id ds = h5::open_dataset(f, "variables/" + member);
    std::vector<float> v(h5::dataset_shape(ds).at(0));
    h5::read_all(ds, H5T_NATIVE_FLOAT, v.data());
    return v;
}

}  // namespace

TEST_F(Cli, GenerateWithStartValues) {
    Result r = run({"generate", "sine", "--dest", d()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The destination is an existing folder, so the file takes the default signal name, and the
    // default format gives the .h5 ending.
    EXPECT_EQ(r.last_out(), (dir_ / "sine_wave.h5").string());
    h5::Id f = h5::open_file(dir_ / "sine_wave.h5", false);
    EXPECT_EQ(h5::read_attribute_int(f, "n_samples"), 1024);
    EXPECT_EQ(h5::read_attribute_double(f, "fs"), 48000.0);
    EXPECT_EQ(h5::read_attribute_string(f, "dtype"), "float32");
    // The same samples as an editor's Run with untouched controls.
    ondrel::generate_signal gen;
    auto want = gen.sine_wave_generator("floating_point", 1.0, 48000.0, 1000.0, 0.0, 1024);
    auto got = read_f32(dir_ / "sine_wave.h5", "sine_wave");
    ASSERT_EQ(got.size(), 1024u);
    // The generator works in doubles, so its value is narrowed to float first; the match must then
    // be exact.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(want.floats()[i])) << i;
}

// Covers short names (--fs, --n), the --option=value form, a destination folder that does not
// exist yet and an integer sample type.
TEST_F(Cli, AliasesFullNamesAndSavingOptions) {
    Result r =
        run({"generate", "square", "--dest", d() + "/sub/", "--fs", "8000", "--n", "100", "--amplitude", "2",
             "--dc=0.5", "--square-frequency", "100", "--type", "fixed_point", "--format", "Matlab", "--name", "sq"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.last_out(), (dir_ / "sub" / "sq.mat").string());
    auto vars = Quarnel::mat::read_variables(dir_ / "sub" / "sq.mat");
    // The samples and seven parameters stored beside them: fs, dt, T, n_samples, dtype,
    // source_name and source_path.
    ASSERT_EQ(vars.size(), 8u);
    EXPECT_EQ(std::string(vars[0]->name), "sq");
    EXPECT_EQ(Quarnel::mat::class_name(*vars[0]), "int16");
    EXPECT_EQ(vars[0]->dims[0], 100u);
    // The raw cast relies on the order of the variables, fs second, and on fs being stored as a
    // double.
    EXPECT_EQ(*static_cast<double*>(vars[1]->data), 8000.0);
    ondrel::generate_signal gen;
    auto want = gen.square_wave_generator("fixed_point", 2, 8000, 100, 0.5, 100);
    const auto* got = static_cast<const std::int16_t*>(vars[0]->data);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(got[i], want.integers()[i]) << i;

    // Generator-specific arguments with hyphens, derived start values for the rest.
    r = run({"generate", "trapezoidal_pulse", "--dest", d() + "/tp.parquet", "--format", "pq", "--n", "2048",
             "--plateau", "100"});
    ASSERT_EQ(r.code, 0) << r.err;
    pq::Table t = pq::read_parquet_table(dir_ / "tp.parquet");
    // Rise and fall were not given, so each is a fifth of the record, 2048 / 5 = 409.6 rounded to
    // 410, while the given plateau of 100 replaces its start value.
    auto want2 = gen.trapezoidal_pulse_signal_generator("floating_point", 1, 48000, 0, 2048, 0, 410, 100, 410);
    // The destination names the file here, yet the column keeps the default signal name and does
    // not become "tp".
    ASSERT_EQ(t.columns.at(0).name, "trapezoidal_pulse_signal");
    const auto& col = t.columns[0].get<float>();
    ASSERT_EQ(col.size(), 2048u);
    for (std::size_t i = 0; i < col.size(); ++i) ASSERT_EQ(col[i], static_cast<float>(want2.floats()[i])) << i;
}

TEST_F(Cli, SeededNoiseIsReproducible) {
    Result a = run({"generate", "gaussian", "--dest", d() + "/a.h5", "--seed", "42", "--variance", "4"});
    // Sets the variance through --frequency. Were that option ignored, this run would use the
    // start value 1 and its samples would differ from those of the first.
    Result b = run({"generate", "gaussian", "--dest", d() + "/b.h5", "--seed", "42", "--frequency", "4"});
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(read_f32(dir_ / "a.h5", "gaussian_white_noise"), read_f32(dir_ / "b.h5", "gaussian_white_noise"));
}

TEST_F(Cli, FailuresEndWithTheMessageAndExitOne) {
    // Taken from the library at run time, so the test demands the same wording from the tool
    // without repeating it. The count is passed as text, as it arrives from a command line.
    std::string generator_message;
    try {
        ondrel::generate_signal().call_generator("sine_wave_generator",
                                                 {"floating_point", 1.0, 48000.0, 1000.0, 0.0, "0.9"});
    } catch (const std::exception& e) {
        generator_message = e.what();
    }
    // Had nothing been thrown, the comparison below would have no message to compare with.
    ASSERT_FALSE(generator_message.empty());
    Result r = run({"generate", "sine", "--dest", d(), "--n", "0.9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(), generator_message);
    // Standard output carries results, so a failed run must leave it empty.
    EXPECT_EQ(r.out, "");

    // The folder "new" does not exist. The format has to be refused before it is created, which
    // the listing at the end confirms, since that would show an empty folder as well.
    r = run({"generate", "sine", "--dest", d() + "/new/", "--format", "CSV"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(),
              "InvalidValue: "
              "Unsupported target format: 'CSV'");

    r = run({"generate", "sine", "--dest", d(), "--name", "fs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(),
              "InvalidValue: "
              "Signal name 'fs' is reserved for a parameter of the HDF5 file; choose another name");

    // A destination of blanks counts as empty.
    r = run({"generate", "sine", "--dest", "  "});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(),
              "InvalidValue: "
              "Destination path is empty");
    EXPECT_TRUE(files().empty());
}

TEST_F(Cli, UsageErrorsExitTwo) {
    // In order: no command, an unknown one, no waveform, an unknown one, no destination, an option
    // of another waveform, --frequency for a sweep that has an initial and a final one, one
    // argument given under two names, a seed that is no number, an option without its value, a
    // stray word, and a dump without a file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"generate"},
        {"generate", "cosine", "--dest", d()},
        {"generate", "sine"},
        {"generate", "sine", "--dest", d(), "--pulse-width", "1"},
        {"generate", "sweep", "--dest", d(), "--frequency", "1"},
        {"generate", "sine", "--dest", d(), "--fs", "1000", "--sampling-frequency", "2000"},
        {"generate", "sine", "--dest", d(), "--seed", "abc"},
        {"generate", "sine", "--dest"},
        {"generate", "sine", "--dest", d(), "stray"},
        {"dump"},
    };
    for (const auto& args : cases) {
        Result r = run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(Cli, HelpListsArgumentsAndStartValues) {
    // Help needs no --dest and ends with 0, although the same command without --help would be a
    // usage error.
    Result r = run({"generate", "trapezoidal", "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* s : {"--rise-time", "--fall-time", "--trapezoidal-frequency, --frequency", "--fs", "--n",
                          "20 % of the period", "48000", "1024", "trapezoidal_wave"}) {
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    }
    r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("exponentially_damped_discrete_sinusoid"), std::string::npos);
}

TEST_F(Cli, SummaryAndDumpOfParquet) {
    Result g = run({"generate", "step", "--dest", d() + "/s.parquet", "--format", "Parquet", "--n", "4", "--location",
                    "2", "--fs", "1000"});
    ASSERT_EQ(g.code, 0) << g.err;
    Result r = run({"dump", d() + "/s.parquet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("{\"path\": \"" + d() + "/s.parquet\", \"variables\": [{\"name\": \"step_signal\", ", 0), 0u)
        << r.out;
    // With --location 2 the step is 0 at indexes 0 and 1 and 1 from index 2 on.
    EXPECT_NE(r.out.find("\"shape\": [4], \"values\": [0, 0, 1, 1]}, {\"name\": \"fs\""), std::string::npos) << r.out;
    // The fs column is as long as the samples, so the frequency repeats once per row.
    EXPECT_NE(r.out.find("\"values\": [1000, 1000, 1000, 1000]}"), std::string::npos) << r.out;
    r = run({"summary", d() + "/s.parquet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("step_signal"), std::string::npos) << r.out;
    r = run({"dump", d() + "/missing.parquet"});
    // A missing input is a failure of the work, not of the command line, hence 1 and not 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(), "PathMissing: Path not found: " + d() + "/missing.parquet");
}
