// Table column -> data vector rules (the conversion lives with the Parquet reader).
#include <gtest/gtest.h>

#include <cmath>

#include "quarnel/parquet/parquet_io.h"

using namespace Quarnel;
using parquet::Column;
using parquet::ColumnType;

namespace {

TEST(SeriesToVector, IntegersKeepTheirTypeUnlessAnEntryIsMissing) {
    std::vector<std::int64_t> values{1, 2, 3};
    // Taken before the moves. Moving a vector hands over its buffer, so the address can still be
    // recognised in the result.
    const std::int64_t* buffer = values.data();
    Column whole = Column::of("n", ColumnType::Int64, std::move(values));
    // Passing the column as an rvalue is what lets the conversion take over its storage.
    DataArray a = _series_to_vector(std::move(whole));
    EXPECT_EQ(a.dtype().name(), "int64");
    EXPECT_EQ(a.data<std::int64_t>(), buffer);  // adopted, not copied

    // The last list marks which rows are present. Row 1 stores 0 but is marked missing; int64 has
    // no value for that, so the result widens to float64 and the row becomes NaN.
    Column gappy = Column::of("n", ColumnType::Int64, std::vector<std::int64_t>{1, 0, 3}, {1, 0, 1});
    DataArray b = _series_to_vector(gappy);
    EXPECT_EQ(b.dtype().name(), "float64");
    EXPECT_EQ(b.data<double>()[0], 1.0);
    EXPECT_TRUE(std::isnan(b.data<double>()[1]));
    EXPECT_EQ(b.data<double>()[2], 3.0);
    EXPECT_EQ(gappy.size(), 3u);  // the const overload leaves the column alone

    // Small unsigned types keep their width too when nothing is missing.
    EXPECT_EQ(_series_to_vector(Column::of("u", ColumnType::UInt16, std::vector<std::uint16_t>{7})).dtype().name(),
              "uint16");
    EXPECT_EQ(_series_to_vector(Column::of("u", ColumnType::UInt8, std::vector<std::uint8_t>{7})).dtype().name(),
              "uint8");
}

TEST(SeriesToVector, BooleansAndReals) {
    // Boolean columns hold their values as one byte per row.
    DataArray flags = _series_to_vector(Column::of("b", ColumnType::Bool, std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ(flags.dtype().name(), "bool");
    EXPECT_EQ(flags.data<bool>()[0], true);
    EXPECT_EQ(flags.data<bool>()[1], false);
    EXPECT_EQ(flags.data<bool>()[2], true);

    // Rows 1 and 2 both store 0; the presence list alone separates a false (0.0) from a missing
    // entry (NaN).
    DataArray gappy =
        _series_to_vector(Column::of("b", ColumnType::Bool, std::vector<std::uint8_t>{1, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(gappy.dtype().name(), "float64");
    EXPECT_EQ(gappy.data<double>()[0], 1.0);
    EXPECT_EQ(gappy.data<double>()[1], 0.0);
    EXPECT_TRUE(std::isnan(gappy.data<double>()[2]));

    // Single precision also widens to float64 here, and the 9 stored in the missing row is
    // dropped.
    DataArray singles = _series_to_vector(Column::of("f", ColumnType::Float32, std::vector<float>{0.5f, 9.f}, {1, 0}));
    EXPECT_EQ(singles.dtype().name(), "float64");
    EXPECT_EQ(singles.data<double>()[0], 0.5);
    EXPECT_TRUE(std::isnan(singles.data<double>()[1]));

    std::vector<double> d{1.5, 2.5};
    DataArray doubles = _series_to_vector(Column::of("d", ColumnType::Float64, std::move(d), {0, 1}));
    EXPECT_TRUE(std::isnan(doubles.data<double>()[0]));
    EXPECT_EQ(doubles.data<double>()[1], 2.5);
}

TEST(SeriesToVector, TimestampsAndTexts) {
    // Times have a missing marker of their own, so the type stays datetime64[ns] instead of
    // widening to float64.
    DataArray t = _series_to_vector(Column::of("t", ColumnType::TimestampNs, std::vector<std::int64_t>{5, 0}, {1, 0}));
    EXPECT_EQ(t.dtype().name(), "datetime64[ns]");
    EXPECT_EQ(t.data<std::int64_t>()[0], 5);
    EXPECT_EQ(t.data<std::int64_t>()[1], NAT_VALUE);

    // The missing row turns into an absent value, not into the empty text stored for it.
    DataArray s =
        _series_to_vector(Column::of("s", ColumnType::String, std::vector<std::string>{"a", "", "c"}, {1, 0, 1}));
    EXPECT_EQ(s.dtype().name(), "object");
    EXPECT_EQ(s.element(0), DataValue("a"));
    EXPECT_TRUE(s.element(1).is_absent());
    EXPECT_EQ(s.text_at(2), "c");
}

}  // namespace
