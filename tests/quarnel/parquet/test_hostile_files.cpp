// Damaged and hostile Parquet files: footers whose fields are missing, of the
// wrong wire type or inconsistent, files whose few bytes declare gigabytes of
// values, metadata that once crashed the index rules, texts that are not
// UTF-8, and single bit flips in the footers of files this library writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crafted_files.h"
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/records.h"
#include "quarnel/text.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/bytes.h"
#include "quarnel/printing.h"

using namespace Quarnel;
namespace fs = std::filesystem;
using crafted::Bytes;
using crafted::ChildResult;

namespace {

class HostileParquet : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quarnel_hostile_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path save(const std::string& name, const Bytes& bytes) {
        fs::path p = dir_ / name;
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // Reads the file as the command line does (record, summary, JSON dump) in
    // a child process limited to `limit_mb` of address space, with `budget`
    // bytes of read budget (0: the default).
    static ChildResult read_in_child(const fs::path& path, std::size_t limit_mb, uint64_t budget = 0,
                                     std::size_t* rows = nullptr, bool parse_dump = true) {
        std::fflush(nullptr);
        return crafted::run_in_limited_child(
            [&] {
                parquet::set_read_budget(budget);
                ParquetDataFile rec = read_parquet_file(path, {.register_vectors = false});
                std::ostringstream summary;
                print_file_summary(rec, {}, summary);
                std::string json = dump_record_json(rec);
                if (parse_dump && !json_is_valid(json)) throw std::runtime_error("the dump is not valid JSON");
                if (rows && rec.n_samples() != *rows)
                    throw std::runtime_error("read " + std::to_string(rec.n_samples()) + " rows");
            },
            limit_mb);
    }

