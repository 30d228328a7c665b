// Runs ondrel-cli as a child process in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

// Runs a program as a child process and hands its exit code, output and resource use to the tests.
// The fixture makes a temporary folder before each test, puts the program's path before the
// arguments and passes both to run_process. That function forks, sends both output streams to
// files in the folder, waits, and reads the files into the result. The folder is removed after the
// test.
struct Result {
    int code = -1;
    std::string out, err;
    long peak_kb = 0;       // the process's peak resident memory
    long minor_faults = 0;  // its page faults, with those of the children it waited for
    std::string last_out() const { return last_line(out); }
    std::string last_err() const { return last_line(err); }
    // Drops trailing newlines first, so "a\nb\n" gives "b"; text without a newline comes back
    // whole.
    static std::string last_line(const std::string& s) {
        std::string t = s;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        auto nl = t.rfind('\n');
        return nl == std::string::npos ? t : t.substr(nl + 1);
    }
};

inline std::string slurp(const fs::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `argv[0]` with the arguments, standard output and error captured in
// files of `dir`, the working folder `cwd` (unchanged when empty).
inline Result run_process(const std::vector<std::string>& argv_in, const fs::path& dir, const fs::path& cwd = {}) {
    // The names are fixed, so two runs at the same time must not share a folder.
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the chdir below, so a relative path still means the parent's working
        // folder.
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::_Exit(126);
        // execv wants writable char pointers; they point into this copy, which must not change
        // afterwards.
        std::vector<std::string> args = argv_in;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(args[0].c_str(), argv.data());
        // Reached only if execv failed; _Exit skips the exit handlers and buffered output
        // inherited from the parent.
        std::_Exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Result r;
    // A child ended by a signal has no exit code and gives -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kb = usage.ru_maxrss;
    r.minor_faults = usage.ru_minflt;
    r.out = slurp(out);
    r.err = slurp(err);
    // Removed so that files() does not list the captures.
    fs::remove(out);
    fs::remove(err);
    return r;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ondrel-cli-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    Result run(std::vector<std::string> args) {
        args.insert(args.begin(), ONDREL_CLI_PATH);
        return run_process(args, dir_);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // Folders are listed as well as files.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            names.push_back(fs::relative(e.path(), dir_).string());
        // Directory iteration has no set order, so sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string d() const { return dir_.string(); }
    fs::path dir_;
};

}  // namespace cli_test
