// Damaged HDF5 files that make the HDF5 library itself crash or loop for
// ever (made by damaged/make_damaged.py): every command that reads them
// refuses them cleanly and quickly, naming the file, and a folder run goes on
// with its other files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace fs = std::filesystem;

namespace {

using cli_test::Result;

const fs::path kDamaged = fs::path(ONDREL_SOURCE_DIR) / "tests/cli/damaged";

struct Damaged {
    const char* file;
    const char* what;  // how the HDF5 library failed on it
    // Under AddressSanitizer the library's bad copy is reported (the child
    // ends without a result) instead of crashing, and listing the names,
    // which reads the damaged heap without tripping the sanitizer, succeeds
    // with garbage names: nothing can tell that apart from a good file.
    bool listing_fails = true;
};

#ifdef ONDREL_TEST_ASAN
const Damaged kFiles[] = {
    {"global_heap_crash.h5", "it ended without a result", false},
    {"global_heap_hang.h5", "it took longer than 1 s"},
};
#else
const Damaged kFiles[] = {
    {"global_heap_crash.h5", "it crashed (Segmentation fault)"},
    {"global_heap_hang.h5", "it took longer than 1 s"},
};
#endif

const std::string kRefusal = " could not be read: the HDF5 library failed on it (damaged file?); ";

class DamagedHdf5 : public cli_test::Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        ::setenv("ONDREL_READ_TIME_LIMIT", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("ONDREL_READ_TIME_LIMIT");
        Cli::TearDown();
    }
    // A good table file beside the damaged ones.
    fs::path good_file(const fs::path& folder) {
        const fs::path csv = dir_ / "good.csv";
        std::ofstream(csv) << "x,y\n1,2\n3,4\n";
        EXPECT_EQ(run({"convert", csv.string(), "--to", "hdf5", "--dest", folder.string(), "--quiet"}).code, 0);
        fs::remove(csv);
        return folder / "good.h5";
    }
    Result timed(std::vector<std::string> args, double& seconds) {
        const auto t0 = std::chrono::steady_clock::now();
        Result r = run(std::move(args));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return r;
    }
};

TEST_F(DamagedHdf5, EveryCommandRefusesThemQuicklyNamingTheFile) {
    for (const Damaged& f : kFiles) {
        const fs::path src = dir_ / f.file;
        fs::copy_file(kDamaged / f.file, src);
        // A MAT file of version 7.3 is an HDF5 file: the same bytes under a .mat name.
        const fs::path mat = dir_ / (std::string(f.file) + ".mat");
        fs::copy_file(kDamaged / f.file, mat);
        const fs::path folder = dir_ / (std::string("folder-") + f.file);
        fs::create_directories(folder);
        fs::copy_file(src, folder / f.file, fs::copy_options::overwrite_existing);
        const std::string s = src.string(), out = d() + "/out";
        const std::vector<std::vector<std::string>> commands = {
            {"list", s},
            {"summary", s, "--quantities"},
            {"summary", s},
            {"summary", s, "--json"},
            {"dump", s},
            {"list", mat.string()},
            {"summary", mat.string()},
            {"convert", s, "--to", "parquet", "--dest", out},
            {"convert", s, "--to", "csv", "--dest", out},
            {"convert", mat.string(), "--to", "parquet", "--dest", out},
            {"merge", folder.string(), "--to", "hdf5", "--dest", out + "/table.h5"},
            {"merge", folder.string(), "--to", "hdf5", "--layout", "nested", "--dest", out + "/nested.h5"},
        };
        for (const auto& args : commands) {
            if (args[0] == "list" && !f.listing_fails) continue;
            std::string line;
            for (const auto& a : args) line += a + ' ';
            double seconds = 0;
            Result r = timed(args, seconds);
            EXPECT_EQ(r.code, 1) << line << r.err;
            EXPECT_NE(r.last_err().find(kRefusal + f.what), std::string::npos) << line << r.err;
            EXPECT_NE(r.last_err().find(std::string(f.file)), std::string::npos) << line << r.err;
            EXPECT_LT(seconds, 10.0) << line;
            // Nothing is written, not even a temporary file.
            EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out)) << line;
        }
    }
}

