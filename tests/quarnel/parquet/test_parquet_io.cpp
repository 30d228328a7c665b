// Quarnel-level Parquet reading: index rules, column-to-vector rule, records,
// registration, the table writer entry point and the record's JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "corpus_support.h"
#include "quarnel/errors.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/registry.h"

using namespace Quarnel;
using parquet::Column;
using parquet::ColumnType;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory and an empty registry. The registry outlives a single test
// and read_parquet_file fills it by default, so it is cleared on both sides; otherwise a check for
// a key could see an entry left by an earlier test.
class ParquetIo : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("quarnel_parquet_io_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        clear_data_vectors();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        clear_data_vectors();
    }
    // Returns the path so that a call can be nested directly in the reader under test.
    fs::path write(const std::string& name, const parquet::Table& t) {
        fs::path p = dir_ / name;
        parquet::write_parquet_table(p, t);
        return p;
    }
    fs::path dir_;
};

// Builds a three-row table with the data column first and the index column last, so a test can see
// whether reading moves the index to the front. The index column must also have three rows. An
// index_name of nullopt becomes JSON null, an unnamed index. Both names are pasted into the JSON
// unescaped, so they must not contain quotes or backslashes.
parquet::Table with_pandas_index(const std::string& index_field, std::optional<std::string> index_name,
                                 Column index_column) {
    parquet::Table t;
    t.columns.push_back(Column::of("volts", ColumnType::Float64, std::vector<double>{1.5, 2.5, 3.5}));
    // Replaces the empty name given by timestamps() and integers(), so that the stored column and
    // the metadata agree.
    index_column.name = index_field;
    t.columns.push_back(std::move(index_column));
    std::string name = index_name ? "\"" + *index_name + "\"" : "null";
    // The metadata says datetime for the index even when the column holds integers. The unnamed
    // cases with timestamps and with integers therefore differ only in the type of the stored
    // column, and that type must decide the outcome.
    t.key_value_metadata.emplace_back(
        "pandas",
        "{\"index_columns\": [\"" + index_field +
            "\"], \"column_indexes\": [], \"columns\": ["
            "{\"name\": \"volts\", \"field_name\": \"volts\", \"pandas_type\": \"float64\", \"numpy_type\": "
            "\"float64\", \"metadata\": null}, "
            "{\"name\": " +
            name + ", \"field_name\": \"" + index_field +
            "\", \"pandas_type\": \"datetime\", \"numpy_type\": \"datetime64[ns]\", \"metadata\": null}], "
            "\"creator\": {\"library\": \"pyarrow\", \"version\": \"17.0.0\"}, \"pandas_version\": \"2.2.3\"}");
    return t;
}

Column timestamps() {
    return Column::of("", ColumnType::TimestampNs, std::vector<int64_t>{0, 1000, 2000});
}
Column integers() {
    return Column::of("", ColumnType::Int64, std::vector<int64_t>{7, 8, 9});
}

std::vector<std::string> names_of(const parquet::Table& t) {
    std::vector<std::string> n;
    for (const Column& c : t.columns) n.push_back(c.name);
    return n;
}

}  // namespace

