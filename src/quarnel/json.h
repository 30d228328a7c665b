// JSON for the library: a small reader (metadata written by other tools, e.g.
// the "pandas" key of Parquet files) and the writer of the record dumps.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

struct JsonMember;

// One parsed JSON value; object members keep their order.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> items;
    std::vector<JsonMember> members;

    // The member named `key` of an object; null when there is none.
    const Json* get(std::string_view key) const;
};

struct JsonMember {
    std::string first;  // the name
    Json second;        // the value
};

inline const Json* Json::get(std::string_view key) const {
    if (kind != Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Parses one JSON document (RFC 8259). InvalidValue on malformed text.
[[nodiscard]] Json parse_json(std::string_view text);

// A parsed value as compact JSON text: no blanks, members in order, numbers
// in their shortest form that reads back to the same value.
void json_write(std::ostream& out, const Json& value);

// A JSON string literal of the text (control characters as escapes).
void json_string(std::ostream& out, std::string_view text);

// A value as JSON: numbers as numbers (NaN and infinities as the strings "NaN",
// "Infinity", "-Infinity"; a real NaN alone, the missing marker of generic
// columns, as null), booleans, texts, null for absent; arrays as their flattened
// element list; structs as objects; lists as arrays.
void json_value(std::ostream& out, const DataValue& value);

// The flattened elements of an array as a JSON list, row-major.
void json_array(std::ostream& out, const DataArray& array);
// The elements of json_array without the brackets, each after ", " unless
// `first` (which is then cleared): an array written in parts.
void json_array_items(std::ostream& out, const DataArray& array, bool& first);

// A table record as JSON: {"path": "...", "variables": [{"name": ..., "dtype": ...,
// "shape": [...], "values": [...]}, ...], "meta": {...}} in variable order, values
// row-major; NaN and infinities as "NaN", "Infinity", "-Infinity"; absent values and
// NaT as null; timestamps as integer nanoseconds since 1970; texts as strings.
[[nodiscard]] std::string dump_record_json(const ParquetDataFile& record);
void dump_record_json(const ParquetDataFile& record, std::ostream& out);

}  // namespace Quarnel
