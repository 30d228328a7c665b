// The process-wide registry of loaded data, DATA_VECTORS: store key -> (name -> value).
//
// Registering readers write the whole entry of their key (nothing is merged);
// the entry's map is a copy of the reader's name map whose arrays are shared
// with the returned record. The registry is a plain map without locking:
// callers that use the library from several threads serialise their calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

using DataVectorRegistry = OrderedMap<ValueMap>;

// Store key -> name -> value, in order of first registration.
extern DataVectorRegistry DATA_VECTORS;

// The caller's store key when given, else the source file's stem.
[[nodiscard]] std::string registry_key(const std::filesystem::path& source,
                                       const std::optional<std::string>& store_key = std::nullopt);

// Replaces the entry of `key` by `entry` (a key registered before keeps its place).
void register_data_vectors(const std::string& key, ValueMap entry);
// The same for a table's arrays (shared, not copied).
void register_data_vectors(const std::string& key, const ArrayMap& arrays);

// Without a key every entry is removed; otherwise the entry of that key, if any.
void clear_data_vectors(const std::optional<std::string>& key = std::nullopt);

// Looks a name up in the registry: with no store key the registry must hold
// exactly one entry (RegistryState: `empty_message` when empty, "Multiple loads
// in DATA_VECTORS; pass a store key. Keys: [...]" when several); an unknown
// store key fails with NameMissing "Store key 'k' not found. Keys: [...]"; an
// unknown name with NameMissing "Variable 'x' not found. Available: [...]".
[[nodiscard]] DataValue _lookup_data_vector(std::string_view name, const std::optional<std::string>& store_key,
                                            std::string_view empty_message);

// The registry lookup with the Parquet empty-registry message
// "No Parquet data in memory. Call read_parquet_file(...) first.".
[[nodiscard]] DataValue get_data_vector(std::string_view name);
[[nodiscard]] DataValue get_data_vector(std::string_view name, const std::string& store_key);
[[nodiscard]] DataValue get_data_vector(std::string_view name, const char* store_key);
// The record's own get(name).
[[nodiscard]] DataValue get_data_vector(std::string_view name, const ParquetDataFile& source);

}  // namespace Quarnel
