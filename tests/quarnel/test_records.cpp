// Data-file records: derived values, lookups, summaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "quarnel/printing.h"
#include "quarnel/records.h"

using namespace Quarnel;

namespace {

// The comparison covers the whole text, so the tests below also fix the order and the quoting of
// the names listed in each message.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(TableRecords, DerivedValuesAndLookup) {
    ParquetDataFile f;
    f.path = "data/t.parquet";
    // A record without variables reports zero samples and does not fail.
    EXPECT_EQ(f.n_samples(), 0u);
    f.variables.set("t", DataArray::copy_of<double>({0, 1, 2}));
    f.variables.set("x", DataArray::copy_of<std::int64_t>({5, 6, 7}));
    // The name list is a separate field that setting a variable does not fill, so code that builds
    // a record has to keep both in step.
    f.variable_names = {"t", "x"};
    EXPECT_EQ(f.n_samples(), 3u);
    EXPECT_EQ(f.n_variables(), 2u);
    // Comparing addresses shows that data_vectors returns the map itself and not a copy.
    EXPECT_EQ(&f.data_vectors(), &f.variables);
    EXPECT_EQ(f.get("x").data<std::int64_t>()[2], 7);
    expect_error<NameMissing>([&] { (void)f.get("y"); }, "Variable 'y' not found. Available: ['t', 'x']");

    CsvDataFile c;
    // A new CSV record starts with a comma delimiter and no header, and the header field is absent
    // rather than an empty list.
    EXPECT_EQ(c.delimiter, ",");
    EXPECT_FALSE(c.has_header);
    EXPECT_FALSE(c.header.has_value());
    c.variables.set("a", DataArray::copy_of<double>({1}));
    c.variable_names = {"a"};
    expect_error<NameMissing>([&] { (void)c.get("b"); }, "Variable 'b' not found. Available: ['a']");
}

