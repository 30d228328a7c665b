// Memory follows the work, not the input's claims: a record that cannot fit is
// refused before it is synthesized, with both sizes in the message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

}  // namespace
