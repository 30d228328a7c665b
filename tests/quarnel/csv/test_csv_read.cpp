// The table parser and the record: quoting, comments, line breaks, types,
// missing values, names, column selection, encodings, meta and the registry.
#include <cmath>
#include <functional>
#include <sstream>

#include "csv_test_support.h"
#include "quarnel/csv/csv_core.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"

using namespace Quarnel;
using csv_test::CsvFiles;
namespace fs = std::filesystem;

namespace {

// Checks the type and copies the values out. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<double> reals(const DataArray& a) {
    EXPECT_EQ(a.dtype().name(), "float64");
    return std::vector<double>(a.data<double>(), a.data<double>() + a.size());
}
// Numbers of an int64 or float64 array.
std::vector<double> numbers(const DataArray& a) {
    // Lets one table of expected doubles serve columns that come out whole, like 1, 2, and real,
    // like 1.5.
    if (a.dtype().name() == "int64")
        return std::vector<double>(a.data<std::int64_t>(), a.data<std::int64_t>() + a.size());
    return reals(a);
}
// Keeps the values as 64-bit integers, with no detour through double, and fails if the column was
// widened to reals.
std::vector<std::int64_t> ints(const DataArray& a) {
    EXPECT_EQ(a.dtype().name(), "int64");
    return std::vector<std::int64_t>(a.data<std::int64_t>(), a.data<std::int64_t>() + a.size());
}
// Texts of an object array; "<absent>" for a missing entry.
std::vector<std::string> texts(const DataArray& a) {
    EXPECT_EQ(a.dtype().name(), "object");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const DataValue& v = a.data<DataValue>()[i];
        // The marker keeps a missing entry apart from a present text, for which text() is
        // compared.
        out.push_back(v.is_absent() ? "<absent>" : v.text());
    }
    return out;
}

// Runs f and returns kind and message in one string. Only Quarnel's Error is caught; another
// exception would escape and fail the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return std::string(e.kind()) + ": " + e.what();
    }
    return "no error";
}

}  // namespace

// Each case holds a text column "a" and a number column "b", so a quote or line break handled
// wrongly in "a" also shows as a shifted or lost value in "b".
TEST_F(CsvFiles, QuotesCommentsAndLineBreaks) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<std::string> a;  // texts of column "a"
        std::vector<double> b;
    } cases[] = {
        {"separator inside quotes", "a,b\n\"x, y\",1\n\"z\",2\n", {"x, y", "z"}, {1, 2}},
        {"doubled quotes", "a,b\n\"say \"\"hi\"\"\",1.5\n", {"say \"hi\""}, {1.5}},
        {"line break inside quotes", "a,b\n\"two\nlines\",1\r\n\"cr\r\nlf\",2\n", {"two\nlines", "cr\r\nlf"}, {1, 2}},
        {"comment after values and hash in quotes", "a,b\n\"#x\",1 # note\nq,2#\n", {"#x", "q"}, {1, 2}},
        {"CRLF, blanks after separators, empty and blank lines",
         "a,  b\r\n\r\n  p,   3.5\r\n   \r\nq,\t4\r\n",
         {"p", "q"},
         {3.5, 4}},
        {"lone CR line breaks", "a,b\rp,1\rq,2", {"p", "q"}, {1, 2}},
        {"BOM before the header, no final line break",
         "\xEF\xBB\xBF"
         "a,b\nx,1",
         {"x"},
         {1}},
        {"text after the closing quote is kept", "a,b\n\"ab\"cd,1\n", {"abcd"}, {1}},
        {"a quote inside an unquoted field is plain", "a,b\nab\"c,1\n", {"ab\"c"}, {1}},
        {"trailing blanks of a text are kept", "a,b\nx  ,1\n", {"x  "}, {1}},
        {"quoted empty field is missing", "a,b\n\"\",1\nx,2\n", {"<absent>", "x"}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file. Registration is off because these checks use the
        // returned record alone.
        CsvDataFile r = read_csv_file(write("t.csv", c.bytes), {.register_vectors = false});
        // Stops the test at wrong names, since the lookups by "a" and "b" below would then throw.
        ASSERT_EQ(r.variable_names, (std::vector<std::string>{"a", "b"}));
        // Quoted line breaks come back byte for byte, so "cr\r\nlf" keeps its CR. Blanks after a
        // separator are dropped while those before the next one stay, as in "x  ".
        EXPECT_EQ(texts(r.get("a")), c.a);
        EXPECT_EQ(numbers(r.get("b")), c.b);
    }
}

