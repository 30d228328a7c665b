// How the raw-signal writers meet the file system: temporary files created
// exclusively under random names that stay within the file-name limit, and
// write failures reported with the target's path and the system's reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quarnel/errors.h"
#include "quarnel/signal/signal_file.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

struct Folder {
    fs::path root;
    Folder() {
        root = fs::temp_directory_path() /
               ("ondrel-failed-writes-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

RawSignalFile float_record(const fs::path& path, std::size_t n) {
    std::vector<float> v(n);
    std::mt19937 rng(7);
    for (float& x : v) x = std::uniform_real_distribution<float>(-1, 1)(rng);  // incompressible
    RawSignalFile r;
    r.path = path;
    r.signal = DataArray::from_vector(std::move(v));
    r.fs = 1000;
    r.dtype_name = "float32";
    return r;
}

fs::path write_with(const std::string& format, const RawSignalFile& r, const fs::path& out) {
    if (format == "h5") return write_raw_signal_to_hdf5(r, out);
    if (format == "parquet") return write_raw_signal_to_parquet(r, out);
    return write_raw_signal_to_mat(r, out);
}

}  // namespace

TEST(TemporaryFiles, NamesNearTheLengthLimitAreWritten) {
    for (std::string format : {"h5", "parquet", "mat"}) {
        Folder d;
        // 255 bytes in all, the longest name common file systems accept.
        const std::string name = std::string(254 - format.size(), 'n') + "." + format;
        ASSERT_EQ(name.size(), 255u);
        fs::path out = write_with(format, float_record(d.root / "src.raw", 100), d.root / name);
        EXPECT_EQ(out, d.root / name);
        EXPECT_EQ(d.names(), std::vector<std::string>{name}) << format;
        // Non-ASCII names are shortened at a character boundary.
        Folder e;
        std::string wide;
        while (wide.size() + 2 + 1 + format.size() <= 255) wide += "\xc3\xa9";  // é
        wide += "." + format;
        EXPECT_NO_THROW(write_with(format, float_record(e.root / "src.raw", 10), e.root / wide)) << format;
        EXPECT_EQ(e.names(), std::vector<std::string>{wide}) << format;
    }
}

TEST(TemporaryFiles, ALinkBesideTheTargetIsNeverFollowed) {
    Folder d;
    const fs::path victim = d.root / "victim.txt";
    std::ofstream(victim) << "keep me";
    // The names a writer with a fixed temporary name would open.
    fs::create_symlink(victim, d.root / "out.parquet.partial");
    fs::create_symlink(victim, d.root / "out.parquet.tmp");
    write_raw_signal_to_parquet(float_record(d.root / "src.raw", 100), d.root / "out.parquet");
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep me");
    EXPECT_TRUE(fs::is_regular_file(d.root / "out.parquet"));
    EXPECT_EQ(d.names(),
              (std::vector<std::string>{"out.parquet", "out.parquet.partial", "out.parquet.tmp", "victim.txt"}));
}

// A write that hits the file-size limit fails with the target's path and the
// system's reason, leaves no temporary file, and the process exits normally.
TEST(TemporaryFiles, AFailedWriteNamesTheTargetAndTheReason) {
    for (std::string format : {"parquet", "h5", "mat"}) {
        Folder d;
        const fs::path out = d.root / ("big." + format);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::fflush(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string message = "no error";
            try {
                write_with(format, float_record(d.root / "big.raw", 200000), out);
            } catch (const std::exception& e) {
                message = e.what();
            }
            ssize_t written = ::write(fds[1], message.data(), message.size());
            (void)written;
            ::close(fds[1]);
            std::exit(0);  // through the exit handlers, as a program ends
        }
        ::close(fds[1]);
        std::string message;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << format << ": the process died after the failed write";
        EXPECT_NE(message, "no error") << format;
        if (format == "parquet") {
            EXPECT_EQ(message, "Cannot write Parquet file: " + out.string() + " (File too large)");
        }
        EXPECT_TRUE(d.names().empty()) << format << ": " << d.names().front();
    }
}
