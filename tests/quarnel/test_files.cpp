// Source selection, destination resolution and the two conversion shapes, on real folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quarnel/conversion.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

// Runs f and requires an E whose text equals message exactly. If f returns normally, a failure is
// recorded and the test goes on. An exception that is not an E is not caught here and reaches
// GoogleTest, which fails the test. A class derived from E is caught too, so the text has to tell
// such cases apart.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Gives each test a fresh folder under the system's temporary folder. GoogleTest builds a new
// fixture object per test, so files made by one test cannot change what another selects. The two
// aliases below reuse it under separate suite names.
class FrameTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // tmpl holds the real folder name afterwards. If it fails, ASSERT leaves SetUp before root
        // is set and GoogleTest skips the test body.
        std::string tmpl = (fs::temp_directory_path() / "quarnel-frame-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        // The error_code overload does not throw on a file system error, so a folder that cannot
        // be deleted stays behind without failing the test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Parent folders are created first, so a test can name "sub/deeper/a.csv" directly. The stream
    // is a temporary that closes at the end of its statement, so the content is on disk before the
    // path is returned.
    fs::path touch(const fs::path& rel, const std::string& content = "x") {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Drops the random folder name and uses forward slashes, so expected lists read the same on
    // each platform. The order of paths is kept, which means comparing the result also checks
    // sorting.
    std::vector<std::string> names(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.lexically_relative(root).generic_string());
        return out;
    }
    fs::path root;
};

using FileSelection = FrameTempFolder;
using ConversionShapes = FrameTempFolder;

TEST(FileNamePatterns, Wildcards) {
    // Each row holds a name, a pattern and the expected answer. For "abcbc" against "a*bc" the
    // star cannot stop at the first "bc", since that leaves "bc" over; it has to grow to take the
    // first pair. An unclosed "[" is an ordinary character, and a "]" right after "[" belongs to
    // the set. The two bytes \xc3\xa9 are one UTF-8 character, so "?" must match characters and
    // not bytes.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a.csv", "*.csv", true},
        {"a.csv.bak", "*.csv", false},
        {".csv", "*.csv", true},
        {"a.h5", "?.h5", true},
        {"ab.h5", "?.h5", false},
        {"b.mat", "[ab].mat", true},
        {"c.mat", "[ab].mat", false},
        {"c.mat", "[!ab].mat", true},
        {"x7.sig", "x[0-9].sig", true},
        {"data[", "data[", true},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"", "*", true},
        {"\xc3\xa9.txt", "?.txt", true},
        {"]x", "[]]x", true},
    };
    for (const auto& [name, pattern, expected] : cases)
        EXPECT_EQ(_match_file_name(name, pattern), expected) << name << " ~ " << pattern;
#ifndef _WIN32
    // Letter case counts here but is ignored on Windows, so a selection can differ between
    // platforms for the same folder.
    EXPECT_FALSE(_match_file_name("A.CSV", "*.csv"));
#else
    EXPECT_TRUE(_match_file_name("A.CSV", "*.csv"));
#endif
}

TEST_F(FileSelection, TableSelectorsSortAndRecurse) {
    // Files are created out of order because directory iteration has no guaranteed order; the
    // ascending lists below therefore depend on the selector sorting.
    touch("b.csv");
    touch("a.csv");
    touch("notes.txt");
    touch("sub/c.csv");
    touch("sub/deeper/a.csv");
    EXPECT_EQ(names(_iter_csv_paths(root)), (std::vector<std::string>{"a.csv", "b.csv"}));
    // Sorting goes by path: "sub/c.csv" comes before "sub/deeper/a.csv" because "c" sorts before
    // "d".
    EXPECT_EQ(names(_iter_csv_paths(root, "*.csv", true)),
              (std::vector<std::string>{"a.csv", "b.csv", "sub/c.csv", "sub/deeper/a.csv"}));
    // In a recursive search the pattern is tested against the file's own name in each folder:
    // "sub/deeper/a.csv" stays while "sub/c.csv" drops out.
    EXPECT_EQ(names(_iter_csv_paths(root, "[ab].csv", true)),
              (std::vector<std::string>{"a.csv", "b.csv", "sub/deeper/a.csv"}));
    // A pattern may carry a folder part, which reaches into "sub" even with recursion off.
    EXPECT_EQ(names(_iter_csv_paths(root, "sub/*.csv", false)), std::vector<std::string>{"sub/c.csv"});
    // A file is returned alone, whatever its name.
    EXPECT_EQ(names(_iter_parquet_paths(root / "notes.txt")), std::vector<std::string>{"notes.txt"});
    // A folder without matches gives an empty list, while a missing path throws. Callers that need
    // at least one file must check for emptiness themselves.
    EXPECT_TRUE(_iter_parquet_paths(root).empty());
    expect_error<PathMissing>([&] { (void)_iter_csv_paths(root / "missing"); },
                              "Path not found: " + format_path(root / "missing"));
}