TEST_F(CsvFiles, WhitespaceSeparatedLogWithCommentHeader) {
    CsvDataFile r = read_csv_file(write("log.txt",
                                        "# instrument: DMM-7\n# channel 2, volts\n"
                                        "  time    volts   flag\n"
                                        "  0.000   1.25    ok\n"
                                        "\t0.001\t-1.5e-3 \t bad   \n"
                                        "  0.002   nan     ok\n"),
                                  {.register_vectors = false});
    // Nobody passes a delimiter: the comments hold a comma, but the content lines have no
    // candidate, so the whitespace rule is chosen.
    EXPECT_EQ(r.delimiter, "\\s+");
    EXPECT_EQ(r.comments, (std::vector<std::string>{"instrument: DMM-7", "channel 2, volts"}));
    // The header line is indented, yet no empty first column appears.
    EXPECT_EQ(r.variable_names, (std::vector<std::string>{"time", "volts", "flag"}));
    EXPECT_EQ(reals(r.get("time")), (std::vector<double>{0.0, 0.001, 0.002}));
    EXPECT_EQ(r.get("volts").data<double>()[1], -1.5e-3);
    EXPECT_TRUE(std::isnan(r.get("volts").data<double>()[2]));
    // The blanks after "bad" belong to the separator here, whereas in a comma file trailing blanks
    // stay in the text.
    EXPECT_EQ(texts(r.get("flag")), (std::vector<std::string>{"ok", "bad", "ok"}));
}

TEST_F(CsvFiles, ColumnTypesAndMissingValues) {
    // Each column isolates one typing rule, and its name hints at it; the rows are laid out so
    // that the deciding entry often comes after the first one.
    CsvDataFile r = read_csv_file(write("t.csv",
                                        "i,f,im,t,b,bm,e,big,late\n"
                                        "1,1.5,1,x,true,True,,9223372036854775807,1.50\n"
                                        "-2,2,,NA,FALSE,,,9223372036854775808,2\n"
                                        "+3,nan,3,n/a,false,false,NULL,1,word\n"),
                                  {.register_vectors = false});
    // A leading plus sign is still a whole number.
    EXPECT_EQ(ints(r.get("i")), (std::vector<std::int64_t>{1, -2, 3}));
    // The entry "2" becomes 2.0 because the column also holds 1.5 and nan; one type covers the
    // whole column.
    EXPECT_EQ(reals(r.get("f"))[1], 2.0);
    std::vector<double> im = reals(r.get("im"));  // whole numbers with a gap
    // An int64 has no value for a gap, so one missing entry turns the column to reals: 1, NaN, 3.
    EXPECT_EQ(im[0], 1.0);
    EXPECT_TRUE(std::isnan(im[1]));
    // "NA" and "n/a" are missing entries and not texts, even in a text column.
    EXPECT_EQ(texts(r.get("t")), (std::vector<std::string>{"x", "<absent>", "<absent>"}));
    EXPECT_EQ(r.get("b").dtype().name(), "bool");
    EXPECT_EQ(r.get("b").data<bool>()[0], true);
    EXPECT_EQ(r.get("b").data<bool>()[1], false);
    std::vector<double> bm = reals(r.get("bm"));  // booleans with a gap
    // True reads as 1.0 and false as 0.0 with NaN for the gap. The array is float64, but the
    // record's "dtypes" calls this column object, as the list at the end of the test expects.
    EXPECT_EQ(bm[0], 1.0);
    EXPECT_TRUE(std::isnan(bm[1]));
    EXPECT_EQ(bm[2], 0.0);
    std::vector<double> e = reals(r.get("e"));  // nothing but missing entries
    EXPECT_TRUE(std::isnan(e[0]) && std::isnan(e[1]) && std::isnan(e[2]));
    // The first entry is the largest int64 and the second is one more, which is 2 to the power 63.
    // It does not fit, so the column turns real; as a power of two it is exact in a double.
    EXPECT_EQ(reals(r.get("big"))[1], 9223372036854775808.0);
    // A column that turns to text late keeps every earlier entry as written.
    EXPECT_EQ(texts(r.get("late")), (std::vector<std::string>{"1.50", "2", "word"}));

    const auto& dtypes = r.meta.at("dtypes").as_struct();
    std::vector<std::string> names;
    // Walking the map also checks its order, which must be that of the columns in the file.
    for (const auto& [name, type] : dtypes) names.push_back(name + ":" + type.text());
    EXPECT_EQ(names, (std::vector<std::string>{"i:int64", "f:float64", "im:float64", "t:object", "b:bool", "bm:object",
                                               "e:float64", "big:float64", "late:object"}));
}

