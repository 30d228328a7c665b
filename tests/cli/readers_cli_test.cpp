// ondrel-cli list / summary / dump of HDF5 and MAT files, run as a child
// process on files the program itself writes (every generator, both formats)
// and on damaged files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quarnel/json.h"
#include "synthesis/catalogue.h"

namespace fs = std::filesystem;
using Quarnel::Json;

namespace {

struct CliRun {
    // Stays -1 unless the child ended by exiting, so a crash cannot be taken for one of the
    // program's own codes.
    int code = -1;
    std::string out, err;
    // Strips the trailing newlines and returns what follows the last remaining one. Text of a
    // single line comes back whole, and an empty err gives an empty string.
    std::string last_err() const {
        std::string t = err;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        auto nl = t.rfind('\n');
        return nl == std::string::npos ? t : t.substr(nl + 1);
    }
};

// A file that cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a temporary folder of its own and runs the program in a child process, with its
// output captured in files there.
class ReadersCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number and the process id together keep test processes running at the same
        // time out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("ondrel-readers-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed clean-up doesn't turn into a
        // test failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Forks, points the child's output at two files, replaces the child with ondrel-cli and reads
    // the files once it has ended. The arguments are taken by value because execv wants pointers
    // to writable characters.
    CliRun run(std::vector<std::string> args) {
        // Each run uses the same two files and truncates them, which is why the text is copied
        // into the result before returning.
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Runs in the child, so the test's own output is not redirected. _Exit leaves without
            // flushing buffers or running exit handlers copied from the parent.
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) std::_Exit(126);
            std::vector<char*> argv;
            std::string exe = ONDREL_CLI_PATH;
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            // Reached when execv fails. Without it the child would return from here and carry on
            // with the tests as a second copy.
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        CliRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Must come after waitpid; before that the child may still be writing.
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    std::string d() const { return dir_.string(); }
    fs::path dir_;
};

// Looks up a key that has to be there. A missing one is recorded as a failure and yields an empty
// value, so nested lookups go on without following a null pointer. The reference leads into j, so
// j must outlive it.
const Json& member(const Json& j, std::string_view key) {
    // Static because a reference to it is returned.
    static const Json none;
    const Json* m = j.get(key);
    EXPECT_NE(m, nullptr) << "missing key " << key;
    return m ? *m : none;
}

TEST_F(ReadersCli, EveryGeneratorsFilesReadBackInHdf5AndMat) {
    for (const auto& entry : ondrel::waveform_catalogue()) {
        // The key names the waveform on the command line; the waveform name is what the variable
        // in the file is called.
        const std::string key(entry.key), name(entry.waveform_name);
        SCOPED_TRACE(key);
        const std::string h5 = d() + "/" + key + ".h5", mat = d() + "/" + key + ".mat";
        // Passed for each key, so --seed has to be accepted by waveforms that draw no random
        // numbers too.
        ASSERT_EQ(run({"generate", key, "--dest", h5, "--n", "64", "--fs", "48000", "--seed", "7"}).code, 0);
        ASSERT_EQ(run({"generate", key, "--dest", mat, "--format", "Matlab", "--n", "64", "--fs", "48000", "--type",
                       "fixed_point", "--seed", "7"})
                      .code,
                  0);

        CliRun r = run({"list", h5});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, name + "\nfs\n");
        r = run({"dump", h5});
        ASSERT_EQ(r.code, 0) << r.err;
        const Json doc = Quarnel::parse_json(r.out);
        const Json& vars = member(doc, "variables");
        ASSERT_EQ(vars.items.size(), 2u);
        EXPECT_EQ(member(vars.items[0], "name").str, name);
        EXPECT_EQ(member(vars.items[0], "dtype").str, "float32");
        EXPECT_EQ(member(vars.items[0], "values").items.size(), 64u);
        EXPECT_EQ(member(vars.items[1], "name").str, "fs");
        // An empty shape marks a single number, though its value still arrives as a list of one
        // item.
        EXPECT_TRUE(member(vars.items[1], "shape").items.empty());
        EXPECT_EQ(member(vars.items[1], "values").items.at(0).num, 48000.0);
        const Json& meta = member(doc, "meta");
        EXPECT_EQ(member(meta, "n_rows").num, 64.0);
        EXPECT_EQ(member(meta, "source_format").str, "raw_signal");
        r = run({"summary", h5});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("    - " + name + ": shape=(64,), dtype=float32"), std::string::npos) << r.out;

        r = run({"dump", mat});
        ASSERT_EQ(r.code, 0) << r.err;
        const Json m = Quarnel::parse_json(r.out);
        EXPECT_EQ(member(m, "format").str, "classic");
        const Json& mv = member(m, "variables");
        // The lookups by index below rely on this fixed order: the signal first, fs at 1, the
        // sample count at 4 and the dtype text at 5.
        ASSERT_EQ(mv.items.size(), 8u);
        EXPECT_EQ(member(mv.items[0], "name").str, name);
        // For an array "value" is an object with its own dtype and shape; for single numbers and
        // texts it is the value itself.
        EXPECT_EQ(member(member(mv.items[0], "value"), "dtype").str, "int16");
        EXPECT_EQ(member(member(mv.items[0], "value"), "shape").items.at(0).num, 64.0);
        EXPECT_EQ(member(mv.items[1], "value").num, 48000.0);  // fs, a single number
        EXPECT_EQ(member(mv.items[4], "value").num, 64.0);     // n_samples
        EXPECT_EQ(member(mv.items[5], "value").str, "int16");
        r = run({"summary", mat});
        ASSERT_EQ(r.code, 0) << r.err;
        // T is the length of the record: 64 / 48000 = 0.00133... s. fs prints as a float with
        // ".0", the sample count as an integer.
        EXPECT_NE(r.out.find("  fs: 48000.0\n  n_samples: 64\n  T: 0.0013333333333333333\n"), std::string::npos)
            << r.out;
    }
}