TEST_F(FileSelection, Hdf5SelectorAddsHdf5ExtensionForTheDefaultPattern) {
    touch("a.h5");
    touch("b.hdf5");
    touch("c.txt");
    EXPECT_EQ(names(_iter_hdf5_paths(root)), (std::vector<std::string>{"a.h5", "b.hdf5"}));
    // Passing "*.h5" explicitly behaves like leaving the pattern out, so this text also brings in
    // .hdf5 files. The next two patterns are taken literally: "*.hdf5" does not add .h5, and "*"
    // lets "c.txt" through.
    EXPECT_EQ(names(_iter_hdf5_paths(root, "*.h5")), (std::vector<std::string>{"a.h5", "b.hdf5"}));
    EXPECT_EQ(names(_iter_hdf5_paths(root, "*.hdf5")), std::vector<std::string>{"b.hdf5"});
    EXPECT_EQ(names(_iter_hdf5_paths(root, "*")), (std::vector<std::string>{"a.h5", "b.hdf5", "c.txt"}));
}

TEST_F(FileSelection, MatFilesAreRegularFilesOfAFolder) {
    touch("one.mat");
    touch("sub/two.mat");
    // A folder whose name matches the pattern must stay out of both the flat and the recursive
    // result.
    fs::create_directories(root / "folder.mat");
    EXPECT_EQ(names(find_mat_files(root)), std::vector<std::string>{"one.mat"});
    EXPECT_EQ(names(find_mat_files(root, "*.mat", true)), (std::vector<std::string>{"one.mat", "sub/two.mat"}));
    // Unlike the table selectors, this one does not accept a single file. A missing path also
    // gives PathNotFolder here, not PathMissing.
    expect_error<PathNotFolder>([&] { (void)find_mat_files(root / "one.mat"); },
                                "Not a folder: " + format_path(root / "one.mat"));
    expect_error<PathNotFolder>([&] { (void)find_mat_files(root / "missing"); },
                                "Not a folder: " + format_path(root / "missing"));
}

