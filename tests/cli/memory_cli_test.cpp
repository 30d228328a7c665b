// Memory follows the work, not the input's claims: a record that cannot fit is
// refused before it is synthesized, with both sizes in the message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "cli_support.h"

namespace {

class MemoryCli : public cli_test::Cli {};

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
    {
        std::ofstream csv(d() + "/table.csv");
        csv << "a,b,c\n";
        for (int i = 0; i < 200000; ++i) csv << i << ',' << i * 0.5 << ',' << i % 7 << '\n';
    }
    ASSERT_EQ(run({"convert", d() + "/table.csv", "--to", "parquet", "--dest", d() + "/one", "--quiet"}).code, 0);
    std::filesystem::create_directories(dir_ / "many");
    for (int i = 0; i < 24; ++i)
        std::filesystem::copy_file(dir_ / "one" / "table.parquet",
                                   dir_ / "many" / ("t_" + std::to_string(i) + ".parquet"));
    const cli_test::Result r =
        run({"merge", d() + "/many", "--to", "parquet", "--dest", d() + "/merged.parquet", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
#ifdef ONDREL_TEST_ASAN
    constexpr long kBoundKb = 3 * 600 * 1024;
#else
    constexpr long kBoundKb = 600 * 1024;
#endif
    EXPECT_LT(r.peak_kb, kBoundKb) << "peak " << r.peak_kb << " KB";
    const cli_test::Result s = run({"summary", d() + "/merged.parquet"});
    EXPECT_NE(s.out.find("samples   : 4800000"), std::string::npos) << s.out;
}

// The HDF5 and MAT merges stream too: each source is read, appended and let
// go (24 sources of 100000 rows held at once took 160 MB to 560 MB).
TEST_F(MemoryCli, MergesOfManyHdf5AndMatFilesHoldOneSourceAtATime) {
    {
        std::ofstream csv(d() + "/table.csv");
        csv << "a,b,c\n";
        for (int i = 0; i < 100000; ++i) csv << i << ',' << i * 0.5 << ',' << i % 7 << '\n';
    }
    for (const char* to : {"hdf5", "mat"})
        ASSERT_EQ(run({"convert", d() + "/table.csv", "--to", to, "--dest", d() + "/one", "--quiet"}).code, 0);
    for (const char* ext : {"h5", "mat"}) {
        std::filesystem::create_directories(dir_ / ext);
        for (int i = 0; i < 24; ++i)
            std::filesystem::copy_file(dir_ / "one" / (std::string("table.") + ext),
                                       dir_ / ext / ("t_" + std::to_string(i) + "." + ext));
    }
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
#ifdef ONDREL_TEST_ASAN
        constexpr long kBoundKb = 3 * 120 * 1024;
#else
        constexpr long kBoundKb = 120 * 1024;
#endif
        EXPECT_LT(r.peak_kb, kBoundKb) << "peak " << r.peak_kb << " KB";
    }
    const cli_test::Result s = run({"summary", d() + "/h5.h5"});
    EXPECT_NE(s.out.find("samples   : 2400000"), std::string::npos) << s.out;
}

}  // namespace
