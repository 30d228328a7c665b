// Memory follows the work, not the input's claims: a record that cannot fit is
// refused before it is synthesized, with both sizes in the message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "cli_support.h"

namespace {

class MemoryCli : public cli_test::Cli {
protected:
    // A table of three columns a, b, c with `rows` rows, converted to each of
    // `formats` in one/, and `copies` copies of each conversion in a folder
    // named after the suffix (one/table.h5 -> h5/t_0.h5 ...).
    void make_sources(int rows, std::initializer_list<const char*> formats, int copies) {
        {
            std::ofstream csv(d() + "/table.csv");
            csv << "a,b,c\n";
            for (int i = 0; i < rows; ++i) csv << i << ',' << i * 0.5 << ',' << i % 7 << '\n';
        }
        for (const char* to : formats) {
            ASSERT_EQ(run({"convert", d() + "/table.csv", "--to", to, "--dest", d() + "/one", "--quiet"}).code, 0);
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "one")) {
            const std::string ext = entry.path().extension().string().substr(1);
            std::filesystem::create_directories(dir_ / ext);
            for (int i = 0; i < copies; ++i)
                std::filesystem::copy_file(entry.path(), dir_ / ext / ("t_" + std::to_string(i) + "." + ext));
        }
    }
};

// A peak bound in KB; the sanitizer's shadow memory and quarantine take three times as much.
constexpr long bound_kb(long mb) {
#ifdef ONDREL_TEST_ASAN
    return 3 * mb * 1024;
#else
    return mb * 1024;
#endif
}

TEST_F(MemoryCli, ARecordLargerThanTheMemoryLeftIsRefusedBeforeSynthesis) {
    const auto t0 = std::chrono::steady_clock::now();
    // 10^12 samples: 12 TB of 64-bit reals and their 32-bit copy.
    cli_test::Result r = run({"generate", "sine", "--dest", d() + "/big.h5", "--n", "1000000000000"});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.last_err().find("A record of 1000000000000 samples needs 12000000000000 bytes (10.9 TiB) of memory, "
                                "more than the "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.last_err().find(" this process may still take"), std::string::npos) << r.err;
    EXPECT_TRUE(files().empty());
    // Fixed-point records hold half as much: 32-bit integers and their 16-bit copy.
    r = run({"generate", "sine", "--dest", d() + "/big.h5", "--n", "1000000000000", "--type", "int"});
    EXPECT_NE(r.last_err().find("needs 6000000000000 bytes (5.5 TiB)"), std::string::npos) << r.err;
}

// A merge streams its sources: what it holds is one source and one row group,
// not the stacked table (24 sources of 200000 rows stacked take about 2 GB).
TEST_F(MemoryCli, AMergeOfManyParquetFilesHoldsOneSourceAtATime) {
    make_sources(200000, {"parquet"}, 24);
    const cli_test::Result r =
        run({"merge", d() + "/parquet", "--to", "parquet", "--dest", d() + "/merged.parquet", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.peak_kb, bound_kb(600)) << "peak " << r.peak_kb << " KB";
    const cli_test::Result s = run({"summary", d() + "/merged.parquet"});
    EXPECT_NE(s.out.find("samples   : 4800000"), std::string::npos) << s.out;
}

// The HDF5 and MAT merges stream too: each source is read, appended and let
// go (24 sources of 100000 rows held at once took 160 MB to 560 MB).
TEST_F(MemoryCli, MergesOfManyHdf5AndMatFilesHoldOneSourceAtATime) {
    make_sources(100000, {"hdf5", "mat"}, 24);
    struct Case {
        const char* from;
        const char* to;
        const char* output;
    };
    for (const Case& c :
         {Case{"h5", "hdf5", "/h5.h5"}, Case{"mat", "mat", "/mat.mat"}, Case{"mat", "hdf5", "/mat.h5"}}) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const cli_test::Result r =
            run({"merge", d() + "/" + c.from, "--to", c.to, "--dest", d() + c.output, "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_LT(r.peak_kb, bound_kb(120)) << "peak " << r.peak_kb << " KB";
    }
    const cli_test::Result s = run({"summary", d() + "/h5.h5"});
    EXPECT_NE(s.out.find("samples   : 2400000"), std::string::npos) << s.out;
}

}  // namespace