TEST_F(DamagedHdf5, FolderRunsGoOnWithTheirOtherFiles) {
    const fs::path folder = dir_ / "in";
    fs::create_directories(folder);
    good_file(folder);
    for (const Damaged& f : kFiles) fs::copy_file(kDamaged / f.file, folder / f.file);

    double seconds = 0;
    Result r =
        timed({"convert", folder.string(), "--to", "parquet", "--dest", d() + "/out", "--skip-invalid"}, seconds);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "out/good.parquet"));
    for (const Damaged& f : kFiles) {
        EXPECT_NE(r.out.find(std::string("SKIP ") + f.file + " (HDF5Error: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(kRefusal + f.what), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir_ / "out" / (fs::path(f.file).stem().string() + ".parquet")));
    }
    EXPECT_LT(seconds, 15.0);

    // Without --skip-invalid the first damaged file stops the run, cleanly.
    r = run({"convert", folder.string(), "--to", "parquet", "--dest", d() + "/out2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.last_err().find(kRefusal), std::string::npos) << r.err;

    // list and summary of several files show every good one and name the damaged
    // ones: the reader that failed on a file is replaced for the next.
    fs::copy_file(folder / "good.h5", folder / "a_good.h5");
    fs::copy_file(folder / "good.h5", folder / "z_good.h5");
    for (const std::string command : {"list", "summary"}) {
        r = run({command, folder.string()});
        EXPECT_EQ(r.code, 1) << command;
        for (const char* name : {"a_good.h5 <==", "/good.h5 <==", "z_good.h5 <=="})
            EXPECT_NE(r.out.find(name), std::string::npos) << command << " " << name << r.out;
        for (const Damaged& f : kFiles) {
            if (command == "list" && !f.listing_fails) continue;
            EXPECT_NE(r.err.find(std::string(f.file) + kRefusal + f.what), std::string::npos) << command << r.err;
        }
    }
}

// What the hdf5_reader fuzz target found inside the HDF5 library (its stacks
// start there, so nothing of ours can mend it), named by how the library
// failed in the fuzz build: crash-*, timeout-* (loops for ever), oom-*
// (allocates without bound). Each file is read by the commands the target
// runs in its process, here under supervision as the command line reads
// files from outside. Every command ends by itself within the time limit: a
// result, or exit 1 with one error line and nothing on standard output (no
// partial result); never a crash or a hang of the program. Where the library
// crashes, loops or blows the memory limit in the child, the refusal names
// the file; where it reports the damage itself, its error stands. Every file
// is refused by some command.
TEST_F(DamagedHdf5, WhatTheFuzzerFoundInsideTheLibraryIsRefusedCleanly) {
    const fs::path found = fs::path(ONDREL_SOURCE_DIR) / "tests/cli/damaged/hdf5_reader";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(found))
        if (e.path().extension() != ".md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const std::regex error_line("^[A-Z][A-Za-z0-9]*: .+");
    int refused = 0, supervised = 0, commands_run = 0, files_read = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
#ifdef ONDREL_TEST_ASAN
        // No memory limit under the sanitizer: the library would take gigabytes.
        if (name.rfind("oom-", 0) == 0) continue;
#endif
        ++files_read;
        const fs::path h5 = dir_ / (name + ".h5"), mat = dir_ / (name + ".mat");
        fs::copy_file(file, h5);
        fs::copy_file(file, mat);
        const std::string s = h5.string(), out = d() + "/out";
        const std::vector<std::vector<std::string>> commands = {
            {"list", s},
            {"summary", s},
            {"summary", s, "--json"},
            {"dump", s},
            {"summary", s, "--quantities"},
            {"summary", s, "--quantities", "--json"},
            {"summary", mat.string()},
            {"dump", mat.string()},
            {"convert", s, "--to", "parquet", "--dest", out},
        };
        int file_refused = 0;
        for (const auto& args : commands) {
            std::string line;
            for (const auto& a : args) line += a + ' ';
            double seconds = 0;
            const Result r = timed(args, seconds);
            ++commands_run;
            EXPECT_TRUE(r.code == 0 || r.code == 1) << line << " exit " << r.code << r.err;
            EXPECT_LT(seconds, 10.0) << line;
            if (r.code != 1) continue;
            ++file_refused;
            EXPECT_TRUE(std::regex_match(r.last_err(), error_line)) << line << r.err;
            // A reading command's refusal names the file, the library's own reasons included.
            const bool refused_by_supervision = r.last_err().find(kRefusal) != std::string::npos;
            if (refused_by_supervision || args[0] != "convert") {
                EXPECT_NE(r.last_err().find(name), std::string::npos) << line << r.err;
            }
            if (refused_by_supervision) ++supervised;
            if (args[0] != "convert") {
                EXPECT_EQ(r.out, "") << line;
            }
            EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out)) << line;
        }
        refused += file_refused;
        EXPECT_GT(file_refused, 0) << name;
        fs::remove_all(dir_ / "out");
    }
    EXPECT_GT(supervised, 0);
    std::cout << refused << " of " << commands_run << " reads of " << files_read << " files refused, " << supervised
              << " of them by the supervision\n";
}