TEST(Hdf5Records, GetByPathStrippedPathOrUniqueLeaf) {
    // The leaf "x" occurs in two groups and "y" in one, while "z" sits at the top, which covers
    // ambiguous, unique and plain names.
    Hdf5Contents h;
    h.quantities.set("g1/x", DataValue(1));
    h.quantities.set("g2/x", DataValue(2));
    h.quantities.set("g2/y", DataValue(3));
    h.quantities.set("z", DataValue(4));
    EXPECT_EQ(h.dataset_names(), (std::vector<std::string>{"g1/x", "g2/x", "g2/y", "z"}));
    EXPECT_EQ(h.n_quantities(), 4u);
    const auto leaves = h.leaf_names();
    // A leaf shared by several paths is dropped completely, so "x" is missing here and no path is
    // picked for it.
    EXPECT_EQ(leaves.keys(), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(leaves.at("y"), "g2/y");

    EXPECT_EQ(h.get("g1/x"), DataValue(1));
    // Leading slashes are removed before the lookup, however many there are in this path.
    EXPECT_EQ(h.get("//g2/x"), DataValue(2));
    EXPECT_EQ(h.get("y"), DataValue(3));
    // An ambiguous leaf fails like an unknown name. The message lists full paths, which shows the
    // caller which ones to choose from.
    expect_error<NameMissing>([&] { (void)h.get("x"); },
                              "Quantity 'x' not found. Available paths: ['g1/x', 'g2/x', 'g2/y', 'z']");
}

TEST(MatRecords, ParametersArraysAndDottedPaths) {
    MatFile m;
    m.format = "classic";
    // Two levels of structs let a dotted path succeed, fail at its first part, or fail further
    // down.
    DataValue::Struct inner{{"gain", DataValue(2.0)}};
    DataValue::Struct outer{{"amp", DataValue(inner)}, {"name", DataValue("probe")}};
    m.variables.set("fs", DataValue(1000.0));
    m.variables.set("flag", DataValue(true));
    // A 1x1 numeric array is there to be treated as a single number; the one-element text array
    // after it must not be.
    m.variables.set("one", DataValue(DataArray::copy_of<std::int16_t>({7}, {1, 1})));
    m.variables.set("onetext", DataValue(DataArray::from_texts({"a"})));
    m.variables.set("label", DataValue("hello"));
    m.variables.set("x", DataValue(DataArray::copy_of<double>({1, 2, 3})));
    m.variables.set("names", DataValue(DataArray::from_values({DataValue("a"), DataValue("b")})));
    m.variables.set("cfg", DataValue(outer));

    EXPECT_EQ(m.variable_names().size(), 8u);
    EXPECT_EQ(m.n_variables(), 8u);
    const auto params = m.scalar_parameters();
    // Parameters are numbers, booleans and one-element numeric arrays. Texts stay out, whether
    // plain ("label") or in an array ("onetext").
    EXPECT_EQ(params.keys(), (std::vector<std::string>{"fs", "flag", "one"}));
    // The 1x1 array is unwrapped to a scalar that keeps its int16 type.
    EXPECT_EQ(params.at("one"), DataValue(Scalar(std::int16_t{7})));
    // One-element arrays are missing from this list, so "onetext" appears in neither group and
    // callers must not expect the two to cover all variables.
    EXPECT_EQ(m.array_variables().keys(), (std::vector<std::string>{"x", "names"}));

    // The path is followed part by part: "cfg" gives a struct, "amp" the struct inside it, and
    // "gain" the number.
    EXPECT_EQ(m.get("cfg.amp.gain"), DataValue(2.0));
    EXPECT_EQ(m.get("cfg.name"), DataValue("probe"));
    expect_error<NameMissing>(
        [&] { (void)m.get("nope.a"); },
        "Variable 'nope' not found. Available: ['fs', 'flag', 'one', 'onetext', 'label', 'x', 'names', 'cfg']");
    // A later part that is missing gives a different message: it names the field, the whole path
    // asked for, and the fields at the level reached.
    expect_error<NameMissing>([&] { (void)m.get("cfg.amp.loss"); },
                              "Field 'loss' not found in struct 'cfg.amp.loss'. Available fields: ['gain']");
    // Going on past a value that is not a struct is an error of kind and not of name. The type is
    // written as ndarray for arrays and str for texts.
    expect_error<WrongKind>([&] { (void)m.get("x.a"); },
                            "Cannot resolve field 'a' on non-struct value of type ndarray");
    expect_error<WrongKind>([&] { (void)m.get("cfg.name.first"); },
                            "Cannot resolve field 'first' on non-struct value of type str");
}

// Builds one table with a column for each case the summary treats differently, all four elements
// long. Changing a value here changes the expected text in several tests.
ParquetDataFile summary_table() {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    ParquetDataFile f;
    f.path = std::filesystem::path("data") / "run.parquet";
    f.variables.set("x", DataArray::copy_of<double>({1.5, nan, -inf, 2.0}));
    f.variables.set("n", DataArray::copy_of<std::int16_t>({3, -4, 9, 0}));
    f.variables.set("ok", DataArray::copy_of<bool>({true, false, true, true}));
    // The default-made value stands for a missing entry among texts, and the column is summarised
    // as dtype object.
    f.variables.set("label", DataArray::from_values({DataValue("a"), DataValue("b"), DataValue(), DataValue("d")}));
    f.variables.set("gaps", DataArray::copy_of<double>({nan, nan, nan, nan}));
    f.variables.set("w", DataArray::copy_of<float>({0.1f, 0.2f, 0.3f, 0.4f}));
    // The summary lists columns in this order, so the names must match those set above.
    f.variable_names = {"x", "n", "ok", "label", "gaps", "w"};
    return f;
}

TEST(FileSummary, PrintsEveryKindOfColumn) {
    std::ostringstream out;
    // Default options print statistics. The boolean and object columns end after their dtype
    // because they are not numeric, and "gaps" does too because it holds nothing but NaN. For "w"
    // the limits use float digits, giving 0.1 and not the longer double form.
    print_file_summary(summary_table(), {}, out);
    const std::string expected = "File: " + format_path(std::filesystem::path("data") / "run.parquet") +
                                 "\n"
                                 "  samples   : 4\n"
                                 "  variables : 6\n"
                                 "  names     :\n"
                                 "    - x: shape=(4,), dtype=float64, min=-inf, max=2.0, nan=1\n"
                                 "    - n: shape=(4,), dtype=int16, min=-4, max=9, nan=0\n"
                                 "    - ok: shape=(4,), dtype=bool\n"
                                 "    - label: shape=(4,), dtype=object\n"
                                 "    - gaps: shape=(4,), dtype=float64\n"
                                 "    - w: shape=(4,), dtype=float32, min=0.1, max=0.4, nan=0\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(FileSummary, RealsWithoutAFiniteElementPrintNoStatistics) {
    const double inf = std::numeric_limits<double>::infinity();
    ParquetDataFile f;
    f.path = "edges.parquet";
    // This column has infinities but no finite element, so its statistics are left out although a
    // minimum and maximum could be named.
    f.variables.set("edges", DataArray::copy_of<double>({inf, -inf, std::nan(""), inf}));
    // One finite element is enough to bring the statistics back, and the infinity then shows as
    // the minimum.
    f.variables.set("one", DataArray::copy_of<float>({-std::numeric_limits<float>::infinity(), 1.0f}));
    f.variable_names = {"edges", "one"};
    std::ostringstream out;
    print_file_summary(f, {}, out);
    // The line break directly after the dtype is part of the searched text; it is what shows that
    // no statistics follow.
    EXPECT_NE(out.str().find("    - edges: shape=(4,), dtype=float64\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("    - one: shape=(2,), dtype=float32, min=-inf, max=1.0, nan=0\n"), std::string::npos)
        << out.str();
}

TEST(FileSummary, WithoutStatsAndWithCutNames) {
    std::ostringstream out;
    // The limit cuts the listed names but not the counts above them: six variables with two listed
    // leave "4 more".
    print_file_summary(summary_table(), {.include_stats = false, .max_names = 2}, out);
    EXPECT_EQ(out.str(), "File: " + format_path(std::filesystem::path("data") / "run.parquet") +
                             "\n"
                             "  samples   : 4\n"
                             "  variables : 6\n"
                             "  names     :\n"
                             "    - x: shape=(4,), dtype=float64\n"
                             "    - n: shape=(4,), dtype=int16\n"
                             "    ... (4 more)\n");
    std::ostringstream none;
    // A limit of zero means no names at all, not an unlimited list.
    print_file_summary(summary_table(), {.max_names = 0}, none);
    EXPECT_NE(none.str().find("  names     :\n    ... (6 more)\n"), std::string::npos);
    std::ostringstream all;
    // With the limit equal to the number of names nothing is cut, so the closing line must not
    // appear.
    print_file_summary(summary_table(), {.max_names = 6}, all);
    EXPECT_EQ(all.str().find("more"), std::string::npos);
}

TEST(FileSummary, CsvRecordsAndEmptyTables) {
    CsvDataFile c;
    c.path = "c.csv";
    c.variables.set("v", DataArray::copy_of<std::int64_t>({2, 1}, {2}));
    // This column has four elements in two rows, so two samples means the count follows the first
    // dimension.
    c.variables.set("m", DataArray::copy_of<double>({1, 2, 3, 4}, {2, 2}));
    c.variable_names = {"v", "m"};
    std::ostringstream out;
    print_file_summary(c, {}, out);
    EXPECT_EQ(out.str(),
              "File: c.csv\n  samples   : 2\n  variables : 2\n  names     :\n"
              "    - v: shape=(2,), dtype=int64, min=1, max=2, nan=0\n"
              "    - m: shape=(2, 2), dtype=float64, min=1.0, max=4.0, nan=0\n");

    ParquetDataFile empty;
    empty.path = "e.parquet";
    std::ostringstream e;
    print_file_summary(empty, {}, e);
    // An empty table still prints the names heading, with nothing below it.
    EXPECT_EQ(e.str(), "File: e.parquet\n  samples   : 0\n  variables : 0\n  names     :\n");
}

TEST(Pause, PromptsAndConsumesOneLine) {
    // The second line shows that pause takes exactly one line and leaves the rest of the input for
    // later readers.
    std::istringstream in("first line\nsecond\n");
    std::ostringstream out;
    pause(in, out);
    // The prompt ends without a line break, so the cursor stays beside it.
    EXPECT_EQ(out.str(), "Press the <ENTER> key to continue...");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "second");
}

}  // namespace