TEST_F(CsvFiles, DecimalCommasOutsideCommaFiles) {
    CsvDataFile r = read_csv_file(write("eu.csv", "zeit;wert;name\n0,0;1,25;a,b\n0,5;-2,5;c\n1,0;3,75;d\n"),
                                  {.register_vectors = false});
    EXPECT_EQ(r.delimiter, ";");
    EXPECT_EQ(reals(r.get("zeit")), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(reals(r.get("wert")), (std::vector<double>{1.25, -2.5, 3.75}));
    // The comma is no separator here, and "a,b" is no number, so it stays a text with its comma.
    EXPECT_EQ(texts(r.get("name")), (std::vector<std::string>{"a,b", "c", "d"}));
    // In a comma file a quoted "1,5" is a text.
    CsvDataFile c = read_csv_file(write("c.csv", "a,b\n\"1,5\",1\n"), {.register_vectors = false});
    EXPECT_EQ(texts(c.get("a")), (std::vector<std::string>{"1,5"}));
}

TEST_F(CsvFiles, ShortRowsPadAndLongRowsFail) {
    CsvDataFile r = read_csv_file(write("s.csv", "a,b,c\n1,2\n3,4,5\n"), {.register_vectors = false});
    // The short row "1,2" is filled with a missing entry, which makes "c" a real column although
    // its one value, 5, is whole.
    std::vector<double> c = reals(r.get("c"));
    EXPECT_TRUE(std::isnan(c[0]));
    EXPECT_EQ(c[1], 5.0);

    fs::path ragged = write("r.csv", "# note\na,b,c\n1,2,3\n\n4,5,6,7\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(ragged); }),
              "InvalidValue: Line 5 has 4 fields, but the table has 3 columns");
    // Without a header the first row sets the width, here two columns.
    fs::path no_header = write("n.csv", "1,2\n3,4,5\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(no_header); }),
              "InvalidValue: Line 2 has 3 fields, but the table has 2 columns");
    // The message names the line where the quote opened and not the end of the file, where the
    // parser notices that it never closes.
    fs::path open_quote = write("q.csv", "a,b\n1,2\n3,\"never closed\n4,5\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(open_quote); }),
              "InvalidValue: Unterminated quoted field starting at line 3");
    // A quoted line break counts in the line numbers of later rows.
    fs::path counted = write("l.csv", "a,b\n\"x\ny\",1\n1,2,3\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(counted); }),
              "InvalidValue: Line 4 has 3 fields, but the table has 2 columns");
    // The failing reads above left registration switched on, and the one successful read had it
    // off, so an entry here could only come from a failure.
    EXPECT_TRUE(DATA_VECTORS.empty());  // nothing registered by a failed read
}

TEST_F(CsvFiles, PaddingIsBoundedByTheFileSize) {
    // A very wide header and thousands of one-field rows would pad into
    // gigabytes; the reader refuses instead.
    std::string text;
    for (int i = 0; i < 100000; ++i) text += (i ? ",c" : "c") + std::to_string(i);
    text += '\n';
    // The rows take 40,000 bytes but would pad to two billion cells, 20,000 rows times 100,000
    // columns.
    for (int i = 0; i < 20000; ++i) text += "1\n";
    fs::path p = write("wide.csv", text);
    std::string e = error_of([&] { (void)read_csv_file(p); });
    // Only parts of the message are checked, so the line at which the limit strikes may change
    // without breaking the test.
    EXPECT_NE(e.find("InvalidValue: Line "), std::string::npos) << e;
    EXPECT_NE(e.find("padded"), std::string::npos) << e;
    // The same width with full rows reads.
    std::string full = text.substr(0, text.find('\n') + 1);
    // Three full rows need no padding, which shows that the refusal above depends on the missing
    // fields and not on the width.
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 100000; ++i) full += i ? ",7" : "7";
        full += '\n';
    }
    CsvDataFile ok = read_csv_file(write("wide_ok.csv", full), {.register_vectors = false});
    EXPECT_EQ(ok.n_variables(), 100000u);
    EXPECT_EQ(ok.n_samples(), 3u);
}

