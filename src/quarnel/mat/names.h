// Variable-name rules of the MAT writers.
#pragma once

#include <matio.h>

#include <string>
#include <string_view>

#include "quarnel/values.h"

namespace Quarnel {

// A name usable as a MAT variable name: characters other than letters, digits
// and underscores become underscores; "unnamed" for an empty name; "v_" before
// a leading digit.
std::string _safe_mat_name(std::string_view name);

// The variable name the MAT writers store for `name`: `_safe_mat_name`, with
// "v" put before a leading underscore (which MATLAB does not accept).
std::string mat_variable_name(std::string_view name);

// The MAT class that stores an array's element type; WrongKind when there is none.
matio_classes mat_class_of(const DataArray& array);

}  // namespace Quarnel
