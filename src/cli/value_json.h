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

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <utility>
#include <string>
#include <vector>
#include <string_view>

#include "quarnel/printing.h"
#include "quarnel/values.h"

namespace ondrel::cli {

void write_value(std::ostream& out, const Quarnel::DataValue& value);
// The bare list of an array's elements in row-major order.
void write_elements(std::ostream& out, const Quarnel::DataArray& array);
void write_shape(std::ostream& out, const Quarnel::Shape& shape);
void write_map(std::ostream& out, const Quarnel::ValueMap& map);

// The facts of a value for `summary --json`, without its elements:
//   array      {"dtype": D, "shape": [..]}, and for real numbers also
//              "min", "max" (of the finite elements, null when none) and "nan"
//   single     {"value": V}         text {"value": "..."}    absent null
//   structure  {"fields": [names]}  list {"items": n}
void write_facts(std::ostream& out, const Quarnel::DataValue& value);
void write_array_facts(std::ostream& out, const Quarnel::DataArray& array);
// {"name": N, ...facts}, the members of write_facts after the name.
void write_named_facts(std::ostream& out, std::string_view name, const Quarnel::DataValue& value);
// One line of `summary --json` for a table of named columns:
//   {"path": P, "format": F, "variables": [...], "n_rows": N, "fs": x}
// ("fs" when a numeric column of that name holds a finite first value).
void write_table_facts(std::ostream& out, const std::filesystem::path& path, std::string_view format,
                       const Quarnel::ArrayMap& columns, const std::vector<std::string>& names);

// What write_facts says of an array, known without its elements.
struct ArrayFacts {
    std::string dtype;
    Quarnel::Shape shape;
    std::optional<Quarnel::NumberRange> range{};  // real and integer elements: "min", "max", "nan"
    std::optional<double> first{};                // numeric elements: the first one
};
[[nodiscard]] ArrayFacts array_facts(const Quarnel::DataArray& array);
// write_table_facts of columns known by their facts.
void write_table_facts(std::ostream& out, const std::filesystem::path& path, std::string_view format,
                       const std::vector<std::pair<std::string, ArrayFacts>>& columns);

}  // namespace ondrel::cli
