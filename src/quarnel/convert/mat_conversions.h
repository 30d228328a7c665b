// MAT files converted to HDF5 (structures kept as nested groups) and to flat
// Parquet tables of equal-length columns, and the directory converter to Parquet.
//
//   _write_mat_value_to_h5 / write_mat_to_hdf5 / convert_mat_file_to_hdf5
//   _mat_value_is_scalar / _mat_array_to_columns / _mat_to_dataframe
//   write_mat_to_parquet / convert_mat_file_to_parquet / convert_mat_directory_to_parquet
#pragma once

#include <hdf5.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/conversion.h"
#include "quarnel/records.h"
#include "quarnel/table.h"
#include "quarnel/values.h"

namespace Quarnel {

// Writes one MAT value as member `_safe_h5_name(name)` of `group`: structures
// as subgroups (kind "struct"), texts and non-numeric lists as UTF-8 strings
// (kind "string"), numbers, arrays and uniform numeric lists as datasets in
// the "variables" convention. `deflate_level` compresses every non-scalar
// dataset; none stores them uncompressed.
void _write_mat_value_to_h5(hid_t group, const std::string& name, const DataValue& value,
                            std::optional<int> deflate_level);

struct MatHdf5Write {
    std::optional<std::string> compression = std::string("gzip");  // none / "" for no compression
    int compression_opts = 4;
    bool overwrite = true;
};
// Without output: default_hdf5_path of the record's path. The file appears complete or not at all.
std::filesystem::path write_mat_to_hdf5(const MatFile& item,
                                        const std::optional<std::filesystem::path>& output = std::nullopt,
                                        const MatHdf5Write& options = {});

struct MatFileToHdf5Options {
    bool overwrite = true;
    bool verbose = true;
    bool register_vectors = true;
    std::optional<std::string> compression = std::string("gzip");
    int compression_opts = 4;
};
std::filesystem::path convert_mat_file_to_hdf5(const std::filesystem::path& mat_file,
                                               const std::filesystem::path& destination,
                                               const MatFileToHdf5Options& options = {}, std::ostream& out = std::cout);

// A single number or boolean, or an array of exactly one numeric or boolean element.
[[nodiscard]] bool _mat_value_is_scalar(const DataValue& value);

// The table columns of one variable: after dropping dimensions of length 1,
// one column (0-D, 1-D) or one per matrix column named name_0, name_1, ...
// (2-D). WrongKind for generic values and for three or more dimensions.
[[nodiscard]] ArrayMap _mat_array_to_columns(const std::string& name, const DataValue& value);

// The columns of a record, in table order (the vectors of `_mat_to_dataframe`).
[[nodiscard]] ArrayMap _mat_to_columns(const MatFile& item);
// _vector_to_column for a column that outlives the vector it was made from
// (the column keeps the vector's storage alive).
[[nodiscard]] Column _vector_to_kept_column(const std::string& name, const DataArray& vector);
// The record as a table: array columns and scalars repeated on every row.
[[nodiscard]] Table _mat_to_dataframe(const MatFile& item);

struct MatParquetWrite {
    bool overwrite = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    bool index = false;
};
std::filesystem::path write_mat_to_parquet(const MatFile& item,
                                           const std::optional<std::filesystem::path>& output = std::nullopt,
                                           const MatParquetWrite& options = {});

struct MatFileToParquetOptions {
    bool overwrite = true;
    bool verbose = true;
    bool register_vectors = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
};
std::filesystem::path convert_mat_file_to_parquet(const std::filesystem::path& mat_file,
                                                  const std::filesystem::path& destination,
                                                  const MatFileToParquetOptions& options = {},
                                                  std::ostream& out = std::cout);

struct MatDirectoryToParquetOptions {
    std::string pattern = "*.mat";
    bool recursive = false;
    bool keep_tree = false;  // mirror the source folders below the destination
    bool overwrite = true;
    bool skip_invalid = false;
    bool verbose = true;
    std::string engine = "auto";
    std::optional<std::string> compression = std::string("snappy");
    FileRoute first_route;  // the caller's own conversion of some files (conversion.h)
};
std::vector<std::filesystem::path> convert_mat_directory_to_parquet(const std::filesystem::path& mat_directory,
                                                                    const std::filesystem::path& parquet_directory,
                                                                    const MatDirectoryToParquetOptions& options = {},
                                                                    std::ostream& out = std::cout);

// Shared by the MAT merges: a list whose elements are numbers or numeric /
// boolean arrays of one shape, stacked into one array (first dimension: the
// elements) in their common type; none for anything else.
[[nodiscard]] std::optional<DataArray> _uniform_list_array(const DataValue::List& list);

}  // namespace Quarnel