    static bool json_is_valid(const std::string& text) {
        try {
            (void)parse_json(text);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    fs::path dir_;
};

std::string kind_name(ChildResult::Kind k) {
    switch (k) {
        case ChildResult::Success:
            return "success";
        case ChildResult::Refused:
            return "refused";
        case ChildResult::OtherError:
            return "other error";
        case ChildResult::Crashed:
            break;
    }
    return "crashed";
}

}  // namespace

TEST_F(HostileParquet, DamagedFootersAreRefusedWithTheFieldNamed) {
    using crafted::FooterFaults;
    struct Case {
        const char* what;
        FooterFaults faults;
        std::string column_name;
        const char* message;
    } cases[] = {
        {"row count of a row group sent as i32",
         {.group_rows_as_i32 = true},
         "x",
         "field num_rows of RowGroup has wire type i32 instead of i64"},
        {"column name sent as i32",
         {.name_as_i32 = true},
         "x",
         "field name of SchemaElement has wire type i32 instead of binary"},
        {"column name left out", {.omit_name = true}, "x", "required field name of SchemaElement is missing"},
        {"codec left out", {.omit_codec = true}, "x", "required field codec of ColumnMetaData is missing"},
        {"value count left out",
         {.omit_num_values = true},
         "x",
         "required field num_values of ColumnMetaData is missing"},
        {"row count of a row group left out",
         {.omit_group_rows = true},
         "x",
         "required field num_rows of RowGroup is missing"},
        {"footer rows disagree with the row group",
         {.file_rows = 15},
         "x",
         "the footer's num_rows (15) differs from the rows of its row groups (16)"},
        {"empty column name", {}, "", "column 1 has an empty name"},
    };
    for (const Case& c : cases) {
        fs::path p =
            save("damaged.parquet", crafted::assemble({crafted::int32_column(16, c.column_name)}, 16, c.faults));
        try {
            (void)read_parquet_file(p, {.register_vectors = false});
            ADD_FAILURE() << c.what << ": read as success";
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid Parquet file: " + std::string(c.message) + " (" + p.string() + ")")
                << c.what;
        }
    }
    // The undamaged file reads.
    fs::path good = save("good.parquet", crafted::assemble({crafted::int32_column(16)}, 16));
    EXPECT_EQ(read_parquet_file(good, {.register_vectors = false}).n_samples(), 16u);
}

// What other writers put in files that are not damaged: an empty Thrift list
// whose element type is written as 0, and a GZIP page of no bytes that still
// holds an (empty) gzip member. Both read as their data.
TEST_F(HostileParquet, UntypedEmptyListsAndEmptyGzipPagesAreRead) {
    fs::path p =
        save("empty_list.parquet", crafted::assemble({crafted::int32_column(16)}, 16, {.empty_untyped_list = true}));
    EXPECT_EQ(read_parquet_file(p, {.register_vectors = false}).n_samples(), 16u);

    crafted::CraftedColumn c;
    c.codec = parquet::CODEC_GZIP;
    Bytes four;
    for (uint32_t k = 0; k < 4; ++k) crafted::put_u32(four, k * 10);
    c.data = crafted::gzip_data_page(0, {});
    crafted::append(c.data, crafted::gzip_data_page(4, four));
    c.num_values = 4;
    p = save("empty_gzip_page.parquet", crafted::assemble({c}, 4));
    ParquetDataFile rec = read_parquet_file(p, {.register_vectors = false});
    ASSERT_EQ(rec.n_samples(), 4u);
    EXPECT_EQ(rec.get("x").data<int32_t>()[3], 30);
}

// A column name read from a file goes into messages in its quoted form, so
// that a NUL in it does not end the message's text.
TEST_F(HostileParquet, ColumnNamesWithNulAreQuotedInMessages) {
    crafted::CraftedColumn c = crafted::int32_column(4, std::string("a\0b", 3));
    Bytes body(16, 0);
    c.data = crafted::data_page(4, 99, body);  // an encoding no reader knows
    fs::path p = save("nul_name.parquet", crafted::assemble({c}, 4));
    try {
        (void)read_parquet_file(p, {.register_vectors = false});
        ADD_FAILURE() << "read as success";
    } catch (const InvalidValue& e) {
        const std::string what = e.what();  // as a C string, the way messages are shown
        EXPECT_NE(what.find("in column 'a\\x00b'"), std::string::npos) << what;
        EXPECT_NE(what.find(p.string()), std::string::npos) << what;
    }
}

TEST_F(HostileParquet, IndexNameOfThirtyThousandDigitsIsMatchedWithoutRecursion) {
    parquet::Table t;
    t.columns.push_back(parquet::Column::of("x", parquet::ColumnType::Int64, std::vector<int64_t>{1, 2}));
    t.columns.push_back(parquet::Column::of("y", parquet::ColumnType::Int64, std::vector<int64_t>{3, 4}));
    t.key_value_metadata.emplace_back("pandas",
                                      "{\"index_columns\": [\"x\"], \"columns\": [{\"field_name\": \"x\", "
                                      "\"name\": \"__index_level_" +
                                          std::string(30000, '7') + "__\"}]}");
    fs::path p = dir_ / "index.parquet";
    parquet::write_parquet_table(p, t);
    std::fflush(nullptr);
    ChildResult r = crafted::run_in_limited_child(
        [&] {
            ParquetDataFile rec = read_parquet_file(p, {.register_vectors = false});
            // A default index name marks an unnamed integer index, which is not read.
            if (rec.variable_names != std::vector<std::string>{"y"}) throw std::runtime_error("wrong columns");
        },
        1024);
    EXPECT_EQ(r.kind, ChildResult::Success) << kind_name(r.kind) << ": " << r.message;
}

TEST_F(HostileParquet, SmallFilesCannotMakeTheReaderAllocateGigabytes) {
    // About a hundred bytes declaring 2^21 missing texts: the codec holds them
    // in 70 MB; the record (one generic value per row) needs 180 MB more,
    // which a budget of 128 MiB refuses before converting. (2^23 of them, as
    // once found, differ only in taking four times as much.)
    fs::path missing = save("missing.parquet", crafted::assemble({crafted::missing_texts_column(1 << 21)}, 1 << 21));
    ChildResult r = read_in_child(missing, 1024, uint64_t(128) << 20);
    EXPECT_EQ(r.kind, ChildResult::Refused) << kind_name(r.kind) << ": " << r.message;
    EXPECT_NE(r.message.find("Parquet file too large to read: its values need at least "), std::string::npos)
        << r.message;
    EXPECT_NE(r.message.find("more than the read budget of 134217728 bytes (128.0 MiB)"), std::string::npos)
        << r.message;
    std::size_t rows = 1 << 21;
    r = read_in_child(missing, 1024, uint64_t(512) << 20, &rows, false);  // within a larger budget it reads
    EXPECT_EQ(r.kind, ChildResult::Success) << kind_name(r.kind) << ": " << r.message;

    // One dictionary text of 100 KB repeated 5000 times (500 MB of text):
    // refused under a 256 MiB budget before the texts are copied.
    fs::path dict = save("dict.parquet", crafted::assemble({crafted::repeated_dictionary_column(100000, 5000)}, 5000));
    r = read_in_child(dict, 1024, uint64_t(256) << 20);
    EXPECT_EQ(r.kind, ChildResult::Refused) << kind_name(r.kind) << ": " << r.message;
    EXPECT_NE(r.message.find("read budget of 268435456 bytes"), std::string::npos) << r.message;

    // 60 KB repeated 2^23 times asks for about 480 GiB: refused under the
    // default budget (a share of physical memory) as well.
    fs::path huge =
        save("huge.parquet", crafted::assemble({crafted::repeated_dictionary_column(60000, 1 << 23)}, 1 << 23));
    r = read_in_child(huge, 1024);
    EXPECT_EQ(r.kind, ChildResult::Refused) << kind_name(r.kind) << ": " << r.message;

    // Two million empty row groups in a 14 MB footer: a table without rows,
    // read without keeping a structure per row group.
    fs::path groups = save("groups.parquet", crafted::empty_row_groups_file(2000000));
    rows = 0;
    r = read_in_child(groups, 512, 0, &rows);
    EXPECT_EQ(r.kind, ChildResult::Success) << kind_name(r.kind) << ": " << r.message;
}

// A stream that only counts what is written to it.
class CountingBuffer : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

TEST_F(HostileParquet, DumpSummaryAndListOfMillionsOfMissingTextsTakeTheMemoryOfABatch) {
    // 2^23 missing texts in a hundred bytes: the record of them takes about a
    // gigabyte; its dump, summary and list hold one batch of rows at a time
    // and pass in a quarter of that. (Under AddressSanitizer the limit is off.)
    constexpr std::size_t rows = std::size_t(1) << 23;
    fs::path missing = save("missing.parquet", crafted::assemble({crafted::missing_texts_column(rows)}, rows));
    std::fflush(nullptr);
    ChildResult r = crafted::run_in_limited_child(
        [&] {
            CountingBuffer counted;
            std::ostream out(&counted);
            dump_parquet_json(missing, std::nullopt, out);
            std::ostringstream prefix;
            prefix << "{\"path\": ";
            json_string(prefix, format_path(missing));
            prefix << ", \"variables\": [{\"name\": \"t\", \"dtype\": \"object\", \"shape\": [" << rows
                   << "], \"values\": []}], \"meta\": {\"n_rows\": " << rows
                   << ", \"n_columns\": 1, \"dtypes\": {\"t\": \"object\"}}}";
            const std::size_t want = prefix.str().size() + rows * 4 + (rows - 1) * 2;  // null, null, ...
            if (counted.count != want)
                throw std::runtime_error("dumped " + std::to_string(counted.count) + " characters, not " +
                                         std::to_string(want));
            std::ostringstream summary;
            print_parquet_summary(missing, std::nullopt, {}, summary);
            if (summary.str().find("    - t: shape=(8388608,), dtype=object\n") == std::string::npos)
                throw std::runtime_error("summary: " + summary.str());
            if (list_parquet_variables(missing) != std::vector<std::string>{"t"}) throw std::runtime_error("list");
        },
        256);
    EXPECT_EQ(r.kind, ChildResult::Success) << kind_name(r.kind) << ": " << r.message;
}

TEST_F(HostileParquet, TextsThatAreNotUtf8AreDumpedAsValidJson) {
    parquet::Table t;
    t.columns.push_back(
        parquet::Column::of(std::string("volts\xff"), parquet::ColumnType::String,
                            std::vector<std::string>{"a\xc3", "ok", "\xed\xa0\x80", "\xf4\x90\x80\x80"}));
    fs::path p = dir_ / "utf8.parquet";
    parquet::write_parquet_table(p, t);
    ParquetDataFile rec = read_parquet_file(p, {.register_vectors = false});
    ASSERT_EQ(rec.variable_names, std::vector<std::string>{"volts\xEF\xBF\xBD"});
    const DataArray& v = rec.get("volts\xEF\xBF\xBD");
    EXPECT_EQ(v.element(0).text(), "a\xEF\xBF\xBD");
    EXPECT_EQ(v.element(1).text(), "ok");
    std::string dumped = dump_record_json(rec);
    EXPECT_TRUE(json_is_valid(dumped)) << dumped;
    EXPECT_TRUE(is_valid_utf8(dumped)) << dumped;
}

// Every single-bit change of the footer (and of its length) of files written
// here is either refused or read back with the original values and types. A
// flip inside a column's name may leave a valid file with another name: then
// only the name differs.
TEST(ParquetFooterFlips, EveryFlipIsRefusedOrReadWithTheOriginalData) {
    const fs::path dir = fs::temp_directory_path() / ("quarnel_flips_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<Bytes> files;
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };
    {  // signal files as the generator saves them
        RawSignalFile rec;
        rec.path = dir / "sine.parquet";
        std::vector<float> v(16);
        for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.25f;
        rec.signal = DataArray::from_vector(std::move(v));
        rec.fs = 1000;
        rec.dtype_name = "float32";
        files.push_back(slurp(write_raw_signal_to_parquet(rec, rec.path, {.signal_name = std::string("sine")})));
        std::vector<int16_t> w(16);
        for (int i = 0; i < 16; ++i) w[static_cast<std::size_t>(i)] = static_cast<int16_t>(i * 100 - 700);
        rec.signal = DataArray::from_vector(std::move(w));
        rec.path = dir / "ch1.parquet";
        rec.fs = 250;
        rec.dtype_name = "int16";
        files.push_back(slurp(write_raw_signal_to_parquet(rec, rec.path, {.signal_name = std::string("ch1")})));
    }
    {  // a table of texts (dictionary-encoded), integers with missing values, booleans and reals
        parquet::Table t;
        std::vector<std::string> labels;
        std::vector<int64_t> counts(16);
        std::vector<uint8_t> valid(16, 1), flags(16);
        std::vector<double> values(16);
        for (int i = 0; i < 16; ++i) {
            const auto k = static_cast<std::size_t>(i);
            labels.push_back(i % 3 ? "alpha" : "beta");
            counts[k] = i * i;
            flags[k] = static_cast<uint8_t>(i % 2);
            values[k] = i / 3.0;
        }
        valid[3] = valid[9] = 0;
        t.columns.push_back(parquet::Column::of("label", parquet::ColumnType::String, labels));
        t.columns.push_back(parquet::Column::of("count", parquet::ColumnType::Int64, counts, valid));
        t.columns.push_back(parquet::Column::of("flag", parquet::ColumnType::Bool, flags));
        t.columns.push_back(parquet::Column::of("value", parquet::ColumnType::Float64, values));
        parquet::write_parquet_table(dir / "table.parquet", t);
        files.push_back(slurp(dir / "table.parquet"));
    }
    fs::remove_all(dir);

    // Values and types of every column, in order, with missing entries marked.
    auto data_of = [](const parquet::Table& t) {
        std::ostringstream o;
        o << t.num_rows() << '|';
        for (const parquet::Column& c : t.columns) {
            o << static_cast<int>(c.type) << '[';
            for (std::size_t i = 0; i < c.size(); ++i) {
                if (c.is_null(i)) {
                    o << "-,";
                    continue;
                }
                std::visit(
                    [&](const auto& v) {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, std::vector<uint8_t>> || std::is_same_v<V, std::vector<int8_t>>)
                            o << static_cast<int>(v[i]);
                        else
                            o << v[i];
                    },
                    c.values);
                o << ',';
            }
            o << ']';
        }
        return o.str();
    };
    parquet::ReadOptions options;
    options.widen_float32 = true;  // as the records are read
    std::size_t flips = 0, refused = 0;
    for (const Bytes& file : files) {
        const parquet::Table original = parquet::read_parquet_buffer(file.data(), file.size(), options);
        const std::string expected = data_of(original);
        const uint32_t n = parquet::load_u32(file.data() + file.size() - 8);
        const std::size_t start = file.size() - 8 - n, end = file.size() - 4;
        // Where the column names lie in the footer.
        auto inside_a_name = [&](std::size_t at, const std::string& name) {
            for (std::size_t k = start; k + name.size() <= end; ++k)
                if (at >= k && at < k + name.size() &&
                    std::equal(name.begin(), name.end(), file.begin() + static_cast<std::ptrdiff_t>(k)))
                    return true;
            return false;
        };
        for (std::size_t at = start; at < end; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = file;
                damaged[at] ^= static_cast<uint8_t>(1u << bit);
                ++flips;
                try {
                    parquet::Table t = parquet::read_parquet_buffer(damaged.data(), damaged.size(), options);
                    ASSERT_EQ(data_of(t), expected) << "byte " << at - start << " bit " << bit;
                    for (std::size_t c = 0; c < t.columns.size(); ++c)
                        if (t.columns[c].name != original.columns[c].name) {
                            EXPECT_TRUE(inside_a_name(at, original.columns[c].name))
                                << "byte " << at - start << " bit " << bit << " renamed " << original.columns[c].name;
                            EXPECT_FALSE(t.columns[c].name.empty());
                        }
                } catch (const InvalidValue&) {
                    ++refused;
                }
            }
        }
    }
    EXPECT_GE(flips, 10000u);
    EXPECT_GT(refused, flips / 2);
}