TEST_F(FileSelection, DestinationResolution) {
    // This source is never created on disk: resolution takes just its stem, "result", for output
    // names inside a folder.
    const fs::path source = root / "in" / "result.csv";
    // An own extension in any case names the output file; its folder is created.
    EXPECT_EQ(_resolve_csv_parquet_destination(source, root / "out" / "result.PARQUET"),
              root / "out" / "result.PARQUET");
    EXPECT_TRUE(fs::is_directory(root / "out"));
    // Resolving creates folders but not the output file, which is left for the conversion to
    // write.
    EXPECT_FALSE(fs::exists(root / "out" / "result.PARQUET"));
    // Any other extension is a folder.
    EXPECT_EQ(_resolve_csv_parquet_destination(source, root / "out" / "result.txt"),
              root / "out" / "result.txt" / "result.parquet");
    EXPECT_TRUE(fs::is_directory(root / "out" / "result.txt"));
    // A file-like name stays a file even when a folder of that name exists.
    fs::create_directories(root / "exists.h5");
    EXPECT_EQ(_resolve_csv_hdf5_destination(source, root / "exists.h5"), root / "exists.h5");

    // Each row pairs a resolver with a file name it accepts as its own and the extension it adds
    // by default. The accepted names include the variants .HDF5, .pq and .Mat, and the shared
    // signature lets one loop check all the resolvers.
    const std::tuple<fs::path (*)(const fs::path&, const fs::path&), const char*, const char*> resolvers[] = {
        {_resolve_mat_hdf5_destination, "x.HDF5", ".h5"},
        {_resolve_mat_parquet_destination, "x.pq", ".parquet"},
        {_resolve_csv_mat_destination, "x.Mat", ".mat"},
        {_resolve_csv_hdf5_destination, "x.h5", ".h5"},
        {_resolve_csv_parquet_destination, "x.pq", ".parquet"},
        {_resolve_hdf5_parquet_destination, "x.parquet", ".parquet"},
    };
    for (const auto& [resolve, file_name, default_ext] : resolvers) {
        // An accepted name comes back as spelled: "x.HDF5" is not rewritten to "x.h5".
        EXPECT_EQ(resolve(source, root / "r" / file_name), root / "r" / file_name);
        // Without an own extension the destination is a folder, so the first resolver turns
        // "r/folder" into "r/folder/result.h5".
        EXPECT_EQ(resolve(source, root / "r" / "folder"),
                  root / "r" / "folder" / (std::string("result") + default_ext));
    }

    EXPECT_EQ(_resolve_mat_output_path(root / "m" / "all.MAT"), root / "m" / "all.MAT");
    // This resolver gets no source path to take a stem from, so a folder destination uses
    // "combined.mat" unless the caller passes a name.
    EXPECT_EQ(_resolve_mat_output_path(root / "m2"), root / "m2" / "combined.mat");
    EXPECT_EQ(_resolve_mat_output_path(root / "m3", "merged.mat"), root / "m3" / "merged.mat");
    EXPECT_TRUE(fs::is_directory(root / "m3"));

    // A folder destination that is an existing file cannot be created.
    touch("plain");
    EXPECT_THROW((void)_resolve_csv_mat_destination(source, root / "plain"), fs::filesystem_error);
}

TEST_F(ConversionShapes, SingleFileChecks) {
    touch("a.csv");
    // An existing folder with a file-like name separates the two failures below: a missing path
    // gives the general "Path not found" text, and a path that exists but is no file gives the
    // caller's prefix.
    fs::create_directories(root / "dir.csv");
    EXPECT_EQ(_require_source_file(root / "a.csv", "CSV file not found: "), root / "a.csv");
    expect_error<PathMissing>([&] { (void)_require_source_file(root / "b.csv", "CSV file not found: "); },
                              "Path not found: " + format_path(root / "b.csv"));
    expect_error<PathMissing>([&] { (void)_require_source_file(root / "dir.csv", "CSV file not found: "); },
                              "CSV file not found: " + format_path(root / "dir.csv"));
    expect_error<PathNotFolder>([&] { (void)_require_source_folder(root / "a.csv", "csv_directory"); },
                                "csv_directory must be a directory: " + format_path(root / "a.csv"));
    // The check throws just when the output exists and overwriting is off; the calls here cover an
    // existing file with permission, a new file without it, and the refused case.
    EXPECT_NO_THROW(_check_overwrite(root / "a.csv", true));
    EXPECT_NO_THROW(_check_overwrite(root / "new.csv", false));
    expect_error<OutputExists>([&] { _check_overwrite(root / "a.csv", false); },
                               "Output already exists: " + format_path(root / "a.csv"));
}

