// The file read in pieces: decoding across piece boundaries, the statistics
// kept one value at a time, the summary gathered while parsing against the
// summary of the table, and the names from the first rows.
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "csv_test_support.h"
#include "quarnel/csv/csv_core.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"

using namespace Quarnel;
using csv_test::CsvFiles;
namespace fs = std::filesystem;

namespace {

// Turns the outcome of a call into one string, so that two readers can be compared on error kind
// and message at once. Only Error is caught; any other exception leaves the function and fails the
// test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return std::string(e.kind()) + ": " + e.what();
    }
    return "no error";
}

// Renders a summary with default print options. Comparing two such strings covers everything the
// printout shows, and a mismatch displays both texts.
std::string printed(const CsvSummary& s) {
    std::ostringstream out;
    print_csv_summary(s, {}, out);
    return out.str();
}

}  // namespace

TEST(CsvStreaming, DecodingInPiecesMatchesTheWhole) {
    struct Case {
        const char* encoding;
        std::string bytes;
    };
    // Literals with embedded zero bytes need an explicit length, since building a string from a
    // plain literal stops at the first zero. Some literals are split because a hex escape swallows
    // every hex digit after it: \xD8 followed directly by b would be read as one escape.
    const std::vector<Case> cases = {
        {"utf-8",
         "\xEF\xBB\xBF"
         "a,\xC3\xA9\n1,\xFF\n"},
        {"latin-1", "n\xE4me,w\xE9rt\n1,\xFF\n"},
        {"cp1252", "a,\x80\x81\x92\n"},
        {"ascii", "a,\x80\n"},
        // Byte-order mark, a surrogate pair, a lone high surrogate, an odd last byte.
        {"utf-16", std::string("\xFF\xFE"
                               "a\0,\0\x3D\xD8\x00\xDE\n\0\x3D\xD8"
                               "b\0x",
                               17)},
        {"utf-16", std::string("\xFE\xFF\0a\0,\xD8\x3D\xDE\x00", 10)},
        {"utf-16-be", std::string("\0a\xD8\x3D\xDE\x00\xD8\x3D", 8)},
        {"utf-16-le", std::string("a", 1)},
        // Two-byte sequences of Shift JIS, and a byte that is none (iconv).
        {"shift_jis", "\x96\xBC\x91\x4F,\x92\x6C\n1,\x82\xA0\x80\xFF\n\x82"},
    };
    for (const Case& c : cases) {
        const csv::DecodedText whole = csv::decode_text(c.bytes, c.encoding);
        const std::string expected = std::string(whole.text());
        // Pieces of one byte break every multi-byte sequence, including the four bytes of a
        // surrogate pair. Larger pieces move the boundaries, so that one call can finish a
        // sequence begun earlier and also carry whole characters.
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            // A fresh decoder for each piece size, because it carries unfinished bytes from one
            // call to the next.
            csv::TextDecoder decoder{std::string_view(c.encoding)};
            std::string out;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                decoder.decode(std::string_view(c.bytes).substr(at, piece), false, out);
            // The final empty call marks the end of input. Bytes still waiting for a partner, such
            // as the single byte of the utf-16-le case, can be settled only here.
            decoder.decode({}, true, out);
            // The whole-text result comes without a leading byte-order mark, so one left by the
            // pieces is removed before comparing.
            if (out.substr(0, 3) == csv::BYTE_ORDER_MARK) out.erase(0, 3);
            EXPECT_EQ(out, expected) << c.encoding << " in pieces of " << piece;
        }
    }
}

TEST(CsvStreaming, RealStatisticsOneAtATimeMatchTheArray) {
    // Zeros of both signs among the extremes are where the order of the
    // comparisons shows; infinities and NaN where finite_only does.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<double> values = {0.0, -0.0, 1.5, -2.0, inf, -inf, nan};
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; ++round) {
        // The first 3000 rounds use lengths 0 to 9, so every tenth array is empty; the rest use 11
        // to 70. The fixed seed makes a failing round repeatable.
        const std::size_t n = round < 3000 ? static_cast<std::size_t>(round % 10) : 11 + rng() % 60;
        std::vector<double> v(n);
        // Every third round draws from the first two values only, giving arrays of nothing but 0.0
        // and -0.0. The order of the list above therefore matters.
        for (double& x : v) x = values[rng() % (round % 3 == 0 ? 2 : values.size())];
        RealStatsStream stream;
        std::size_t i = 0;
        while (i < n) {
            // Runs of NaN go in at once, as missing entries do.
            std::size_t run = 0;
            while (i + run < n && std::isnan(v[i + run])) ++run;
            // About half the time a NaN goes through add instead, so both ways in are tested and
            // mixed: a run of three may arrive as one add followed by add_nan(2).
            if (run > 0 && rng() % 2) {
                stream.add_nan(run);
                i += run;
            } else {
                stream.add(v[i++]);
            }
        }
        const DataArray a = DataArray::copy_of(std::span<const double>(v.data(), v.size()));
        for (bool finite_only : {true, false}) {
            const ArrayStats want = array_stats(a, finite_only), got = stream.result(finite_only);
            ASSERT_EQ(got.found, want.found) << round;
            EXPECT_EQ(got.min, want.min) << round << " finite_only " << finite_only;
            EXPECT_EQ(got.max, want.max) << round << " finite_only " << finite_only;
            EXPECT_EQ(got.nan_count, want.nan_count);
            EXPECT_EQ(got.any_finite, want.any_finite);
        }
    }
}

