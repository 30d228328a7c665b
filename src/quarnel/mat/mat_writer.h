// Writing library values into MAT-file Level 5 files.
//
//   _to_mat_compatible(value)   maps a value that did not come from a MAT file
//                               onto what the writer stores: maps become
//                               structures (keys through _safe_mat_name), lists
//                               cell arrays, single numbers 1x1 arrays, absent
//                               values empty character arrays
//   mat::variable(name, value)  one matio variable for a value
//   write_mat_payload(...)      a whole file, variables in payload order
//
// Storage rules: arrays keep their element type (booleans as logical,
// timestamps as int64 nanoseconds, complex numbers as complex arrays);
// one-dimensional arrays become N×1 columns, zero-dimensional ones 1×1,
// higher dimensions keep their shape (reordered to MATLAB's column-major
// order); texts are character rows; fixed-width text and generic arrays are
// cell arrays of the same shape; structures are 1×1 structures; lists are 1×N
// cell arrays.
#pragma once

#include <filesystem>
#include <string>

#include "quarnel/mat/matio.h"
#include "quarnel/values.h"

namespace Quarnel {

[[nodiscard]] DataValue _to_mat_compatible(const DataValue& value);

namespace mat {

// A variable holding `value` (already MAT-compatible: every kind is accepted).
[[nodiscard]] Var variable(const std::string& name, const DataValue& value);

}  // namespace mat

// Writes the payload as a new Level 5 file at `path` (replacing any file there)
// through a temporary file in the same folder, so the file appears complete or
// not at all. Names are used as given (callers pass valid MAT names).
// Without `overwrite`, an existing file is never replaced (OutputExists).
void write_mat_payload(const std::filesystem::path& path, const ValueMap& payload, bool compress = true,
                       bool overwrite = true);

}  // namespace Quarnel
