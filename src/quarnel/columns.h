// Table column -> data vector conversion, shared by the Parquet, CSV and merge code.
//
//   timestamp                                  -> datetime64[ns], missing -> not-a-time
//   integer or boolean without missing entries -> its own element type
//   integer or boolean with missing entries    -> float64, missing -> NaN, true/false -> 1.0/0.0
//   real                                       -> float64, missing -> NaN
//   text / bytes                               -> object (texts), missing -> absent
#pragma once

#include "quarnel/parquet/table.h"
#include "quarnel/values.h"

namespace Quarnel {

// Converts a column; the column's value buffer is adopted without copying
// whenever the element type stays the same (int64 columns, float64 columns,
// timestamps, ...), so the moved-from column is left empty.
[[nodiscard]] DataArray _series_to_vector(parquet::Column&& column);
// Same, leaving the column untouched (the values are copied).
[[nodiscard]] DataArray _series_to_vector(const parquet::Column& column);

// The element type a column becomes (without converting it).
[[nodiscard]] DType _series_vector_dtype(const parquet::Column& column);

}  // namespace Quarnel
