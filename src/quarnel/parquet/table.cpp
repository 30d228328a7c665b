/*
 * Small read-only queries on tables and columns, plus the engine name check. Lookups scan linearly
 * and hand back pointers into the table, so these dangle once the table is destroyed or its
 * vectors reallocate. A missing name gives nullptr, while a bad engine name throws.
 */
#include "quarnel/parquet/table.h"

#include <algorithm>

#include "quarnel/errors.h"

namespace Quarnel::parquet {

const char* column_type_name(ColumnType type) noexcept {
    switch (type) {
        case ColumnType::Bool:
            return "bool";
        case ColumnType::Int8:
            return "int8";
        case ColumnType::Int16:
            return "int16";
        case ColumnType::Int32:
            return "int32";
        case ColumnType::Int64:
            return "int64";
        case ColumnType::UInt8:
            return "uint8";
        case ColumnType::UInt16:
            return "uint16";
        case ColumnType::UInt32:
            return "uint32";
        case ColumnType::UInt64:
            return "uint64";
        case ColumnType::Float32:
            return "float32";
        case ColumnType::Float64:
            return "float64";
        case ColumnType::String:
            return "object";
        case ColumnType::Binary:
            return "object";
        case ColumnType::TimestampNs:
            return "datetime64[ns]";
    }
    // Reached when the value matches no enumerator, such as one cast from an integer.
    return "object";
}

std::size_t Column::size() const noexcept {
    // The test is on the pointer, so a view over null data reports the size of `values`, 0,
    // whatever its length.
    if (borrowed) return borrowed_length;
    return std::visit([](const auto& v) { return v.size(); }, values);
}

bool Column::has_nulls() const noexcept {
    // A mask of all ones gives false, at the cost of a full scan.
    return std::find(valid.begin(), valid.end(), uint8_t{0}) != valid.end();
}

const Column* Table::find(std::string_view name) const noexcept {
    // With duplicate names the first column wins.
    for (const Column& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

const std::string* Table::metadata(std::string_view key) const noexcept {
    for (const auto& kv : key_value_metadata)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

void check_engine(std::string_view engine) {
    // The match is exact, so "Auto" and "" throw.
    if (engine == "auto" || engine == ENGINE_NAME) return;
    throw Quarnel::InvalidValue("Unknown Parquet engine '" + std::string(engine) + "'; expected 'auto' or '" +
                                ENGINE_NAME + "'");
}

}  // namespace Quarnel::parquet