TEST_F(ParquetIo, IndexRulesOfDataFrameMetadata) {
    using Names = std::vector<std::string>;
    // Unnamed timestamp index -> first column "timestamp".
    EXPECT_EQ(names_of(_read_dataframe(
                  write("a.parquet", with_pandas_index("__index_level_0__", std::nullopt, timestamps())))),
              (Names{"timestamp", "volts"}));
    // Named index that is not a column -> ordinary first column under its name.
    EXPECT_EQ(names_of(_read_dataframe(write("b.parquet", with_pandas_index("time", std::string("time"), integers())))),
              (Names{"time", "volts"}));
    // Named index whose name is also a data column -> not read.
    EXPECT_EQ(names_of(_read_dataframe(
                  write("c.parquet", with_pandas_index("__index_level_0__", std::string("volts"), integers())))),
              (Names{"volts"}));
    // Unnamed non-timestamp index -> not read.
    EXPECT_EQ(
        names_of(_read_dataframe(write("d.parquet", with_pandas_index("__index_level_0__", std::nullopt, integers())))),
        (Names{"volts"}));
    // Unnamed timestamp index when a "timestamp" column exists -> not read.
    parquet::Table t = with_pandas_index("__index_level_0__", std::nullopt, timestamps());
    // The column and its metadata entry are renamed together, so the name clash is the only thing
    // that differs from the first case.
    t.columns[0].name = "timestamp";
    std::string& js = t.key_value_metadata[0].second;
    // 30 is the length of the text searched for, quotes included. The first match is the entry of
    // the data column, and js refers to the table's own metadata, so the edit reaches the file
    // written next.
    js.replace(js.find("\"volts\", \"field_name\": \"volts\""), 30, "\"timestamp\", \"field_name\": \"timestamp\"");
    EXPECT_EQ(names_of(_read_dataframe(write("e.parquet", t))), (Names{"timestamp"}));
    // Broken metadata is ignored: every column is data.
    parquet::Table broken = with_pandas_index("idx", std::nullopt, integers());
    broken.key_value_metadata[0].second = "{not json";
    // The index column stays last, in file order: without usable metadata nothing is moved or
    // hidden.
    EXPECT_EQ(list_parquet_variables(write("f.parquet", broken)), (Names{"volts", "idx"}));
    // A range index consumes no column.
    parquet::Table range;
    range.columns.push_back(Column::of("x", ColumnType::Int16, std::vector<int16_t>{1, 2}));
    // Here the index is described by an object with start, stop and step instead of a column name,
    // so there is no column to take out of the data.
    range.key_value_metadata.emplace_back("pandas",
                                          "{\"index_columns\": [{\"kind\": \"range\", \"name\": null, \"start\": 0, "
                                          "\"stop\": 2, \"step\": 1}], \"columns\": []}");
    EXPECT_EQ(list_parquet_variables(write("g.parquet", range)), (Names{"x"}));
}

