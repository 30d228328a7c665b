// The command line's look into Parquet files: `ondrel-cli summary FILE` prints
// the library summary of read_parquet_file, `ondrel-cli dump FILE` the record
// as JSON; a file the reader refuses ends with status 1 and its message.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "corpus_support.h"
#include "quarnel/parquet/codec.h"

namespace fs = std::filesystem;
using namespace Quarnel::parquet;

namespace {

// What one command left behind: its exit code and its printed text, errors included.
struct CliRun {
    // Stays -1 when the process cannot be started and is set to -1 when it ends without a normal
    // exit, so a test expecting 0 or 1 fails in both cases.
    int status = -1;
    std::string out;
};

// The command goes through a shell, so args is pasted in as written: callers put the single quotes
// round their paths themselves, and such a path must hold no single quote.
CliRun run_cli(const std::string& args) {
    fs::path cli = fs::path(ONDREL_BINARY_DIR) / "bin" / "ondrel-cli";
    CliRun r;
    std::string cmd = "'";
    cmd += cli.string();
    cmd += "' ";
    cmd += args;
    // The pipe carries standard output alone; joining standard error to it lets the tests look for
    // refusal messages in out.
    cmd += " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // Comes after the pipe is read to its end, so that the child is not cut off while still
    // printing. The result is a wait status, not an exit code, hence the macros in the next step.
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

TEST(ParquetCli, SummaryAndDumpOfAParquetFile) {
    if (!fs::exists(fs::path(ONDREL_BINARY_DIR) / "bin" / "ondrel-cli")) GTEST_SKIP() << "ondrel-cli not built";
    fs::path dir = fs::temp_directory_path() / ("quarnel_parquet_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "sig.parquet";
    Table t;
    t.columns.push_back(Column::of("x", ColumnType::Float32, std::vector<float>{0.5f, -0.25f, 1.0f}));
    // The last argument marks each row as present (1) or missing (0). The 0 stored in the second
    // row here, and the empty text in the third row of s, are placeholders that must not show up
    // as values.
    t.columns.push_back(Column::of("n", ColumnType::Int16, std::vector<int16_t>{1, 0, -3}, {1, 0, 1}));
    t.columns.push_back(Column::of("s", ColumnType::String, std::vector<std::string>{"a", "b", ""}, {1, 1, 0}));
    write_parquet_table(file, t);

    CliRun s = run_cli("summary '" + file.string() + "'");
    EXPECT_EQ(s.status, 0) << s.out;
    // The missing entry of n turns the column into reals with a NaN, which is counted but kept out
    // of the range: 1 and -3 remain, so min=-3.0 and max=1.0. Texts have no range at all.
    EXPECT_EQ(s.out, "File: " + file.string() +
                         "\n"
                         "  samples   : 3\n"
                         "  variables : 3\n"
                         "  names     :\n"
                         "    - x: shape=(3,), dtype=float64, min=-0.25, max=1.0, nan=0\n"
                         "    - n: shape=(3,), dtype=float64, min=-3.0, max=1.0, nan=1\n"
                         "    - s: shape=(3,), dtype=object\n");

    CliRun d = run_cli("dump '" + file.string() + "'");
    EXPECT_EQ(d.status, 0) << d.out;
    // Unlike the summary, the dump writes whole reals without a fraction (1, not 1.0). JSON has no
    // NaN, so a missing number becomes the text "NaN", while a missing text becomes null. The meta
    // part still reports x as float32, although its values are listed as float64.
    EXPECT_EQ(d.out, "{\"path\": \"" + file.string() +
                         "\", \"variables\": ["
                         "{\"name\": \"x\", \"dtype\": \"float64\", \"shape\": [3], \"values\": [0.5, -0.25, 1]}, "
                         "{\"name\": \"n\", \"dtype\": \"float64\", \"shape\": [3], \"values\": [1, \"NaN\", -3]}, "
                         "{\"name\": \"s\", \"dtype\": \"object\", \"shape\": [3], \"values\": [\"a\", \"b\", null]}], "
                         "\"meta\": {\"n_rows\": 3, \"n_columns\": 3, \"dtypes\": {\"x\": \"float32\", \"n\": "
                         "\"float64\", \"s\": \"object\"}}}\n");

    fs::remove_all(dir);
}

// Nested columns do not block the file: list names them all, a dump of every
// column reads the flat ones and the lists of values and names the nested ones
// it leaves out, asking for one refuses it by name. A file of nested columns
// only is refused.
TEST(CliParquetCorpus, NestedColumnsAreListedSkippedAndRefusedByName) {
    fs::path mixed = fs::path(ONDREL_CORPUS_DIR) / "parquet/duckdb/nested_list_struct_map.parquet";
    fs::path lists = fs::path(ONDREL_CORPUS_DIR) / "parquet/parquet-testing/datapage_v2.snappy.parquet";
    fs::path nested = fs::path(ONDREL_CORPUS_DIR) / "parquet/parquet-testing/incorrect_map_schema.parquet";
    ONDREL_REQUIRE_CORPUS(mixed);
    CliRun listed = run_cli("list '" + mixed.string() + "'");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "id\nint_list\nrec\nmp\nlist_of_lists\n");
    CliRun all = run_cli("dump '" + mixed.string() + "'");
    EXPECT_EQ(all.status, 0) << all.out;
    // An empty list and a missing list are different values and must stay so: the second row
    // prints as [], the third as null.
    EXPECT_NE(all.out.find("{\"name\": \"int_list\", \"dtype\": \"object\", \"shape\": [3], \"values\": [[1, 2, "
                           "3], [], null]}"),
              std::string::npos)
        << all.out;
    // The list of lists is left out while int_list above is read: a list column is readable only
    // when its elements are plain values.
    EXPECT_NE(all.out.find("\"skipped_columns\": {\"rec\": \"it is a nested (group) column\", \"mp\": \"it is a "
                           "nested (group) column\", \"list_of_lists\": \"it is a nested (group) column\"}"),
              std::string::npos)
        << all.out;
    // Asking for rec by name turns the skip into an error for the whole command, even though id
    // could be read.
    CliRun bad = run_cli("dump '" + mixed.string() + "' --columns id,rec");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("column 'rec' cannot be read: it is a nested (group) column"), std::string::npos) << bad.out;

    // A list of integers in pages of the second version (Spark).
    CliRun e = run_cli("dump '" + lists.string() + "' --columns e");
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_NE(e.out.find("\"values\": [[1, 2, 3], null, null, [1, 2, 3], [1, 2]]"), std::string::npos) << e.out;

    // Listing needs only the names, so it works on the same file that the dump below refuses for
    // having no readable column.
    CliRun names = run_cli("list '" + nested.string() + "'");
    EXPECT_EQ(names.out, "my_map\n");
    CliRun refused = run_cli("dump '" + nested.string() + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("column 'my_map' cannot be read: it is a nested (group) column"), std::string::npos)
        << refused.out;
}
