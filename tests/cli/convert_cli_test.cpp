// ondrel-cli convert and merge: the choice of route, usage mistakes (exit 2),
// library refusals (exit 1, message last on standard error) and the written
// paths as the last lines of standard output.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.h"

namespace {

using cli_test::Cli;
namespace fs = std::filesystem;

TEST_F(Cli, ConvertChoosesARouteOrSaysWhy) {
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/in/a.parquet", "--n", "16", "--frequency", "10"}).code, 0);
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/in/b.parquet", "--n", "16", "--frequency", "10"}).code, 0);
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/s.h5", "--n", "16"}).code, 0);
    ASSERT_EQ(run({"convert", d() + "/s.h5", "--to", "raw", "--dest", d() + "/sigmf", "--quiet"}).code, 0);
    {
        std::ofstream raw(dir_ / "r.sig", std::ios::binary);
        const char samples[8] = {1, 0, 2, 0, 3, 0, 4, 0};
        raw.write(samples, sizeof samples);
    }
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string last_err;  // the end of the last line of standard error ("" = not checked)
    };
    const std::string a = d() + "/in/a.parquet";
    const std::vector<Case> cases = {
        {{"convert", a}, 2, "convert needs --to FORMAT"},
        {{"convert", a, "--to", "xls"}, 2, "cannot convert parquet files to 'xls' (targets: hdf5, mat, csv, wav, raw)"},
        {{"convert", a, "--to", "hdf5", "--bogus", "1"},
         2,
         "unknown option --bogus for convert (ondrel-cli convert --help lists them)"},
        {{"convert", d() + "/in", "--to", "hdf5", "--skip-invalid"},
         2,
         "--skip-invalid is not offered for Parquet folders"},
        {{"convert", d() + "/r.sig", "--to", "hdf5"},
         2,
         "raw signal files need --fs (the sampling frequency in hertz)"},
        // A signal file takes the signal route; --as-table the library's table conversion, which
        // refuses the one-element fs beside the samples.
        {{"convert", a, "--to", "mat", "--fs", "1000"},
         2,
         "option --fs does not apply to a signal file (a.parquet holds one signal; --as-table reads it as a table)"},
        {{"convert", d() + "/s.h5", "--to", "parquet", "--as-table", "--quiet"},
         1,
         "{'sine_wave': 16, 'fs': 1}. Parquet requires equal-length columns."},
        {{"convert", d() + "/sigmf/s.sig", "--to", "wav", "--fs", "1000"},
         2,
         "--fs and --dtype are for raw files without a SigMF metadata file; s.sigmf-meta says both"},
        {{"convert", d() + "/none.parquet", "--to", "hdf5"},
         1,
         "PathMissing: Path not found: " + d() + "/none.parquet"},
        {{"merge", d() + "/in", "--to", "parquet"}, 2, "merge needs --dest OUT (a file or a folder)"},
        {{"merge", a, "--to", "parquet", "--dest", d()},
         1,
         "PathNotFolder: source_directory must be a directory: " + a},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1] << " " << r.err;
        const std::string last = r.last_err();
        EXPECT_TRUE(last.size() >= c.last_err.size() &&
                    last.compare(last.size() - c.last_err.size(), c.last_err.size(), c.last_err) == 0)
            << last;
    }

    // A raw file with --fs; a folder of Parquet files; the written paths come last.
    auto r = run({"convert", d() + "/r.sig", "--to", "parquet", "--fs", "1000", "--dest", d() + "/out"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.last_out(), d() + "/out/r.parquet");
    r = run({"convert", d() + "/in", "--to", "hdf5", "--dest", d() + "/h5", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, d() + "/h5/a.h5\n" + d() + "/h5/b.h5\n");
    r = run({"merge", d() + "/in", "--to", "parquet", "--dest", d() + "/m", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, d() + "/m/all_files_in_parquet.parquet\n");
}

}  // namespace
