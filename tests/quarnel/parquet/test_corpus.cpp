// Every Parquet file of the corpus: "read" files read as the independent tool
// saw them, "refuse" files fail cleanly, "either" files do one or the other.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "quarnel/errors.h"
#include "quarnel/parquet/codec.h"

using namespace Quarnel::parquet;

namespace {

// One expected cell of a file; kind decides how check_value interprets text.
struct CorpusValue {
    // Counted from 0, as it indexes the column directly.
    int row;
    const char* column;
    char kind;  // n null, d number, s text, b boolean, l list of values (elements split by \x1f)
    const char* text;
};

// One corpus file and the facts about it. The value of expect is "read", "refuse" or "either".
struct CorpusCase {
    const char* path;
    const char* expect;
    const char* requires_;
    // A negative number switches the row count check off.
    long long rows;
    // The file's columns in file order, nested ones included; an empty list switches the column
    // check off.
    std::vector<const char*> names;
    // Runs parallel to names but may be shorter; a column without an entry gets an empty type.
    std::vector<const char*> types;
    std::vector<CorpusValue> values;
};

// Built on the first call and then shared, so an index handed out as a test parameter keeps
// meaning the same case.
const std::vector<CorpusCase>& cases() {
    static const std::vector<CorpusCase> all = {
#include "corpus_cases.inc"
    };
    return all;
}

// "YYYY-MM-DD hh:mm:ss[.fraction]" without trailing zeros, as the tool prints.
std::string format_ts(int64_t ns) {
    int64_t secs = ns / 1000000000, frac = ns % 1000000000;
    // Division truncates toward zero, so times before 1970 leave a negative fraction. For ns = -1,
    // secs is 0 and frac -1; borrowing a second gives -1 and 999999999, printed as 1969-12-31
    // 23:59:59.999999999.
    if (frac < 0) {
        frac += 1000000000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // UTC keeps the text independent of the time zone of the machine.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string s = buf;
    if (frac) {
        char f[16];
        // Padding to nine digits keeps leading zeros: 5000000 ns gives .005000000, then .005. As
        // frac is not zero here, the trimming stops at a digit before it reaches the point.
        std::snprintf(f, sizeof f, ".%09lld", static_cast<long long>(frac));
        std::string fs = f;
        while (fs.back() == '0') fs.pop_back();
        s += fs;
    }
    return s;
}

// Reads entry r of the stored values, which in a list column is an element and not a row. Integers
// of 64 bits beyond 2^53 may be rounded, and types that hold no plain number give NaN.
double as_double(const Column& c, std::size_t r) {
    switch (c.type) {
        case ColumnType::Bool:
        case ColumnType::UInt8:
            return c.get<uint8_t>()[r];
        case ColumnType::Int8:
            return c.get<int8_t>()[r];
        case ColumnType::Int16:
            return c.get<int16_t>()[r];
        case ColumnType::Int32:
            return c.get<int32_t>()[r];
        case ColumnType::Int64:
            return static_cast<double>(c.get<int64_t>()[r]);
        case ColumnType::UInt16:
            return c.get<uint16_t>()[r];
        case ColumnType::UInt32:
            return c.get<uint32_t>()[r];
        case ColumnType::UInt64:
            return static_cast<double>(c.get<uint64_t>()[r]);
        case ColumnType::Float32:
            return c.get<float>()[r];
        case ColumnType::Float64:
            return c.get<double>()[r];
        default:
            return std::nan("");
    }
}

std::string format_time_of_day(int64_t ns) {
    std::string s = format_ts(ns);
    // Drops the date and the space after it, 11 characters: 3723500000000 ns is formatted as
    // 1970-01-01 01:02:03.5 and leaves 01:02:03.5.
    return s.substr(11);
}

// The elements of row r of a list column in the form of the corpus facts.
std::string list_text(const Column& c, std::size_t r) {
    std::string out;
    // The elements of row r run from its offset up to, but not including, the next one. With
    // offsets 0, 3, 3 row 0 holds elements 0 to 2 and row 1 is empty, giving an empty text.
    for (auto i = static_cast<std::size_t>(c.list_offsets[r]); i < c.list_offsets[r + 1]; ++i) {
        // Tests the position rather than whether out is empty, since a first element that is an
        // empty text still needs a separator after it.
        if (i > c.list_offsets[r]) out += '\x1f';
        if (c.element_is_null(i)) {
            out += "null";
        } else if (c.type == ColumnType::String) {
            out += c.get<std::string>()[i];
        } else if (c.type == ColumnType::Int64) {
            out += std::to_string(c.get<int64_t>()[i]);
        } else if (c.type == ColumnType::UInt64) {
            out += std::to_string(c.get<uint64_t>()[i]);
        } else if (c.type == ColumnType::Float32 || c.type == ColumnType::Float64) {
            char buf[32];
            // Seventeen significant digits bring a double back unchanged when the text is parsed
            // again.
            std::snprintf(buf, sizeof buf, "%.17g", as_double(c, i));
            out += buf;
        } else {
            out += std::to_string(static_cast<long long>(as_double(c, i)));
        }
    }
    return out;
}

// Compares one cell, settling missing entries and lists first, then types with a text form of
// their own, and plain numbers last. A failed ASSERT leaves only this function, so the caller goes
// on to the next value.
void check_value(const Column& c, const CorpusValue& v, const std::string& tool_type) {
    const std::size_t r = static_cast<std::size_t>(v.row);
    SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(r) + " expected " + v.text);
    if (v.kind == 'n') {
        EXPECT_TRUE(c.is_null(r));
        return;
    }
    ASSERT_FALSE(c.is_null(r));
    if (v.kind == 'l') {
        ASSERT_TRUE(c.is_list());
        // Reals print in the facts in their shortest form: compare those lists element by element.
        if (c.type == ColumnType::Float32 || c.type == ColumnType::Float64) {
            std::string got = list_text(c, r), want = v.text;
            std::vector<std::string> g, w;
            // Splits at the separators and keeps empty pieces: an empty text gives one empty
            // piece. After the last piece b equals the size, so a becomes size + 1 and the loop
            // ends.
            for (std::size_t a = 0, b; a <= got.size(); a = b + 1) {
                b = std::min(got.find('\x1f', a), got.size());
                g.push_back(got.substr(a, b - a));
            }
            for (std::size_t a = 0, b; a <= want.size(); a = b + 1) {
                b = std::min(want.find('\x1f', a), want.size());
                w.push_back(want.substr(a, b - a));
            }
            ASSERT_EQ(g.size(), w.size());
            // A missing element is compared as text, because strtod would turn "null" into 0 and
            // let it match a real zero.
            for (std::size_t k = 0; k < g.size(); ++k)
                if (g[k] == "null" || w[k] == "null")
                    EXPECT_EQ(g[k], w[k]);
                else
                    EXPECT_DOUBLE_EQ(std::strtod(g[k].c_str(), nullptr), std::strtod(w[k].c_str(), nullptr));
            return;
        }
        if (c.type == ColumnType::Binary || c.type == ColumnType::TimestampNs) return;  // the tool's own text forms
        EXPECT_EQ(list_text(c, r), v.text);
        return;
    }
    ASSERT_FALSE(c.is_list()) << "a list column where the facts hold one value";
    std::string text = v.text;
    // The column type alone cannot tell a time of day from a plain integer, so the type named by
    // the tool decides.
    if (tool_type == "TIME" && c.type == ColumnType::Int64) {
        EXPECT_EQ(format_time_of_day(c.get<int64_t>()[r]), text);
        return;
    }
    switch (c.type) {
        case ColumnType::TimestampNs: {
            // The tool may append the UTC offset, which format_ts does not print.
            if (text.size() > 3 && text.compare(text.size() - 3, 3, "+00") == 0) text.resize(text.size() - 3);
            if (text.size() == 10) text += " 00:00:00";  // dates
            EXPECT_EQ(format_ts(c.get<int64_t>()[r]), text);
            return;
        }
        case ColumnType::String: {
            const std::string& got = c.get<std::string>()[r];
            auto cut = text.find("\xe2\x80\xa6(");  // "…(N chars)" marks a shortened long text
            if (cut != std::string::npos)
                EXPECT_EQ(got.substr(0, cut), text.substr(0, cut));
            else
                EXPECT_EQ(got, text);
            return;
        }
        case ColumnType::Binary:
            return;  // printed by the tool in its own escape form
        case ColumnType::Int64:
            // Integers given as text are compared digit by digit: as a double, 9007199254740993
            // would become 9007199254740992 and hide a difference.
            if (v.kind == 's') {
                EXPECT_EQ(std::to_string(c.get<int64_t>()[r]), text);
                return;
            }
            break;
        case ColumnType::UInt64:
            if (v.kind == 's') {
                EXPECT_EQ(std::to_string(c.get<uint64_t>()[r]), text);
                return;
            }
            break;
        default:
            break;
    }
    if (v.kind == 'b') {
        EXPECT_EQ(as_double(c, r), text == "1" ? 1.0 : 0.0);
        return;
    }
    double want;
    if (text == "NaN")
        want = std::nan("");
    else if (text == "Infinity")
        want = INFINITY;
    else if (text == "-Infinity")
        want = -INFINITY;
    else
        want = std::strtod(text.c_str(), nullptr);
    double got = as_double(c, r);
    // NaN equals nothing, not even itself, so it needs its own test before the comparisons below.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
        return;
    }
    // Both sides are rounded to float first. A stored 0.1f widens to about 0.1000000015, which is
    // further from 0.1 than the tolerance at the end allows.
    if (c.type == ColumnType::Float32) {
        EXPECT_EQ(static_cast<float>(got), static_cast<float>(want));
        return;
    }
    // An infinite value would make the tolerance below infinite too, so infinities and zero must
    // match exactly.
    if (std::isinf(want) || want == 0) {
        EXPECT_EQ(got, want);
        return;
    }
    // Allows one part in 10^9, so 2000 may be off by 0.000002. The tiny constant keeps the
    // tolerance above zero when the product underflows.
    EXPECT_NEAR(got, want, std::abs(want) * 1e-9 + 1e-300);
}