TEST_F(CsvFiles, ColumnNames) {
    struct Case {
        const char* bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"time, x, x\n0,1,2\n", {"time", "x", "x_2"}},   {"a,,c\n1,2,3\n", {"a", "col_1", "c"}},
        {"x,x,x_2\n1,2,3\n", {"x", "x_2", "x_2_2"}},     {",a,b\n0,1,2\n", {"col_0", "a", "b"}},
        {"1,2,3\n4,5,6\n", {"col_0", "col_1", "col_2"}}, {"\"q,1\",b\n1,2\n", {"q,1", "b"}},
        {"a,b,\n1,2,\n", {"a", "b", "col_2"}},
    };
    // In "x,x,x_2" the second "x" takes "x_2", so the real "x_2" must move on to "x_2_2". An empty
    // name becomes "col_" with its position counted from zero: "a,,c" gives "col_1".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        CsvDataFile r = read_csv_file(write("n.csv", c.bytes), {.register_vectors = false});
        EXPECT_EQ(r.variable_names, c.names);
        // The record's header holds the finished names, with repeats numbered and gaps filled.
        // list_csv_header differs: it returns "x" twice for the same kind of line.
        if (r.has_header)
            EXPECT_EQ(*r.header, c.names);
        else
            EXPECT_FALSE(r.header.has_value());
    }
}

