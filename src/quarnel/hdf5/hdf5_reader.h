// Reading HDF5 files: the table reader of the library's "variables" layout
// and the any-layout reader that walks every group and dataset.
//
//   list_hdf5_variables(path)          variable names of a "variables" file
//   read_hdf5_file(path, ...)          ParquetDataFile of equal-footing vectors
//   load_hdf5_files(source, ...)       read_hdf5_file over a file or a folder
//   list_hdf5_quantities(path)         dataset paths in visiting order
//   read_hdf5_quantities(path, ...)    Hdf5Contents of any layout
//   get_hdf5_quantity(name, source)    one dataset's value
//   print_hdf5_quantities(source, ...) printed overview
//
// Every operation checks the path first (PathMissing "Path not found: ...",
// PathIsFolder "Expected an HDF5 file, got a directory: ..."), opens the file
// read-only and closes it before returning. Errors of the HDF5 library reach
// the caller as h5::Failure with HDF5's reason; a failed read registers nothing.
#pragma once

#include <hdf5.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

// ---- decoding helpers ------------------------------------------------------

// A byte string's UTF-8 text (invalid sequences replaced); anything else its printed form.
[[nodiscard]] std::string _h5_as_str(const DataValue& value);
// Attribute value rules: text stays text; an array of texts becomes a flat list
// of texts; a zero-dimensional array its single value; other arrays stay
// arrays; a null attribute is absent.
[[nodiscard]] DataValue _decode_h5_attr_value(const std::optional<DataArray>& raw);
// The same for any attribute value: a compound attribute (a struct of arrays)
// has each field decoded by the rules above.
[[nodiscard]] DataValue _decode_h5_attr_value(const std::optional<DataValue>& raw);
// Name -> decoded value of every attribute of an object (attributes that
// cannot be read are absent).
[[nodiscard]] ValueMap _read_h5_attrs(hid_t object);
// A dataset of any layout as a value (datetime rule, text rule, scalars as
// single values; a null dataspace as absent).
[[nodiscard]] DataValue _load_hdf5_dataset_value(hid_t dataset);
// A member of the "variables" group as a table vector.
[[nodiscard]] DataArray _restore_h5_array(hid_t dataset);
// Name -> link name of the members of the root group "variables", in link name order.
[[nodiscard]] OrderedMap<std::string> _hdf5_variable_datasets(hid_t file);

// ---- table reader ----------------------------------------------------------

[[nodiscard]] std::vector<std::string> list_hdf5_variables(const std::filesystem::path& path);

struct ReadHdf5Options {
    std::optional<std::vector<std::string>> columns;  // only these, in this order
    std::optional<std::string> store_key;             // default: the file's stem
    bool register_vectors = true;
};
[[nodiscard]] ParquetDataFile read_hdf5_file(const std::filesystem::path& path, const ReadHdf5Options& options = {});

struct LoadHdf5Options {
    std::string pattern = "*.h5";
    bool recursive = false;
    std::optional<std::vector<std::string>> columns;
    bool register_vectors = true;
};
[[nodiscard]] std::vector<ParquetDataFile> load_hdf5_files(const std::filesystem::path& source,
                                                           const LoadHdf5Options& options = {});

// Whether the file has a root group "variables" (the table layout).
[[nodiscard]] bool has_hdf5_variables_group(const std::filesystem::path& path);

// ---- any-layout reader -----------------------------------------------------

struct Hdf5QuantityInfo {
    std::string path;
    std::vector<std::size_t> shape;  // empty for a scalar
    bool null_space = false;         // a dataset without any value
    std::string dtype;               // element-type name
    ValueMap attrs;
};

[[nodiscard]] std::vector<std::string> list_hdf5_quantities(const std::filesystem::path& path);
[[nodiscard]] std::vector<Hdf5QuantityInfo> list_hdf5_quantity_info(const std::filesystem::path& path);

struct ReadHdf5QuantitiesOptions {
    std::optional<std::vector<std::string>> names;  // full paths or unique leaf names
    bool register_vectors = true;
    std::optional<std::string> store_key;
    bool load_data = true;
};
[[nodiscard]] Hdf5Contents read_hdf5_quantities(const std::filesystem::path& path,
                                                const ReadHdf5QuantitiesOptions& options = {});

// The any-layout reader one dataset at a time: `begin` receives the record
// with every selected quantity present but absent (groups, attributes,
// counts), then `each` the path and value of each selected quantity in order
// (with the reason when it could not be decoded) until it returns false. Unless
// `values_kept`, a value's bytes go back to the read budget when `each`
// returns, so a file of many large datasets is looked at within the memory of
// its largest. Not supervised: callers look at files from outside in a
// supervised child of their own.
using QuantityVisitor =
    std::function<bool(const std::string& path, const DataValue& value, const std::string* refused)>;
void each_hdf5_quantity(const std::filesystem::path& path, const ReadHdf5QuantitiesOptions& options,
                        const std::function<void(const Hdf5Contents&)>& begin, const QuantityVisitor& each,
                        bool values_kept = false);

[[nodiscard]] DataValue get_hdf5_quantity(std::string_view name, const Hdf5Contents& source);
[[nodiscard]] DataValue get_hdf5_quantity(std::string_view name, const std::filesystem::path& source);

struct PrintHdf5Options {
    std::optional<std::size_t> max_items;
    bool show_attrs = false;
};
void print_hdf5_quantities(const Hdf5Contents& source, const PrintHdf5Options& options = {},
                           std::ostream& out = std::cout);
// A path is read one dataset at a time (each_hdf5_quantity), restricted to
// `reading.names` when given.
void print_hdf5_quantities(const std::filesystem::path& source, const PrintHdf5Options& options = {},
                           std::ostream& out = std::cout);
void print_hdf5_quantities(const std::filesystem::path& source, const ReadHdf5QuantitiesOptions& reading,
                           const PrintHdf5Options& options, std::ostream& out);

// The type word of a value in the quantity listing: int, float, complex, bool, str, ...
[[nodiscard]] std::string quantity_type_word(const DataValue& value);

}  // namespace Quarnel