TEST_F(ReadersCli, ReadingOptionsAndTheAnyLayoutReader) {
    const std::string h5 = d() + "/sig.h5";
    ASSERT_EQ(run({"generate", "sine", "--dest", h5, "--n", "8"}).code, 0);
    CliRun r = run({"list", h5, "--quantities"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The paths are in byte order, which puts the capital T ahead of the lower-case names.
    EXPECT_EQ(r.out, "T\ndt\ndtype\nfs\nn_samples\nvariable_names\nvariables/fs\nvariables/sine_wave\n");
    r = run({"dump", h5, "--names", "fs,sine_wave"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json doc = Quarnel::parse_json(r.out);
    const Json& q = member(doc, "quantities");
    ASSERT_EQ(q.items.size(), 2u);
    // "fs" could mean the root quantity or variables/fs; the exact path wins. "sine_wave" has no
    // such match at the root and resolves to variables/sine_wave by its last part.
    EXPECT_EQ(member(q.items[0], "path").str, "fs");
    EXPECT_EQ(member(q.items[0], "value").num, 48000.0);
    EXPECT_EQ(member(q.items[1], "path").str, "variables/sine_wave");
    EXPECT_EQ(member(member(q.items[1], "attrs"), "original_name").str, "sine_wave");
    EXPECT_EQ(member(member(doc, "root_attributes"), "source_format").str, "raw_signal");
    r = run({"summary", h5, "--quantities"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("    - fs: type=float, value=48000.0\n"), std::string::npos) << r.out;
    r = run({"summary", h5, "--columns", "fs"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  variables : 1\n"), std::string::npos) << r.out;

    r = run({"dump", h5, "--columns", "nope"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(),
              "NameMissing: Requested columns not in HDF5 file: ['nope']. Available: ['sine_wave', 'fs'] (reading " +
                  h5 + ")");
    r = run({"dump", h5, "--names", "x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err().rfind("NameMissing: Requested quantities not found or ambiguous: ['x']", 0), 0u);
    // No file at all, an option without its value, an unknown option, and two files for dump,
    // which unlike list and summary takes one.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list"}, {"dump", h5, "--columns"}, {"summary", h5, "--bogus", "1"}, {"dump", h5, h5}}) {
        EXPECT_EQ(run(args).code, 2) << ::testing::PrintToString(args);
    }
}

TEST_F(ReadersCli, DamagedFilesExitOneWithTheKind) {
    const std::string mat = d() + "/x.mat";
    ASSERT_EQ(run({"generate", "sine", "--dest", mat, "--format", "mat", "--n", "5000"}).code, 0);
    const std::string h5 = d() + "/x.h5";
    ASSERT_EQ(run({"generate", "sine", "--dest", h5, "--n", "5000"}).code, 0);
    for (const std::string& p : {mat, h5}) {
        const auto size = fs::file_size(p);
        // Cutting the file in half keeps its beginning, so the error must name the right format,
        // MATError or HDF5Error, and not report an unknown kind of file.
        fs::resize_file(p, size / 2);
        for (const char* cmd : {"list", "summary", "dump"}) {
            CliRun r = run({cmd, p});
            EXPECT_EQ(r.code, 1) << cmd << ' ' << p << r.err;
            const std::string kind = p == mat ? "MATError: " : "HDF5Error: ";
            EXPECT_EQ(r.last_err().rfind(kind, 0), 0u) << r.err;
        }
    }
}

}  // namespace
