// Pieces shared by the CSV and MAT converters and merges: the side-by-side `data` matrix of a table, the FALSE/TRUE
// boolean attribute, forced output extensions and unique MAT variable names.
#pragma once

#include <hdf5.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/hdf5/hdf5.h"
#include "quarnel/values.h"

namespace Quarnel {

// The columns (one-dimensional, equal length) side by side as a rows × columns
// matrix in their common element type: one type stays as it is; booleans,
// integers and reals mix to int64 or float64 (complex128 with complex
// columns); any text or generic column makes a generic matrix. None when
// they cannot form one matrix (no columns, unequal lengths, timestamps mixed
// with numbers).
[[nodiscard]] std::optional<DataArray> _column_matrix(const std::vector<DataArray>& columns);

// Hands out MAT variable names: the name rule of the MAT writers, then "_2",
// "_3", ... while the name is taken (by an earlier name or a reserved one).
class MatNameAllocator {
public:
    explicit MatNameAllocator(std::initializer_list<std::string_view> reserved = {});
    std::string take(std::string_view name);

private:
    std::set<std::string> taken_;
};

}  // namespace Quarnel
