/*
 * Keeps loaded data in one global map and finds values in it by store key and name. Readers put a
 * whole entry under a key, and the get_data_vector overloads that take no record go through one
 * shared lookup, which picks the entry first and the name second.
 */
#include "quarnel/registry.h"

#include "quarnel/printing.h"

namespace Quarnel {

DataVectorRegistry DATA_VECTORS;

// "data/run1.parquet" gives "run1", so files with the same stem in different folders share a key
// and the later load replaces the earlier one.
std::string registry_key(const std::filesystem::path& source, const std::optional<std::string>& store_key) {
    if (store_key) return *store_key;
    return path_utf8(source.stem());
}

void register_data_vectors(const std::string& key, ValueMap entry) {
    DATA_VECTORS.set(key, std::move(entry));
}

void register_data_vectors(const std::string& key, const ArrayMap& arrays) {
    DATA_VECTORS.set(key, to_value_map(arrays));
}

void clear_data_vectors(const std::optional<std::string>& key) {
    if (!key) {
        DATA_VECTORS.clear();
        return;
    }
    DATA_VECTORS.erase(*key);
}

// The empty message applies only without a store key; with a key, an empty registry reports the
// key as not found. The result is returned by value, so it is no reference into an entry that may
// later be replaced or cleared.
DataValue _lookup_data_vector(std::string_view name, const std::optional<std::string>& store_key,
                              std::string_view empty_message) {
    const ValueMap* entry = nullptr;
    if (!store_key) {
        if (DATA_VECTORS.empty()) throw RegistryState(std::string(empty_message));
        if (DATA_VECTORS.size() > 1)
            throw RegistryState("Multiple loads in DATA_VECTORS; pass a store key. Keys: " +
                                format_list(DATA_VECTORS.keys()));
        entry = &DATA_VECTORS.front().value;
    } else {
        entry = DATA_VECTORS.find(*store_key);
        if (!entry)
            throw NameMissing("Store key " + quote(*store_key) +
                              " not found. Keys: " + format_list(DATA_VECTORS.keys()));
    }
    if (const auto* v = entry->find(name)) return *v;
    throw NameMissing("Variable " + quote(name) + " not found. Available: " + format_list(entry->keys()));
}

DataValue get_data_vector(std::string_view name) {
    return _lookup_data_vector(name, std::nullopt, "No Parquet data in memory. Call read_parquet_file(...) first.");
}

DataValue get_data_vector(std::string_view name, const std::string& store_key) {
    return _lookup_data_vector(name, store_key, "No Parquet data in memory. Call read_parquet_file(...) first.");
}

// The pointer must not be null, since a std::string is built from it.
DataValue get_data_vector(std::string_view name, const char* store_key) {
    return get_data_vector(name, std::string(store_key));
}

DataValue get_data_vector(std::string_view name, const ParquetDataFile& source) {
    return source.get(name);
}

}  // namespace Quarnel
