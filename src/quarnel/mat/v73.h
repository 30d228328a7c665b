// Decoding MATLAB version 7.3 files (HDF5 with a 512-byte MAT header in the
// user block).
//
// Each root member (except "#refs#" and "#subsystem#", which MATLAB uses for
// cell contents and object data) is one variable:
//   - datasets are read whole; MATLAB's column-major storage is transposed back
//     (all axes reversed) and every dimension of length 1 removed, so a 1×1
//     value is a zero-dimensional array and a 3×2 matrix has shape (3, 2);
//   - char data (16-bit code units) become one text per row (several rows give
//     an array of texts), logical data booleans, {real, imag} compounds complex;
//   - datasets of object references (cells, struct-array fields) decode each
//     referenced object: one result alone, several as a list;
//   - groups (structures) become maps of their members in name order;
//   - empty values (MATLAB_empty) become empty arrays, "" or empty lists;
//   - sparse matrices, objects and function handles are kept opaque (maps whose
//     first key is mat::OPAQUE_CLASS_KEY, as for classic files).
// Nesting deeper than 32 levels gives the text "<max recursion depth>".
#pragma once

#include <hdf5.h>

#include <filesystem>

#include "quarnel/values.h"

namespace Quarnel::mat {

inline constexpr int V73_MAX_DEPTH = 32;

struct V73Contents {
    ValueMap variables;
    ValueMap meta;  // __v73__, __root_attrs__, "#refs#" / "#subsystem#" descriptions
};

[[nodiscard]] V73Contents read_v73(const std::filesystem::path& path);
// The same for a file already open (read-only or not).
[[nodiscard]] V73Contents read_v73_file(hid_t file);
// Decodes one object (a dataset or a group) of an open file.
[[nodiscard]] DataValue decode_v73_object(hid_t object, hid_t file, int depth);

}  // namespace Quarnel::mat
