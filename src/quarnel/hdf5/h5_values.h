// Reading whole HDF5 datasets and attributes into library values.
//
// Element types are mapped as follows: integers keep their width and sign;
// reals become float32 (16- and 32-bit) or float64; text (fixed or variable
// length, ASCII or UTF-8) becomes an `object` array of texts (invalid UTF-8
// replaced by U+FFFD, fixed texts cut at the first NUL, space padding
// removed); the two-member FALSE/TRUE enumeration becomes bool, other
// enumerations their stored integers (names are not kept); a compound of two
// reals named r/i, re/im or real/imag becomes complex, any other compound a
// struct of its fields, each an array of the dataset's shape; an array type
// adds its dimensions after the dataset's; a variable-length sequence becomes
// an `object` array holding one array per element; opaque data become uint8
// with one more dimension (the bytes of each element); bit fields become
// unsigned integers; object references become the referenced object's path
// and region references the text "<region of /path: [0:2, 1:3]>" (absent for
// a null reference). Other types (time, 128-bit reals) are refused with
// h5::Failure naming the dataset, and so is a dataset that needs a filter
// that is not available here (naming the filter's id and name).
//
// Shapes are the stored (row-major) ones; a scalar dataspace gives a
// zero-dimensional array. A null dataspace has no values: `read_*` return
// nullopt.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/hdf5/hdf5.h"
#include "quarnel/values.h"

namespace Quarnel::h5 {

// The library name of a dataset's or attribute's stored element type
// ("float64", "int16", "bool", "object" for texts, ...), or the HDF5 class
// name in capitals for types the readers do not map ("OPAQUE", "VLEN", ...).
[[nodiscard]] std::string element_type_name(hid_t type);
// Whether the type is text.
[[nodiscard]] bool is_text_type(hid_t type);

// A read that would outgrow the read budget below (never one dataset's
// failure alone: the whole read stops).
class OverBudget : public Failure {
public:
    using Failure::Failure;
};

// The read budget of one file: the bytes all the values read from it may
// take together (a dataset that would take more is refused before anything
// is allocated). Setting it starts a new file.
void set_size_limit(std::uint64_t bytes);
// Takes `count` elements of `item_size` bytes from the budget; Failure naming
// `what` and both sizes when they are not left (OverBudget when the values
// read before are what leaves too little).
void check_size_limit(std::size_t count, std::size_t item_size, const std::string& what);
// What was taken so far, and giving back what was taken after a point (a
// reader that releases each value before it reads the next).
[[nodiscard]] std::uint64_t size_used() noexcept;
void release_size_to(std::uint64_t used) noexcept;

[[nodiscard]] std::optional<DataArray> read_dataset(hid_t dataset);
[[nodiscard]] std::optional<DataArray> read_attribute(hid_t attribute);
// The same for any element type: a compound that is not a complex number
// becomes a struct of its fields (each an array of the dataset's shape), which
// read_dataset and read_attribute refuse.
[[nodiscard]] std::optional<DataValue> read_dataset_value(hid_t dataset);
[[nodiscard]] std::optional<DataValue> read_attribute_value(hid_t attribute);

// Raw object references of a reference dataset (empty for other types).
[[nodiscard]] bool is_object_reference_type(hid_t type);
[[nodiscard]] std::vector<hobj_ref_t> read_object_references(hid_t dataset, std::vector<hsize_t>& shape);

// The dimensions of a dataset or attribute (empty for scalar; nullopt for null).
[[nodiscard]] std::optional<std::vector<hsize_t>> dataspace_dims(hid_t space);

// Attributes of an object as name -> raw array (nullopt for empty ones), in
// the library's name order. Attributes that cannot be read are given as the
// text "<unreadable attribute: reason>".
struct RawAttribute {
    std::string name;
    std::optional<DataValue> value;
    std::string error;  // non-empty when the attribute could not be read
};
[[nodiscard]] std::vector<RawAttribute> read_all_attributes(hid_t object);

}  // namespace Quarnel::h5