// The parameter is an index into cases().
class ParquetCorpus : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

TEST_P(ParquetCorpus, ReadsOrRefusesAsExpected) {
    const CorpusCase& c = cases()[GetParam()];
    const std::filesystem::path path = std::filesystem::path(ONDREL_CORPUS_DIR) / c.path;
    const std::string expect = c.expect;
    SCOPED_TRACE(c.path);
    Table t;
    try {
        t = read_parquet_table(path);
    } catch (const Quarnel::InvalidValue& e) {
        // Only InvalidValue counts as a clean refusal; an exception of another type escapes the
        // body and fails the test. A case marked "either" passes here and below.
        EXPECT_NE(expect, "read") << "refused: " << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
        return;
    }
    EXPECT_NE(expect, "refuse") << "a file that must be refused was read";
    if (c.rows >= 0) {
        EXPECT_EQ(t.num_rows(), static_cast<std::size_t>(c.rows));
    }
    if (!c.names.empty()) {
        // The columns read and the nested ones left out, in file order, are the file's columns.
        std::vector<std::string> read, left_out;
        for (const Column& col : t.columns) read.push_back(col.name);
        for (const auto& sk : t.skipped) left_out.push_back(sk.name);
        // Walks both lists at once; a name counts only if it is the next one in its list, which
        // checks the order too. For names id, rec, n with id, n read and rec left out, r ends at 2
        // and k at 1.
        std::size_t r = 0, k = 0;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            if (r < read.size() && read[r] == c.names[i])
                ++r;
            else if (k < left_out.size() && left_out[k] == c.names[i])
                ++k;
            else
                ADD_FAILURE() << "column " << c.names[i] << " neither read nor named as left out";
        }
        // Catches columns the reader reported beyond those in the facts, which the walk never
        // reaches.
        EXPECT_EQ(r + k, read.size() + left_out.size());
    }
    for (const CorpusValue& v : c.values) {
        const Column* col = t.find(v.column);
        const bool left_out =
            std::any_of(t.skipped.begin(), t.skipped.end(), [&](const auto& sk) { return sk.name == v.column; });
        if (left_out) continue;
        // Ends the test for this file, as check_value below needs a column to refer to.
        ASSERT_TRUE(col) << v.column;
        std::string tool_type;
        for (std::size_t i = 0; i < c.names.size() && i < c.types.size(); ++i)
            if (std::string(c.names[i]) == v.column) tool_type = c.types[i];
        check_value(*col, v, tool_type);
    }
}

// Without the corpus the table is empty and there is nothing to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParquetCorpus);
INSTANTIATE_TEST_SUITE_P(Files, ParquetCorpus, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                             std::string name =
                                 std::filesystem::path(cases()[param_info.param].path).filename().string();
                             // Test names may hold only letters, digits and underscores. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             // Test names must be unique, and files in different folders can share
                             // a name, so the index is added: a-b.parquet as case 7 becomes
                             // a_b_parquet_7.
                             return name + "_" + std::to_string(param_info.param);
                         });

// Fails when a file is added to the folder without a case, or the reverse. Only the totals are
// compared, and every regular file below the folder counts, whatever its extension.
TEST(ParquetCorpusTable, CoversEveryParquetFile) {
    ONDREL_REQUIRE_CORPUS(ondrel_test::corpus_path("expected.json"));
    std::size_t on_disk = 0;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(ONDREL_CORPUS_DIR) / "parquet"))
        if (e.is_regular_file()) ++on_disk;
    EXPECT_EQ(cases().size(), on_disk);
}