TEST_F(CsvFiles, SummaryWhileParsingEqualsTheSummaryOfTheTable) {
    std::string late_text = "a,b\n";
    for (int i = 0; i < 5000; ++i) late_text += std::to_string(i) + ",-0.0\n";
    // After 5000 integers, a single text cell in the last row changes the type of column a, when
    // the streaming reader has already taken in all the earlier rows as numbers.
    late_text += "x,0.0\n";
    // Each quoted cell holds a comma, a CRLF and a doubled quote, so one record spans two physical
    // lines. Column v is empty in rows 0, 7, 14 and so on.
    std::string crlf_quotes = "t,q,v\r\n";
    for (int i = 0; i < 3000; ++i)
        crlf_quotes += std::to_string(i) + ",\"a,\r\nb\"\"\"," + (i % 7 ? "1.5" : "") + "\r\n";
    struct Case {
        std::string name, bytes;
        ReadCsvOptions options;
    };
    const std::vector<Case> cases = {
        {"types.csv",
         "i,r,b,bm,t,m,z\n1,1.5,true,true,x,,0.0\n-7,inf,False,,y,NA,-0.0\n3,-inf,TRUE,false,,null,-0.0\n",
         {}},
        {"late_text.csv", late_text, {}},
        {"crlf_quotes.csv", crlf_quotes, {}},
        {"comments.csv", "\n# sensor\n#  units: V \n\nt;v\n0;1,5\n1;-2,25 # note\n", {}},
        {"padded.csv", "a,b,c\n1\n2,3\n,,\n", {}},
        {"no_header.csv", "1,2\n3,4\n", {.has_header = false}},
        {"forced_header.csv", "1,2\n3,4\n", {.has_header = true}},
        {"dups.csv", "x,x,,x_2\n1,2,3,4\n", {.columns = std::vector<std::string>{"x_2_2", "x", "x_2_2"}}},
        {"blanks.txt", "  t   v\n 0\t1\n 1  2 \n", {.delimiter = "\\s+"}},
        {"latin1.csv", "n\xE4me,v\n\xE9,1\n", {.encoding = "latin-1"}},
        {"utf16.csv",
         std::string("\xFF\xFE"
                     "a\0,\0b\0\n\0"
                     "1\0,\0"
                     "2\0",
                     16),
         {.encoding = "utf-16"}},
        {"header_only.csv", "a,b\n", {}},
        {"empty_cells.csv", ",\n,\n", {}},
    };
    for (const Case& c : cases) {
        const fs::path p = write(c.name, c.bytes);
        ReadCsvOptions o = c.options;
        // Set on the copy that both readers receive, so they work from identical options.
        o.register_vectors = false;
        const CsvSummary streamed = summarize_csv_file(p, o);
        const CsvSummary table = summarize_csv_record(read_csv_file(p, o));
        EXPECT_EQ(printed(streamed), printed(table)) << c.name;
        EXPECT_EQ(streamed.n_samples, table.n_samples) << c.name;
    }
    // Refusals: the same message, also for padding whose limit depends on
    // the decoded size (found by a second pass).
    std::string wide;
    // The header has 100000 names and each of the 200 rows below has one cell. Padding them would
    // create 200 * 99999, or nearly 20 million, empty cells from 400 bytes of rows.
    for (int i = 0; i < 100000; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
    wide += '\n';
    std::string wide_rows = wide;
    for (int i = 0; i < 200; ++i) wide_rows += "1\n";
    std::string wide16;
    // A zero byte after each ASCII character gives UTF-16-LE: twice the bytes on disk, but the
    // same decoded text. A limit computed from the file size would differ from that of wide.csv.
    for (char ch : wide_rows) wide16 += std::string{ch, '\0'};
    const std::vector<Case> refused = {
        {"long_row.csv", "a,b\n1,2\n3,4,5\n", {}},
        {"unterminated.csv", "a,b\n1,\"x\n2,3\n", {}},
        {"missing.csv", "a,b\n1,2\n", {.columns = std::vector<std::string>{"c"}}},
        {"parse_before_names.csv", "a,b\n1,2,3\n", {.columns = std::vector<std::string>{"c"}}},
        {"wide.csv", wide_rows, {}},
        {"wide16.csv", wide16, {.encoding = "utf-16-le"}},
        {"wide_then_long.csv", wide_rows + "1,2,3\n", {}},
        {"empty.csv", "", {}},
        {"comments_only.csv", "# a\n\n", {}},
        {"bad_encoding.csv", "a\n", {.encoding = "no-such-encoding"}},
    };
    for (const Case& c : refused) {
        const fs::path p = write(c.name, c.bytes);
        const std::string want = error_of([&] { (void)read_csv_file(p, c.options); });
        // Without this check, two readers that both accepted the file would agree on "no error"
        // and the comparison below would pass.
        EXPECT_NE(want, "no error") << c.name;
        EXPECT_EQ(error_of([&] { (void)summarize_csv_file(p, c.options); }), want) << c.name;
    }
}

TEST_F(CsvFiles, SummaryFactsForTheJsonFacts) {
    // The non-NaN range keeps the first of equal extremes; the first value
    // is the first element as the record's array holds it.
    const fs::path p = write("facts.csv", "fs,z,b,t\n,-0.0,true,x\n48000,0.0,,y\n");
    const CsvSummary s = summarize_csv_file(p);
    // ASSERT rather than EXPECT, because the lines below index the columns and dereference their
    // optionals.
    ASSERT_EQ(s.columns.size(), 4u);
    EXPECT_EQ(s.columns[0].dtype, "float64");
    ASSERT_TRUE(s.columns[0].first && s.columns[0].range);
    EXPECT_TRUE(std::isnan(*s.columns[0].first));
    EXPECT_EQ(s.columns[0].range->nan, 1u);
    EXPECT_EQ(s.columns[0].range->lo, 48000.0);
    ASSERT_TRUE(s.columns[1].range);
    // -0.0 == 0.0 is true, so only the sign bit shows which zero was kept. Column z holds -0.0 and
    // then 0.0, and both ends must stay at the first.
    EXPECT_TRUE(std::signbit(s.columns[1].range->lo));
    EXPECT_TRUE(std::signbit(s.columns[1].range->hi));
    EXPECT_EQ(s.columns[2].dtype, "float64");  // booleans with a missing entry read back as reals
    EXPECT_EQ(*s.columns[2].first, 1.0);
    EXPECT_EQ(s.columns[3].dtype, "object");
    EXPECT_FALSE(s.columns[3].range || s.columns[3].first);
}

TEST_F(CsvFiles, NamesComeFromTheFirstRows) {
    // A fault further down is not read; the names and the selection are the table's.
    const fs::path p = write("names.csv", "# c\nx,x,,y\n1,2,3,4\n5,6,7,8,9\n");
    // The second x becomes x_2, and the empty name takes its zero-based position, col_2. The
    // five-cell last row raises no error here.
    EXPECT_EQ(list_csv_variables(p), (std::vector<std::string>{"x", "x_2", "col_2", "y"}));
    // A selection comes back in the order requested, with the repeated y dropped.
    EXPECT_EQ(list_csv_variables(p, {}, std::vector<std::string>{"y", "x_2", "y"}),
              (std::vector<std::string>{"y", "x_2"}));
    EXPECT_EQ(error_of([&] { (void)list_csv_variables(p, {}, std::vector<std::string>{"z"}); }),
              "NameMissing: Requested columns not in file: ['z']. Available: ['x', 'x_2', 'col_2', 'y']");
    // Without a header, the row x,x,,y counts as data and only its width of four matters; the
    // comment line above it is still skipped.
    EXPECT_EQ(list_csv_variables(p, {.has_header = false}),
              (std::vector<std::string>{"col_0", "col_1", "col_2", "col_3"}));
    // A first row that runs over several lines inside quotes.
    EXPECT_EQ(list_csv_variables(write("q.csv", "\"a\nb\",c\n1,2\n")), (std::vector<std::string>{"a\nb", "c"}));
    // rfind with position 0 returns 0 only when the message starts with this text, so the rest of
    // the wording stays free to change.
    EXPECT_EQ(error_of([&] { (void)list_csv_variables(write("e.csv", "")); }).rfind("InvalidValue: Empty CSV file", 0),
              0u);
}
