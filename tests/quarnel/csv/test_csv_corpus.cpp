// The CSV files of the corpus (written by Python's csv module and pandas, facts
// from pandas read_csv): every "read" file agrees with the facts, every
// "refuse" file fails with the reader's message.
//
// Known, intended differences from pandas, mapped here:
//   - column names: "col_<i>" where pandas says "Unnamed: <i>" or numbers the
//     columns of a file without header; "x_2" where pandas says "x.1";
//     names trimmed;
//   - decimal commas outside comma files are read as reals (pandas: texts);
//   - whole numbers beyond the 64-bit range are reals (pandas: uint64).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "corpus_support.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"

using namespace Quarnel;

namespace {

// Reads the file as raw bytes and parses it in one go. A file that cannot be opened would give an
// empty text here, so the test names expected.json in a corpus requirement before it calls this.
Json load_facts() {
    std::ifstream in(ondrel_test::corpus_path("expected.json"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_json(ss.str());
}

// Turns the corpus's word for a separator into the reader's spelling. A missing or non-text entry
// counts as whitespace-separated, the same as "runs of blanks"; other texts such as ";" pass
// through unchanged.
std::string delimiter_of(const Json* separator) {
    if (!separator || separator->kind != Json::String) return "\\s+";
    if (separator->str == "tab") return "\t";
    if (separator->str == "runs of blanks") return "\\s+";
    return separator->str;
}

// Our name for the pandas column `name` at `index`.
std::string our_name(const std::string& name, std::size_t index, bool has_header,
                     const std::vector<std::string>& before) {
    // rfind with position 0 is a prefix test. The number comes from the column's position and not
    // from the pandas text, so a column without a header name at index 2 becomes "col_2".
    if (!has_header || name.rfind("Unnamed: ", 0) == 0) return "col_" + std::to_string(index);
    auto dot = name.rfind('.');
    // The suffix must be all digits and the part before the dot must already be among our earlier
    // names. A header that really reads "v1.5" therefore stays as it is unless a column "v1" came
    // before it.
    if (dot != std::string::npos && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789", dot + 1) == std::string::npos &&
        std::find(before.begin(), before.end(), name.substr(0, dot)) != before.end()) {
        // pandas numbers repeats from 1 and this reader from 2, hence the plus one: the third "x"
        // is "x.2" there and "x_3" here.
        return name.substr(0, dot) + "_" + std::to_string(std::stoul(name.substr(dot + 1)) + 1);
    }
    // Trims blanks but not tabs. For an empty or all-blank name b is npos, and substr would throw
    // on that start, so the empty string is returned instead.
    std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
}

// Compares element `row` of our vector with the fact value.
void expect_value(const DataArray& a, std::size_t row, const Json& fact, bool decimal_comma, const std::string& what) {
    SCOPED_TRACE(what);
    // Guards the raw pointer reads below. ASSERT leaves only this helper, so the caller goes on
    // with the next value.
    ASSERT_LT(row, a.size());
    // Turns a fact into a double. JSON has no NaN or infinity, so these arrive as texts, as do the
    // decimal-comma numbers that pandas left unparsed.
    auto number = [&](const Json& j) -> double {
        if (j.kind == Json::Number) return j.num;
        if (j.kind == Json::String) {
            if (j.str == "NaN") return std::nan("");
            if (j.str == "Infinity") return HUGE_VAL;
            if (j.str == "-Infinity") return -HUGE_VAL;
            std::string s = j.str;
            // "1,25" becomes "1.25" before strtod, which in the default C locale would otherwise
            // stop at the comma and give 1.
            if (decimal_comma) std::replace(s.begin(), s.end(), ',', '.');
            return std::strtod(s.c_str(), nullptr);
        }
        ADD_FAILURE() << "not a number fact";
        return 0;
    };
    switch (a.element_type()) {
        case ElementType::Float64: {
            double got = a.data<double>()[row];
            // A null fact is a missing entry, which a real column holds as NaN.
            if (fact.kind == Json::Null) {
                EXPECT_TRUE(std::isnan(got));
                break;
            }
            double want = number(fact);
            // NaN never equals itself, so it needs its own test. Other values must match exactly,
            // with no tolerance: both parsers have to round to the same double.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, want);
            break;
        }
        case ElementType::Int64:
            EXPECT_EQ(static_cast<double>(a.data<std::int64_t>()[row]), number(fact));
            break;
        case ElementType::Bool:
            ASSERT_EQ(fact.kind, Json::Bool);
            EXPECT_EQ(a.data<bool>()[row], fact.b);
            break;
        case ElementType::Object: {
            const DataValue& v = a.data<DataValue>()[row];
            // A missing entry in an object column may be written as null or as the text "NaN";
            // both must be absent in our array.
            if (fact.kind == Json::Null || (fact.kind == Json::String && fact.str == "NaN"))
                EXPECT_TRUE(v.is_absent());
            else
                EXPECT_EQ(v.text(), fact.str);
            break;
        }
        // Fails on a type the facts cannot describe, so that such a column does not pass
        // unchecked.
        default:
            ADD_FAILURE() << "unexpected element type " << a.dtype().name();
    }
}

}  // namespace

TEST(CsvCorpus, EveryFileAgreesOrIsRefused) {
    ONDREL_REQUIRE_CORPUS(ondrel_test::corpus_path("csv"));
    ONDREL_REQUIRE_CORPUS(ondrel_test::corpus_path("expected.json"));
    Json all = load_facts();
    const Json* files = all.get("files");
    ASSERT_NE(files, nullptr);
    int checked = 0;
    for (const auto& [key, entry] : files->members) {
        if (key.rfind("csv/", 0) != 0) continue;
        SCOPED_TRACE(key);
        ++checked;
        const std::filesystem::path path = ondrel_test::corpus_path(key);
        // get returns a pointer that is dereferenced at once, so each csv entry must carry
        // "expect", "facts" and "construction".
        const std::string expect = entry.get("expect")->str;
        const Json& facts = *entry.get("facts");
        const Json& construction = *facts.get("construction");

        // Only InvalidValue counts as a refusal. A successful read leaves the message empty and
        // fails the check below; another exception type escapes and fails the test.
        if (expect == "refuse") {
            std::string message;
            try {
                (void)read_csv_file(path, {.register_vectors = false});
            } catch (const InvalidValue& e) {
                message = e.what();
            }
            EXPECT_FALSE(message.empty());
            const std::string p = format_path(path);
            // The file name selects the exact message. A refused file that matches none of the
            // three patterns only has to fail with some text.
            if (key.find("empty.csv") != std::string::npos) {
                EXPECT_EQ(message, "Empty CSV file: " + p);
            } else if (key.find("_only.csv") != std::string::npos) {
                EXPECT_EQ(message, "No CSV content rows found in: " + p);
            } else if (key.find("ragged") != std::string::npos) {
                EXPECT_EQ(message, "Line 3 has 4 fields, but the table has 3 columns");
            }
            continue;
        }

        // Without options: the inspection finds what the file was written with.
        CsvDataFile automatic = read_csv_file(path, {.register_vectors = false});
        std::vector<std::string> comments;
        for (const Json& c : facts.get("leading_comment_lines")->items) comments.push_back(c.str);
        EXPECT_EQ(automatic.comments, comments);
        EXPECT_EQ(automatic.delimiter, delimiter_of(construction.get("separator")));
        EXPECT_EQ(automatic.has_header, construction.get("first_content_line_is_header")->b);
        EXPECT_EQ(_inspect_csv_file(path).n_content_lines, static_cast<std::size_t>(facts.get("n_content_lines")->num));

        // With the construction's options: the table pandas read.
        const Json& ref = *facts.get("pandas_explicit");
        const bool header = construction.get("first_content_line_is_header")->b;
        // Outside comma files, texts like "1,25" are read as reals.
        const bool decimal_comma = delimiter_of(construction.get("separator")).find(',') == std::string::npos;
        // Header and delimiter are passed in, so a wrong guess shows up in the checks above and
        // does not blur this comparison of the table.
        CsvDataFile r = read_csv_file(path, {.has_header = header,
                                             .delimiter = delimiter_of(construction.get("separator")),
                                             .register_vectors = false});
        std::vector<std::string> names;
        const auto& columns = ref.get("columns")->items;
        // The growing list is handed back to our_name, which lets a repeat see its base: "x",
        // "x.1" gives "x" first, then "x_2".
        for (std::size_t i = 0; i < columns.size(); ++i) names.push_back(our_name(columns[i].str, i, header, names));
        EXPECT_EQ(r.variable_names, names);
        // The checks below look columns up by our names, so with differing names they would fail
        // for the wrong reason. The loop moves on to the next file.
        if (r.variable_names != names) continue;
        EXPECT_EQ(r.n_samples(), static_cast<std::size_t>(ref.get("n_rows")->num));
        const auto& dtypes = ref.get("dtypes")->members;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Types are taken by position, so the members of "dtypes" must stand in column order.
            std::string want = dtypes[i].second.str;
            std::string got = r.meta.at("dtypes").as_struct().at(names[i]).text();
            if (want == "uint64") want = "float64";
            // Relaxed only where our reader did produce reals; a text column that stays object is
            // still held to object.
            if (decimal_comma && want == "object" && got == "float64") want = "float64";
            EXPECT_EQ(got, want) << names[i];
        }
        const auto& rows = ref.get("first_rows")->items;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The rows of the facts are keyed by the pandas name, while our record is asked by
                // our name for the same index.
                const Json* fact = rows[row].get(columns[i].str);
                ASSERT_NE(fact, nullptr);
                expect_value(r.get(names[i]), row, *fact, decimal_comma, names[i] + " row " + std::to_string(row));
            }
        }
    }
    // Keeps the test from passing on a facts file with few or no csv entries. Refused files count
    // too.
    EXPECT_GE(checked, 30);
}
