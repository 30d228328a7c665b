// JSON forms of library values for `ondrel-cli dump`.
//
//   single number      a JSON number (NaN and infinities as "NaN", "Infinity", "-Infinity")
//   boolean            true / false             text      a string      absent   null
//   complex number     {"re": x, "im": y}
//   array              {"dtype": D, "shape": [..], "values": [..]} (row-major; complex
//                      elements as [re, im]; timestamps as integer nanoseconds, NaT null)
//   structure          {"fields": {name: V, ...}}
//   list               {"items": [V, ...]}
//   kept-opaque MATLAB {"opaque": CLASS, "shape": [..]}
//   sparse matrix      {"sparse": [rows, cols], "entries": [[row, col, value], ...]} (0-based)
#pragma once

#include <iosfwd>
#include <string_view>

#include "quarnel/values.h"

namespace ondrel::cli {

void write_value(std::ostream& out, const Quarnel::DataValue& value);
// The bare list of an array's elements in row-major order.
void write_elements(std::ostream& out, const Quarnel::DataArray& array);
void write_shape(std::ostream& out, const Quarnel::Shape& shape);
void write_map(std::ostream& out, const Quarnel::ValueMap& map);

}  // namespace ondrel::cli