TEST_F(CsvFiles, ColumnSelection) {
    fs::path p = write("sel.csv", "a,b,c\n1,2,3\n");
    // Columns come back in the order asked for, and a repeated request counts once: c, a, c gives
    // c, a.
    CsvDataFile r = read_csv_file(p, {.columns = std::vector<std::string>{"c", "a", "c"}, .register_vectors = false});
    EXPECT_EQ(r.variable_names, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(r.meta.at("n_columns").scalar().to_int64(), 2);
    // The header still lists the whole file, while n_columns counts just the selection.
    EXPECT_EQ(*r.header, (std::vector<std::string>{"a", "b", "c"}));
    // All missing names are reported together in the order of the request; "a" exists and is left
    // out of the first list.
    EXPECT_EQ(error_of([&] {
                  (void)read_csv_file(p, {.columns = std::vector<std::string>{"z", "a", "y"}});
              }),
              "NameMissing: Requested columns not in file: ['z', 'y']. Available: ['a', 'b', 'c']");
}

TEST_F(CsvFiles, Encodings) {
    // Latin-1 bytes: replaced as UTF-8, decoded with the encoding given.
    fs::path p = write("l1.csv", "name;value\nJos\xE9;1\nM\xFCller;2\n");
    // E9 and FC do not form valid UTF-8 here, so each becomes U+FFFD while the letters around it
    // survive.
    EXPECT_EQ(texts(read_csv_file(p, {.register_vectors = false}).get("name")),
              (std::vector<std::string>{"Jos\xEF\xBF\xBD", "M\xEF\xBF\xBDller"}));
    EXPECT_EQ(texts(read_csv_file(p, {.encoding = "latin-1", .register_vectors = false}).get("name")),
              (std::vector<std::string>{"Jos\xC3\xA9", "M\xC3\xBCller"}));
    fs::path w = write("cp.csv", "n,v\n\x80\x92,1\n");
    // Bytes 80 and 92 are the euro sign and the right single quote in this code page, but control
    // codes in Latin-1, so the two decoders cannot be confused. The encoding name is accepted with
    // capitals and an underscore.
    EXPECT_EQ(texts(read_csv_file(w, {.encoding = "Windows_1252", .register_vectors = false}).get("n")),
              (std::vector<std::string>{"\xE2\x82\xAC\xE2\x80\x99"}));
    // UTF-16 with its byte-order mark; the header too.
    std::string u16 = std::string("\xFF\xFE", 2);
    // Characters below U+0100 have their Latin-1 byte as the low half of the UTF-16 unit, so a
    // zero byte after each one gives little-endian text, matching the mark FF FE.
    for (char c : std::string("t,\xE4\n1,2\n")) {
        u16.push_back(c);
        u16.push_back('\0');
    }
    CsvDataFile r = read_csv_file(write("u16.csv", u16), {.encoding = "utf-16", .register_vectors = false});
    EXPECT_EQ(r.variable_names, (std::vector<std::string>{"t", "\xC3\xA4"}));
    // Invalid UTF-8 in header, comments and values never reaches the record.
    CsvDataFile bad = read_csv_file(write("bad.csv", "# \xC3(\nn\xFF,v\n\xE2\x82,1\n"), {.register_vectors = false});
    // C3 announces a two-byte character but "(" cannot continue it, so C3 alone is replaced and
    // the bracket is kept.
    EXPECT_EQ(bad.comments, (std::vector<std::string>{"\xEF\xBF\xBD("}));
    EXPECT_EQ(bad.variable_names[0], "n\xEF\xBF\xBD");
    // The column is found by its repaired name. E2 82 is the valid start of a three-byte
    // character, so the two bytes together give a single U+FFFD.
    EXPECT_EQ(texts(bad.get("n\xEF\xBF\xBD")), (std::vector<std::string>{"\xEF\xBF\xBD"}));
    // Each maximal invalid subpart becomes one U+FFFD: E0 80 is two of them.
    CsvDataFile sub = read_csv_file(write("sub.csv", "t\n\xE0\x80x\n"), {.register_vectors = false});
    // After E0 the next byte must lie between A0 and BF, so 80 does not continue it. Each of the
    // two is replaced on its own, and "x" follows untouched.
    EXPECT_EQ(texts(sub.get("t")), (std::vector<std::string>{"\xEF\xBF\xBD\xEF\xBF\xBDx"}));
}

TEST_F(CsvFiles, RecordMetaAndRegistry) {
    fs::path p = write("sub/run1.csv", "# units V\nt;x\n0;1,5\n1;2,5\n");
    CsvDataFile r = read_csv_file(p);
    EXPECT_EQ(r.path, p);
    EXPECT_EQ(r.delimiter, ";");
    EXPECT_TRUE(r.has_header);
    // Fixes the order of the entries and their Python-like spelling, such as True. Column "x" is
    // float64 because ";" separates and "1,5" is a decimal comma.
    EXPECT_EQ(format_map(r.meta),
              "{'n_rows': 2, 'n_columns': 2, 'dtypes': {'t': 'int64', 'x': 'float64'}, "
              "'delimiter': ';', 'has_header': True, 'n_comments': 1}");
    // Without a store key the load is filed under the file name without folder and extension.
    EXPECT_EQ(DATA_VECTORS.keys(), (std::vector<std::string>{"run1"}));
    // With a single load in the registry no key is needed.
    EXPECT_EQ(get_csv_variable("x").array().data<double>()[1], 2.5);
    // Given a record, the lookup uses that record and not the registry.
    EXPECT_EQ(get_csv_variable("t", r).array().data<std::int64_t>()[1], 1);
    (void)read_csv_file(write("other/run1.csv", "t\n5\n"));
    // The second file lies in another folder but has the same stem, so it replaces the first load;
    // that is why "x" is gone in the next check.
    EXPECT_EQ(DATA_VECTORS.keys(), (std::vector<std::string>{"run1"}));
    EXPECT_EQ(error_of([&] { (void)get_csv_variable("x"); }), "NameMissing: Variable 'x' not found. Available: ['t']");
    (void)read_csv_file(p, {.store_key = "mine"});
    // With two loads the name alone is ambiguous, so the call fails even though one of them does
    // hold "x".
    EXPECT_EQ(error_of([&] { (void)get_csv_variable("x"); }),
              "RegistryState: Multiple loads in DATA_VECTORS; pass a store key. Keys: ['run1', 'mine']");
    EXPECT_EQ(get_csv_variable("x", "mine").array().size(), 2u);
    clear_data_vectors();
    EXPECT_EQ(error_of([&] { (void)get_csv_variable("x"); }),
              "RegistryState: No CSV data in memory. Call read_csv_file(...) first.");
    // The record still answers after the registry was cleared, and it lists its own columns in the
    // error.
    EXPECT_EQ(error_of([&] { (void)r.get("zz"); }), "NameMissing: Variable 'zz' not found. Available: ['t', 'x']");
}

TEST_F(CsvFiles, LoadFolder) {
    write("a.csv", "x\n1\n");
    write("b.csv", "y\n2\n");
    write("c.txt", "z\n3\n");
    write("deep/d.csv", "w\n4\n");
    std::vector<CsvDataFile> flat = load_csv_files(dir_);
    // By default only .csv files directly in the folder are read: c.txt and deep/d.csv are left
    // out. The ASSERT protects the access to flat[1] below.
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].variable_names[0], "y");
    EXPECT_EQ(DATA_VECTORS.keys(), (std::vector<std::string>{"a", "b"}));
    // The recursive search adds deep/d.csv, which makes three.
    EXPECT_EQ(load_csv_files(dir_, {.recursive = true, .register_vectors = false}).size(), 3u);
    EXPECT_EQ(load_csv_files(dir_, {.pattern = "*.txt"}).at(0).variable_names[0], "z");
    // A pattern that matches nothing is an error and not an empty result.
    EXPECT_EQ(error_of([&] { (void)load_csv_files(dir_, {.pattern = "*.tsv"}); }),
              "PathMissing: No CSV files matching '*.tsv' under " + format_path(dir_));
}

