// How the raw-signal writers meet the file system: temporary files created
// exclusively under random names that stay within the file-name limit, and
// write failures reported with the target's path and the system's reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/errors.h"
#include "quarnel/atomic_file.h"
#include "quarnel/convert/parquet_hdf5.h"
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
        // The file asked for and the system's reason, nothing of the temporary
        // file or the HDF5 library's internals.
        EXPECT_NE(message.find(out.string()), std::string::npos) << format << ": " << message;
        EXPECT_NE(message.find("File too large"), std::string::npos) << format << ": " << message;
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << format << ": " << message;
        EXPECT_EQ(message.find("errno"), std::string::npos) << format << ": " << message;
        EXPECT_TRUE(d.names().empty()) << format << ": " << d.names().front();
    }
}

namespace {

// Runs `body` in a child process that waits for `go` to be written to, and
// returns the child's id. The child exits 0 when `body` succeeds, 3 on
// OutputExists and 4 on any other failure.
template <class Body>
pid_t child_waiting(int go, Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    char c;
    if (::read(go, &c, 1) != 1) ::_exit(5);
    int code = 0;
    try {
        body();
    } catch (const OutputExists&) {
        code = 3;
    } catch (...) {
        code = 4;
    }
    ::_exit(code);
}

int exit_code(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Two writers that both found no file at the name race to it: without
// overwriting exactly one of them wins, and the loser is refused with
// OutputExists instead of replacing the winner's file.
TEST(AtomicFiles, OfTwoWritersToANewNameWithoutOverwritingExactlyOneWins) {
    const RawSignalFile record = float_record("src.raw", 20000);
    for (std::string format : {"parquet", "h5", "mat"}) {
        for (int round = 0; round < 12; ++round) {
            Folder d;
            const fs::path out = d.root / ("race." + format);
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            const auto write = [&] {
                if (format == "h5") (void)write_raw_signal_to_hdf5(record, out, {.overwrite = false});
                if (format == "parquet") (void)write_raw_signal_to_parquet(record, out, {.overwrite = false});
                if (format == "mat") (void)write_raw_signal_to_mat(record, out, {.overwrite = false});
            };
            const pid_t a = child_waiting(fds[0], write);
            const pid_t b = child_waiting(fds[0], write);
            ASSERT_EQ(::write(fds[1], "gg", 2), 2);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<int> codes{exit_code(a), exit_code(b)};
            std::sort(codes.begin(), codes.end());
            EXPECT_EQ(codes, (std::vector<int>{0, 3})) << format << " round " << round;
            EXPECT_EQ(d.names(), std::vector<std::string>{out.filename().string()}) << format;
        }
    }
}

// A writer killed half-way leaves its temporary file behind; no folder
// selection of the library takes it for a data file.
TEST(AtomicFiles, AKilledWritersTemporaryFileIsNoSource) {
    Folder d;
    (void)write_raw_signal_to_parquet(float_record(d.root / "a.raw", 100), d.root / "a.parquet");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = child_waiting(fds[0], [&] {
        // Slow enough to be caught half-way: the progress call sleeps.
        (void)write_raw_signal_to_parquet(float_record(d.root / "b.raw", 4000000), d.root / "b.parquet",
                                          {.progress = [](double) { ::usleep(200000); }});
    });
    ASSERT_EQ(::write(fds[1], "g", 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // Wait until the temporary file exists, then kill the writer.
    for (int i = 0; i < 400 && d.names().size() < 2; ++i) ::usleep(10000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::vector<std::string> names = d.names();
    ASSERT_EQ(names.size(), 2u) << "the writer left no temporary file to test with";
    const std::string leftover = names[0] == "a.parquet" ? names[1] : names[0];
    EXPECT_TRUE(is_temporary_name(leftover)) << leftover;
    EXPECT_EQ(_iter_parquet_paths(d.root), std::vector<fs::path>{d.root / "a.parquet"});
    EXPECT_EQ(_iter_parquet_paths(d.root, "*"), std::vector<fs::path>{d.root / "a.parquet"});
    std::ostringstream report;
    const auto written = convert_parquet_directory_to_hdf5(d.root, d.root / "h5", {}, report);
    EXPECT_EQ(written.size(), 1u) << report.str();
}