// A small real converter: copies a text file upper-cased; content "bad" is invalid.
DirectoryConversion upper_case_converter(const fs::path& destination, bool skip_invalid) {
    DirectoryConversion c;
    c.parameter_name = "text_directory";
    // The selection is recursive, so tests can place sources in subfolders and see how their
    // outputs land in one destination.
    c.select = [](const fs::path& src) { return _iter_csv_paths(src, "*.csv", true); };
    // The runner reports this text unchanged, and a test below compares against it word for word.
    c.no_files_message = "No CSV files matching '*.csv' under somewhere";
    // The destination is captured by value because the parameter is a reference and the lambda is
    // called after this function has returned.
    c.header = [destination](std::size_t n, std::ostream& out) {
        _report(out, "Destination : " + format_path(destination));
        _report(out, "Files       : " + std::to_string(n));
    };
    c.default_extension = ".txt";
    c.convert = [](const fs::path& in, const fs::path& out) {
        std::ifstream f(in);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string text = ss.str();
        // Thrown before the output stream is opened, so a rejected input leaves no empty file
        // behind.
        if (text == "bad") throw InvalidValue("Bad content in " + format_path(in.filename()));
        // The cast to unsigned char is required: std::toupper has undefined behaviour for negative
        // values other than EOF, which a plain char can hold.
        for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::ofstream(out) << text;
        // The returned text is appended to the file's progress line, so "abc" ends its line with "
        // (3 chars)".
        return " (" + std::to_string(text.size()) + " chars)";
    };
    // The format name and source kind appear in the closing lines, as in "Wrote 2 TXT file(s)" and
    // "Skipped 1 invalid CSV file(s)".
    c.format_name = "TXT";
    c.source_kind = "CSV";
    c.skip_invalid = skip_invalid;
    return c;
}

TEST_F(ConversionShapes, DirectoryShapeWithSkippedFiles) {
    touch("src/a.csv", "abc");
    touch("src/b.csv", "bad");
    touch("src/sub/c.csv", "de");
    // Neither level of this folder exists yet, so the run has to create both.
    const fs::path dest = root / "dest" / "deeper";
    std::ostringstream out;
    const auto written = run_directory_conversion(root / "src", dest, upper_case_converter(dest, true), out);
    // Outputs follow the order of the selected sources, and the skipped "b.csv" leaves no entry.
    EXPECT_EQ(written, (std::vector<fs::path>{dest / "a.txt", dest / "c.txt"}));
    // The counter runs over selected files and not over successes, so "c.csv" is [3/3] although
    // two files are written.
    EXPECT_EQ(out.str(), "Destination : " + format_path(dest) +
                             "\n"
                             "Files       : 3\n"
                             "  [1/3] a.csv -> a.txt (3 chars)\n"
                             "  [2/3] SKIP b.csv (InvalidValue: Bad content in b.csv)\n"
                             "  [3/3] c.csv -> c.txt (2 chars)\n"
                             "Done. Wrote 2 TXT file(s) to " +
                             format_path(dest) +
                             "\n"
                             "Skipped 1 invalid CSV file(s).\n");
    std::ifstream f(dest / "c.txt");
    std::string content;
    f >> content;
    EXPECT_EQ(content, "DE");  // recursive selection writes flat into the destination

    // Quiet: nothing printed, same result.
    auto quiet = upper_case_converter(dest, true);
    quiet.verbose = false;
    std::ostringstream none;
    // The destination still holds the first run's outputs, and they do not stop this one. The
    // check is on the count alone and says nothing about the names used.
    EXPECT_EQ(run_directory_conversion(root / "src", dest, quiet, none).size(), 2u);
    EXPECT_EQ(none.str(), "");
}

TEST_F(ConversionShapes, SameStemsInSubfoldersKeepEveryOutput) {
    touch("src/a.csv", "one");
    touch("src/x/a.csv", "two");
    touch("src/y/a.csv", "three");
    const fs::path dest = root / "dest";
    std::ostringstream out;
    const auto written = run_directory_conversion(root / "src", dest, upper_case_converter(dest, true), out);
    // Sources are handled in path order, so the top-level file keeps "a.txt" and the later ones
    // get _2 and _3.
    EXPECT_EQ(written, (std::vector<fs::path>{dest / "a.txt", dest / "a_2.txt", dest / "a_3.txt"}));
    std::vector<std::string> contents;
    for (const auto& p : written) {
        std::ifstream f(p);
        std::string content;
        f >> content;
        contents.push_back(content);
    }
    // Names alone would not show that each output came from the right source; the contents tie
    // "a_2.txt" to "x/a.csv". Each text is one word, so a single read with >> takes it whole.
    EXPECT_EQ(contents, (std::vector<std::string>{"ONE", "TWO", "THREE"}));
}

