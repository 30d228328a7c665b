// The Parquet dump and summary that read a batch of rows at a time print what
// the record read whole prints: the same types (an integer column missing one
// value in a later batch is float64 from its first batch on), values, lists,
// statistics, column choices and refusals, over several row groups and pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "corpus_support.h"
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/records.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

std::string whole_dump(const fs::path& p, const std::optional<std::vector<std::string>>& columns) {
    return dump_record_json(read_parquet_file(p, {.columns = columns, .register_vectors = false}));
}
std::string streamed_dump(const fs::path& p, const std::optional<std::vector<std::string>>& columns) {
    std::ostringstream out;
    dump_parquet_json(p, columns, out);
    return out.str();
}
std::string whole_summary(const fs::path& p, const std::optional<std::vector<std::string>>& columns) {
    std::ostringstream out;
    print_file_summary(read_parquet_file(p, {.columns = columns, .register_vectors = false}), {}, out);
    return out.str();
}
std::string streamed_summary(const fs::path& p, const std::optional<std::vector<std::string>>& columns) {
    std::ostringstream out;
    print_parquet_summary(p, columns, {}, out);
    return out.str();
}

// Both ways agree, or both refuse with an error of the same kind (also a
// summary whose statistics need no column of the damaged pages).
void expect_same(const fs::path& p, const std::optional<std::vector<std::string>>& columns = std::nullopt) {
    SCOPED_TRACE(p.string());
    std::string whole, error;
    try {
        whole = whole_dump(p, columns);
    } catch (const Error& e) {
        error = e.kind();
    }
    if (!error.empty()) {
        try {
            (void)streamed_dump(p, columns);
            ADD_FAILURE() << "the streamed dump read a file the record refuses (" << error << ")";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.kind()), error);
        }
        try {
            (void)streamed_summary(p, columns);
            ADD_FAILURE() << "the streamed summary read a file the record refuses (" << error << ")";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.kind()), error);
        }
        return;
    }
    EXPECT_EQ(streamed_dump(p, columns), whole);
    EXPECT_EQ(streamed_summary(p, columns), whole_summary(p, columns));
}

}  // namespace

TEST(ParquetStreamedRecord, DumpAndSummaryMatchTheWholeRecord) {
    const fs::path dir = fs::temp_directory_path() / ("quarnel_streamed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr std::size_t n = 150000;  // three row groups, several batches
    parquet::Table t;
    std::vector<int32_t> ints(n), late_null(n);
    std::vector<uint8_t> flags(n), late_valid(n, 1), text_valid(n, 1), flag_valid(n, 1);
    std::vector<float> reals(n);
    std::vector<std::string> texts(n);
    std::vector<int64_t> times(n);
    for (std::size_t i = 0; i < n; ++i) {
        ints[i] = static_cast<int32_t>(i) - 70000;
        late_null[i] = static_cast<int32_t>(i % 1000);
        flags[i] = i % 3 == 0;
        reals[i] = i == 5 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(i) * 0.25f;
        texts[i] = "t" + std::to_string(i % 17);
        times[i] = static_cast<int64_t>(i) * 1000000007;
        if (i % 11 == 0) text_valid[i] = 0;
        if (i % 13 == 0) flag_valid[i] = 0;
    }
    late_valid[140000] = 0;  // in the last batch only
    t.columns.push_back(parquet::Column::of("ints", parquet::ColumnType::Int32, ints));
    t.columns.push_back(parquet::Column::of("late_null", parquet::ColumnType::Int32, late_null, late_valid));
    t.columns.push_back(parquet::Column::of("flags", parquet::ColumnType::Bool, flags, flag_valid));
    t.columns.push_back(parquet::Column::of("reals", parquet::ColumnType::Float32, reals));
    t.columns.push_back(parquet::Column::of("texts", parquet::ColumnType::String, texts, text_valid));
    t.columns.push_back(parquet::Column::of("times", parquet::ColumnType::TimestampNs, times));
    const fs::path p = dir / "table.parquet";
    parquet::WriteOptions w;
    w.row_group_rows = 60000;
    w.page_bytes = 40000;
    parquet::write_parquet_table(p, t, w);
    expect_same(p);
    expect_same(p, std::vector<std::string>{"texts", "late_null", "texts"});
    EXPECT_THROW((void)streamed_dump(p, std::vector<std::string>{"nope"}), NameMissing);
    fs::remove_all(dir);
}

TEST(ParquetStreamedRecord, EveryCorpusFileDumpsAsItsRecord) {
    ONDREL_REQUIRE_CORPUS(ondrel_test::corpus_path("expected.json"));
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ONDREL_CORPUS_DIR) / "parquet"))
        if (e.is_regular_file()) expect_same(e.path());
}