#ifndef ONDREL_TEST_ASAN
TEST_F(DamagedHdf5, AReadThatOutgrowsItsMemoryLimitIsRefused) {
    // 10^7 samples (40 MB of values) in a file of 300 kB.
    const fs::path good = dir_ / "big.h5";
    ASSERT_EQ(run({"generate", "sine", "--dest", good.string(), "--n", "10000000"}).code, 0);
    ::setenv("ONDREL_READ_MEMORY_LIMIT", "20M", 1);
    Result r = run({"summary", good.string()});
    ::unsetenv("ONDREL_READ_MEMORY_LIMIT");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.last_err().find(kRefusal + "it ran out of memory (the limit was 20971520 bytes (20.0 MiB))"),
              std::string::npos)
        << r.err;
    // The same file reads with the default limits.
    EXPECT_EQ(run({"summary", good.string()}).code, 0);
}
#endif

// The files of a folder run are read by one supervised reader, not one
// process each: a process per file costs some 790 page faults a file (its
// copy of the parent and the HDF5 library's caches); the one reader gives each
// file fresh memory for the library's caches only (some 520).
TEST_F(DamagedHdf5, AFolderOfSmallFilesIsReadByOneProcess) {
    const fs::path folder = dir_ / "small";
    fs::create_directories(folder);
    const fs::path first = good_file(folder);
    for (int i = 0; i < 200; ++i) fs::copy_file(first, folder / ("f" + std::to_string(i) + ".h5"));
    const Result r = run({"summary", folder.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("f199.h5 <=="), std::string::npos);
#ifndef ONDREL_TEST_ASAN  // the sanitizer's shadow memory takes faults of its own
    EXPECT_LT(r.minor_faults, 130000) << "page faults of the run: " << r.minor_faults;
#endif
    // A merge of the folder: one child lists the files, one reads their facts
    // and one their values (a child per file took 3.7 s and 441,000 faults here).
    const Result m = run({"merge", folder.string(), "--to", "hdf5", "--dest", (dir_ / "merged.h5").string()});
    ASSERT_EQ(m.code, 0) << m.err;
#ifndef ONDREL_TEST_ASAN
    EXPECT_LT(m.minor_faults, 130000) << "page faults of the merge: " << m.minor_faults;
#endif
}

}  // namespace
