// The light inspection: delimiter guess, numeric tokens, line splitting, the
// header test, comments and the two failure messages.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "csv_test_support.h"
#include "quarnel/csv/csv_core.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"

using namespace Quarnel;
using csv_test::CsvFiles;
namespace fs = std::filesystem;

// The most frequent candidate wins: "a;b;c,d" has two semicolons against one comma. On a tie the
// comma beats the semicolon and the tab beats the bar. A sample with none of them is taken as
// whitespace-separated.
TEST(CsvGuess, CountsCandidatesAndBreaksTiesInOrder) {
    struct Case {
        const char* sample;
        const char* expected;
    } cases[] = {
        {"a,b,c\n1,2,3", ","}, {"a;b;c\n1;2;3", ";"}, {"a\tb\n1\t2", "\t"},
        {"a|b\n1|2", "|"},     {"a,b;c", ","},        {"a;b,c", ","},
        {"a;b;c,d", ";"},      {"a;b|c|d", "|"},      {"1.0 2.0\n3.0 4.0", "\\s+"},
        {"", "\\s+"},          {"x;y,z,w", ","},      {"\t|", "\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(_guess_csv_delimiter(c.sample), c.expected) << c.sample;
}

// A single decimal comma is accepted, as in "1,5", but a comma together with a point is not.
// "nan(1)" and "0x10" are refused although strtod takes them, so a bare strtod call could not
// replace this test.
TEST(CsvGuess, NumericTokens) {
    const char* numeric[] = {"1",   " 1.5 ", "-2",  "+3.25", "1e-3",     "2.5E+4",    ".5",  "5.",
                             "nan", "NaN",   "inf", "-INF",  "Infinity", "-infinity", "1,5", "-0,25"};
    const char* not_numeric[] = {"",    "  ",     "abc",  "1,000.5", "1e",    "e5", "--1",
                                 "+-1", "nan(1)", "0x10", "1 2",     "1_000", "#1"};
    for (const char* t : numeric) EXPECT_TRUE(_csv_token_is_numeric(t)) << t;
    for (const char* t : not_numeric) EXPECT_FALSE(_csv_token_is_numeric(t)) << t;
}

TEST(CsvGuess, SplitAndHeaderTest) {
    using V = std::vector<std::string>;
    EXPECT_EQ(_split_csv_line("  a , b ,c  ", ","), (V{"a", "b", "c"}));
    // Trailing separators count: two commas make three fields, the last two empty.
    EXPECT_EQ(_split_csv_line("a,,", ","), (V{"a", "", ""}));
    // With the whitespace delimiter, blanks at either end make no empty field and a mixed run of
    // blanks and tabs separates once.
    EXPECT_EQ(_split_csv_line(" 1.0 \t 2.0   3 ", "\\s+"), (V{"1.0", "2.0", "3"}));
    // A blank line has no fields at all, rather than one empty field.
    EXPECT_EQ(_split_csv_line("   ", ","), V{});
    // Quotes are not special here.
    EXPECT_EQ(_split_csv_line("\"a,b\",c", ","), (V{"\"a", "b\"", "c"}));
    // A longer delimiter is matched as a whole; splitting at each ":" would give an empty field in
    // the middle.
    EXPECT_EQ(_split_csv_line("a::b", "::"), (V{"a", "b"}));

    // One non-numeric token makes a row a header. An empty row has none, so it is no header, while
    // a row with one empty field is, because "" is not numeric.
    EXPECT_FALSE(_csv_row_looks_like_header({}));
    EXPECT_FALSE(_csv_row_looks_like_header({"1", "2.5", "nan"}));
    EXPECT_FALSE(_csv_row_looks_like_header({"1,5", "2"}));
    EXPECT_TRUE(_csv_row_looks_like_header({"1", "x"}));
    EXPECT_TRUE(_csv_row_looks_like_header({""}));
}

TEST(CsvNumbers, ParseExactlyLikeStrtod) {
    // Hard cases for correct rounding, and random shortest/long forms.
    std::vector<std::string> texts = {"0.1",
                                      "2.2250738585072011e-308",
                                      "2.2250738585072012e-308",
                                      "4.9406564584124654e-324",
                                      "1.7976931348623157e308",
                                      "9007199254740993",
                                      "0.30000000000000004",
                                      "123456789012345678901234567890",
                                      "1e-320",
                                      "-0.0",
                                      "7.038531e-26",
                                      "3.0000000000000000000000000000000000000001"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 2000; ++i) {
        double v;
        std::uint64_t bits = rng();
        // Random bit patterns spread over all signs and exponents, subnormals included, which
        // uniform random numbers would hardly reach. Patterns that are NaN or infinite are skipped
        // below.
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        char buf[64];
        // Seventeen significant digits identify a double exactly.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        texts.emplace_back(buf);
        // Seven significant digits usually name a value between two doubles, so the parser has to
        // round.
        std::snprintf(buf, sizeof buf, "%.6e", v);
        texts.emplace_back(buf);
    }
    for (const auto& t : texts) {
        auto got = csv::parse_real(t);
        ASSERT_TRUE(got.has_value()) << t;
        double want = std::strtod(t.c_str(), nullptr);
        // Compares bits, since == would let 0.0 pass for -0.0.
        EXPECT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << t;
    }
    // Beyond the range: infinities and zeros as strtod gives them.
    EXPECT_EQ(*csv::parse_real("1e400"), HUGE_VAL);
    EXPECT_EQ(*csv::parse_real("-1e400"), -HUGE_VAL);
    EXPECT_EQ(*csv::parse_real("1e-400"), 0.0);
    // The check for the sign is separate because -0.0 equals 0.0; a negative number that
    // underflows must keep its minus.
    EXPECT_TRUE(std::signbit(*csv::parse_real("-1e-400")));
    // The leading zeros offset part of the exponent, so neither can be judged alone. The expected
    // value comes straight from strtod.
    EXPECT_EQ(*csv::parse_real("0.00000000000000000001e330"), std::strtod("0.00000000000000000001e330", nullptr));
    EXPECT_EQ(csv::parse_whole("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(csv::parse_whole("-9223372036854775808"), INT64_MIN);
    // One past the largest int64 yields no value instead of wrapping round.
    EXPECT_FALSE(csv::parse_whole("9223372036854775808"));
    EXPECT_EQ(csv::parse_whole("+7"), 7);
    // A decimal point rules out a whole number, even when the fraction is zero.
    EXPECT_FALSE(csv::parse_whole("7.0"));
}

TEST_F(CsvFiles, InspectionEdgeCases) {
    // 1.0;2.0 without commas: ";" and no header.
    CsvInspection a = _inspect_csv_file(write("a.csv", "1.0;2.0\n3.0;4.0\n"));
    EXPECT_EQ(a.delimiter, ";");
    EXPECT_FALSE(a.has_header);
    EXPECT_FALSE(a.header.has_value());
    EXPECT_EQ(list_csv_variables(dir_ / "a.csv"), (std::vector<std::string>{"col_0", "col_1"}));

    // Leading comments (several "#", blanks around), header t, x.
    CsvInspection b = _inspect_csv_file(write("b.csv", "# sensor A\n##  units V  \n\nt,x\n0,1.5\n# later note\n"));
    // Hashes and surrounding blanks are stripped. "later note" is not in the list because it
    // follows the first content line.
    EXPECT_EQ(b.comments, (std::vector<std::string>{"sensor A", "units V"}));
    EXPECT_TRUE(b.has_header);
    EXPECT_EQ(*b.header, (std::vector<std::string>{"t", "x"}));
    // The header line and one data row; blank lines and comments do not count.
    EXPECT_EQ(b.n_content_lines, 2u);

    // 1,5 in a semicolon file: the first row is numeric, so no header.
    CsvInspection c = _inspect_csv_file(write("c.csv", "1,5;2,5;3\n4,5;5,5;6\n7;8;9\n"));
    // The file has six semicolons against four commas, although its first two lines alone are a
    // tie.
    EXPECT_EQ(c.delimiter, ";");
    EXPECT_FALSE(c.has_header);

    // Given delimiter and header decision win.
    CsvInspection d = _inspect_csv_file(write("d.csv", "1|2\n3|4\n"), {.has_header = true, .delimiter = "|"});
    EXPECT_EQ(d.delimiter, "|");
    EXPECT_EQ(*d.header, (std::vector<std::string>{"1", "2"}));
    // The same numeric first row is a header when the caller says so and none when the reader
    // decides, as the next check shows.
    EXPECT_EQ(*list_csv_header(dir_ / "d.csv", {.has_header = true}), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(list_csv_header(dir_ / "d.csv").has_value());

    // The header list is not de-duplicated; the column names are.
    write("e.csv", "time, x, x\n0,1,2\n");
    EXPECT_EQ(*list_csv_header(dir_ / "e.csv"), (std::vector<std::string>{"time", "x", "x"}));
    EXPECT_EQ(list_csv_variables(dir_ / "e.csv"), (std::vector<std::string>{"time", "x", "x_2"}));
}

TEST_F(CsvFiles, DecimalCommaMends) {
    // Commas outnumber the semicolons, and the comma split is ragged.
    CsvInspection a = _inspect_csv_file(write("a.csv", "zeit;wert\n0,0;1,25\n0,5;-2,5\n1,0;3,75\n"));
    // Six commas stand against four semicolons, but splitting at commas gives one field in the
    // first line and three in the others. That unevenness turns the choice to ";".
    EXPECT_EQ(a.delimiter, ";");
    EXPECT_TRUE(a.has_header);
    // No header: the comma split is even, but leaves fields like "0;1".
    CsvInspection b = _inspect_csv_file(write("b.csv", "0,0;1,5\n0,1;2,5\n0,2;3,5\n"));
    // Here each line splits at commas into three fields, "0", "0;1" and "5" in the first, so only
    // the semicolon left inside a field gives the decimal comma away.
    EXPECT_EQ(b.delimiter, ";");
    EXPECT_FALSE(b.has_header);
    // A plain comma file with a quoted field holding semicolons stays a comma file.
    CsvInspection c = _inspect_csv_file(write("c.csv", "a,b\n1,\"x;y;z\"\n2,\"u;v;w\"\n"));
    // The reverse trap: four semicolons outnumber three commas, yet all of them lie inside quotes.
    EXPECT_EQ(c.delimiter, ",");
    // A given delimiter is never mended.
    EXPECT_EQ(_inspect_csv_file(dir_ / "a.csv", {.delimiter = ","}).delimiter, ",");
}

TEST_F(CsvFiles, RefusalsCarryThePath) {
    // Puts the error's kind before its text, so one comparison covers both. "no error" makes a
    // call that wrongly succeeds show up as a mismatch.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            return std::string(e.kind()) + ": " + e.what();
        }
        return std::string("no error");
    };
    fs::path empty = write("empty.csv", "");
    fs::path blank = write("blank.csv", "  \n\t\n\r\n   \n");
    fs::path comments = write("comments.csv", "# only\n#comments\n");
    // A file holding nothing but a byte-order mark is reported as empty, like one of zero bytes.
    // Blank lines or comments alone give the other message, about missing content rows.
    fs::path bom_only = write("bom.csv", "\xEF\xBB\xBF");
    EXPECT_EQ(message([&] { (void)_inspect_csv_file(empty); }), "InvalidValue: Empty CSV file: " + format_path(empty));
    EXPECT_EQ(message([&] { (void)_inspect_csv_file(bom_only); }),
              "InvalidValue: Empty CSV file: " + format_path(bom_only));
    EXPECT_EQ(message([&] { (void)read_csv_file(blank); }),
              "InvalidValue: No CSV content rows found in: " + format_path(blank));
    EXPECT_EQ(message([&] { (void)read_csv_file(comments); }),
              "InvalidValue: No CSV content rows found in: " + format_path(comments));
    EXPECT_EQ(message([&] { (void)read_csv_file(dir_); }),
              "PathIsFolder: Expected a CSV file, got a directory: " + format_path(dir_));
    EXPECT_EQ(message([&] { (void)list_csv_header(dir_ / "nope.csv"); }),
              "PathMissing: Path not found: " + format_path(dir_ / "nope.csv"));
    // The file is empty as well, so this also fixes the order of the checks: the encoding is
    // refused before the content is looked at.
    EXPECT_EQ(message([&] { (void)read_csv_file(empty, {.encoding = "klingon"}); }),
              "InvalidValue: Unknown encoding: 'klingon'");
}