// The optional last list given to Column::of marks each row as present (1) or missing (0). The
// value stored in a missing row is a filler that must not show up in the vector.
TEST_F(ParquetIo, ColumnToVectorRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers keep their type without missing entries, become float64 with NaN otherwise.
    DataArray a = _series_to_vector(Column::of("a", ColumnType::Int64, std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(a.dtype().name(), "int64");
    // The middle row stores 0 but is marked missing, so it has to come out as NaN and not as 0.0.
    // One such row changes the type of the whole vector.
    DataArray b = _series_to_vector(Column::of("b", ColumnType::Int64, std::vector<int64_t>{1, 0, 3}, {1, 0, 1}));
    EXPECT_EQ(b.dtype().name(), "float64");
    EXPECT_TRUE(std::isnan(b.data<double>()[1]));
    EXPECT_EQ(b.data<double>()[2], 3.0);
    // Booleans: own type, or 1.0 / 0.0 / NaN.
    DataArray c = _series_to_vector(Column::of("c", ColumnType::Bool, std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(c.dtype().name(), "bool");
    EXPECT_TRUE(c.data<bool>()[0]);
    // The last two rows both store 0; only the marks tell false, which becomes 0.0, from missing,
    // which becomes NaN.
    DataArray d = _series_to_vector(Column::of("d", ColumnType::Bool, std::vector<uint8_t>{1, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(d.dtype().name(), "float64");
    EXPECT_EQ(d.data<double>()[0], 1.0);
    EXPECT_EQ(d.data<double>()[1], 0.0);
    EXPECT_TRUE(std::isnan(d.data<double>()[2]));
    // Reals become float64; missing -> NaN; a stored NaN stays NaN.
    DataArray e = _series_to_vector(
        Column::of("e", ColumnType::Float32, std::vector<float>{0.5f, 0, static_cast<float>(nan)}, {1, 0, 1}));
    EXPECT_EQ(e.dtype().name(), "float64");
    // Exact equality is fine because 0.5 has the same value as a float and as a double.
    EXPECT_EQ(e.data<double>()[0], 0.5);
    EXPECT_TRUE(std::isnan(e.data<double>()[1]));
    // After conversion a stored NaN and a missing entry can no longer be told apart.
    EXPECT_TRUE(std::isnan(e.data<double>()[2]));
    // Timestamps: missing -> NaT.
    DataArray f = _series_to_vector(Column::of("f", ColumnType::TimestampNs, std::vector<int64_t>{5, 6}, {0, 1}));
    EXPECT_EQ(f.dtype().name(), "datetime64[ns]");
    // Timestamps are read as raw nanosecond integers. The stored 5 is replaced by the NaT marker
    // because its row is marked missing.
    EXPECT_EQ(f.data<int64_t>()[0], NAT_VALUE);
    EXPECT_EQ(f.data<int64_t>()[1], 6);
    // Texts -> object, missing -> absent.
    DataArray g = _series_to_vector(Column::of("g", ColumnType::String, std::vector<std::string>{"x", ""}, {1, 0}));
    EXPECT_EQ(g.dtype().name(), "object");
    EXPECT_EQ(g.data<DataValue>()[0].text(), "x");
    // A missing text is absent, which differs from an empty text even though the column stores ""
    // in that row.
    EXPECT_TRUE(g.data<DataValue>()[1].is_absent());
    // Vectors take over the column's storage instead of copying it.
    Column big = Column::of("h", ColumnType::Float64, std::vector<double>(1000, 2.0));
    // The address has to be taken before the move, as the column gives up its storage there.
    // Float64 without missing entries needs no conversion, so the same buffer can serve the
    // vector.
    const double* before = big.get<double>().data();
    DataArray h = _series_to_vector(std::move(big));
    EXPECT_EQ(h.data<double>(), before);
}

TEST_F(ParquetIo, ReadParquetFileRecordSelectionAndRegistry) {
    parquet::Table t;
    t.columns.push_back(Column::of("a", ColumnType::Int32, std::vector<int32_t>{1, 2, 3}));
    t.columns.push_back(Column::of("b", ColumnType::Float64, std::vector<double>{0.5, 1.5, 2.5}));
    // One missing row is enough to make this Int64 column float64 in the record.
    t.columns.push_back(Column::of("n", ColumnType::Int64, std::vector<int64_t>{1, 0, 3}, {1, 0, 1}));
    fs::path p = write("data.parquet", t);

    // With default options the vectors are also registered, under the file name without its
    // extension.
    ParquetDataFile rec = read_parquet_file(p);
    EXPECT_EQ(rec.variable_names, (std::vector<std::string>{"a", "b", "n"}));
    EXPECT_EQ(rec.n_samples(), 3u);
    EXPECT_EQ(rec.get("a").dtype().name(), "int32");
    EXPECT_EQ(rec.get("n").dtype().name(), "float64");
    EXPECT_EQ(rec.meta.at("n_rows").scalar().to_int64(), 3);
    EXPECT_EQ(rec.meta.at("n_columns").scalar().to_int64(), 3);
    const auto& dtypes = rec.meta.at("dtypes").as_struct();
    EXPECT_EQ(dtypes.at("a").text(), "int32");
    // The metadata reports the type after conversion, not the Int64 stored in the file.
    EXPECT_EQ(dtypes.at("n").text(), "float64");
    // Registered under the stem, sharing the arrays.
    ASSERT_TRUE(DATA_VECTORS.contains("data"));
    // The registry and the record refer to the same buffer, so registering does not double the
    // memory.
    EXPECT_TRUE(DATA_VECTORS.at("data").at("b").array().shares_storage_with(rec.get("b")));

    ReadParquetOptions o;
    // The reversed order is deliberate: the record must follow the request, not the file.
    o.columns = std::vector<std::string>{"b", "a"};
    o.store_key = "mine";
    ParquetDataFile sel = read_parquet_file(p, o);
    EXPECT_EQ(sel.variable_names, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(DATA_VECTORS.contains("mine"));

    // The other options are kept from the previous read. The message must name both unknown
    // columns at once, in the order requested, and list the available ones in file order.
    o.columns = std::vector<std::string>{"a", "zz", "yy"};
    try {
        (void)read_parquet_file(p, o);
        ADD_FAILURE();
    } catch (const NameMissing& e) {
        EXPECT_STREQ(e.what(), "Requested columns not in file: ['zz', 'yy']. Available: ['a', 'b', 'n']");
    }
    // Switching registration off wins over an explicit key.
    ReadParquetOptions quiet;
    quiet.register_vectors = false;
    quiet.store_key = "not_there";
    (void)read_parquet_file(p, quiet);
    EXPECT_FALSE(DATA_VECTORS.contains("not_there"));

    // A directory has an exception type of its own, distinct from the one for a path that does not
    // exist.
    try {
        (void)list_parquet_variables(dir_);
        ADD_FAILURE();
    } catch (const PathIsFolder& e) {
        EXPECT_EQ(std::string(e.what()), "Expected a Parquet file, got a directory: " + dir_.string());
    }
    EXPECT_THROW((void)read_parquet_file(dir_ / "nope.parquet"), PathMissing);
}

TEST_F(ParquetIo, WriterEntryPointAndVectorColumns) {
    DataArray x = DataArray::copy_of<float>({0.5f, -1.0f, 2.0f});
    DataArray flags = DataArray::copy_of<bool>({true, false, true});
    // The middle entry is NaT and the last is two seconds after the epoch; the missing one must
    // survive writing and reading.
    DataArray when = DataArray::datetimes({0, NAT_VALUE, 2000000000});
    DataArray texts = DataArray::from_values({DataValue("a"), DataValue(), DataValue("c")});
    parquet::Table t;
    t.columns.push_back(_vector_to_column("x", x));
    t.columns.push_back(_vector_to_column("flags", flags));
    t.columns.push_back(_vector_to_column("when", when));
    t.columns.push_back(_vector_to_column("texts", texts));
    // The column points at the samples of x, so x has to stay alive and unchanged until the table
    // has been written for the last time.
    EXPECT_EQ(t.columns[0].borrowed, x.raw_data());  // no copy of the samples

    ParquetTableWriteOptions w;
    // Adds the row index as an extra column at the end of the file.
    w.index = true;
    w.compression = std::nullopt;
    fs::path p = dir_ / "out.parquet";
    _write_parquet_table(p, t, w);
    ParquetDataFile rec = read_parquet_file(p);
    // The RangeIndex column is marked as an unnamed index and not read back.
    EXPECT_EQ(rec.variable_names, (std::vector<std::string>{"x", "flags", "when", "texts"}));
    // Written from float32 but read back as float64, by the rule for reals. The value -1.0 is
    // exact in both types.
    EXPECT_EQ(rec.get("x").dtype().name(), "float64");
    EXPECT_EQ(rec.get("x").data<double>()[1], -1.0);
    EXPECT_EQ(rec.get("flags").dtype().name(), "bool");
    EXPECT_EQ(rec.get("when").data<int64_t>()[1], NAT_VALUE);
    EXPECT_TRUE(rec.get("texts").data<DataValue>()[1].is_absent());
    // The plain column list still shows the index that the record leaves out, which proves that it
    // was written and then skipped on reading.
    EXPECT_EQ(parquet::read_parquet_column_names(p).back(), "__index_level_0__");

    ParquetTableWriteOptions bad;
    bad.engine = "fastparquet";
    EXPECT_THROW(_write_parquet_table(dir_ / "bad.parquet", t, bad), InvalidValue);
    // A refused write must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir_ / "bad.parquet"));
    // Empty vectors make an empty table of the right column types.
    parquet::Table none;
    DataArray e32 = DataArray::zeros(DType(ElementType::Float32), Shape{0});
    none.columns.push_back(_vector_to_column("e", e32));
    _write_parquet_table(dir_ / "empty.parquet", none);
    ParquetDataFile er = read_parquet_file(dir_ / "empty.parquet");
    EXPECT_EQ(er.n_samples(), 0u);
    // With no rows the column keeps float32, unlike x above, which came back as float64.
    EXPECT_EQ(er.meta.at("dtypes").as_struct().at("e").text(), "float32");

    DataArray z = DataArray::copy_of<std::complex<double>>({{1, 2}});
    // Complex numbers have no matching column type, so the conversion itself throws before a file
    // is involved.
    EXPECT_THROW((void)_vector_to_column("z", z), WrongKind);
}

TEST_F(ParquetIo, RecordJson) {
    parquet::Table t;
    // JSON has no literals for NaN and the infinities, so they are expected as quoted words, while
    // finite numbers stay bare.
    t.columns.push_back(
        Column::of("r", ColumnType::Float64, std::vector<double>{1.5, std::nan(""), INFINITY, -INFINITY, 0.1}));
    t.columns.push_back(Column::of("i", ColumnType::Int16, std::vector<int16_t>{-3, 0, 1, 2, 3}));
    // Covers a quote and a newline, which need escapes, a letter outside ASCII, which is written
    // as its UTF-8 bytes, and a missing row, which becomes null and not "".
    t.columns.push_back(
        Column::of("s", ColumnType::String, std::vector<std::string>{"a\"b", "", "\n", "ü", "x"}, {1, 0, 1, 1, 1}));
    // Values are dumped as nanosecond integers, so -1 stays -1. The third row is marked missing
    // and must give null instead of the integer that stands for NaT.
    t.columns.push_back(
        Column::of("t", ColumnType::TimestampNs, std::vector<int64_t>{-1, 0, 1, 2, 3}, {1, 1, 0, 1, 1}));
    t.columns.push_back(Column::of("b", ColumnType::Bool, std::vector<uint8_t>{1, 0, 1, 1, 0}));
    fs::path p = write("j.parquet", t);
    ReadParquetOptions o;
    o.register_vectors = false;
    std::string json = dump_record_json(read_parquet_file(p, o));
    // The whole text is compared, so the order of keys, the spaces and the number format are all
    // fixed here. The path is inserted unescaped, which works only while it has no characters that
    // JSON must escape.
    std::string want =
        "{\"path\": \"" + p.string() +
        "\", \"variables\": ["
        "{\"name\": \"r\", \"dtype\": \"float64\", \"shape\": [5], \"values\": [1.5, \"NaN\", \"Infinity\", "
        "\"-Infinity\", 0.1]}, "
        "{\"name\": \"i\", \"dtype\": \"int16\", \"shape\": [5], \"values\": [-3, 0, 1, 2, 3]}, "
        "{\"name\": \"s\", \"dtype\": \"object\", \"shape\": [5], \"values\": [\"a\\\"b\", null, \"\\n\", "
        "\"\xc3\xbc\", \"x\"]}, "
        "{\"name\": \"t\", \"dtype\": \"datetime64[ns]\", \"shape\": [5], \"values\": [-1, 0, null, 2, 3]}, "
        "{\"name\": \"b\", \"dtype\": \"bool\", \"shape\": [5], \"values\": [true, false, true, true, false]}], "
        "\"meta\": {\"n_rows\": 5, \"n_columns\": 5, \"dtypes\": {\"r\": \"float64\", \"i\": \"int16\", "
        "\"s\": \"object\", \"t\": \"datetime64[ns]\", \"b\": \"bool\"}}}";
    EXPECT_EQ(json, want);
}

TEST_F(ParquetIo, SummaryOfACorpusFile) {
    fs::path p = fs::path(ONDREL_CORPUS_DIR) / "parquet/duckdb/signal_int16_fs.parquet";
    ONDREL_REQUIRE_CORPUS(p);
    // Uses the default options, so the vectors are registered too; TearDown clears them.
    ParquetDataFile rec = read_parquet_file(p);
    std::ostringstream out;
    print_file_summary(rec, {}, out);
    std::string s = out.str();
    // The leading spaces and the padding before the colon belong to the expected layout. The full
    // summary is printed when a search fails.
    EXPECT_NE(s.find("  samples   : 1000\n"), std::string::npos) << s;
    // Limits of an integer column are printed without a decimal point, those of the float64 column
    // below with one, as in 8000.0.
    EXPECT_NE(s.find("    - sine: shape=(1000,), dtype=int16, min=-26214, max=26214, nan=0"), std::string::npos) << s;
    EXPECT_NE(s.find("    - fs: shape=(1000,), dtype=float64, min=8000.0, max=8000.0, nan=0"), std::string::npos) << s;
}