TEST_F(ConversionShapes, DirectoryShapeStopsAtFirstFailureAndKeepsOutputs) {
    touch("src/a.csv", "abc");
    touch("src/b.csv", "bad");
    touch("src/c.csv", "de");
    const fs::path dest = root / "dest";
    std::ostringstream out;
    // With skipping off, the converter's exception leaves the run with its text unchanged. Earlier
    // outputs are not rolled back, and later sources are not converted.
    expect_error<InvalidValue>(
        [&] { (void)run_directory_conversion(root / "src", dest, upper_case_converter(dest, false), out); },
        "Bad content in b.csv");
    EXPECT_TRUE(fs::exists(dest / "a.txt"));
    EXPECT_FALSE(fs::exists(dest / "c.txt"));
    EXPECT_EQ(out.str().find("SKIP"), std::string::npos);
}

TEST_F(ConversionShapes, DirectoryShapeFailures) {
    touch("file.csv");
    fs::create_directories(root / "empty");
    const fs::path dest = root / "dest";
    expect_error<PathNotFolder>(
        [&] { (void)run_directory_conversion(root / "file.csv", dest, upper_case_converter(dest, true)); },
        "text_directory must be a directory: " + format_path(root / "file.csv"));
    EXPECT_FALSE(fs::exists(dest));  // checked before the destination is created
    expect_error<PathMissing>(
        [&] { (void)run_directory_conversion(root / "empty", dest, upper_case_converter(dest, true)); },
        "No CSV files matching '*.csv' under somewhere");
    // An empty selection is reported after the destination has been made, so this failure leaves
    // an empty folder behind.
    EXPECT_TRUE(fs::is_directory(dest));
}

TEST_F(ConversionShapes, OptionChecksStopTheRunAfterTheHeader) {
    touch("src/a.csv", "abc");
    const fs::path dest = root / "dest";
    auto c = upper_case_converter(dest, true);
    // This hook runs once the header is printed and before the first conversion. Its exception
    // ends the run even though skip_invalid is true, since skipping covers failures of single
    // files.
    c.before_files = [] { throw InvalidValue("bad option"); };
    std::ostringstream out;
    expect_error<InvalidValue>([&] { (void)run_directory_conversion(root / "src", dest, c, out); }, "bad option");
    EXPECT_EQ(out.str(), "Destination : " + format_path(dest) + "\nFiles       : 1\n");
    EXPECT_FALSE(fs::exists(dest / "a.txt"));
}

TEST_F(ConversionShapes, SkipLinesNameForeignFailureKinds) {
    touch("src/a.csv", "abc");
    const fs::path dest = root / "dest";
    auto c = upper_case_converter(dest, true);
    c.convert = [&](const fs::path&, const fs::path& out) -> std::string {
        // Here out is the path of "a.txt", which does not exist, so create_directory throws
        // std::filesystem::filesystem_error, a type the library does not define itself.
        fs::create_directory(out / "missing" / "parent");  // fails: the parent does not exist
        return "";
    };
    std::ostringstream out;
    // When each file is skipped the run still returns normally, with an empty list.
    EXPECT_TRUE(run_directory_conversion(root / "src", dest, c, out).empty());
    // File system errors are named OSError. The check stops at that prefix because the rest is the
    // system's own text and varies by platform.
    EXPECT_NE(out.str().find("  [1/1] SKIP a.csv (OSError: "), std::string::npos) << out.str();
    // The library's own errors go by their class name, and an ordinary std::runtime_error falls
    // back to "Error".
    EXPECT_EQ(error_kind_name(NameMissing("x")), "NameMissing");
    EXPECT_EQ(error_kind_name(std::runtime_error("x")), "Error");
}

}  // namespace