TEST_F(CsvFiles, SummaryPrintsTheRecord) {
    fs::path p = write("tab.csv",
                       "# sensor A\n# " + std::string(200, 'y') + "\nt\tx\tlabel\n0\tinf\ta\n1\t-2.5\tb\n2\tnan\tc\n");
    CsvDataFile r = read_csv_file(p, {.register_vectors = false});
    std::ostringstream out;
    print_csv_summary(r, {}, out);
    // The y comment is cut to 157 characters plus "...", 160 in all. For "x" the infinity is left
    // out of min and max, so both are -2.5, and it is not counted under nan. The tab prints as an
    // escape, and text columns get no statistics.
    EXPECT_EQ(out.str(), "File: " + format_path(p) +
                             "\n"
                             "  samples     : 3\n"
                             "  variables   : 3\n"
                             "  delimiter   : '\\t'\n"
                             "  has_header  : True\n"
                             "  header      : ['t', 'x', 'label']\n"
                             "  comments    : 2 leading line(s)\n"
                             "    [1] sensor A\n"
                             "    [2] " +
                             std::string(157, 'y') +
                             "...\n"
                             "  names       :\n"
                             "    - t: shape=(3,), dtype=int64, min=0, max=2, nan=0\n"
                             "    - x: shape=(3,), dtype=float64, min=-2.5, max=-2.5, nan=1\n"
                             "    - label: shape=(3,), dtype=object\n");

    fs::path q = write("ws.csv", "1 2\n3 4\n");
    std::ostringstream short_out;
    // Without statistics a line ends after the dtype, and max_names = 1 folds the second column
    // into the "1 more" line. The backslash of the delimiter prints doubled, as Python's repr
    // would show it.
    print_csv_summary(read_csv_file(q, {.register_vectors = false}), {.include_stats = false, .max_names = 1},
                      short_out);
    EXPECT_EQ(short_out.str(), "File: " + format_path(q) +
                                   "\n"
                                   "  samples     : 2\n"
                                   "  variables   : 2\n"
                                   "  delimiter   : '\\\\s+'\n"
                                   "  has_header  : False\n"
                                   "  header      : (none - using generated column names)\n"
                                   "  comments    : (none)\n"
                                   "  names       :\n"
                                   "    - col_0: shape=(2,), dtype=int64\n"
                                   "    ... (1 more)\n");
}

