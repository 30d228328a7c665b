// The library's HDF5 "variables" convention: how one named array becomes a
// member of a group (`write_h5_variable`), the link-name rules (`_safe_h5_name`,
// `unique_h5_names`) and the array preparation (`_prepare_h5_array`). Every
// HDF5 writer and reader of the library follows it.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarnel/atomic_file.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/values.h"

namespace Quarnel {

// A name usable as an HDF5 link name: \ / : line feed, tab and carriage return
// become underscores; blanks and dots are stripped from both ends; "unnamed"
// when nothing is left.
std::string _safe_h5_name(std::string_view name);
// Attribute-map entry that asks for variable-length UTF-8 storage; writers
// take it out of the map and never store it as an attribute.
inline constexpr const char* H5_DTYPE_MARKER = "_h5_dtype";

// The array to store in HDF5 and its attributes (`dtype_original`, and for
// timestamps `units` and `kind`, for texts `kind` and the H5_DTYPE_MARKER).
// Timestamps become int64 nanoseconds; texts and generic arrays become
// float64-free arrays of texts (an absent value or NaN becomes "").
std::pair<DataArray, ValueMap> _prepare_h5_array(const DataArray& array);

struct H5VariableOptions {
    // Deflate level for non-scalar arrays; none stores them uncompressed.
    std::optional<int> deflate_level = 4;
};

// Writes one variable as member `link_name` of `group`: the array goes through
// `_prepare_h5_array`; the member carries `original_name`, `shape` and the
// prepared attributes. Numbers keep their element type (booleans as the usual
// FALSE/TRUE enumeration, complex numbers as compounds of r and i), texts are
// variable-length UTF-8 strings. Returns nothing; HDF5 failures throw
// Quarnel::h5::Failure.
void write_h5_variable(hid_t group, const std::string& link_name, const std::string& original_name,
                       const DataArray& array, const H5VariableOptions& options = {});

// Writes texts as write_h5_variable writes a one-dimensional object array of
// them, where rows with valid[i] == 0 hold no value (an empty `valid` marks
// every row present): the same dataset and attributes, without building the
// array.
void write_h5_texts(hid_t group, const std::string& link_name, const std::string& original_name,
                    std::span<const std::string> texts, std::span<const std::uint8_t> valid,
                    const H5VariableOptions& options = {});

// The layout of a table file in the "variables" convention: root attributes
// description, source_format, source_path, source_name (with the writer's own
// attributes at three places among them), n_variables; the group `variables`
// with the members; the root dataset `variable_names`; then whatever the
// writer adds (`finish`).
struct VariablesFileLayout {
    std::string_view description;
    std::string_view source_format;
    std::filesystem::path source;                   // gives source_path and source_name
    std::vector<std::string> variable_names;        // in order; n_variables is their count
    bool track_order = true;                        // links and attributes keep their creation order
    std::function<void(hid_t root)> before_source;  // attributes between source_format and source_path
    std::function<void(hid_t root)> before_count;   // between source_name and n_variables
    std::function<void(hid_t root)> after_count;    // after n_variables
    std::function<void(hid_t variables)> members;   // the members of `variables`
    std::function<void(hid_t root)> finish;         // after variable_names
};

// Writes such a file at `target` through an AtomicFile (or into the caller's
// own, `into`); without `overwrite` an existing file is never replaced.
void write_variables_file(const std::filesystem::path& target, bool overwrite, const AtomicFile* into,
                          const VariablesFileLayout& layout);

// Unique link names for a list of names in order: `_safe_h5_name`, with "_2",
// "_3", ... appended to later names whose safe form was already taken.
std::vector<std::string> unique_h5_names(const std::vector<std::string>& names);

namespace h5 {

// HDF5 file and memory types of a numeric, boolean or complex element type.
struct NumericTypes {
    Id owned;  // for derived types (bool enumeration, complex compounds)
    hid_t file = H5I_INVALID_HID;
    hid_t memory = H5I_INVALID_HID;
};
// WrongKind for texts, generic elements and other non-numeric types.
NumericTypes numeric_types(ElementType t);

// A library value as an attribute: texts as UTF-8 strings, integers that fit
// as int32, other numbers as float64, anything else as its printed form.
void set_value_attribute(hid_t loc, const std::string& name, const DataValue& value);

// A scalar attribute of the 8-bit FALSE/TRUE enumeration (read as bool by h5py).
void set_bool_attribute(hid_t loc, const std::string& name, bool value);

// A count as an int32 attribute, or float64 beyond the int32 range.
void set_count_attribute(hid_t loc, const std::string& name, std::size_t n);

// The dimension lengths as int32 values (saturated).
std::vector<std::int32_t> shape_attribute(const Shape& shape);

}  // namespace h5

// One variable of `n` elements written in parts (a merge's stacked column
// written source by source): the member, its chunks and its attributes are
// those write_h5_variable gives a one-dimensional array of `dtype` holding
// all the parts (texts: an object array of texts). Parts must come in the
// member's type (int64 nanoseconds or datetimes for timestamps); finish()
// checks that all `n` came and completes the attributes.
class H5VariableAppender {
public:
    H5VariableAppender(hid_t group, const std::string& link_name, std::string original_name, const DType& dtype,
                       std::size_t n, const H5VariableOptions& options = {});
    void append(const DataArray& part);
    // `count` elements of the stored type (timestamps as int64).
    void append(const void* values, std::size_t count);
    // Texts; rows with valid[i] == 0 hold no value (empty `valid`: all present).
    void append_texts(std::span<const std::string> texts, std::span<const std::uint8_t> valid);
    void finish();

private:
    std::string original_name_;
    DType dtype_;
    std::size_t n_;
    bool texts_ = false;
    h5::NumericTypes types_;
    h5::Id text_type_;  // the appends' memory type for texts
    std::size_t item_size_ = 0;
    std::optional<h5::ArrayAppender> array_;
};

}  // namespace Quarnel