TEST(CsvParser, TwoWorkersAgreeWithOne) {
    // A body above the split threshold, with a type change in the second half
    // (whole numbers turning real, and a text that forces the single pass).
    std::string text = "a,b,c\n";
    const int rows = 400000;
    // Row i holds i, i % 7 and i / 4 with six decimals. Row 399997 brings the first fraction into
    // "b" and row 399998 the first text into "c", so the first half alone would suggest the wrong
    // types.
    for (int i = 0; i < rows; ++i) {
        text += std::to_string(i) + "," + (i == rows - 3 ? std::string("0.5") : std::to_string(i % 7)) + "," +
                (i == rows - 2 ? std::string("x") : std::to_string(i * 0.25)) + "\n";
    }
    csv::Inspection in = csv::inspect_text(text, "auto", std::nullopt, "mem");
    // The single-thread result is the reference. Both calls share one inspection, so a difference
    // can only come from the parsing.
    csv::ParsedTable one = csv::parse_table(text, in, {.threads = 1});
    csv::ParsedTable two = csv::parse_table(text, in, {.threads = 2});
    ASSERT_EQ(one.n_rows, static_cast<std::size_t>(rows));
    ASSERT_EQ(two.n_rows, one.n_rows);
    for (std::size_t c = 0; c < 3; ++c) {
        // All three value vectors are compared whatever the column's kind, so values left in a
        // vector that one path does not use would show up too.
        EXPECT_EQ(one.columns[c].kind, two.columns[c].kind);
        EXPECT_EQ(one.columns[c].ints, two.columns[c].ints);
        EXPECT_EQ(one.columns[c].reals, two.columns[c].reals);
        EXPECT_EQ(one.columns[c].texts, two.columns[c].texts);
    }
    EXPECT_EQ(one.columns[0].kind, csv::Kind::Int64);
    EXPECT_EQ(one.columns[1].kind, csv::Kind::Float64);
    EXPECT_EQ(one.columns[2].kind, csv::Kind::Text);
    // The column turned to text near its end, yet this early entry has its original spelling with
    // the trailing zeros and not a reprinted 0.25.
    EXPECT_EQ(one.columns[2].texts[1], "0.250000");

    // An error in the second half reports its true line number.
    std::string bad = text;
    bad += "1,2,3,4\n";
    csv::Inspection in2 = csv::inspect_text(bad, ",", std::nullopt, "mem");
    try {
        (void)csv::parse_table(bad, in2, {.threads = 2});
        FAIL() << "no error";
    } catch (const InvalidValue& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Line " + std::to_string(rows + 2) + " has 4 fields, but the table has 3 columns");
    }
}

TEST_F(CsvFiles, HostileBytesReadOrFailCleanly) {
    // A NUL byte is an ordinary character of a text.
    CsvDataFile nul = read_csv_file(write("nul.csv", std::string("a,b\n\0x,1\n", 9)), {.register_vectors = false});
    EXPECT_EQ(texts(nul.get("a")), (std::vector<std::string>{std::string("\0x", 2)}));
    // One very long line: a single 32 MB field, quoted, holding separators.
    std::string big(32u << 20, 'z');
    // A comma at every 4096th place puts 8192 separators inside the quotes; if one of them split
    // the field, the row would be too long for the table.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = ',';
    CsvDataFile line = read_csv_file(write("long.csv", "a,b\n\"" + big + "\",7\n"), {.register_vectors = false});
    ASSERT_EQ(line.n_samples(), 1u);
    EXPECT_EQ(line.get("a").data<DataValue>()[0].text().size(), big.size());
    EXPECT_EQ(numbers(line.get("b")), (std::vector<double>{7}));
    // The same line with its quote left open fails with the line number.
    fs::path open_quote = write("open.csv", "a,b\n1,2\n\"" + big + ",7\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(open_quote); }),
              "InvalidValue: Unterminated quoted field starting at line 3");
    // Width is bounded: too wide a first row, and a later row of 300000 fields
    // that is refused with its true width without being held.
    std::string wide(2 * (csv::MAX_COLUMNS + 1) - 1, ',');
    // Ones at the even places and commas between them: 400001 characters make 200001 fields, just
    // one over the limit.
    for (std::size_t i = 0; i < wide.size(); i += 2) wide[i] = '1';
    fs::path too_wide = write("too_wide.csv", wide + "\n");
    EXPECT_EQ(error_of([&] { (void)read_csv_file(too_wide); }),
              "InvalidValue: The table has 200001 columns; at most 200000 can be read");
    std::string row(2 * 300000 - 1, ',');
    for (std::size_t i = 0; i < row.size(); i += 2) row[i] = '1';
    fs::path late = write("late_wide.csv", "a,b\n1,2\n" + row + "\n");
    // The count is the full 300000, beyond the column limit, so counting has to go on after the
    // row is known to be too long.
    EXPECT_EQ(error_of([&] { (void)read_csv_file(late); }),
              "InvalidValue: Line 3 has 300000 fields, but the table has 2 columns");
}
